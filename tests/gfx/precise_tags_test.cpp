// Precise vertices attached to guest words: SWC2 records, a later load finds, any plain store
// or an enable drops; the depth-point table; the tagging mode start-up chooses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/psx_gte.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t SLOT = 0x80012340u;       // a RAM word: tag index 0x12340 >> 2 = 0x48D0
constexpr uint32_t SLOT_INDEX = 0x48D0u;
constexpr uint32_t SCRATCH = 0x1F800010u;    // tag index 524288 + 4
constexpr uint32_t SCRATCH_INDEX = 524292u;

// The order matters: gte_reset turns tagging off, so gte_depth_enable has to come last.
// gte_world_depth_only is cleared by hand because gte_reset leaves it alone, and a value from an
// earlier test would carry over. Mode 1 keeps vertex tags; mode 2 keeps depth points as well.
void fresh(int mode = 1) {
    sandbox_reset();
    gte_reset();
    gte_world_depth_only = 0;
    gte_depth_enable(mode);
}

// Compares bytes, not numbers, so 0.0 and -0.0 count as different and a vertex must come back
// exactly as it was stored.
bool same(const gte_vertex& a, const gte_vertex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool zero(const gte_vertex& v) { return same(v, gte_vertex{}); }

// One bit for each taggable word, 64 to an element. SLOT_INDEX 0x48D0 is bit 16 of element 291.
bool bit_set(uint32_t index) { return (gte_depth_bitmap[index >> 6] >> (index & 63)) & 1; }

// Gives the vertex recorded for the word, or the all-zero one on a miss. The miss itself is not
// reported as a failure, so callers compare the result with what they expect.
gte_vertex found(uint32_t addr, uint32_t word) {
    gte_vertex v;
    std::memset(&v, 0x7F, sizeof v); // a miss must overwrite this
    int r = gte_vertex_memory_lookup(addr, word, &v);
    if (!r) {
        EXPECT_TRUE(zero(v)) << "a miss must give an all-zero vertex";
    }
    return v;
}
bool has_tag(uint32_t addr, uint32_t word) {
    gte_vertex v;
    return gte_vertex_memory_lookup(addr, word, &v) == 1;
}

const gte_vertex A{12.25f, -3.5f, 250.0f, 1, 0};
// The depth of exactly 1.0 is deliberate as an edge: a vertex with this depth is recorded, while
// 0.5 and 0.25 clear a tag.
const gte_vertex B{700.5f, 40.75f, 1.0f, 1, 1};

// Puts a vertex in slot 2 with a screen word, as a projection leaves it.
void project(uint32_t sxy2, const gte_vertex& v) {
    // The register write has to come first, because it empties the slot. The other way round, the
    // vertex would be lost before the store.
    gte_mtc2(14, sxy2);
    gte_vertex_restore(14, v);
}

TEST(PreciseTags, SwcStoredWordFindsItsVertexAgain) {
    fresh();
    project(0x00780104u, A);
    psx_swc2(SLOT, 14);
    EXPECT_EQ(LW(SLOT), 0x00780104u);
    EXPECT_TRUE(bit_set(SLOT_INDEX));
    // A tag counts only if its bit is set, its epoch is the current one and the recorded word is
    // the one asked for. Later tests break these conditions one at a time.
    EXPECT_EQ(gte_depth_write_epoch[SLOT_INDEX], depth_epoch);
    EXPECT_TRUE(same(found(SLOT, 0x00780104u), A));
    // The same word through another segment of the first RAM image.
    EXPECT_TRUE(same(found(0x00012340u, 0x00780104u), A));
    EXPECT_TRUE(same(found(0xA0012340u, 0x00780104u), A));
}

TEST(PreciseTags, LwcOfATaggedWordPutsTheVertexBackInItsSlot) {
    // The tag was recorded from register 14 but is loaded into each of the three screen registers,
    // so a vertex must follow the word and not return to the slot it came from.
    for (uint32_t reg : {12u, 13u, 14u}) {
        fresh();
        project(0x00100020u, A);
        psx_swc2(SLOT, 14);
        gte_mtc2(15, 0); // the FIFO moves on; slot 2 is empty now
        psx_lwc2(SLOT, reg);
        EXPECT_EQ(gte_mfc2(reg), 0x00100020u);
        EXPECT_TRUE(same(gte_vertex_read(reg), A)) << "register " << reg;
    }
}

TEST(PreciseTags, LwcOfSxypPushesAndLandsInSlotTwo) {
    fresh();
    project(0x00100020u, A);
    psx_swc2(SLOT, 14);
    // Before the load, register 13 holds 0x6666 with B and register 14 holds 0x5555 without a
    // vertex. The push moves both down one place, word and vertex together, so B ends in 12, the
    // empty vertex in 13 and the loaded one in 14.
    gte_mtc2(13, 0x6666u);
    gte_vertex_restore(13, B);
    gte_mtc2(14, 0x5555u); // slot 2 emptied by the write
    psx_lwc2(SLOT, 15);
    EXPECT_EQ(gte_mfc2(12), 0x6666u);
    EXPECT_EQ(gte_mfc2(13), 0x5555u);
    EXPECT_EQ(gte_mfc2(14), 0x00100020u);
    EXPECT_TRUE(same(gte_vertex_read(12), B));
    EXPECT_TRUE(zero(gte_vertex_read(13)));
    EXPECT_TRUE(same(gte_vertex_read(14), A));
}

TEST(PreciseTags, LwcOfAnUntaggedWordEmptiesTheSlot) {
    fresh();
    SW(SLOT, 0x00300040u);
    // The slot is filled beforehand, so that the load has something to clear. A vertex left behind
    // would be taken for the position of the new, unrelated word.
    gte_vertex_restore(12, A);
    psx_lwc2(SLOT, 12);
    EXPECT_EQ(gte_mfc2(12), 0x00300040u);
    EXPECT_TRUE(zero(gte_vertex_read(12)));
}

TEST(PreciseTags, LwcAndSwcOfOtherRegistersMoveTheWordOnly) {
    fresh();
    // The low half FFFE has its sign bit set, so the 16-bit registers must read back as FFFFFFFE,
    // and the upper half 1234 must disappear. The vertices placed in all three slots show that
    // these loads touch none of them.
    SW(SLOT, 0x1234FFFEu);
    for (uint32_t s = 12; s <= 14; s++) gte_vertex_restore(s, A);
    psx_lwc2(SLOT, 1); // VZ0: sign-extended low half
    EXPECT_EQ(gte_mfc2(1), 0xFFFFFFFEu);
    psx_lwc2(SLOT, 32 + 9); // register numbers wrap: IR1
    EXPECT_EQ(gte_mfc2(9), 0xFFFFFFFEu);
    for (uint32_t s = 12; s <= 14; s++) EXPECT_TRUE(same(gte_vertex_read(s), A));

    // SWC2 of OTZ stores the zero-extended value; a tag on the word goes, none comes.
    project(0x00010001u, A);
    psx_swc2(SLOT, 14);
    ASSERT_TRUE(has_tag(SLOT, 0x00010001u));
    gte_mtc2(7, 0xABCD8001u);
    psx_swc2(SLOT, 7);
    EXPECT_EQ(LW(SLOT), 0x00008001u);
    EXPECT_FALSE(bit_set(SLOT_INDEX));
    EXPECT_FALSE(has_tag(SLOT, 0x00008001u));
}

TEST(PreciseTags, SwcOfSxypRecordsSlotTwo) {
    fresh();
    // A different vertex in slot 0 shows which end of the FIFO is recorded: storing register 15
    // must take the newest entry, not the oldest.
    gte_vertex_restore(12, B);
    project(0x00440055u, A);
    psx_swc2(SLOT, 15);
    EXPECT_EQ(LW(SLOT), 0x00440055u);
    EXPECT_TRUE(same(found(SLOT, 0x00440055u), A));
}

TEST(PreciseTags, APlainStoreOfTheSameValueDropsTheTag) {
    // Each entry writes back bytes that are already there, so comparing the word cannot reveal the
    // store. The store path must drop the tag itself, even when it covers one byte. In
    // little-endian order SWL at a + 3 and SWR at a both write the whole word.
    struct {
        const char* how;
        void (*store)(uint32_t addr, uint32_t word);
    } stores[] = {
        {"SW", [](uint32_t a, uint32_t w) { SW(a, w); }},
        {"SH low", [](uint32_t a, uint32_t w) { SH(a, w & 0xFFFF); }},
        {"SH high", [](uint32_t a, uint32_t w) { SH(a + 2, w >> 16); }},
        {"SB", [](uint32_t a, uint32_t w) { SB(a + 3, w >> 24); }},
        {"SWL", [](uint32_t a, uint32_t w) { psx_swl(a + 3, w); }},
        {"SWR", [](uint32_t a, uint32_t w) { psx_swr(a, w); }},
        {"inline store", [](uint32_t a, uint32_t w) {
             psx_depth_invalidate(a);
             std::memcpy(psx_ram + (a & 0x1FFFFF), &w, 4);
         }},
    };
    for (const auto& s : stores) {
        // RAM and scratchpad words have separate index ranges, and each store path has to clear
        // tags in both.
        for (uint32_t addr : {SLOT, SCRATCH}) {
            fresh();
            project(0x01020304u, A);
            psx_swc2(addr, 14);
            ASSERT_TRUE(has_tag(addr, 0x01020304u)) << s.how;
            s.store(addr, 0x01020304u);
            EXPECT_EQ(LW(addr), 0x01020304u) << s.how;
            EXPECT_FALSE(has_tag(addr, 0x01020304u)) << s.how << " at " << std::hex << addr;
            uint32_t index = addr == SLOT ? SLOT_INDEX : SCRATCH_INDEX;
            EXPECT_FALSE(bit_set(index)) << s.how;
            // Zero is not used as a current epoch, so a cleared tag stays dead even if its bit is
            // set again.
            EXPECT_EQ(gte_depth_write_epoch[index], 0u) << s.how;
        }
    }
}

TEST(PreciseTags, StoresToOtherWordsAndMirrorsLeaveTheTag) {
    fresh();
    project(0x01020304u, A);
    psx_swc2(SLOT, 14);
    // The neighbours are bits 17 and 15 of the same 64-bit bitmap element, so a store has to clear
    // exactly one bit and not the whole element.
    SW(SLOT + 4, 0x01020304u);
    SW(SLOT - 4, 0x01020304u);
    SW(0x80212340u, 0x01020304u); // a mirror of the same RAM word carries no tag
    EXPECT_TRUE(same(found(SLOT, 0x01020304u), A));
}

TEST(PreciseTags, AWordChangedBehindTheTagsBackIsNotFound) {
    fresh();
    project(0x01020304u, A);
    psx_swc2(SLOT, 14);
    uint32_t other = 0x01020305u;
    std::memcpy(psx_ram + 0x12340, &other, 4); // a path that does not clear tags
    EXPECT_FALSE(has_tag(SLOT, LW(SLOT)));
    // The lookup compares the word it is given with the recorded one and does not read memory. A
    // caller must therefore pass the word it has just loaded; passing an older one would find a
    // vertex that no longer belongs there.
    EXPECT_TRUE(has_tag(SLOT, 0x01020304u)) << "only the recorded word matches";
}

TEST(PreciseTags, AVertexWithoutDepthClearsTheTag) {
    // NAN compares false with every number, so a check such as z < 1 alone would let it through,
    // and INFINITY passes any lower limit. Both need to be ruled out as well as the small and
    // negative depths.
    const float depths[] = {0.5f, 0.0f, -3.0f, NAN, INFINITY};
    for (float z : depths) {
        fresh();
        project(0x00200020u, A);
        psx_swc2(SLOT, 14);
        ASSERT_TRUE(has_tag(SLOT, 0x00200020u));
        gte_vertex_restore(14, gte_vertex{1.0f, 2.0f, z, 1, 0});
        gte_depth_capture(SLOT, 14, 0x00200020u); // a re-store of the word without a plain store
        EXPECT_FALSE(bit_set(SLOT_INDEX)) << z;
        EXPECT_EQ(gte_depth_write_epoch[SLOT_INDEX], 0u) << z;
        EXPECT_FALSE(has_tag(SLOT, 0x00200020u)) << z;
    }
}

TEST(PreciseTags, AVertexWithDepthButNoPositionIsStillRecorded) {
    fresh();
    // Only the depth decides whether a vertex is recorded. The zero position and flags must come
    // back unchanged, so a reader can tell that there is a depth and nothing more.
    gte_vertex v{0, 0, 5.0f, 0, 0};
    project(0x00200020u, v);
    psx_swc2(SLOT, 14);
    EXPECT_TRUE(same(found(SLOT, 0x00200020u), v));
}

TEST(PreciseTags, UntaggableAddressesNeverCarryATag) {
    const uint32_t addresses[] = {
        0x80012341u, 0x80012342u, 0x80012343u, // unaligned
        0x80212340u, 0x00612340u,              // RAM mirrors
        0x1FA00010u, 0x1FB00010u, 0x1E000010u, 0x1F900010u, // host regions
        0x1F800400u, 0x1F801810u,              // past the scratchpad: registers
    };
    // Both ways of making a tag are tried for each address, the store instruction and the direct
    // assignment, and neither may leave one.
    for (uint32_t a : addresses) {
        fresh();
        project(0x00100010u, A);
        psx_swc2(a, 14);
        gte_vertex_assign(a, 0x00100010u, A);
        EXPECT_FALSE(has_tag(a, 0x00100010u)) << std::hex << a;
        EXPECT_TRUE(zero(found(a, 0x00100010u)));
        EXPECT_EQ(gte_tag_index(a), -1) << std::hex << a;
    }
    // RAM has 2 MB / 4 = 524288 words, with indices 0 to 524287. The 256 words of the scratchpad
    // follow directly, up to 524543, so the last two checks hold the final word of each region.
    EXPECT_EQ(gte_tag_index(SLOT), (int32_t)SLOT_INDEX);
    EXPECT_EQ(gte_tag_index(SCRATCH), (int32_t)SCRATCH_INDEX);
    EXPECT_EQ(gte_tag_index(0x1F8003FCu), 524288 + 255);
    EXPECT_EQ(gte_tag_index(0x801FFFFCu), 524287);
}

TEST(PreciseTags, NothingIsRecordedOrFoundWhileTaggingIsOff) {
    fresh(1);
    project(0x00100010u, A);
    psx_swc2(SLOT, 14);
    ASSERT_TRUE(has_tag(SLOT, 0x00100010u));
    gte_depth_enable(0);
    EXPECT_FALSE(has_tag(SLOT, 0x00100010u));
    // Projected again so that slot 2 holds a vertex worth recording. Otherwise the stores below
    // could leave no tag simply because the slot was empty.
    project(0x00100010u, A);
    psx_swc2(SLOT + 4, 14);
    gte_vertex_assign(SLOT + 8, 0x00100010u, A);
    // The bitmap is read directly, since a lookup finds nothing while tagging is off and could not
    // show whether something had been recorded.
    EXPECT_FALSE(bit_set(SLOT_INDEX + 1));
    EXPECT_FALSE(bit_set(SLOT_INDEX + 2));
}

TEST(PreciseTags, EnableDropsEveryEarlierTagEvenWithItsBitSetAgain) {
    fresh(1);
    project(0x00100010u, A);
    psx_swc2(SLOT, 14);
    // Two separate things end the old tags: the bitmap is cleared and the epoch changes. The test
    // checks each, setting the bit again by hand so that only the epoch can still reject the tag.
    uint32_t old_epoch = depth_epoch;
    gte_depth_enable(1);
    EXPECT_NE(depth_epoch, old_epoch);
    EXPECT_NE(depth_epoch, 0u);
    EXPECT_FALSE(bit_set(SLOT_INDEX)) << "the bitmap is cleared";
    EXPECT_FALSE(has_tag(SLOT, 0x00100010u));
    gte_depth_bitmap[SLOT_INDEX >> 6] |= 1ull << (SLOT_INDEX & 63); // set again by chance
    EXPECT_FALSE(has_tag(SLOT, 0x00100010u)) << "the old epoch no longer matches";
    for (uint32_t r = 12; r <= 14; r++) EXPECT_TRUE(zero(gte_vertex_read(r)));
}

TEST(PreciseTags, BeginFrameDropsTagsAndKeepsTheMode) {
    fresh(2);
    project(0x00100010u, A);
    psx_swc2(SLOT, 14);
    gte_depth_point_record(0x00100010u, 50.0f);
    // Tags, depth points and the vertices in the slots all go, but both flags stay at 1, so
    // recording can continue without another gte_depth_enable.
    gte_depth_begin_frame();
    EXPECT_EQ(gte_depth_active, 1);
    EXPECT_EQ(depth_enabled, 1);
    EXPECT_FALSE(has_tag(SLOT, 0x00100010u));
    EXPECT_EQ(gte_depth_lookup(0x00100010u), 0.0f);
    EXPECT_TRUE(zero(gte_vertex_read(14)));
}

TEST(PreciseTags, EpochWrapZeroesTheEpochTablesAndRestartsAtOne) {
    fresh(2);
    // A tag and a point of epoch 1, then the epoch runs all the way round: after the wrap
    // epoch 1 is current again, so both would match unless their tables are zeroed.
    depth_epoch = 1;
    project(0x00100010u, A);
    psx_swc2(SLOT, 14);
    gte_depth_point_record(0x00AA00BBu, 40.0f);
    ASSERT_EQ(gte_depth_write_epoch[SLOT_INDEX], 1u);
    ASSERT_EQ(gte_depth_lookup(0x00AA00BBu), 40.0f);
    // The next step would make the epoch 0, the value that marks an empty entry, so it has to go
    // on to 1 instead. The tables must be zeroed at that moment, since entries from the first
    // epoch 1 may still be in them.
    depth_epoch = 0xFFFFFFFFu;
    gte_depth_enable(2);
    EXPECT_EQ(depth_epoch, 1u);
    EXPECT_EQ(gte_depth_write_epoch[SLOT_INDEX], 0u);
    gte_depth_bitmap[SLOT_INDEX >> 6] |= 1ull << (SLOT_INDEX & 63); // set again by chance
    EXPECT_FALSE(has_tag(SLOT, 0x00100010u));
    EXPECT_EQ(gte_depth_lookup(0x00AA00BBu), 0.0f);
}

TEST(PreciseTags, AssignReadRestoreAndTheDepthOnlyForms) {
    fresh();
    gte_vertex_assign(SLOT, 0x11112222u, B);
    EXPECT_TRUE(same(found(SLOT, 0x11112222u), B));
    // Assigning a vertex whose depth is too small is not ignored: it removes the tag that was
    // already there, as storing such a vertex does.
    gte_vertex_assign(SLOT, 0x11112222u, gte_vertex{1, 1, 0.25f, 1, 0});
    EXPECT_FALSE(has_tag(SLOT, 0x11112222u));

    gte_depth_assign(SCRATCH, 0x33334444u, 77.0f);
    EXPECT_TRUE(same(found(SCRATCH, 0x33334444u), (gte_vertex{0, 0, 77.0f, 0, 0})));
    EXPECT_EQ(gte_depth_memory_lookup(SCRATCH, 0x33334444u), 77.0f);
    // 0.0 stands for no depth, whether the word differs, as here, or there is no tag at all, as in
    // the next check. It cannot be confused with a recorded depth, since those below 1 are not
    // kept.
    EXPECT_EQ(gte_depth_memory_lookup(SCRATCH, 0x33334445u), 0.0f);
    EXPECT_EQ(gte_depth_memory_lookup(SLOT, 0x11112222u), 0.0f);

    gte_depth_restore(13, 9.0f);
    EXPECT_TRUE(same(gte_vertex_read(13), (gte_vertex{0, 0, 9.0f, 0, 0})));
    // Register 15 is another name for slot 2 when a vertex is written or read, so A must be
    // visible through both 14 and 15.
    gte_vertex_restore(15, A);
    EXPECT_TRUE(same(gte_vertex_read(14), A));
    EXPECT_TRUE(same(gte_vertex_read(15), A));
    gte_vertex_restore(11, B); // not a screen register
    EXPECT_TRUE(zero(gte_vertex_read(11)));
    EXPECT_TRUE(same(gte_vertex_read(14), A));
    // The output pointer may be null when the caller only wants to know whether there is a tag.
    EXPECT_EQ(gte_vertex_memory_lookup(SCRATCH, 0x33334444u, nullptr), 1);
}

TEST(PreciseTags, ResetTurnsTaggingAndTheScopesOff) {
    fresh(2);
    project(0x00100010u, A);
    psx_swc2(SLOT, 14);
    gte_car_depth_scope = 1;
    gte_terrain_depth_scope = 1;
    gte_world_depth_only = 1;
    gte_reset();
    EXPECT_EQ(gte_depth_active, 0);
    EXPECT_EQ(depth_enabled, 0);
    EXPECT_EQ(gte_car_depth_scope, 0);
    EXPECT_EQ(gte_terrain_depth_scope, 0);
    EXPECT_EQ(gte_world_depth_only, 1) << "start-up's choice stays";
    EXPECT_FALSE(bit_set(SLOT_INDEX));
    // Tagging is switched on again because a lookup finds nothing while it is off, which would
    // hide a tag that had survived.
    gte_depth_enable(1);
    EXPECT_FALSE(has_tag(SLOT, 0x00100010u));
}

// ---------------------------------------------------------------------------
// Depth points (mode 2)

uint32_t hash_of(uint32_t w) { return ((w * 0x9E3779B1u) ^ (w >> 16)) & 0xFFFFu; }

TEST(PreciseDepthPoints, CloseDepthsAgreeAndFarDepthsMakeThePointAmbiguous) {
    fresh(2);
    // |101 - 100| = 1 is not above max(1.0, 0.01·100) = 1.
    gte_depth_point_record(0x00100010u, 100.0f);
    // The second depth only confirms the point; the first one stays the answer, neither replaced
    // nor averaged.
    gte_depth_point_record(0x00100010u, 101.0f);
    EXPECT_EQ(gte_depth_lookup(0x00100010u), 100.0f);
    // |102 - 100| = 2 is.
    gte_depth_point_record(0x00200020u, 100.0f);
    gte_depth_point_record(0x00200020u, 102.0f);
    EXPECT_EQ(gte_depth_lookup(0x00200020u), 0.0f);
    // At depth 1000 the tolerance is 0.01·1000 = 10: 1009 agrees, 1011 does not.
    gte_depth_point_record(0x00300030u, 1000.0f);
    gte_depth_point_record(0x00300030u, 1009.0f);
    EXPECT_EQ(gte_depth_lookup(0x00300030u), 1000.0f);
    // The comparison is with the first depth, 1000, where the difference of 11 is above 10.
    // Measured against the last one, 1009, it would be only 2 and would agree. Once depths
    // disagree, the lookup gives 0.0 instead of choosing one.
    gte_depth_point_record(0x00300030u, 1011.0f);
    EXPECT_EQ(gte_depth_lookup(0x00300030u), 0.0f);
    // Below 1 nothing is recorded.
    gte_depth_point_record(0x00400040u, 0.5f);
    EXPECT_EQ(gte_depth_lookup(0x00400040u), 0.0f);
}

TEST(PreciseDepthPoints, OnlyModeTwoKeepsPoints) {
    fresh(1);
    gte_depth_point_record(0x00100010u, 100.0f);
    EXPECT_EQ(gte_depth_lookup(0x00100010u), 0.0f);
    // Points start being kept only from here on; the one recorded in mode 1 was not saved for
    // later.
    gte_depth_enable(2);
    gte_depth_point_record(0x00100010u, 100.0f);
    EXPECT_EQ(gte_depth_lookup(0x00100010u), 100.0f);
    gte_depth_enable(2);
    EXPECT_EQ(gte_depth_lookup(0x00100010u), 0.0f) << "a new epoch empties the table";
}

TEST(PreciseDepthPoints, EightWordsShareAProbeChainAndANinthIsDropped) {
    fresh(2);
    // Words with one hash, found by the hash formula itself.
    uint32_t words[9];
    int n = 0;
    uint32_t target = hash_of(0x00010001u);
    for (uint32_t w = 0x00010001u; n < 9; w++)
        if (hash_of(w) == target) words[n++] = w;
    // Each word gets its own depth, so a lookup that stopped at the wrong entry of the chain would
    // return a visible mismatch. The ninth word must be dropped without pushing out one of the
    // first eight.
    for (int i = 0; i < 9; i++) gte_depth_point_record(words[i], 10.0f + (float)i);
    for (int i = 0; i < 8; i++) EXPECT_EQ(gte_depth_lookup(words[i]), 10.0f + (float)i) << i;
    EXPECT_EQ(gte_depth_lookup(words[8]), 0.0f) << "all eight probes were taken";
}

// ---------------------------------------------------------------------------
// The tagging mode start-up and the custom-track reset choose

TEST(PreciseMode, RendererAndSettingChooseTheMode) {
    // The setting works only as an off switch: a value that reads as the number zero, such as 0 or
    // 00, gives mode 0, while 2 or -1 still gives 1. Without renderer 1 the mode is 0 even when
    // the setting asks for it.
    struct {
        int renderer;
        const char* value; // null: unset
        int mode;
    } cases[] = {
        {1, nullptr, 1}, {1, "1", 1}, {1, "2", 1}, {1, "-1", 1}, {1, "0", 0},
        {1, "00", 0},    {0, nullptr, 0}, {0, "1", 0},
    };
    for (const auto& c : cases) {
        if (c.value) setenv("SK_PRECISE_3D", c.value, 1);
        else unsetenv("SK_PRECISE_3D");
        EXPECT_EQ(gte_depth_mode_wanted(c.renderer), c.mode) << c.renderer << " " << (c.value ? c.value : "unset");
    }
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // run afterwards.
    unsetenv("SK_PRECISE_3D");
}

} // namespace
