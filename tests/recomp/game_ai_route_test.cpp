// The racing-line file and a cursor on it: the loader over the real file system (header,
// mirror flag, named tracks, missing file, short read, wrong magic, the broken headers, an
// exhausted heap), the free and the lap length; the node decoder per kind, its table and its
// entries; the placement; the route query walked across every node kind with the values the
// test works out, mirrored as well, the fork stop and choice, the walk steps entered
// directly, and every broken form of route ending its walk.
#include <gtest/gtest.h>

#include "tests/recomp/game_ai_support.h"
#include "tests/support/param_print.h"
#include "tests/support/recorders.h"

using namespace ai_test;

namespace {

// The decoder's record is 52 bytes and the cursor 148, so at 0x100 apart neither can run into the
// other.
constexpr uint32_t NODE = 0x80090000u;   // a route_node the tests hand to the decoder
constexpr uint32_t CURSOR = 0x80090100u; // a route_cursor the tests place and query

// A route whose header fields all differ: two respawn entries and start nodes on distinct
// points, the node stream of an odd length.
route_builder distinct_route(void) {
    route_builder b;
    b.lap_length = 0x12345678u;
    for (int k = 0; k < 6; k++) {
        b.label("s" + std::to_string(k));
        b.point((k + 1) * U, 2 * U, 3 * U, 10, 8, 0, 30);
    }
    b.marker(1);
    b.jump("s0");
    // Slot k starts on point 5 - k, so a slot number used directly as a point number gives a wrong
    // node. The stream is six points of 19 bytes, a marker of 2 and a jump of 3, 119 bytes in all,
    // which leaves the respawn table after it at an odd distance.
    for (int k = 0; k < 6; k++) b.starts[k] = "s" + std::to_string(5 - k);
    b.respawns = {{7, 10, {1, 2, 3}, {0, 4096, 0}}, {8, 20, {4, 5, 6}, {4096, 0, 0}}};
    return b;
}

std::vector<uint32_t> freed;
void record_frees(void) {
    freed.clear();
    // The routine is fetched before the fake takes its place in the slot. Looked up inside the
    // fake, it would be the fake itself, and the call would never end.
    void (*real)(void) = *psx_slot(HEAP_FREE);
    sandbox_fake(HEAP_FREE, [real](const sandbox_args& a) {
        freed.push_back(a.a[0]);
        R[4] = a.a[0];
        real();
    });
}

using RouteFile = AiTest;

TEST_F(RouteFile, LoadCopiesTheUnalignedHeaderAndPointsAtTheTables) {
    route_builder b = distinct_route();
    std::vector<uint8_t> file = b.file();
    // The header is packed into 22 bytes in the file but spread over 32 in memory, where the
    // 32-bit lap length needs alignment. The halfword at +2 is the gap this leaves, and planting a
    // value there shows that the fields are copied one by one.
    SH(HEADER + 2, 0xBEEF); // a halfword the loader does not write
    ASSERT_EQ(load_route(file), 1u);
    uint32_t block = LW(ROUTE_BUFFER);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(guest_read(block, (uint32_t)file.size()), file) << "read whole into the block";
    EXPECT_EQ(LHU(HEADER + 0), 0xDF00u);
    EXPECT_EQ(LHU(HEADER + 2), 0xBEEFu);
    EXPECT_EQ(LW(HEADER + 4), 0x12345678u);
    EXPECT_EQ(LHU(HEADER + 8), b.nodes.size());
    EXPECT_EQ(LHU(HEADER + 10), 32u);
    for (uint32_t k = 0; k < 6; k++) EXPECT_EQ(LHU(HEADER + 12 + 2 * k), b.at("s" + std::to_string(5 - k))) << k;
    // The two table pointers point into the loaded block itself, the nodes after the 22 header
    // bytes and the respawns after the nodes. They are therefore good only as long as the block is
    // not freed.
    EXPECT_EQ(LW(HEADER + 24), block + 22);
    EXPECT_EQ(LW(HEADER + 28), block + 22 + b.nodes.size());
    EXPECT_EQ(call(LAP_LENGTH_OF), 0x12345678u);
}

struct mirror_case {
    const char* name;
    uint32_t flags;
    uint8_t mirror;
};
SK_PRINT_CASE(mirror_case, name)
class RouteMirror : public AiTest, public ::testing::WithParamInterface<mirror_case> {};
TEST_P(RouteMirror, FlagSetsTheMirrorOnEveryLoad) {
    // The byte starts as neither 0 nor 1, so the plain case proves that the loader writes 0 and
    // does not merely leave the byte alone.
    SB(MIRROR, 0x5A);
    ASSERT_EQ(load_route(distinct_route().file(), GetParam().flags), 1u);
    EXPECT_NE(LW(ROUTE_BUFFER), 0u);
    EXPECT_EQ(LBU(MIRROR), GetParam().mirror);
}
// The two wide masks leave bit 0x100 clear, because with it set the loader would take the file
// name from the other text field. Apart from that they differ only in 0x40, the bit that decides.
INSTANTIATE_TEST_SUITE_P(Flags, RouteMirror,
                         ::testing::Values(mirror_case{"plain", 0, 0}, mirror_case{"mirrored", 0x40, 1},
                                           mirror_case{"other_bits", 0xFFFFFEBF, 0}, mirror_case{"all_bits", 0xFFFFFEFF, 1}));

// With flag 0x100 the name comes from the text at +13 and the number at +23 is left out of it: the
// file found is OVALLIN, not OVAL2LIN. The mirror flag still works beside it.
TEST_F(RouteFile, NamedTrackTakesItsFileNameFromTheTrackText) {
    start_files({{"OVALLIN", distinct_route().file()}});
    SW(SETUP_RECORD, 0x100 | 0x40);
    guest_write_string(SETUP_RECORD + 4, "track"); // no such file: the text is not used
    guest_write_string(SETUP_RECORD + 13, "oval");
    SB(SETUP_RECORD + 23, 2);
    ASSERT_EQ(call(ROUTE_LOAD, SETUP_RECORD), 1u);
    EXPECT_NE(LW(ROUTE_BUFFER), 0u);
    EXPECT_EQ(LBU(MIRROR), 1u);
}

// The track's text is taken within its field of the set-up record: an unterminated text
// names the file by the field's bytes alone.
TEST_F(RouteFile, UnterminatedTrackTextIsCutAtItsField) {
    start_files({});
    std::string asked;
    // The fake records the name the loader asks for and answers a size of 0, which means there is
    // no such file. The load then ends without a route, so no file has to exist under the long
    // name.
    sandbox_fake(FILE_SIZE, [&asked](const sandbox_args& a) {
        asked = guest_read_string(a.a[0]);
        R[2] = 0;
    });
    // The forty bytes run over the number at +23 as well, so the number must be written after this
    // loop. The text ends after 17 characters, A to Q, and the 2 follows it directly.
    for (uint32_t i = 0; i < 40; i++) SB(SETUP_RECORD + 4 + i, 'A' + i);
    SW(SETUP_RECORD, 0);
    SB(SETUP_RECORD + 23, 2);
    ASSERT_EQ(call(ROUTE_LOAD, SETUP_RECORD), 1u);
    EXPECT_EQ(asked, "ABCDEFGHIJKLMNOPQ2.lin");
    EXPECT_EQ(LW(ROUTE_BUFFER), 0u);
}

TEST_F(RouteFile, NoFileForTheTrackMeansNoRouteAndAnUntouchedHeader) {
    start_files({{"OTHERLIN", distinct_route().file()}});
    for (uint32_t i = 0; i < 32; i += 4) SW(HEADER + i, 0xC0DE0000u + i);
    // A value left by an earlier route. The loader must set it to 0 when it finds no file, or a
    // later free would be handed an address that is no longer a block.
    SW(ROUTE_BUFFER, 0x80001234u);
    SW(SETUP_RECORD, 0x40);
    guest_write_string(SETUP_RECORD + 4, "track");
    SB(SETUP_RECORD + 23, 2);
    ASSERT_EQ(call(ROUTE_LOAD, SETUP_RECORD), 1u);
    EXPECT_EQ(LW(ROUTE_BUFFER), 0u);
    for (uint32_t i = 0; i < 32; i += 4) EXPECT_EQ(LW(HEADER + i), 0xC0DE0000u + i);
    EXPECT_EQ(call(LAP_LENGTH_OF), 0xC0DE0004u) << "the lap length as it stands";
}

// A short read is the one failure in these tests that answers 0. The block stays in the buffer
// word for the free to release, and the free clears that word, so a second call finds nothing and
// the same block is not released twice.
TEST_F(RouteFile, ShortReadStopsTheRaceStartAndKeepsTheBlock) {
    std::vector<uint8_t> file = distinct_route().file();
    start_files({{"TRACK2LIN", file}});
    void (*real)(void) = *psx_slot(FILE_LOAD);
    sandbox_fake(FILE_LOAD, [real](const sandbox_args& a) {
        // The argument registers are loaded again from the saved arguments before the real routine
        // runs, which then leaves its byte count in R[2]. Taking one away there makes a complete
        // read look short.
        R[4] = a.a[0];
        R[5] = a.a[1];
        real();
        R[2] -= 1; // one byte short
    });
    SW(SETUP_RECORD, 0);
    guest_write_string(SETUP_RECORD + 4, "track");
    SB(SETUP_RECORD + 23, 2);
    ASSERT_EQ(call(ROUTE_LOAD, SETUP_RECORD), 0u);
    uint32_t block = LW(ROUTE_BUFFER);
    EXPECT_NE(block, 0u) << "freed by the next free";
    record_frees();
    EXPECT_EQ(call(ROUTE_FREE), 1u);
    EXPECT_EQ(freed, std::vector<uint32_t>{block});
    EXPECT_EQ(LW(ROUTE_BUFFER), 0u);
    EXPECT_EQ(call(ROUTE_FREE), 1u);
    EXPECT_EQ(freed.size(), 1u) << "nothing more to free";
}

// The header fields are copied before the magic is judged, so the rejected file's magic and lap
// length remain in memory. The table pointers are written only after the check and keep their old
// values. A non-zero lap length therefore does not mean that a route is loaded; the buffer word
// tells that.
TEST_F(RouteFile, WrongMagicIsDroppedAndKeepsTheRejectedHeader) {
    route_builder b = distinct_route();
    b.magic = 0xDF01;
    SW(HEADER + 24, 0x11111111u);
    SW(HEADER + 28, 0x22222222u);
    start_files({{"TRACK2LIN", b.file()}});
    record_frees();
    ASSERT_EQ(load_again(), 1u);
    EXPECT_EQ(LW(ROUTE_BUFFER), 0u);
    EXPECT_EQ(freed.size(), 1u);
    EXPECT_EQ(LHU(HEADER), 0xDF01u);
    EXPECT_EQ(LW(HEADER + 4), 0x12345678u) << "the rejected file's lap length";
    EXPECT_EQ(LW(HEADER + 24), 0x11111111u);
    EXPECT_EQ(LW(HEADER + 28), 0x22222222u);
}

// Headers whose sizes do not fit the file are dropped as a wrong magic is, with one line.
struct broken_header {
    // A start offset below 0 leaves the file's own start slot alone, and a cut of 0 keeps the
    // whole file, so each case breaks one thing only.
    const char* name;
    int32_t node_claim, respawn_claim;
    const char* start; // a start slot 0 label, "" for the first node
    int32_t start_offset;
    size_t cut;        // bytes to keep of the file, 0 for all
    const char* log;
};
SK_PRINT_CASE(broken_header, name)
class BrokenHeader : public AiTest, public ::testing::WithParamInterface<broken_header> {};
TEST_P(BrokenHeader, IsDroppedWithOneLogLine) {
    const broken_header& c = GetParam();
    route_builder b = distinct_route();
    b.node_bytes_claim = c.node_claim;
    b.respawn_bytes_claim = c.respawn_claim;
    std::vector<uint8_t> file = b.file();
    if (c.start_offset >= 0) {
        // Bytes 10 and 11 are the first start slot, stored low byte first. They are patched in the
        // finished file because the builder works its start offsets out from labels, which exist
        // only inside the stream.
        file[10] = (uint8_t)c.start_offset;
        file[11] = (uint8_t)(c.start_offset >> 8);
    }
    if (c.cut != 0) file.resize(c.cut);
    SW(HEADER + 4, 0x0BADF00Du);
    start_files({{"TRACK2LIN", file}});
    record_frees();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(load_again(), 1u) << "the race goes on";
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LW(ROUTE_BUFFER), 0u);
    EXPECT_EQ(freed.size(), 1u);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}
// The file is 22 + 119 + 32 = 173 bytes long. A claim of 200 node bytes or 48 respawn bytes runs
// past its end, the offset 127 lies beyond the 119 node bytes, and 21 bytes are one fewer than the
// header needs.
INSTANTIATE_TEST_SUITE_P(
    Forms, BrokenHeader,
    ::testing::Values(broken_header{"nodes_past_the_file", 200, -1, "", -1, 0, "claims"},
                      broken_header{"respawns_past_the_file", -1, 48, "", -1, 0, "claims"},
                      broken_header{"start_node_outside_the_nodes", -1, -1, "", 127, 0, "outside its"},
                      broken_header{"shorter_than_its_header", -1, -1, "", -1, 21, "shorter than its header"}));

// With only 10 bytes the file cannot fill the header, so the length must be checked before any
// field is copied. The planted lap length would otherwise be replaced from bytes behind the file.
TEST_F(RouteFile, HeaderOfAShortFileIsNotTouched) {
    std::vector<uint8_t> file = distinct_route().file();
    file.resize(10);
    SW(HEADER + 4, 0x0BADF00Du);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(load_route(file), 1u);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LW(HEADER + 4), 0x0BADF00Du);
}

TEST_F(RouteFile, ExhaustedHeapMeansNoRoute) {
    std::vector<uint8_t> file = distinct_route().file();
    start_files({{"TRACK2LIN", file}});
    // The heap is set up again with 64 bytes, while the file needs 173, so the allocation must
    // fail.
    call(0x800A447Cu, 0x80180000u, 64); // a heap too small for the file
    SW(SETUP_RECORD, 0);
    guest_write_string(SETUP_RECORD + 4, "track");
    SB(SETUP_RECORD + 23, 2);
    // A loader that ignored the failed allocation would read the file to address 0 and overwrite
    // this word.
    SW(0, 0x5AFE5AFEu);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(call(ROUTE_LOAD, SETUP_RECORD), 1u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LW(ROUTE_BUFFER), 0u);
    EXPECT_EQ(LW(0), 0x5AFE5AFEu) << "nothing loaded to address 0";
    EXPECT_NE(log.find("route: no heap"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// The decoder

struct decoded {
    const char* name;
    std::vector<uint8_t> bytes; // the node
    uint32_t size;
    std::vector<std::pair<uint32_t, uint32_t>> words; // (offset, value) of 32-bit fields
    std::vector<std::pair<uint32_t, uint32_t>> halves;
    std::vector<std::pair<uint32_t, uint32_t>> bytes_at;
};
SK_PRINT_CASE(decoded, name)
class NodeDecoder : public AiTest, public ::testing::WithParamInterface<decoded> {};
// Each node sits at an odd offset after a one-byte pad, so every field is unaligned; the
// record starts filled with 0xEE.
TEST_P(NodeDecoder, FillsTheRecordOfItsKind) {
    const decoded& c = GetParam();
    route_builder b;
    b.point(0, 0, 0, 1, 1);
    // The point takes 19 bytes and the pad one, so the node under test starts at offset 20 of the
    // stream, behind real data and not at the stream's beginning.
    b.raw({0x99});
    uint16_t at = b.here();
    for (uint8_t v : c.bytes) b.nodes.push_back(v);
    ASSERT_EQ(load_route(b.file()), 1u);
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass == 0 ? "through the head" : "through the kind's step");
        for (uint32_t i = 0; i < 52; i++) SB(NODE + i, 0xEE);
        uint32_t got;
        if (pass == 0) {
            got = call(DECODE, NODE, 0xABCD0000u | at); // only the low 16 bits count
        } else {
            // The head normally stores the kind byte before it goes to the step, so here the test
            // stores it. The step gets the address after the kind byte, yet the size it answers
            // still counts that byte.
            SB(NODE, c.bytes[0]);
            got = call(DECODE_STEPS[c.bytes[0]], NODE, LW(HEADER + 24) + at + 1);
        }
        EXPECT_EQ(got, c.size);
        EXPECT_EQ(LBU(NODE), c.bytes[0]);
        for (auto [o, v] : c.words) EXPECT_EQ(LW(NODE + o), v) << "word +" << o;
        for (auto [o, v] : c.halves) EXPECT_EQ(LHU(NODE + o), v) << "half +" << o;
        for (auto [o, v] : c.bytes_at) EXPECT_EQ(LBU(NODE + o), v) << "byte +" << o;
        if (c.bytes[0] <= 1) {
            EXPECT_EQ(LW(NODE + 16), 0xEEEEEEEEu) << "the fourth position word is not written";
        }
    }
}
// A point's coordinates are full 32-bit values, a delta's are signed halfwords times 128, so -1
// becomes -128. The width bytes of both are shifted left by 12. A fork takes 2 + 22 * n bytes, a
// tag of 4, a target of 2 and 16 weights for each way, which gives 46 for two ways and 24 for one.
// With one way the second way's fields keep their 0xEE.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NodeDecoder,
    ::testing::Values(
        decoded{"point",
                {0, 0x01, 0x02, 0x03, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x00, 7, 250, 0x34, 0x12, 0x78, 0x56},
                19,
                {{4, 0x84030201u}, {8, 0xFFFFFFFFu}, {12, 0x10u}, {20, 7u << 12}, {24, 250u << 12}},
                {{28, 0x1234}, {30, 0x5678}},
                {}},
        decoded{"delta",
                {1, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 3, 4},
                9,
                {{4, 128u}, {8, (uint32_t)-128}, {12, (uint32_t)(-32768 * 128)}, {20, 3u << 12}, {24, 4u << 12}},
                {},
                {}},
        decoded{"jump", {2, 0x21, 0x43}, 3, {}, {{4, 0x4321}}, {}},
        decoded{"fork_of_two",
                {3, 2, 0x01, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00, 0x40, 0x10, 0x00, 0x20, 0x00,
                 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
                46,
                {{8, 0x20000001u}, {12, 0x40000002u}},
                {{16, 0x10}, {18, 0x20}},
                {{4, 2}, {20, 1}, {35, 16}, {36, 17}, {51, 32}}},
        decoded{"fork_of_one",
                {3, 1, 0x05, 0x00, 0x00, 0x00, 0x33, 0x00, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6},
                24,
                {{8, 5u}, {12, 0xEEEEEEEEu}},
                {{16, 0x33}, {18, 0xEEEE}},
                {{4, 1}, {20, 9}, {35, 6}, {36, 0xEE}}},
        decoded{"marker", {4, 0xC8}, 2, {{8, 0xEEEEEEEEu}}, {}, {{4, 0xC8}}}));

// Broken nodes: the decoder answers 0 and writes nothing but the kind byte.
struct broken_node {
    // The tail is the end of the stream, so a node that needs more bytes than the tail has would
    // run over into the respawn table.
    const char* name;
    std::vector<uint8_t> tail; // the stream's last bytes
    bool kind_written;
};
SK_PRINT_CASE(broken_node, name)
class BrokenNode : public AiTest, public ::testing::WithParamInterface<broken_node> {};
TEST_P(BrokenNode, DecodesToNothing) {
    route_builder b;
    b.point(0, 0, 0, 1, 1);
    uint16_t at = b.here();
    for (uint8_t v : GetParam().tail) b.nodes.push_back(v);
    // Two entries put 32 readable bytes of the file behind the stream. The decoder must measure
    // against the node stream and not against the block, or the short nodes would be filled from
    // this table.
    b.respawns = {{1, 1, {0, 0, 0}, {0, 0, 0}}, {2, 2, {0, 0, 0}, {0, 0, 0}}}; // bytes after the stream
    ASSERT_EQ(load_route(b.file()), 1u);
    for (uint32_t i = 0; i < 52; i++) SB(NODE + i, 0xEE);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(DECODE, NODE, at), 0u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LBU(NODE), GetParam().kind_written ? GetParam().tail[0] : 0xEEu);
    // The length and the fork count must be checked before the first field is stored. A step that
    // wrote as it read would leave part of a node behind.
    for (uint32_t i = 1; i < 52; i++) EXPECT_EQ(LBU(NODE + i), 0xEEu) << "+" << i;
    EXPECT_NE(log.find("route: broken racing line"), std::string::npos);
}
// The fork of three is 2 + 66 = 68 bytes and fits the stream completely, so it is refused for its
// count and not for its length. The record has room for two ways, and a third would be written
// past its end.
INSTANTIATE_TEST_SUITE_P(Forms, BrokenNode,
                         ::testing::Values(broken_node{"kind_above_four", {5, 0, 0, 0}, true},
                                           broken_node{"kind_255", {255}, true},
                                           broken_node{"point_past_the_end", {0, 1, 2, 3, 4, 5, 6, 7}, true},
                                           broken_node{"delta_past_the_end", {1, 1, 2, 3}, true},
                                           broken_node{"jump_past_the_end", {2, 1}, true},
                                           broken_node{"marker_past_the_end", {4}, true},
                                           broken_node{"fork_of_three", std::vector<uint8_t>(2 + 66, 3), true},
                                           broken_node{"fork_of_none", {3, 0, 0, 0}, true},
                                           broken_node{"fork_cut_short", {3, 2, 1, 2, 3, 4, 5, 6, 7, 8}, true},
                                           broken_node{"fork_count_past_the_end", {3}, true}));

// An offset of 19 is the first one past a stream of 19 bytes, and 0xFFFF the largest that can be
// asked for. In both cases not even the kind byte may be read, so unlike a broken node this leaves
// the whole kind field as it was.
TEST_F(RouteFile, NodePastTheStreamIsNotRead) {
    route_builder b;
    b.point(0, 0, 0, 1, 1);
    ASSERT_EQ(load_route(b.file()), 1u);
    for (uint32_t i = 0; i < 52; i++) SB(NODE + i, 0xEE);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(DECODE, NODE, 19), 0u);
    EXPECT_EQ(call(DECODE, NODE, 0xFFFF), 0u);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(LBU(NODE), 0xEEu);
}

// The decoder follows the table in the executable's data: a permuted table sends a point to
// the marker's step, and a routine of the test in a kind's entry is jumped to with the
// record and the node's data in a0 and a1.
uint32_t foreign_a0, foreign_a1;
void T_foreign_step(void) {
    // R[4] and R[5] are the registers a0 and a1, and R[2] carries the answer. The 77 is no size a
    // node has, so it can only have come from this routine.
    foreign_a0 = R[4];
    foreign_a1 = R[5];
    R[2] = 77;
}
TEST_F(RouteFile, DecoderFollowsItsTable) {
    route_builder b;
    b.point(0x00000042, 0, 0, 1, 1);
    uint16_t jump_at = b.jump_to(0);
    ASSERT_EQ(load_route(b.file()), 1u);
    functable_add(0x807F0400u, T_foreign_step);
    // The entry for a point now leads to the marker's step, which reads one byte after the kind.
    // That is the low byte of the point's x, 0x42, and the size answered is the marker's 2 and not
    // 19. The jump's entry leads to the test's own routine.
    guest_data_plant_values("route_decode_table", {DECODE_STEPS[4], DECODE_STEPS[1], 0x807F0400u, DECODE_STEPS[3], DECODE_STEPS[0]});
    EXPECT_EQ(call(DECODE, NODE, 0), 2u) << "the marker's step";
    EXPECT_EQ(LBU(NODE + 4), 0x42u);
    EXPECT_EQ(call(DECODE, NODE, jump_at), 77u);
    EXPECT_EQ(foreign_a0, NODE);
    EXPECT_EQ(foreign_a1, LW(HEADER + 24) + jump_at + 1);
}

// ---------------------------------------------------------------------------
// Placement

TEST_F(RouteFile, PlacementSetsTheCursorOnTheStartNode) {
    route_builder b = distinct_route();
    ASSERT_EQ(load_route(b.file()), 1u);
    for (uint32_t i = 0; i < 148; i++) SB(CURSOR + i, 0xA5);
    SB(CURSOR + 148, 0x3C);
    ASSERT_EQ(call(PLACE, CURSOR, 0x302), 1u) << "slot 2, only the low byte counts";
    // Slot 2 starts on s3, the fourth point, with x at 4 units and stream offset 57. The cursor
    // must then stand at 57 + 19 = 76, on the node that follows.
    uint32_t start = b.at("s3");
    int32_t x = 4 * U, y = 2 * U, z = 3 * U;
    // The position and both ends of the segment are set to the same point, with a length of 0, so
    // the first query finds the segment used up and has to walk on to the next node.
    for (uint32_t p : {cur::POS, cur::PREV, cur::NEXT}) {
        EXPECT_EQ(rd(CURSOR + p), x) << p;
        EXPECT_EQ(rd(CURSOR + p + 4), y) << p;
        EXPECT_EQ(rd(CURSOR + p + 8), z) << p;
        EXPECT_EQ(rd(CURSOR + p + 12), 0) << "the fourth word stays cleared";
    }
    for (uint32_t w : {cur::WIDTH_POS, cur::PREV_WIDTH_POS, cur::NEXT_WIDTH_POS}) EXPECT_EQ(rd(CURSOR + w), 10 * U);
    for (uint32_t w : {cur::WIDTH_NEG, cur::PREV_WIDTH_NEG, cur::NEXT_WIDTH_NEG}) EXPECT_EQ(rd(CURSOR + w), 8 * U);
    // The span of 30 counts tenths, with a tenth rounded down to 409. The result is 12270 and not
    // 12288, and a rewrite that multiplied first and divided later would miss it.
    EXPECT_EQ(rd(CURSOR + cur::LAP_LEFT), 30 * 409);
    EXPECT_EQ(LHU(CURSOR + cur::NODE_OFFSET), start + 19u);
    EXPECT_EQ(rd(CURSOR + cur::FORK_CHOICE), -1);
    for (uint32_t w : {cur::TURN, cur::FLAGS, cur::MARKER, cur::FORK_COUNT, cur::LENGTH, cur::PROGRESS})
        EXPECT_EQ(rd(CURSOR + w), 0) << w;
    EXPECT_EQ(LBU(CURSOR + 148), 0x3Cu) << "148 bytes and no more";
}

// The three refusals leave the cursor in different states. A start node of the wrong kind is found
// only after the cursor has been cleared and its fork choice set to -1. Without a route the cursor
// is not touched at all, so a caller must go by the answer and not by what the cursor holds.
TEST_F(RouteFile, PlacementRefusals) {
    route_builder b;
    b.label("d");
    b.delta(1, 1, 1, 2, 2);
    b.label("p");
    b.point(U, U, U, 1, 1);
    b.starts = {"d", "p", "p", "p", "p", "p"};
    ASSERT_EQ(load_route(b.file()), 1u);
    for (uint32_t i = 0; i < 148; i++) SB(CURSOR + i, 0xA5);
    EXPECT_EQ(call(PLACE, CURSOR, 0), 0u) << "a start node that is no point";
    EXPECT_EQ(LHU(CURSOR + cur::NODE_OFFSET), 0u);
    EXPECT_EQ(rd(CURSOR + cur::FORK_CHOICE), -1);
    EXPECT_EQ(rd(CURSOR + cur::POS), 0) << "cleared";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(PLACE, CURSOR, 6), 0u) << "no seventh start slot";
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(call(ROUTE_FREE), 1u);
    for (uint32_t i = 0; i < 148; i++) SB(CURSOR + i, 0xA5);
    EXPECT_EQ(call(PLACE, CURSOR, 1), 0u) << "no route";
    EXPECT_EQ(LBU(CURSOR + 40), 0xA5u) << "the cursor untouched";
}

// ---------------------------------------------------------------------------
// The query

// p0 (0, 0, 0) widths 10 / 8 span 30; a delta of 100 units along x widths 12 / 6; a marker of
// 7; a jump over a byte of no kind to p2 (100, 100, 0) widths 20 / 4, flag 2, span 28; a fork
// of a free way to p3 and a tagged one to p4 (200, 200, 0) span 26.
route_builder walk_route(void) {
    // Known offsets in this stream are used below: the delta is at 19, the marker at 28, the jump
    // at 30, p2 at 34, the fork at 53 and p4 at 121. The delta's 3200 times 128 is 409600, which
    // is 100 units. The stray byte 9 would be reported as broken if the jump were not followed.
    route_builder b;
    b.point(0, 0, 0, 10, 8, 0, 30);
    b.delta(3200, 0, 0, 12, 6);
    b.marker(7);
    b.jump("p2");
    b.raw({9});
    b.label("p2");
    b.point(100 * U, 100 * U, 0, 20, 4, 2, 28);
    b.label("fork");
    b.fork({{0, "p3", {5, 6}}, {0x20000001u, "p4", {200, 100, 50}}});
    b.label("p3");
    b.point(0, 200 * U, 0, 1, 1, 0, 26);
    b.jump_to(0);
    b.label("p4");
    b.point(200 * U, 200 * U, 0, 2, 2, 0, 26);
    b.jump_to(0);
    return b;
}

struct expect_cursor {
    int32_t pos[2];
    int32_t wp, wn, turn, lap, marker, progress;
    uint32_t node_offset;
};
void check(const expect_cursor& e, bool mirrored) {
    // Mirroring turns the sign of the answered x only. The segment's ends keep the file's x, so y,
    // widths, countdowns and progress must agree in both runs.
    EXPECT_EQ(rd(CURSOR + cur::POS), mirrored ? -e.pos[0] : e.pos[0]) << "pos x";
    EXPECT_EQ(rd(CURSOR + cur::POS + 4), e.pos[1]) << "pos y";
    EXPECT_EQ(rd(CURSOR + cur::POS + 8), 0) << "pos z";
    EXPECT_EQ(rd(CURSOR + cur::WIDTH_POS), e.wp);
    EXPECT_EQ(rd(CURSOR + cur::WIDTH_NEG), e.wn);
    EXPECT_EQ(rd(CURSOR + cur::TURN), e.turn);
    EXPECT_EQ(rd(CURSOR + cur::LAP_LEFT), e.lap);
    EXPECT_EQ(rd(CURSOR + cur::MARKER), e.marker);
    EXPECT_EQ(rd(CURSOR + cur::PROGRESS), e.progress);
    EXPECT_EQ(LHU(CURSOR + cur::NODE_OFFSET), e.node_offset);
}

// The interpolations as the query makes them: from a to b at t.
int32_t lerp(int32_t a, int32_t b, int32_t t) { return mul(U - t, a) + mul(t, b); }

class RouteWalk : public AiTest, public ::testing::WithParamInterface<bool> {};
TEST_P(RouteWalk, AcrossEveryNodeKind) {
    const bool mirrored = GetParam();
    route_builder b = walk_route();
    ASSERT_EQ(load_route(b.file(), mirrored ? 0x40 : 0), 1u);
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    const int32_t L = 409600, X = 100 * U;

    SCOPED_TRACE("the first step walks to the delta's point");
    ASSERT_EQ(query(CURSOR, 25 * U), 1u);
    int32_t t = fdiv(25 * U, L);
    ASSERT_EQ(t, 1024);
    // A quarter of the way from p0 to the delta's point: x is 25 units and the widths are 10.5 and
    // 7.5. The lap countdown loses a thousandth of the step, 102400 / 1000 = 102, and the cursor
    // stands at 28, behind the delta.
    check({{lerp(0, X, t), 0}, lerp(10 * U, 12 * U, t), lerp(8 * U, 6 * U, t), 0, 30 * 409 - 102, 0, 25 * U, 28}, mirrored);
    EXPECT_EQ(rd(CURSOR + cur::PREV), 0) << "prev and next keep the file's x";
    EXPECT_EQ(rd(CURSOR + cur::NEXT), X);
    EXPECT_EQ(rd(CURSOR + cur::LENGTH), L);

    SCOPED_TRACE("a step ending exactly on the segment's end starts no segment");
    ASSERT_EQ(query(CURSOR, 75 * U), 1u);
    // The progress now equals the length exactly. A segment is left only when the progress goes
    // beyond it, so the node offset is still 28, and a step of 0 afterwards changes nothing.
    check({{X, 0}, 12 * U, 6 * U, 0, 30 * 409 - 102 - 307, 0, L, 28}, mirrored);
    ASSERT_EQ(query(CURSOR, 0), 1u);
    check({{X, 0}, 12 * U, 6 * U, 0, 30 * 409 - 102 - 307, 0, L, 28}, mirrored);

    SCOPED_TRACE("marker, jump and a point with the turn worked out");
    ASSERT_EQ(query(CURSOR, 50 * U, 1), 1u);
    // The segment just left runs along x, the new one along y: a quarter turn to the left.
    int32_t la = (int32_t)model_length(X, 0, 0), lb = (int32_t)model_length(0, X, 0);
    // The two directions are at right angles, so their dot product is 0 and so is the cosine. That
    // cosine, with 4096 for 1.0, is the index of the halfword table, whose first entry is a
    // quarter turn in radians on the same scale.
    int32_t c = gdiv(0, mul(lb, la));
    int32_t angle = (int32_t)LHU(guest_data_addr("acos_table") + 2 * (uint32_t)c);
    int32_t turn = fdiv(angle, 409);
    // The 7 of the marker times 409 is 2863, and the lap countdown starts again from p2's span as
    // 28 * 409 = 11452. The 0 taken away is the distance already run past the old segment's end,
    // none here. Both then lose the step's 204.
    int32_t marker = mul(7 << 12, L / 1000) - 0;
    int32_t lap = mul(28 << 12, L / 1000) - 0;
    t = 2048;
    check({{X, X / 2}, lerp(12 * U, 20 * U, t), lerp(6 * U, 4 * U, t), turn, lap - 204, marker - 204, 50 * U, b.at("fork")},
          mirrored);
    EXPECT_GT(turn, 0);
    EXPECT_EQ(rd(CURSOR + cur::FLAGS), 2);

    SCOPED_TRACE("the fork stops the walk and waits");
    // The weights are filled with a pattern so that the zeros after the file's own weights are
    // shown to be copied from the node and not left from the placement.
    for (uint32_t i = 0; i < 32; i++) SB(CURSOR + cur::FORK_WEIGHTS + i, 0xEE);
    // The answer 0 together with a fork count above 0 means that a choice is wanted. The step of
    // 100 units is not added to the progress, so the caller has to ask again with the same step
    // once it has chosen.
    ASSERT_EQ(query(CURSOR, 100 * U), 0u);
    check({{X, X / 2}, lerp(12 * U, 20 * U, t), lerp(6 * U, 4 * U, t), turn, lap - 204, marker - 204, 50 * U, b.at("fork")},
          mirrored);
    EXPECT_EQ(LW(CURSOR + cur::FORK_COUNT), 2u);
    EXPECT_EQ(LW(CURSOR + cur::FORK_TAGS), 0u);
    EXPECT_EQ(LW(CURSOR + cur::FORK_TAGS + 4), 0x20000001u);
    EXPECT_EQ(LBU(CURSOR + cur::FORK_WEIGHTS + 1), 6u);
    EXPECT_EQ(LBU(CURSOR + cur::FORK_WEIGHTS + 16 + 2), 50u);
    EXPECT_EQ(LBU(CURSOR + cur::FORK_WEIGHTS + 16 + 3), 0u);
    ASSERT_EQ(query(CURSOR, 100 * U), 0u) << "and again while no choice is made";

    SCOPED_TRACE("the choice takes the second way");
    // The choice is an index into the fork's ways. The query uses it once and puts -1 back, so
    // that the next fork waits again and does not take the second way by itself.
    SW(CURSOR + cur::FORK_CHOICE, 1);
    ASSERT_EQ(query(CURSOR, 100 * U), 1u);
    EXPECT_EQ(rd(CURSOR + cur::FORK_CHOICE), -1);
    // The progress carried past the old segment's end (50 of 100 units) starts the new one.
    int32_t progress = 50 * U - L + 100 * U;
    // The lap countdown starts from p4's span, 26 * 409 = 10634. The old segment had 50 units
    // left, so 204 is given back before the step's 409 is taken, which leaves 10429. The marker
    // countdown stands still, because p4 does not have the flag 2 that p2 had.
    t = fdiv(progress, L);
    check({{lerp(X, 2 * X, t), lerp(X, 2 * X, t)}, lerp(20 * U, 2 * U, t), lerp(4 * U, 2 * U, t), 0,
           mul(26 << 12, 409) - quotient(50 * U - L, 1000) - 409, marker - 204, progress, b.at("p4") + 19u},
          mirrored);
    EXPECT_EQ(rd(CURSOR + cur::FLAGS), 0);

    SCOPED_TRACE("a step past a whole segment takes one point and runs beyond it");
    ASSERT_EQ(query(CURSOR, 300 * U), 1u);
    // The walk met the jump to p0 and p0 itself.
    progress = progress - L + 300 * U;
    t = gdiv(progress, L);
    // This query moves on by one segment and keeps the rest of the distance, so t goes above 1.0
    // and the position runs on along the line past p0. Nothing holds t down, and a caller must
    // expect positions beyond the next point after a long step.
    EXPECT_GT(t, U);
    EXPECT_EQ(rd(CURSOR + cur::POS + 4), lerp(2 * X, 0, t));
    EXPECT_EQ(rd(CURSOR + cur::POS), mirrored ? -lerp(2 * X, 0, t) : lerp(2 * X, 0, t));
    EXPECT_LT(rd(CURSOR + cur::POS + 4), 0) << "beyond p0";
}
INSTANTIATE_TEST_SUITE_P(Mirror, RouteWalk, ::testing::Bool());

// The points are laid so that each query reaches the next reason for a turn of 0, and the order of
// the queries matters as each one goes on from where the last stopped. A direction cannot be taken
// from a segment of almost no length, so both the segment left and the new one are tested, after
// they have been flattened across the up vector.
TEST_F(RouteFile, TurnRateIsZeroForShortOrFlatSegments) {
    route_builder b;
    b.point(0, 0, 0, 1, 1);
    b.point(100 * U, 0, 0, 1, 1);
    b.point(100 * U, 0, U / 2, 1, 1);     // a segment of 0.5 units
    b.point(100 * U, 100 * U, 100 * U, 1, 1);
    b.point(200 * U, 100 * U, 200 * U, 1, 1); // runs along the up vector (1, 0, 1)
    b.jump_to(0);
    ASSERT_EQ(load_route(b.file()), 1u);
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    ASSERT_EQ(query(CURSOR, 50 * U, 1), 1u);
    EXPECT_EQ(rd(CURSOR + cur::TURN), 0) << "the first segment after placement";
    // A value the query would not work out itself. It survives a step that stays on the segment,
    // which shows that the turn is written only when the segment changes.
    SW(CURSOR + cur::TURN, 0x777);
    ASSERT_EQ(query(CURSOR, 10 * U, 1), 1u);
    EXPECT_EQ(rd(CURSOR + cur::TURN), 0x777) << "kept between segment changes";
    ASSERT_EQ(query(CURSOR, 100 * U, 1), 1u);
    EXPECT_EQ(rd(CURSOR + cur::TURN), 0) << "the new segment is at most 1.0 long";
    ASSERT_EQ(query(CURSOR, 100 * U, 1), 1u);
    EXPECT_EQ(rd(CURSOR + cur::TURN), 0) << "the segment left was at most 1.0 long";
    // The up vector is (1, 0, 1) brought to length 1, since 2896 is 0.7071 * 4096. The new segment
    // runs the same way, so almost nothing of it is left once the part along the up vector is
    // taken out.
    ASSERT_EQ(query(CURSOR, 100 * U, 1, 2896, 0, 2896), 1u);
    EXPECT_EQ(rd(CURSOR + cur::TURN), 0) << "flattened onto the plane across (1, 0, 1) the new one is short";
    ASSERT_EQ(query(CURSOR, 100 * U, 0), 1u);
    EXPECT_EQ(rd(CURSOR + cur::TURN), 0) << "the flag byte is 0";
}

// The mirror image of the left turn in the long walk. The table gives the angle without a side, so
// the sign has to come from the order of the two directions, positive to the left and negative to
// the right.
TEST_F(RouteFile, TurnToTheRightIsNegative) {
    route_builder b;
    b.point(0, 0, 0, 1, 1);
    b.point(0, 100 * U, 0, 1, 1);
    b.point(100 * U, 200 * U, 0, 1, 1);
    b.jump_to(0);
    ASSERT_EQ(load_route(b.file()), 1u);
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    ASSERT_EQ(query(CURSOR, 50 * U, 1), 1u);
    ASSERT_EQ(query(CURSOR, 100 * U, 0x100 | 1), 1u) << "only the flag's low byte counts";
    int32_t a = 100 * U, la = (int32_t)model_length(0, a, 0), lb = (int32_t)model_length(a, a, 0);
    // For directions 45 degrees apart the cosine is about 0.7071, so the table is read near entry
    // 2896.
    int32_t c = gdiv(mul(a, a), mul(lb, la));
    int32_t angle = (int32_t)LHU(guest_data_addr("acos_table") + 2 * (uint32_t)c);
    EXPECT_EQ(rd(CURSOR + cur::TURN), -fdiv(angle, 409));
    // A check that does not depend on the table: an eighth of a turn is 0.7854 radians, 3217 in
    // fixed point, and 3217 * 4096 / 409 is about 32217. The tolerance of 60 leaves room for the
    // rounding of the lengths and of the table.
    EXPECT_NEAR(rd(CURSOR + cur::TURN), -(int32_t)(3217.0 / 409 * 4096), 60) << "an eighth of a turn";
}

TEST_F(RouteFile, MarkerMetRightAfterPlacementCountsFromZero) {
    route_builder b;
    b.point(0, 0, 0, 1, 1, 2);
    b.marker(9);
    b.point(100 * U, 0, 0, 1, 1, 2);
    b.jump_to(0);
    ASSERT_EQ(load_route(b.file()), 1u);
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    ASSERT_EQ(query(CURSOR, 30 * U), 1u);
    // After a segment of 100 units a marker of 7 gave 7 * 409. Here the cursor has only just been
    // placed and its length is still 0, and the marker's 9 adds nothing. The step then takes
    // 122880 / 1000 = 122 away, so the countdown is already below 0.
    EXPECT_EQ(rd(CURSOR + cur::MARKER), 0 - 30 * U / 1000) << "0 at the marker, then the step";
}

// Without a route there is no stream to walk, so the query must answer before it writes any of the
// 148 bytes, the fork count included.
TEST_F(RouteFile, QueryWithoutRouteLeavesTheCursor) {
    for (uint32_t i = 0; i < 148; i++) SB(CURSOR + i, 0x5C);
    EXPECT_EQ(query(CURSOR, 25 * U), 0u);
    for (uint32_t i = 0; i < 148; i++) EXPECT_EQ(LBU(CURSOR + i), 0x5Cu);
}

// A choice outside the fork's alternatives counts as none: the fork waits again.
TEST_F(RouteFile, ChoiceBeyondTheForkIsNoChoice) {
    route_builder b;
    b.label("p0");
    b.point(0, 0, 0, 1, 1);
    b.fork({{0, "p0", {}}});
    ASSERT_EQ(load_route(b.file()), 1u);
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    // The fork has one way, so 0 is the only index that exists. Taken as it is, the 1 would read a
    // target the node does not have.
    SW(CURSOR + cur::FORK_CHOICE, 1);
    EXPECT_EQ(query(CURSOR, 25 * U), 0u);
    EXPECT_EQ(LW(CURSOR + cur::FORK_COUNT), 1u);
    // The cursor stays on the fork at 19, so the same query can be asked again after a proper
    // choice.
    EXPECT_EQ(LHU(CURSOR + cur::NODE_OFFSET), 19u);
}

// Broken routes: the query answers 0 with no fork waiting and the cursor in place, as often
// as it is asked, with one log line.
struct broken_walk {
    const char* name;
    std::vector<uint8_t> after_first; // the stream after the first two points
};
SK_PRINT_CASE(broken_walk, name)
class BrokenWalk : public AiTest, public ::testing::WithParamInterface<broken_walk> {};
TEST_P(BrokenWalk, EndsAndAnswersNothing) {
    route_builder b;
    b.point(0, 0, 0, 1, 1);
    b.point(100 * U, 0, 0, 1, 1);
    uint16_t at = b.here();
    for (uint8_t v : GetParam().after_first) b.nodes.push_back(v);
    // A jump that lands on itself is written here, the rest as given.
    if (!GetParam().after_first.empty() && GetParam().after_first[0] == 2) {
        // The target is the jump's own offset, 38 after two points of 19 bytes, stored low byte
        // first. The walk must limit the nodes it follows, or this jump would hold it for ever.
        b.nodes[at + 1] = (uint8_t)at;
        b.nodes[at + 2] = (uint8_t)(at >> 8);
    }
    ASSERT_EQ(load_route(b.file()), 1u);
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    ASSERT_EQ(query(CURSOR, 50 * U), 1u);
    // A caller reads a 0 with a fork count above 0 as a request to choose. The count must be
    // cleared on a broken route, or the caller would go on choosing at a fork that is not there.
    SW(CURSOR + cur::FORK_COUNT, 2); // left by an earlier fork
    // Both ends of the segment are saved with their widths, and so are the length and the
    // progress. A walk that fails halfway may have decoded several good nodes, and none of them
    // may show in the cursor.
    std::vector<uint8_t> before = guest_read(CURSOR + cur::PREV, 48), progress = guest_read(CURSOR + cur::LENGTH, 8);
    int32_t x = rd(CURSOR + cur::POS);
    ::testing::internal::CaptureStderr();
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ(query(CURSOR, 100 * U), 0u) << n;
        EXPECT_EQ(LW(CURSOR + cur::FORK_COUNT), 0u) << "no fork waits";
        EXPECT_EQ(rd(CURSOR + cur::POS), x);
        EXPECT_EQ(guest_read(CURSOR + cur::PREV, 48), before) << "the segment stays";
        EXPECT_EQ(guest_read(CURSOR + cur::LENGTH, 8), progress);
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    // Three queries fail in the same place but leave one line between them, so a car stuck on a
    // broken route does not fill the log with every step.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("route: broken racing line"), std::string::npos) << log;
}
// The last case has three good markers before the stream ends, so the walk fails only after some
// nodes have been accepted. The empty case ends right behind the second point, and the fork of
// three is refused for its count although all its 68 bytes are present.
INSTANTIATE_TEST_SUITE_P(Forms, BrokenWalk,
                         ::testing::Values(broken_walk{"kind_above_four", {6, 1, 2, 3}},
                                           broken_walk{"jump_cycle", {2, 0, 0}},
                                           broken_walk{"end_of_the_stream", {}},
                                           broken_walk{"fork_of_three", std::vector<uint8_t>(68, 3)},
                                           broken_walk{"point_cut_short", {0, 1, 2, 3}},
                                           broken_walk{"marker_run_to_the_end", {4, 1, 4, 2, 4, 3}}));

// The walk's steps run in the query's frame with its registers: the state taken while the
// query decodes the node after p0 is resumed at each step with the node it decoded made that
// step's kind, and the step finishes the query as the query would.
TEST_F(RouteFile, WalkStepsRunInTheQuerysFrame) {
    route_builder b = walk_route();
    ASSERT_EQ(load_route(b.file()), 1u);
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    taken_state state;
    uint32_t node = 0;
    bool taken = false;
    void (*real)(void) = *psx_slot(DECODE);
    sandbox_fake(DECODE, [&](const sandbox_args& a) {
        R[4] = a.a[0];
        R[5] = a.a[1];
        real();
        // Only the first decode of the query is kept, the one that reads the node after p0. The
        // node's address is kept too, since it lies in the query's own frame and the steps below
        // rewrite the node there.
        if (!taken) {
            uint32_t size = R[2];
            state = take_state();
            node = a.a[0];
            taken = true;
            // The decoder's answer is put back after the state has been taken, so the query goes
            // on with the right node size whatever the taking did to the register.
            R[2] = size;
        }
    });
    ASSERT_EQ(query(CURSOR, 25 * U), 1u);
    ASSERT_TRUE(taken);
    std::vector<uint8_t> by_query = guest_read(CURSOR, 148);
    // The first fake has done its work and would only stand in the way of the resumed steps. It is
    // replaced by one that hands every call on to the real decoder.
    sandbox_fake(DECODE, [real](const sandbox_args& a) {
        R[4] = a.a[0];
        R[5] = a.a[1];
        real();
    });

    SCOPED_TRACE("the point step: the delta as decoded, its size in the step's register");
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    // The step expects the node's size in R[20], and 9 is the size of the delta. It moves the
    // cursor on by that, so a wrong size would show in the comparison of all 148 bytes with what
    // the whole query wrote.
    EXPECT_EQ(resume_entry(state, QUERY_POINT, [] { R[20] = 9; }), 1u);
    EXPECT_EQ(guest_read(CURSOR, 148), by_query);

    SCOPED_TRACE("the jump step: on to p2");
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    // The decoded delta is rewritten as a jump to p2. The walk then decodes p2 itself, so the
    // delta's point never enters the cursor and the offset ends behind p2, on the fork.
    EXPECT_EQ(resume_entry(state, QUERY_JUMP, [node, &b] {
                  SB(node, 2);
                  SH(node + 4, b.at("p2"));
              }),
              1u);
    EXPECT_EQ(rd(CURSOR + cur::NEXT + 4), 100 * U) << "p2 is the next point";
    EXPECT_EQ(LHU(CURSOR + cur::NODE_OFFSET), b.at("fork"));

    SCOPED_TRACE("the marker step: a countdown of 0 right after placement, then on through the jump");
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    EXPECT_EQ(resume_entry(state, QUERY_MARKER, [node] {
                  SB(node, 4);
                  SB(node + 4, 7);
                  // The marker lies at 28 in the stream, but the placed cursor still points at the
                  // delta at 19. With the offset moved, the step goes on behind the marker's 2
                  // bytes and meets the jump at 30.
                  SH(CURSOR + cur::NODE_OFFSET, 28);
              }),
              1u);
    EXPECT_EQ(rd(CURSOR + cur::MARKER), -(25 * U / 1000)) << "p2 has flag 2";
    EXPECT_EQ(LHU(CURSOR + cur::NODE_OFFSET), b.at("fork"));

    SCOPED_TRACE("the fork step: a fork of one way waits for the choice");
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    EXPECT_EQ(resume_entry(state, QUERY_FORK, [node] {
                  SB(node, 3);
                  SB(node + 4, 1);
                  SW(node + 8, 0x55);
                  SH(node + 16, 0);
                  for (uint32_t i = 0; i < 16; i++) SB(node + 20 + i, i);
              }),
              0u);
    // A fork with a single way still stops the walk. The step copies the count, the tag and the
    // weights into the cursor and answers 0, so a caller has to choose even when there is nothing
    // to choose between.
    EXPECT_EQ(LW(CURSOR + cur::FORK_COUNT), 1u);
    EXPECT_EQ(LW(CURSOR + cur::FORK_TAGS), 0x55u);
    EXPECT_EQ(LBU(CURSOR + cur::FORK_WEIGHTS + 15), 15u);
}

// The query dispatches through its table: a routine of the test in the marker's entry is
// jumped to with the query's state (the cursor in s0, the step in s1) and hands on to the
// marker's own step, which finishes the query.
uint32_t seen_cursor, seen_step;
int seen_calls;
void T_marker_seen(void) {
    // R[16] and R[17] are the registers s0 and s1. The steps have no arguments of their own and
    // rely on what the query keeps in these registers, so a rewrite of the query must go on
    // filling them.
    seen_cursor = R[16];
    seen_step = R[17];
    seen_calls++;
    // This is a jump and not a call. The marker's step finishes the query and returns to the
    // query's caller, so it must find the registers and the frame just as the query left them.
    psx_jump(QUERY_MARKER);
}
TEST_F(RouteFile, QueryFollowsItsTable) {
    route_builder b;
    b.point(0, 0, 0, 1, 1);
    b.marker(5);
    b.point(100 * U, 0, 0, 1, 1, 2);
    b.jump_to(0);
    ASSERT_EQ(load_route(b.file()), 1u);
    ASSERT_EQ(call(PLACE, CURSOR, 0), 1u);
    functable_add(0x807F0480u, T_marker_seen);
    // A point and a delta share one step, as both have been turned into a next point by then. Only
    // the marker's entry differs from the real steps, so the single call counted below comes from
    // the one marker in the route.
    guest_data_plant_values("route_query_table", {QUERY_POINT, QUERY_POINT, QUERY_JUMP, QUERY_FORK, 0x807F0480u});
    seen_calls = 0;
    EXPECT_EQ(query(CURSOR, 25 * U), 1u);
    EXPECT_EQ(seen_calls, 1);
    EXPECT_EQ(seen_cursor, CURSOR);
    EXPECT_EQ(seen_step, 25u * U);
    EXPECT_EQ(rd(CURSOR + cur::MARKER), -(25 * U / 1000));
    // The walk passed the first point, the marker and the second point, 19 + 2 + 19 = 40 bytes,
    // which shows that the query was carried through to its end after the detour.
    EXPECT_EQ(LHU(CURSOR + cur::NODE_OFFSET), 40u);
}

} // namespace
