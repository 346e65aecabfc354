// DMA through the real memory map with recording fakes in the bus's seams: the ordering-
// table clear, the GPU linked-list walk and its hooks, block and sound transfers, clipping
// of guest lengths, completion times and the DICR flags and interrupt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/io.h"
#include "runtime/gfx/precise.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t MADR2 = 0x1F8010A0u, BCR2 = 0x1F8010A4u, CHCR2 = 0x1F8010A8u;
constexpr uint32_t MADR4 = 0x1F8010C0u, BCR4 = 0x1F8010C4u, CHCR4 = 0x1F8010C8u;
constexpr uint32_t MADR6 = 0x1F8010E0u, BCR6 = 0x1F8010E4u, CHCR6 = 0x1F8010E8u;
constexpr uint32_t DICR = 0x1F8010F4u;
constexpr uint32_t LIST_START = 0x01000401u; // linked list, from RAM, start
constexpr uint32_t BLOCK_TO_GPU = 0x01000001u;   // mode 0: BCR is the word count
constexpr uint32_t BLOCK_FROM_GPU = 0x01000000u;
constexpr uint32_t BLOCKS = 0x200u;              // mode 1: block count x block size
constexpr uint32_t OT_CLEAR = 0x11000002u;

void bus_fresh() {
    sandbox_reset();
    io_hooks_set_defaults();
    io_install();
    io_reset();
}

void trace_on() {
    setenv("SK_TRACE", "1", 1);
    psx_calls_forget_environment();
}

int count_lines(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// ---------------------------------------------------------------------------
// Recording fakes. `events` keeps the order of the calls that matter for the walk.
std::vector<std::pair<uint32_t, uint32_t>> gpu_words; // (word, address)
std::vector<std::string> events;
std::map<uint32_t, uint32_t> track_packets, model_packets; // pseudo address -> link
uint32_t track_reject = 0xFFFFFFFFu;
uint64_t track_calls;
std::vector<uint32_t> track_offers, model_offers; // the addresses offered, the first 16
int renderer_on;
uint32_t gpuread_next;
int pending_result, pending_first, pending_held, pending_needed;
std::vector<std::pair<uint8_t*, int>> spu_words;
uint32_t spu_fill = 0x51525354u;

void fake_source(uint32_t word, uint32_t addr) { gpu_words.push_back({word, addr}); }
uint32_t fake_gpuread(void) { return gpuread_next++; }
int fake_pending(int* first, int* held, int* needed) {
    *first = pending_first;
    *held = pending_held;
    *needed = pending_needed;
    return pending_result;
}
int fake_track(uint32_t addr, uint32_t* next) {
    track_calls++;
    if (track_offers.size() < 16) track_offers.push_back(addr);
    if (addr == track_reject) return -1;
    auto it = track_packets.find(addr);
    if (it == track_packets.end()) return 0;
    events.push_back("track " + hex(addr));
    *next = it->second;
    return 1;
}
int fake_models(uint32_t addr, uint32_t* next) {
    if (model_offers.size() < 16) model_offers.push_back(addr);
    auto it = model_packets.find(addr);
    if (it == model_packets.end()) return 0;
    events.push_back("models " + hex(addr));
    *next = it->second;
    return 1;
}
void fake_track_end(void) { events.push_back("track_end"); }
void fake_models_end(void) { events.push_back("models_end"); }
void fake_skr_begin(uint32_t a) { events.push_back("skr_begin " + hex(a)); }
void fake_skr_end(int completed) {
    events.push_back("skr_end " + std::to_string(completed) + (render_hold ? " held" : ""));
}
void fake_event(uint32_t cls, uint32_t spec) {
    events.push_back("event " + hex(cls) + " " + hex(spec));
}
void fake_spu_dma(uint8_t* word, int direction) {
    spu_words.push_back({word, direction});
    if (!direction) {
        for (int i = 0; i < 4; i++) word[i] = (uint8_t)(spu_fill >> (8 * i));
        spu_fill += 0x01010101u;
    }
}

void install_fakes() {
    gpu_words.clear();
    events.clear();
    track_packets.clear();
    model_packets.clear();
    track_reject = 0xFFFFFFFFu;
    track_calls = 0;
    track_offers.clear();
    model_offers.clear();
    renderer_on = 1;
    gpuread_next = 0x70000000u;
    pending_result = 0;
    spu_words.clear();
    spu_fill = 0x51525354u;
    io_hooks.gpu_gp0_source = fake_source;
    io_hooks.gpu_read = fake_gpuread;
    io_hooks.gpu_pending = fake_pending;
    io_hooks.track_render_dma = fake_track;
    io_hooks.external_models_dma = fake_models;
    io_hooks.track_render_dma_end = fake_track_end;
    io_hooks.external_models_dma_end = fake_models_end;
    // the pseudo addresses as the custom-track code and the external models claim them
    io_hooks.track_render_first = 0x600000u;
    io_hooks.track_render_span = 0x200000u;
    io_hooks.external_models_first = 0x200000u;
    io_hooks.external_models_span = 0x400000u;
    io_hooks.skr_dma_begin = fake_skr_begin;
    io_hooks.skr_dma_end = fake_skr_end;
    io_hooks.skr_active = &renderer_on;
    io_hooks.bios_deliver_event = fake_event;
    io_hooks.spu_dma = fake_spu_dma;
}

// A packet of the ordering table: its address, its data words and its link.
struct node {
    uint32_t at;
    std::vector<uint32_t> words;
};

// Plants nodes in that order, each linking to the next, the last to the end marker.
void plant_list(const std::vector<node>& nodes) {
    for (size_t i = 0; i < nodes.size(); i++) {
        uint32_t link = i + 1 < nodes.size() ? nodes[i + 1].at & 0xFFFFFFu : 0xFFFFFFu;
        SW(nodes[i].at, ((uint32_t)nodes[i].words.size() << 24) | link);
        for (size_t j = 0; j < nodes[i].words.size(); j++)
            SW(nodes[i].at + 4 + 4 * (uint32_t)j, nodes[i].words[j]);
    }
}

void start_list(uint32_t first) {
    SW(MADR2, first);
    SW(BCR2, 0);
    SW(CHCR2, LIST_START);
}

} // namespace

// ---------------------------------------------------------------------------
// Ordering-table clear

// MADR 0x80100010, BCR 4: four entries downwards from 0x100010, each holding the address of
// the one below, the last the end marker.
TEST(IoDmaOtClear, ClearsASmallTableDownwards) {
    bus_fresh();
    SW(0x80100014u, 0xCAFEF00Du);
    SW(0x80100000u, 0xCAFEF00Du);
    SW(DICR, 0x00C00000u); // channel 6 enable, master enable
    SW(MADR6, 0x80100010u);
    SW(BCR6, 4);
    SW(CHCR6, OT_CLEAR);
    EXPECT_EQ(LW(0x80100010u), 0x0010000Cu);
    EXPECT_EQ(LW(0x8010000Cu), 0x00100008u);
    EXPECT_EQ(LW(0x80100008u), 0x00100004u);
    EXPECT_EQ(LW(0x80100004u), 0x00FFFFFFu);
    EXPECT_EQ(LW(0x80100014u), 0xCAFEF00Du);
    EXPECT_EQ(LW(0x80100000u), 0xCAFEF00Du);
    EXPECT_EQ(LW(CHCR6) & 0x11000000u, 0u) << "completes at once";
    EXPECT_EQ(LW(DICR), 0xC0C00000u);
    EXPECT_EQ(sk_istat & 0x8u, 0x8u);
    EXPECT_EQ(io_next_deadline(), UINT64_MAX);
}

TEST(IoDmaOtClear, ClearsPreciseVertexTagsOfTheTable) {
    bus_fresh();
    gte_depth_active = 1;
    uint32_t idx = 0x100008u >> 2;
    gte_depth_bitmap[idx >> 6] |= 1ull << (idx & 63);
    gte_depth_write_epoch[idx] = 5;
    SW(MADR6, 0x100008u);
    SW(BCR6, 2);
    SW(CHCR6, OT_CLEAR);
    EXPECT_EQ(gte_depth_bitmap[idx >> 6] & (1ull << (idx & 63)), 0u);
    EXPECT_EQ(gte_depth_write_epoch[idx], 0u);
    gte_depth_active = 0;
}

// A long table in plain RAM, written in place, holds the words and marks the pages that the
// word-by-word clear (taken while tags are kept) leaves.
TEST(IoDmaOtClear, TableInPlaceMatchesTheWordByWordClear) {
    constexpr uint32_t TOP = 0x80101FFCu;
    // one entry, short of a block, whole blocks, across two page edges, and a frame's table
    for (uint32_t entries : {1u, 255u, 256u, 512u, 1500u, 4096u}) {
        SCOPED_TRACE(entries);
        std::vector<uint8_t> by_words;
        std::vector<uint8_t> marks_by_words;
        for (int tags : {1, 0}) {
            bus_fresh();
            std::memset(psx_ram + 0xFA000, 0x5A, 0xC000);
            gte_depth_active = tags;
            psx_ram_marks_clear();
            SW(MADR6, TOP);
            SW(BCR6, entries);
            SW(CHCR6, OT_CLEAR);
            gte_depth_active = 0;
            EXPECT_EQ(LW(TOP), entries == 1 ? 0x00FFFFFFu : TOP - 4 - 0x80000000u);
            EXPECT_EQ(LW(TOP - 4 * (entries - 1)), 0x00FFFFFFu);
            EXPECT_EQ(LW(TOP + 4), 0x5A5A5A5Au) << "the word above the table";
            EXPECT_EQ(LW(TOP - 4 * entries), 0x5A5A5A5Au) << "the word below the table";
            if (tags) {
                by_words.assign(psx_ram, psx_ram + sizeof psx_ram);
                marks_by_words.assign(psx_ram_dirty, psx_ram_dirty + sizeof psx_ram_dirty);
            } else {
                EXPECT_TRUE(std::memcmp(by_words.data(), psx_ram, sizeof psx_ram) == 0);
                EXPECT_EQ(marks_by_words, std::vector<uint8_t>(psx_ram_dirty, psx_ram_dirty + sizeof psx_ram_dirty));
            }
        }
    }
}

// A table that reaches down into the directory window writes the window's words there, and
// the RAM words around it in RAM.
TEST(IoDmaOtClear, TableIntoTheDirectoryWindowWritesTheWindow) {
    bus_fresh();
    const uint32_t top = PSX_DIRECTORY_WINDOW + PSX_DIRECTORY_WINDOW_SIZE + 8; // 0x11A39C
    std::memset(psx_ram + top - 12, 0xAB, 4); // RAM under the window's last word
    SW(MADR6, 0x80000000u | top);
    SW(BCR6, 4);
    SW(CHCR6, OT_CLEAR);
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t at = top - 4 * i;
        EXPECT_EQ(LW(0x80000000u | at), i == 3 ? 0x00FFFFFFu : at - 4) << std::hex << at;
    }
    const size_t in_window = top - 12 - PSX_DIRECTORY_WINDOW;
    uint32_t window_word, ram_word;
    std::memcpy(&window_word, file_directory_mem + in_window, 4);
    std::memcpy(&ram_word, psx_ram + top - 12, 4);
    EXPECT_EQ(window_word, 0x00FFFFFFu) << "the end marker lies in the window";
    EXPECT_EQ(ram_word, 0xABABABABu) << "the RAM under the window is not written";
}

// A table longer than the RAM below its start stops at address 0 with its end marker there;
// nothing wraps to the top of RAM or beyond guest memory.
TEST(IoDmaOtClear, StopsAtTheBottomOfRam) {
    bus_fresh();
    trace_on();
    for (uint32_t a = 0x1FFF00u; a < 0x200000u; a += 4) SW(a, 0xCAFEF00Du);
    SW(MADR6, 0x000008u);
    SW(BCR6, 0x100);
    testing::internal::CaptureStderr();
    SW(CHCR6, OT_CLEAR);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    EXPECT_EQ(LW(0x8u), 0x4u);
    EXPECT_EQ(LW(0x4u), 0x0u);
    EXPECT_EQ(LW(0x0u), 0xFFFFFFu);
    for (uint32_t a = 0x1FFF00u; a < 0x200000u; a += 4) ASSERT_EQ(LW(a), 0xCAFEF00Du) << std::hex << a;
    EXPECT_EQ(count_lines(err, "dma: channel 6 cut to 3 of 256 words from 00000008\n"), 1);
}

// ---------------------------------------------------------------------------
// Linked-list walk

// Ten packets of three words, scattered in RAM (one in the directory window); the GPU gets
// every data word with its own address, in list order.
TEST(IoDmaList, TenNodesReachTheGpuAsWordAddressPairs) {
    bus_fresh();
    install_fakes();
    const uint32_t at[10] = {0x80100000u, 0x80100400u, 0x800FFF00u, 0x80118000u, 0x80000010u,
                             0x801FFFF0u, 0x80100010u, 0x80054320u, 0x80100020u, 0x8010FFF0u};
    std::vector<node> nodes;
    std::vector<std::pair<uint32_t, uint32_t>> expect;
    for (uint32_t i = 0; i < 10; i++) {
        node n{at[i], {0x28000000u + i, 0x00100010u * (i + 1), 0x00200020u * (i + 1)}};
        for (uint32_t j = 0; j < 3; j++)
            expect.push_back({n.words[j], (at[i] + 4 + 4 * j) & 0x1FFFFFu});
        nodes.push_back(n);
    }
    plant_list(nodes);
    ASSERT_EQ(LW(0x80118004u), 0x28000003u);
    ASSERT_EQ(file_directory_mem[0x118004u - 0x117E10u], 0x03u)
        << "the fourth packet lies in the window";
    psx_render_hold_begin();
    uint64_t t = psx_cycles;
    start_list(0x80100000u);
    EXPECT_EQ(gpu_words, expect);
    // 200 + 2 x (10 headers + 30 words)
    EXPECT_EQ(io_next_deadline(), t + 280);
    EXPECT_EQ(render_hold, 0) << "the end marker releases the hold";
    EXPECT_EQ(frame_at, t + PSX_HOLD_RELEASE);
    const std::vector<std::string> order = {"skr_begin 00100000", "models_end", "track_end",
                                            "skr_end 1 held"};
    EXPECT_EQ(events, order);
    EXPECT_EQ(LW(CHCR2) & 0x01000000u, 0x01000000u) << "busy until its completion time";
}

// An ordering table as the game has it: cleared by the channel, one packet hung into an
// entry; the empty entries before and after it are walked down to the end marker of the
// last one, which completes the walk.
TEST(IoDmaList, AnOrderingTableWalksItsEmptyEntriesDownToTheEndMarker) {
    bus_fresh();
    install_fakes();
    const uint32_t top = 0x8010003Cu, entry = 0x80100030u, packet = 0x80100400u; // 16 entries
    SW(MADR6, top);
    SW(BCR6, 16);
    SW(CHCR6, OT_CLEAR);
    SW(packet, 2u << 24 | (LW(entry) & 0xFFFFFFu));
    SW(packet + 4, 0x11111111u);
    SW(packet + 8, 0x22222222u);
    SW(entry, packet & 0xFFFFFFu);
    psx_render_hold_begin();
    const uint64_t t = psx_cycles;
    start_list(top);
    const std::vector<std::pair<uint32_t, uint32_t>> words = {{0x11111111u, 0x100404u}, {0x22222222u, 0x100408u}};
    EXPECT_EQ(gpu_words, words);
    EXPECT_EQ(io_next_deadline(), t + 200 + 2 * (16 + 3)) << "16 entries, the packet's header and its 2 words";
    EXPECT_EQ(render_hold, 0) << "the end marker releases the hold";
    const std::vector<std::string> order = {"skr_begin 0010003c", "models_end", "track_end", "skr_end 1 held"};
    EXPECT_EQ(events, order);
}

// The walk as the channel makes it, node by node through the map: the data words with their
// addresses and the words moved (headers and data), up to the end marker.
struct walked_list {
    std::vector<std::pair<uint32_t, uint32_t>> words;
    uint64_t moved = 0;
};
walked_list walk_model(uint32_t x) {
    walked_list w;
    for (;;) {
        const uint32_t node = x & 0x1FFFFCu, header = LW(node);
        for (uint32_t j = 1; j <= header >> 24; j++) {
            const uint32_t at = (node + 4 * j) & 0x1FFFFCu;
            w.words.push_back({LW(at), at});
        }
        w.moved += (header >> 24) + 1;
        if (header & 0x00800000u) return w;
        x = header & 0x007FFFFCu;
    }
}

// Cleared tables with packets hung into some entries and an entry linked past others: every
// data word reaches the GPU in the model's order and the transfer lasts for the model's
// words, for tables in plain RAM, across the directory window and down to address 0.
struct cleared_table_case {
    const char* what;
    uint32_t top, entries;
    std::vector<uint32_t> hung;   // entries (from the top) with a packet hung into them
    std::vector<uint32_t> relink; // entries linked three entries further down
};

TEST(IoDmaList, ClearedTablesWalkAsTheModelDoes) {
    const cleared_table_case cases[] = {
        {"empty table in plain RAM", 0x80104FFCu, 1000, {}, {}},
        {"packets at a group's top, middle and bottom", 0x80104FFCu, 1000, {0, 1, 7, 8, 12, 15, 16, 31, 32, 47, 999}, {}},
        {"a packet in the window's last word, just under a group", 0x8011A490u, 100, {64}, {}},
        {"entries linked past others", 0x80104FFCu, 1000, {40}, {3, 9, 17, 30, 41}},
        {"across the directory window", 0x8011A7FCu, 2800, {5, 283, 500, 1200, 2683, 2799}, {300}},
        {"ending just above the window", 0x8011A394u + 4 * 63, 64, {}, {}},
        {"down to address 0", 0x80000100u, 65, {60, 64}, {}},
        {"a table of a few entries", 0x80100010u, 5, {2}, {}},
    };
    for (const cleared_table_case& c : cases) {
        bus_fresh();
        install_fakes();
        SW(MADR6, c.top);
        SW(BCR6, c.entries);
        SW(CHCR6, OT_CLEAR);
        // the RAM under the directory window looks like a cleared table, which the walk must
        // not read for the window's words
        for (uint32_t a = PSX_DIRECTORY_WINDOW; a < PSX_DIRECTORY_WINDOW + PSX_DIRECTORY_WINDOW_SIZE; a += 4) {
            const uint32_t link = a - 4;
            std::memcpy(psx_ram + a, &link, 4);
        }
        uint32_t packet = 0x80180000u;
        for (uint32_t k : c.hung) {
            const uint32_t entry = c.top - 4 * k;
            SW(packet, 2u << 24 | (LW(entry) & 0xFFFFFFu));
            SW(packet + 4, 0xA0000000u + k);
            SW(packet + 8, 0xB0000000u + k);
            SW(entry, packet & 0xFFFFFFu);
            packet += 12;
        }
        for (uint32_t k : c.relink) SW(c.top - 4 * k, (c.top - 4 * (k + 3)) & 0xFFFFFFu);
        const walked_list want = walk_model(c.top);
        const uint64_t t = psx_cycles;
        start_list(c.top);
        EXPECT_EQ(gpu_words, want.words) << c.what;
        EXPECT_EQ(io_next_deadline(), t + 200 + 2 * want.moved) << c.what;
        EXPECT_EQ(events.back(), "skr_end 1") << c.what;
    }
}

// A cleared table whose last entry links back to its first is walked round until the node
// budget cuts it, at the node the budget reaches.
TEST(IoDmaList, ACycleThroughClearedEntriesEndsAtTheNodeBudget) {
    bus_fresh();
    install_fakes();
    trace_on();
    constexpr uint32_t top = 0x80100060u, entries = 13;
    SW(MADR6, top);
    SW(BCR6, entries);
    SW(CHCR6, OT_CLEAR);
    SW(top - 4 * (entries - 1), top & 0xFFFFFFu);
    const uint64_t t = psx_cycles;
    testing::internal::CaptureStderr();
    start_list(top);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    // 4194304 = 13 x 322638 + 10: the last node counted is the table's tenth entry, which
    // links to the eleventh
    const uint32_t next = (top - 4 * 10) & 0xFFFFFFu;
    EXPECT_EQ(count_lines(err, "dma: channel 2: endless list, cut after 4194304 nodes at " + hex(next) + "\n"), 1) << err;
    EXPECT_EQ(io_next_deadline(), t + 200 + 2 * (uint64_t)IO_LIST_NODE_BUDGET);
    EXPECT_EQ(events.back(), "skr_end 0");
}

// Packets in plain RAM reach the GPU whole (their first word's RAM offset and count), handed
// on together in the walk's order: a packet in the directory window goes word by word through
// the map and a node a pseudo range claims draws, each after the packets before it; a full
// batch and the walk's end hand on what is gathered; an empty packet reaches nothing.
std::vector<std::string> walk_log;
void logged_packets(const io_gpu_packet* packets, uint32_t n) {
    std::string line = "packets";
    for (uint32_t k = 0; k < n; k++) line += " " + hex(packets[k].first) + "+" + std::to_string(packets[k].count);
    walk_log.push_back(line);
}
void logged_source(uint32_t, uint32_t addr) { walk_log.push_back("word " + hex(addr)); }
int logged_track(uint32_t addr, uint32_t* next) {
    const int r = fake_track(addr, next);
    if (r == 1) walk_log.push_back("track " + hex(addr));
    return r;
}

TEST(IoDmaList, PacketsInPlainRamGoWholeInTheWalksOrder) {
    bus_fresh();
    install_fakes();
    walk_log.clear();
    io_hooks.gpu_gp0_packets = logged_packets;
    io_hooks.gpu_gp0_source = logged_source;
    io_hooks.track_render_dma = logged_track;
    io_hooks.track_render_dma_end = [] { walk_log.push_back("end"); };
    plant_list({{0x80100000u, {0x28000000u, 1, 2, 3, 4}},
                {0x80100400u, {0x20000000u, 5, 6, 7}},
                {0x80118000u, {0x20000000u, 5, 6, 7}},
                {0x80100800u, {}},
                {0x801FFFF0u, {0x02000000u, 8, 9}}});
    // the last packet links to a node the custom-track code claims, which links on to 70 more
    constexpr uint32_t claimed = 0x600010u, more = 0x80120000u, MORE = 70;
    SW(0x801FFFF0u, 3u << 24 | claimed);
    track_packets[claimed] = more & 0xFFFFFFu;
    std::vector<node> rest;
    for (uint32_t i = 0; i < MORE; i++) rest.push_back({more + 16 * i, {0x02000000u, i, i}});
    plant_list(rest);
    start_list(0x80100000u);
    std::vector<std::string> want = {"packets 00100004+5 00100404+4", "word 00118004", "word 00118008", "word 0011800c",
                                     "word 00118010",                "packets 001ffff4+3", "track 00600010"};
    for (uint32_t from = 0; from < MORE; from += 64) {
        std::string line = "packets";
        for (uint32_t i = from; i < MORE && i < from + 64; i++) line += " " + hex(((more + 16 * i) & 0x1FFFFFu) + 4) + "+3";
        want.push_back(line);
    }
    want.push_back("end");
    EXPECT_EQ(walk_log, want);
}

// With the transfer diagnostics on, a packet's diagnosis asks what the GPU holds once the
// packets before it have reached it.
TEST(IoDmaList, AMisalignDiagnosisAsksTheGpuAfterThePacketsBeforeIt) {
    setenv("SK_XFER", "1", 1);
    bus_fresh();
    install_fakes();
    walk_log.clear();
    io_hooks.gpu_gp0_packets = logged_packets;
    io_hooks.gpu_pending = [](int*, int*, int*) {
        walk_log.push_back("pending");
        return 0;
    };
    plant_list({{0x80100000u, {0x20000000u, 5, 6, 7}}, {0x80100400u, {0x02000000u, 8, 9}}});
    start_list(0x80100000u);
    unsetenv("SK_XFER");
    EXPECT_EQ(walk_log, (std::vector<std::string>{"pending", "packets 00100004+4", "pending", "packets 00100404+3"}));
}

TEST(IoDmaList, RendererInactiveIsNotAnnounced) {
    bus_fresh();
    install_fakes();
    renderer_on = 0;
    plant_list({{0x80100000u, {1, 2}}});
    start_list(0x80100000u);
    const std::vector<std::string> order = {"models_end", "track_end"};
    EXPECT_EQ(events, order);
    events.clear();
    io_hooks.skr_active = nullptr; // no flag counts as off
    start_list(0x80100000u);
    EXPECT_EQ(events, order);
}

// A node at a pseudo address goes to the code that claims it; a node that neither claims is a
// packet in RAM. Claimed packets count no words.
TEST(IoDmaList, PseudoAddressNodesGoToTrackThenModels) {
    bus_fresh();
    install_fakes();
    plant_list({{0x80100000u, {0xA1u}}});
    SW(0x80100000u, (1u << 24) | 0x600000u); // first packet links to a track packet
    track_packets[0x600000u] = 0x200010u;
    model_packets[0x200010u] = 0x100100u;
    SW(0x80100100u, (2u << 24) | 0xFFFFFFu);
    SW(0x80100104u, 0xB1u);
    SW(0x80100108u, 0xB2u);
    uint64_t t = psx_cycles;
    start_list(0x100000u);
    const std::vector<std::pair<uint32_t, uint32_t>> words = {
        {0xA1u, 0x100004u}, {0xB1u, 0x100104u}, {0xB2u, 0x100108u}};
    EXPECT_EQ(gpu_words, words);
    EXPECT_EQ(track_offers, std::vector<uint32_t>{0x600000u}) << "neither RAM nodes nor the models' addresses";
    EXPECT_EQ(model_offers, std::vector<uint32_t>{0x200010u});
    const std::vector<std::string> order = {"skr_begin 00100000", "track 00600000", "models 00200010",
                                            "models_end", "track_end", "skr_end 1"};
    EXPECT_EQ(events, order);
    EXPECT_EQ(io_next_deadline(), t + 200 + 2 * 5) << "two headers and three words";
}

// Each hook is offered just the addresses it claims, from the first to the last; RAM's last
// word is offered to neither, and a node that a hook leaves is a RAM node (its mirror).
TEST(IoDmaList, EachHookIsOfferedOnlyItsOwnPseudoAddresses) {
    bus_fresh();
    install_fakes();
    const uint32_t chain[] = {0x200000u, 0x5FFFFCu, 0x600000u, 0x7FFFFCu};
    SW(0x80100000u, (1u << 24) | chain[0]);
    SW(0x80100004u, 0xC1u);
    model_packets[chain[0]] = chain[1];
    model_packets[chain[1]] = chain[2];
    track_packets[chain[2]] = chain[3];
    track_packets[chain[3]] = 0x1FFFFCu;
    SW(0x801FFFFCu, 0x200040u);              // an empty node at RAM's last word
    SW(0x80000040u, (1u << 24) | 0xFFFFFFu); // a models address they leave: RAM 0x000040
    SW(0x80000044u, 0xC2u);
    start_list(0x100000u);
    const std::vector<std::pair<uint32_t, uint32_t>> words = {{0xC1u, 0x100004u}, {0xC2u, 0x000044u}};
    EXPECT_EQ(gpu_words, words);
    EXPECT_EQ(track_offers, std::vector<uint32_t>({0x600000u, 0x7FFFFCu}));
    EXPECT_EQ(model_offers, std::vector<uint32_t>({0x200000u, 0x5FFFFCu, 0x200040u}));
}

// Empty entries are walked apart from packets, but a node that a range claims is still
// offered to its hook, even where the range wraps past the top of the address space and claims
// the lowest addresses.
TEST(IoDmaList, ARangeThatWrapsClaimsTheNodesAtItsFootAmongEmptyEntries) {
    bus_fresh();
    install_fakes();
    io_hooks.track_render_first = 0xFFFFFF00u; // claims 0xFFFFFF00.. and 0x000000..0x000EFF
    io_hooks.track_render_span = 0x1000u;
    SW(0x80100000u, 0x100008u); // two empty entries, then a claimed node
    SW(0x80100008u, 0x000100u);
    track_packets[0x000100u] = 0x100010u;
    SW(0x80100010u, 0x100018u); // an empty entry, then a packet
    SW(0x80100018u, (1u << 24) | 0xFFFFFFu);
    SW(0x8010001Cu, 0xD1u);
    start_list(0x100000u);
    EXPECT_EQ(track_offers, std::vector<uint32_t>{0x000100u});
    EXPECT_EQ(gpu_words, (std::vector<std::pair<uint32_t, uint32_t>>{{0xD1u, 0x10001Cu}}));
    EXPECT_EQ(events[1], "track 00000100");
}

// With the hooks absent, pseudo addresses are plain RAM nodes (their mirrors).
TEST(IoDmaList, AbsentHooksClaimNothing) {
    bus_fresh();
    io_hooks.gpu_gp0_source = fake_source;
    gpu_words.clear();
    SW(0x80100000u, (1u << 24) | 0x600020u);
    SW(0x80100004u, 0xA1u);
    SW(0x80000020u, (1u << 24) | 0xFFFFFFu); // 0x600020 mirrors 0x000020
    SW(0x80000024u, 0xC1u);
    start_list(0x100000u);
    const std::vector<std::pair<uint32_t, uint32_t>> words = {{0xA1u, 0x100004u}, {0xC1u, 0x000024u}};
    EXPECT_EQ(gpu_words, words);
}

TEST(IoDmaList, InvalidPacketEndsTheWalkWithoutReleasingTheHold) {
    bus_fresh();
    install_fakes();
    SW(0x80100000u, (1u << 24) | 0x600004u);
    SW(0x80100004u, 0xA1u);
    track_reject = 0x600004u;
    psx_render_hold_begin();
    uint64_t t = psx_cycles;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; i++) start_list(0x100000u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "frame-reject35: invalid host packet 00600004; "
                               "retaining completed picture\n"),
              8);
    EXPECT_EQ(render_hold, 1);
    EXPECT_EQ(events[0], "skr_begin 00100000");
    EXPECT_EQ(events[1], "models_end");
    EXPECT_EQ(events[2], "track_end");
    EXPECT_EQ(events[3], "skr_end 0 held");
    EXPECT_EQ(events.size(), 40u);
    EXPECT_EQ(io_next_deadline(), t + 200 + 2 * 2) << "the RAM packet's two words";
}

// A list that never reaches an end marker stops after the node budget.
TEST(IoDmaList, CyclicListEndsAtTheNodeBudget) {
    bus_fresh();
    install_fakes();
    SW(0x80100000u, 0x100008u); // two empty nodes pointing at each other
    SW(0x80100008u, 0x100000u);
    psx_render_hold_begin();
    uint64_t t = psx_cycles;
    start_list(0x100000u);
    EXPECT_EQ(IO_LIST_NODE_BUDGET, 4194304u);
    EXPECT_EQ(track_calls, 0u) << "RAM nodes are offered to neither";
    EXPECT_EQ(render_hold, 1);
    const std::vector<std::string> order = {"skr_begin 00100000", "models_end", "track_end",
                                            "skr_end 0 held"};
    EXPECT_EQ(events, order);
    EXPECT_EQ(io_next_deadline(), t + 200 + 2 * (uint64_t)IO_LIST_NODE_BUDGET);
}

// One node that links to itself with a screen-sized fill: the walk ends once it has given
// the GPU more words than main RAM holds, long before the node budget, as a cut list.
uint64_t counted_words;
void counting_source(uint32_t, uint32_t) { counted_words++; }

TEST(IoDmaList, SelfLinkedFillEndsAtTheWordBudget) {
    bus_fresh();
    install_fakes();
    io_hooks.gpu_gp0_source = counting_source;
    counted_words = 0;
    trace_on();
    SW(0x80100000u, (3u << 24) | 0x100000u);
    SW(0x80100004u, 0x02FFFFFFu); // fill rectangle, white
    SW(0x80100008u, 0);           // at 0,0
    SW(0x8010000Cu, 0x01FF03FFu); // 1023 x 511
    psx_render_hold_begin();
    testing::internal::CaptureStderr();
    start_list(0x100000u);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    EXPECT_EQ(IO_LIST_WORD_BUDGET, 524288u);
    const uint64_t nodes = IO_LIST_WORD_BUDGET / 3 + 1; // the first node past the budget
    EXPECT_EQ(counted_words, 3 * nodes);
    EXPECT_EQ(render_hold, 1);
    const std::vector<std::string> order = {"skr_begin 00100000", "models_end", "track_end",
                                            "skr_end 0 held"};
    EXPECT_EQ(events, order);
    EXPECT_EQ(count_lines(err, "dma: channel 2: endless list, cut after " +
                                   std::to_string(nodes) + " nodes at 00100000\n"),
              1)
        << err;
}

TEST(IoDmaList, StartsBySubwordWritesOfTheControlRegister) {
    bus_fresh();
    install_fakes();
    plant_list({{0x80100000u, {0xA1u}}});
    SW(MADR2, 0x100000u);
    SH(CHCR2, 0x0401u); // mode and direction; nothing starts
    EXPECT_TRUE(gpu_words.empty());
    SB(CHCR2 + 3, 0x01u); // the start bit alone
    ASSERT_EQ(gpu_words.size(), 1u);
    EXPECT_EQ(gpu_words[0].first, 0xA1u);
}

TEST(IoDmaList, MisalignDiagnosticsNameTheGpusPendingCommand) {
    setenv("SK_XFER", "1", 1);
    bus_fresh();
    install_fakes();
    trace_on();
    plant_list({{0x80100000u, {0x11u}}, {0x80100010u, {}}, {0x80100020u, {0x22u}}});
    pending_result = 2;
    pending_first = 0x2C808080;
    pending_held = 2;
    pending_needed = 9;
    testing::internal::CaptureStderr();
    start_list(0x100000u);
    pending_result = -1;
    for (int i = 0; i < 40; i++) start_list(0x100000u);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    unsetenv("SK_XFER");
    EXPECT_EQ(count_lines(err, "misalign at pkt 00100000 hdr 01100010 first 00000011: pending 2c808080 "
                               "have 2 need 9 xfer=0\n"),
              1);
    EXPECT_EQ(count_lines(err, "misalign at pkt 00100020 hdr 01ffffff first 00000022: pending 2c808080 "
                               "have 2 need 9 xfer=0\n"),
              1);
    EXPECT_EQ(count_lines(err, "pkt 00100010"), 0) << "an empty packet is not diagnosed";
    EXPECT_EQ(count_lines(err, "xfer=1\n"), 58) << "60 lines in all";
}

// ---------------------------------------------------------------------------
// Block and sound transfers

TEST(IoDmaBlock, WordsToTheGpuCarryTheirAddresses) {
    bus_fresh();
    install_fakes();
    for (uint32_t i = 0; i < 6; i++) SW(0x80010000u + 4 * i, 0xD0u + i);
    SW(MADR2, 0x80010000u);
    SW(BCR2, 0x00020003u); // 2 blocks of 3 words
    SW(CHCR2, BLOCK_TO_GPU | BLOCKS);
    std::vector<std::pair<uint32_t, uint32_t>> expect;
    for (uint32_t i = 0; i < 6; i++) expect.push_back({0xD0u + i, 0x10000u + 4 * i});
    EXPECT_EQ(gpu_words, expect);
    gpu_words.clear();
    SW(MADR2, 0x80010014u);
    SW(BCR2, 3);
    SW(CHCR2, BLOCK_TO_GPU | 0x2u); // backwards
    const std::vector<std::pair<uint32_t, uint32_t>> back = {
        {0xD5u, 0x10014u}, {0xD4u, 0x10010u}, {0xD3u, 0x1000Cu}};
    EXPECT_EQ(gpu_words, back);
}

TEST(IoDmaBlock, WordsFromTheGpuAreStoredAndUntagged) {
    bus_fresh();
    install_fakes();
    gte_depth_active = 1;
    uint32_t idx = 0x20004u >> 2;
    gte_depth_bitmap[idx >> 6] |= 1ull << (idx & 63);
    SW(MADR2, 0x20000u);
    SW(BCR2, 3);
    SW(CHCR2, BLOCK_FROM_GPU);
    EXPECT_EQ(LW(0x20000u), 0x70000000u);
    EXPECT_EQ(LW(0x20004u), 0x70000001u);
    EXPECT_EQ(LW(0x20008u), 0x70000002u);
    EXPECT_EQ(gte_depth_bitmap[idx >> 6] & (1ull << (idx & 63)), 0u);
    gte_depth_active = 0;
}

// Lengths come from guest code: a transfer that would run past either end of RAM is cut,
// with one trace line, and its time counts only the words moved.
TEST(IoDmaBlock, TransfersStopAtTheEndsOfRam) {
    bus_fresh();
    install_fakes();
    trace_on();
    SW(0x0u, 0xCAFEF00Du);
    testing::internal::CaptureStderr();
    SW(MADR2, 0x1FFFF8u);
    SW(BCR2, 4);
    uint64_t t = psx_cycles;
    SW(CHCR2, BLOCK_FROM_GPU);
    EXPECT_EQ(gpuread_next, 0x70000002u) << "two words read from the GPU";
    EXPECT_EQ(LW(0x1FFFF8u), 0x70000000u);
    EXPECT_EQ(LW(0x1FFFFCu), 0x70000001u);
    EXPECT_EQ(LW(0x0u), 0xCAFEF00Du) << "no wrap to the bottom of RAM";
    EXPECT_EQ(io_next_deadline(), t + 204);
    SW(MADR2, 0x8u);
    SW(BCR2, 0x00100010u);
    SW(CHCR2, BLOCK_TO_GPU | BLOCKS | 0x2u);
    EXPECT_EQ(gpu_words.size(), 3u);
    SW(MADR4, 0x0u);
    SW(BCR4, 0xFFFFFFFFu); // 65535 blocks of 65535 words
    SW(CHCR4, 0x01000201u);
    EXPECT_EQ(spu_words.size(), 0x80000u);
    EXPECT_EQ(spu_words.back().first, psx_ram + 0x1FFFFCu);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    EXPECT_EQ(count_lines(err, "dma: channel 2 cut to 2 of 4 words from 001ffff8\n"), 1);
    EXPECT_EQ(count_lines(err, "dma: channel 2 cut to 3 of 256 words from 00000008\n"), 1);
    EXPECT_EQ(count_lines(err, "dma: channel 4 cut to 524288 of 4294836225 words from "
                               "00000000\n"),
              1);
}

TEST(IoDmaSound, WordsGoThroughTheMapAndTheKernelHearsTheEnd) {
    bus_fresh();
    install_fakes();
    SW(MADR4, 0x80030000u);
    SW(BCR4, 0x00020004u); // 2 blocks of 4 words
    uint64_t t = psx_cycles;
    SW(CHCR4, 0x01000201u); // into the sound processor
    ASSERT_EQ(spu_words.size(), 8u);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(spu_words[i].first, psx_ram + 0x30000u + 4 * i);
        EXPECT_EQ(spu_words[i].second, 1);
    }
    psx_cycles = t + 200 + 2 * 8 - 1;
    io_update();
    EXPECT_TRUE(events.empty());
    psx_cycles = t + 200 + 2 * 8;
    io_update();
    const std::vector<std::string> order = {"event f0000009 00000020"};
    EXPECT_EQ(events, order) << "delivered whatever the DICR flag does";
    EXPECT_EQ(LW(CHCR4) & 0x01000000u, 0u);
}

TEST(IoDmaSound, ReadsIntoRamAndTheDirectoryWindow) {
    bus_fresh();
    install_fakes();
    SW(MADR4, 0x117E08u); // two words below the window, then two inside it
    SW(BCR4, 4);
    SW(CHCR4, 0x01000000u); // from the sound processor
    ASSERT_EQ(spu_words.size(), 4u);
    EXPECT_EQ(spu_words[0].first, psx_ram + 0x117E08u);
    EXPECT_EQ(spu_words[1].first, psx_ram + 0x117E0Cu);
    EXPECT_EQ(spu_words[2].first, file_directory_mem);
    EXPECT_EQ(spu_words[3].first, file_directory_mem + 4);
    EXPECT_EQ(spu_words[0].second, 0);
    EXPECT_EQ(LW(0x117E08u), 0x51525354u);
    EXPECT_EQ(LW(0x117E10u), 0x53545556u);
}

// Words the sound processor writes into RAM lose their precise-vertex tags, even when they
// come back with the very value the tag was recorded with; words sent to it keep theirs.
TEST(IoDmaSound, ReadIntoRamDropsThePreciseVertexTagsOfTheWordsWritten) {
    bus_fresh();
    install_fakes();
    gte_depth_enable(1);
    const uint32_t word = 0x51525354u; // what the fake sound processor hands back first
    const gte_vertex v = {12.5f, 40.25f, 300.0f, 1, 0};
    SW(0x80040000u, word);
    SW(0x80050000u, word);
    gte_vertex_assign(0x80040000u, word, v);
    gte_vertex_assign(0x80050000u, word, v);
    ASSERT_EQ(gte_vertex_memory_lookup(0x80040000u, word, nullptr), 1);
    SW(MADR4, 0x80050000u);
    SW(BCR4, 1);
    SW(CHCR4, 0x01000201u); // into the sound processor: RAM is only read
    EXPECT_EQ(gte_vertex_memory_lookup(0x80050000u, word, nullptr), 1);
    SW(MADR4, 0x80040000u);
    SW(BCR4, 1);
    SW(CHCR4, 0x01000000u); // from the sound processor: the same value lands in RAM
    EXPECT_EQ(LW(0x80040000u), word);
    EXPECT_EQ(gte_vertex_memory_lookup(0x80040000u, word, nullptr), 0);
    gte_depth_reset();
}

TEST(IoDmaSound, NewStartEndsTheEarlierTransferAtOnce) {
    bus_fresh();
    install_fakes();
    SW(DICR, 0x00900000u); // channel 4 enable, master enable
    SW(BCR4, 16);
    SW(CHCR4, 0x01000001u);
    uint64_t t = psx_cycles + 10;
    psx_cycles = t;
    SW(CHCR4, 0x01000001u);
    EXPECT_EQ(LW(DICR), 0x90900000u) << "the earlier transfer completed with its flag";
    EXPECT_TRUE(events.empty()) << "but without the kernel event";
    EXPECT_EQ(io_next_deadline(), t + 232);
    psx_cycles = t + 232;
    io_update();
    EXPECT_EQ(events.size(), 1u);
}

TEST(IoDma, UnemulatedChannelCompletesAtOnceWithoutMovingData) {
    bus_fresh();
    install_fakes();
    trace_on();
    SW(0x1F8010F4u, 0x00810000u); // channel 0 enable, master enable
    SW(0x1F801080u, 0x100000u);
    SW(0x1F801084u, 16);
    testing::internal::CaptureStderr();
    SW(0x1F801088u, 0x11000201u);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    EXPECT_EQ(count_lines(err, "DMA canal 0 sin soporte\n"), 1);
    EXPECT_EQ(LW(0x1F801088u), 0x00000201u);
    EXPECT_EQ(LW(0x1F8010F4u), 0x81810000u);
    EXPECT_EQ(io_next_deadline(), UINT64_MAX);
    EXPECT_TRUE(gpu_words.empty());
    EXPECT_TRUE(spu_words.empty());
}

TEST(IoDma, ControlWriteWithoutStartMovesNothing) {
    bus_fresh();
    install_fakes();
    plant_list({{0x80100000u, {1}}});
    SW(MADR2, 0x100000u);
    SW(CHCR2, 0x00000401u);
    EXPECT_TRUE(gpu_words.empty());
    EXPECT_EQ(LW(CHCR2), 0x401u);
    EXPECT_EQ(io_next_deadline(), UINT64_MAX);
}

// ---------------------------------------------------------------------------
// Completion times: 200 cycles + 2 per word moved for the GPU and sound channels; the
// ordering-table clear and the unemulated channels complete at once.
TEST(IoDmaTiming, CompletionTimes) {
    EXPECT_EQ(IO_DMA_START_CYCLES, 200u);
    EXPECT_EQ(IO_DMA_WORD_CYCLES, 2u);
    struct row {
        const char* what;
        int ch;
        uint32_t bcr, chcr;
        uint64_t cycles; // worked by hand; 0 = at once
    };
    const row rows[] = {
        {"GPU block of 16 words", 2, 16, BLOCK_TO_GPU, 200 + 32},
        {"GPU 4 blocks of 16", 2, 0x00040010u, BLOCK_TO_GPU | BLOCKS, 200 + 128},
        {"GPU 8 words from the GPU", 2, 8, 0x01000000u, 200 + 16},
        {"GPU block size 0 = 65536 words", 2, 0, 0x01000001u, 200 + 131072},
        {"sound 2 blocks of 16", 4, 0x00020010u, 0x01000201u, 200 + 64},
        {"sound 1 word", 4, 1, 0x01000001u, 200 + 2},
        {"ordering-table clear", 6, 16, OT_CLEAR, 0},
        {"channel 1", 1, 16, 0x01000201u, 0},
        {"channel 3", 3, 16, 0x01000201u, 0},
        {"channel 5", 5, 16, 0x01000201u, 0},
    };
    for (const row& r : rows) {
        bus_fresh();
        install_fakes();
        uint32_t base = 0x1F801080u + 16u * (uint32_t)r.ch;
        SW(base, 0x10000u);
        SW(base + 4, r.bcr);
        psx_cycles = 5000;
        SW(base + 8, r.chcr);
        if (r.cycles == 0) {
            EXPECT_EQ(LW(base + 8) & 0x01000000u, 0u) << r.what;
            EXPECT_EQ(io_next_deadline(), UINT64_MAX) << r.what;
            continue;
        }
        EXPECT_EQ(io_next_deadline(), 5000 + r.cycles) << r.what;
        psx_cycles = 5000 + r.cycles - 1;
        io_update();
        EXPECT_EQ(io_state.dma_chcr[r.ch] & 0x01000000u, 0x01000000u) << r.what;
        psx_cycles = 5000 + r.cycles;
        io_update();
        EXPECT_EQ(io_state.dma_chcr[r.ch] & 0x11000000u, 0u) << r.what;
        EXPECT_EQ(io_next_deadline(), UINT64_MAX) << r.what;
    }
}

TEST(IoDmaTiming, EventPointCompletesAtTheDeadline) {
    bus_fresh();
    install_fakes();
    SW(BCR2, 16);
    SW(CHCR2, BLOCK_TO_GPU);
    EXPECT_EQ(psx_next_event, psx_cycles) << "a start forces an event check";
    psx_events();
    EXPECT_EQ(psx_next_event, psx_cycles + 232);
    psx_cycles += 232;
    psx_events();
    EXPECT_EQ(io_state.dma_busy[2], 0);
    EXPECT_EQ(psx_next_event, frame_at);
}

// Each read of a busy channel's registers costs 8 cycles and completes the transfer once
// its time has come.
TEST(IoDmaTiming, ReadsOfABusyChannelCostTimeAndComplete) {
    EXPECT_EQ(IO_DMA_BUSY_READ_CYCLES, 8u);
    bus_fresh();
    install_fakes();
    SW(DICR, 0x00840000u);
    SW(BCR2, 4);
    SW(CHCR2, BLOCK_TO_GPU);
    uint64_t t = psx_cycles; // completes at t + 208
    EXPECT_EQ(LW(MADR2), 0u);
    EXPECT_EQ(psx_cycles, t + 8);
    EXPECT_EQ(LW(0x1F8010C8u), 0u) << "another, idle channel";
    EXPECT_EQ(psx_cycles, t + 8);
    psx_cycles = t + 199;
    EXPECT_EQ(LW(CHCR2) & 0x01000000u, 0x01000000u);
    EXPECT_EQ(psx_cycles, t + 207);
    EXPECT_EQ(LW(DICR), 0x00840000u);
    EXPECT_EQ(LW(CHCR2) & 0x01000000u, 0u) << "t + 215 is past the deadline";
    EXPECT_EQ(psx_cycles, t + 215);
    EXPECT_EQ(LW(DICR), 0x84840000u);
    EXPECT_EQ(LW(CHCR2), BLOCK_TO_GPU & ~0x01000000u);
    EXPECT_EQ(psx_cycles, t + 215) << "an idle channel reads free";
}

// ---------------------------------------------------------------------------
// DICR

// A GPU completion under each DICR set-up: the flag only when the channel is enabled, the
// master flag and interrupt 3 only on its rising edge under the master enable.
TEST(IoDicr, CompletionFlagAndInterrupt) {
    struct row {
        uint32_t before, after;
        bool irq;
    };
    const row rows[] = {
        {0x00840000u, 0x84840000u, true},  // enable 2 + master: flag 26, master flag, irq
        {0x00040000u, 0x04040000u, false}, // no master enable: the flag only
        {0x00800000u, 0x00800000u, false}, // channel not enabled: nothing
        {0x00000000u, 0x00000000u, false},
        {0x00FF0000u, 0x84FF0000u, true},  // every enable
        {0x90940000u, 0x94940000u, false}, // master flag already set by channel 4: no new irq
        {0x04840000u, 0x84840000u, true},  // flag left over without the master flag
    };
    for (const row& r : rows) {
        bus_fresh();
        install_fakes();
        io_state.dicr = r.before;
        SW(BCR2, 1);
        SW(CHCR2, BLOCK_TO_GPU);
        sk_istat = 0;
        psx_cycles += 202;
        io_update();
        EXPECT_EQ(io_state.dicr, r.after) << std::hex << r.before;
        EXPECT_EQ((sk_istat & 0x8u) != 0, r.irq) << std::hex << r.before;
    }
}

// new = old flags less those written as 1, plus the written enables and low bits; the
// master flag survives only with the master enable written and an enabled flag left.
TEST(IoDicr, WritesClearFlagsWrittenAsOne) {
    struct row {
        uint32_t before, value, after;
    };
    const row rows[] = {
        {0x84840000u, 0x04840000u, 0x00840000u}, // clear flag 26: master flag falls
        {0x94940000u, 0x04940000u, 0x90940000u}, // flag 28 still enabled: master flag stays
        {0x94940000u, 0x04140000u, 0x10140000u}, // master enable written 0: master flag falls
        {0x90940000u, 0x00840000u, 0x10840000u}, // flag 28 without its enable: master falls
        {0x14140000u, 0x00940000u, 0x14940000u}, // a write never sets the master flag
        {0x00000000u, 0xFFFFFFFFu, 0x00FF803Fu}, // stored bits: 0-5, 15, 16-23
        {0x00000000u, 0x00007FC0u, 0x00000000u},
        {0x7F000000u, 0x80000000u, 0x7F000000u}, // bit 31 cannot be written
    };
    for (const row& r : rows) {
        bus_fresh();
        io_state.dicr = r.before;
        sk_istat = 0;
        SW(DICR, r.value);
        EXPECT_EQ(LW(DICR), r.after) << std::hex << r.before << " <- " << r.value;
        EXPECT_EQ(sk_istat, 0u);
    }
}

TEST(IoDicr, SecondCompletionBeforeAcknowledgeRaisesNothing) {
    bus_fresh();
    install_fakes();
    SW(DICR, 0x00840000u);
    for (int i = 0; i < 2; i++) {
        sk_istat = 0;
        SW(BCR2, 1);
        SW(CHCR2, BLOCK_TO_GPU);
        psx_cycles += 202;
        io_update();
        EXPECT_EQ(LW(DICR), 0x84840000u);
        EXPECT_EQ(sk_istat & 0x8u, i == 0 ? 0x8u : 0u) << "completion " << i + 1;
    }
    SW(DICR, 0x04840000u);
    EXPECT_EQ(LW(DICR), 0x00840000u);
    sk_istat = 0;
    SW(CHCR2, BLOCK_TO_GPU);
    psx_cycles += 202;
    io_update();
    EXPECT_EQ(sk_istat & 0x8u, 0x8u) << "after the acknowledge the edge comes again";
}

// The GPU's list walk and a sound transfer are one timed call each, in their own section.
TEST(IoDmaSectionTimes, AWholeTransferIsOneCallOfItsSection) {
    bus_fresh();
    install_fakes();
    plant_list({{0x80100000u, {0x28000000u, 1u, 2u}}, {0x80100100u, {0x28000001u, 3u, 4u}}});
    io_section_timing_start(nullptr);
    start_list(0x80100000u);
    EXPECT_EQ(gpu_words.size(), 6u);
    EXPECT_EQ(io_section_totals[IO_SECTION_GPU].calls, 1u);
    EXPECT_EQ(io_section_totals[IO_SECTION_SPU].calls, 0u);
    SW(MADR4, 0x80030000u);
    SW(BCR4, 0x00020004u);
    SW(CHCR4, 0x01000201u);
    EXPECT_EQ(spu_words.size(), 8u);
    EXPECT_EQ(io_section_totals[IO_SECTION_GPU].calls, 1u);
    EXPECT_EQ(io_section_totals[IO_SECTION_SPU].calls, 1u);
    SW(MADR6, 0x80040010u);
    SW(BCR6, 4u);
    SW(CHCR6, OT_CLEAR);
    EXPECT_EQ(io_section_totals[IO_SECTION_GPU].calls + io_section_totals[IO_SECTION_SPU].calls, 2u)
        << "the ordering-table clear is neither";
    io_section_timing_stop();
}
