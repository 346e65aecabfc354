// The guest address map: every window and mirror with its edges, the register-bus hand-off,
// unaligned merges, the console's division, tag clearing by stores.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/gfx/precise.h"
#include "runtime/guest/fields.h"
#include "tests/support/sandbox.h"

namespace {

struct bus_access {
    bool write;
    uint32_t addr, value;
    int size;
};
std::vector<bus_access> bus_log;
uint32_t bus_read_value;

uint32_t fake_io_read(uint32_t addr, int size) {
    bus_log.push_back({false, addr, 0, size});
    return bus_read_value;
}
void fake_io_write(uint32_t addr, uint32_t value, int size) { bus_log.push_back({true, addr, value, size}); }

class MemoryMap : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        bus_log.clear();
        bus_read_value = 0xA1B2C3D4u;
        psx_hooks.io_read = fake_io_read;
        psx_hooks.io_write = fake_io_write;
    }
};

struct window_case {
    uint32_t addr;
    uint8_t* store; // null: the register bus
    uint32_t index;
};

// Store and byte index of each address, worked from the map's tests in their order.
const window_case windows[] = {
    {0x80000000u, psx_ram, 0},
    {0x00000000u, psx_ram, 0},
    {0xA0000010u, psx_ram, 0x10},
    {0x80117E0Fu, psx_ram, 0x117E0F},                // last byte before the directory window
    {0x80117E10u, file_directory_mem, 0},            // the window, any segment
    {0x00117E10u, file_directory_mem, 0},
    {0xA0117E10u, file_directory_mem, 0},
    {0x8011A393u, file_directory_mem, 9603},         // last byte of the window
    {0x8011A394u, psx_ram, 0x11A394},                // first byte after it
    {0x801FFFFFu, psx_ram, 0x1FFFFF},
    {0x80200000u, psx_ram, 0},                       // the second image
    {0x80317E10u, psx_ram, 0x117E10},                // mirrors are not redirected
    {0x807FFFFFu, psx_ram, 0x1FFFFF},                // last byte of the fourth image
    {0x80800000u, nullptr, 0},                       // past the RAM images
    {0x1F800000u, psx_scratch, 0},
    {0x9F8003FFu, psx_scratch, 0x3FF},
    {0x1F800400u, nullptr, 0},                       // past the scratchpad
    {0x1F900000u, file_directory_mem, 0},
    {0x9F900010u, file_directory_mem, 0x10},         // same byte as 0x80117E20
    {0x1F91FFFFu, file_directory_mem, 0x1FFFF},
    {0x1F920000u, nullptr, 0},
    {0x1E000000u, car_preview_mem, 0},
    {0x9E7FFFFFu, car_preview_mem, 0x7FFFFF},
    {0x1E800000u, nullptr, 0},
    {0x1FB00000u, car_catalog_mem, 0},
    {0x9FB0FFFFu, car_catalog_mem, 0xFFFF},
    {0x1FB10000u, nullptr, 0},
    {0x1FA00000u, psx_hoststr, 0},
    {0xBFA0FFFFu, psx_hoststr, 0xFFFF},
    {0x1FA10000u, nullptr, 0},                       // past the host strings
    {0x1F801070u, nullptr, 0},                       // a hardware register
};

TEST_F(MemoryMap, EveryWindowReachesItsStoreAndIndex) {
    for (const auto& c : windows) {
        SCOPED_TRACE(::testing::Message() << "address 0x" << std::hex << c.addr);
        bus_log.clear();
        uint32_t room = 12345;
        uint8_t* p = psx_ptr(c.addr, &room);
        if (!c.store) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(room, 0u);
            bus_log.clear();
            SB(c.addr, 0x1FF);
            EXPECT_EQ(LBU(c.addr), 0xD4u);
            ASSERT_EQ(bus_log.size(), 2u);
            EXPECT_TRUE(bus_log[0].write);
            EXPECT_EQ(bus_log[0].value, 0xFFu) << "the value is cut to the access width";
            EXPECT_EQ(bus_log[0].size, 1);
            EXPECT_EQ(bus_log[1].addr, c.addr) << "the bus sees the unmasked address";
            continue;
        }
        EXPECT_EQ(p, c.store + c.index);
        SB(c.addr, 0x5A);
        EXPECT_EQ(c.store[c.index], 0x5A);
        c.store[c.index] = 0xC3;
        EXPECT_EQ(LBU(c.addr), 0xC3u);
        EXPECT_TRUE(bus_log.empty());
    }
}

TEST_F(MemoryMap, RoomEndsAtTheStoreEdge) {
    uint32_t room;
    psx_ptr(0x80117E00u, &room);
    EXPECT_EQ(room, 0x200000u - 0x117E00u) << "RAM below the window runs to the end of the image";
    psx_ptr(0x80117E10u, &room);
    EXPECT_EQ(room, 9604u) << "the directory window is 9,604 bytes";
    psx_ptr(0x1F8003FCu, &room);
    EXPECT_EQ(room, 4u);
    psx_ptr(0x1FA0FFF0u, &room);
    EXPECT_EQ(room, 16u);
}

TEST_F(MemoryMap, WordsAreLittleEndianAndSizesCut) {
    SW(0x80001000u, 0x11223344u);
    EXPECT_EQ(LBU(0x80001000u), 0x44u);
    EXPECT_EQ(LBU(0x80001003u), 0x11u);
    EXPECT_EQ(LHU(0x80001002u), 0x1122u);
    SH(0x80001000u, 0xFFFF8765u);
    EXPECT_EQ(LW(0x80001000u), 0x11228765u);
    SB(0x80001003u, 0x1AB);
    EXPECT_EQ(LW(0x80001000u), 0xAB228765u);
    // Signed loads extend the sign; unsigned ones do not.
    EXPECT_EQ(LH(0x80001000u), 0xFFFF8765u);
    EXPECT_EQ(LB(0x80001003u), 0xFFFFFFABu);
    EXPECT_EQ(LBU(0x80001003u), 0xABu);
}

TEST_F(MemoryMap, RegisterBusGetsTheAccessSize) {
    SW(0x1F801814u, 0xDEADBEEFu);
    SH(0x1F801C00u, 0x12345678u);
    EXPECT_EQ(LW(0x1F801814u), 0xA1B2C3D4u);
    EXPECT_EQ(LHU(0x1F801C02u), 0xC3D4u);
    ASSERT_EQ(bus_log.size(), 4u);
    EXPECT_EQ(bus_log[0].value, 0xDEADBEEFu);
    EXPECT_EQ(bus_log[0].size, 4);
    EXPECT_EQ(bus_log[1].value, 0x5678u);
    EXPECT_EQ(bus_log[1].size, 2);
    EXPECT_EQ(bus_log[2].size, 4);
    EXPECT_EQ(bus_log[3].size, 2);
    EXPECT_EQ(bus_log[3].addr, 0x1F801C02u);
}

TEST_F(MemoryMap, NoAccessReachesPastTheEndOfAStore) {
    // A word access at the last bytes of a region stays inside it: the access is taken at
    // its natural alignment (the console would raise an address error).
    std::memset(psx_scratch + 0x3F8, 0, 8);
    SW(0x1F8003FEu, 0xAABBCCDDu);
    EXPECT_EQ(LW(0x1F8003FCu), 0xAABBCCDDu);
    SW(0x801FFFFDu, 0x01020304u);
    EXPECT_EQ(LW(0x801FFFFCu), 0x01020304u);
    SW(0x1FA0FFFFu, 0x55667788u);
    EXPECT_EQ(LW(0x1FA0FFFCu), 0x55667788u);
    SH(0x8011A393u, 0xBEEFu); // the window's last byte
    EXPECT_EQ(LHU(0x8011A392u), 0xBEEFu);
    EXPECT_TRUE(bus_log.empty());
}

struct merge_case {
    uint32_t offset;
    uint32_t lwl, lwr, swl, swr; // results for w = 0x44332211 (memory), v/old = 0xDDCCBBAA
};

// Worked from the merge rules with w = 0x44332211 and register 0xDDCCBBAA.
const merge_case merges[] = {
    {0, 0x11CCBBAAu, 0x44332211u, 0x443322DDu, 0xDDCCBBAAu},
    {1, 0x2211BBAAu, 0xDD443322u, 0x4433DDCCu, 0xCCBBAA11u},
    {2, 0x332211AAu, 0xDDCC4433u, 0x44DDCCBBu, 0xBBAA2211u},
    {3, 0x44332211u, 0xDDCCBB44u, 0xDDCCBBAAu, 0xAA332211u},
};

TEST_F(MemoryMap, UnalignedMergesForEveryOffset) {
    for (const auto& c : merges) {
        SCOPED_TRACE(c.offset);
        uint32_t base = 0x80002000u;
        SW(base, 0x44332211u);
        EXPECT_EQ(psx_lwl(base + c.offset, 0xDDCCBBAAu), c.lwl);
        EXPECT_EQ(psx_lwr(base + c.offset, 0xDDCCBBAAu), c.lwr);
        psx_swl(base + c.offset, 0xDDCCBBAAu);
        EXPECT_EQ(LW(base), c.swl);
        SW(base, 0x44332211u);
        psx_swr(base + c.offset, 0xDDCCBBAAu);
        EXPECT_EQ(LW(base), c.swr);
    }
}

TEST_F(MemoryMap, UnalignedStoresToTheBusUseTheAlignedWord) {
    bus_read_value = 0x44332211u;
    psx_swl(0x1F801072u, 0xDDCCBBAAu);
    ASSERT_EQ(bus_log.size(), 2u);
    EXPECT_FALSE(bus_log[0].write);
    EXPECT_EQ(bus_log[0].addr, 0x1F801070u);
    EXPECT_EQ(bus_log[0].size, 4);
    EXPECT_EQ(bus_log[1].addr, 0x1F801070u);
    EXPECT_EQ(bus_log[1].value, 0x44DDCCBBu);
}

struct div_case {
    int32_t n, d;
    uint32_t lo, hi;
};
const div_case signed_divs[] = {
    {7, 0, 0xFFFFFFFFu, 7},
    {0, 0, 0xFFFFFFFFu, 0},
    {-7, 0, 1, 0xFFFFFFF9u},
    {-7, 2, 0xFFFFFFFDu, 0xFFFFFFFFu},
    {7, -2, 0xFFFFFFFDu, 1},
    {(int32_t)0x80000000, -1, 0x80000000u, 0},
    {(int32_t)0x80000000, 1, 0x80000000u, 0},
    {100, 7, 14, 2},
};

TEST_F(MemoryMap, SignedDivisionNeverTraps) {
    for (const auto& c : signed_divs) {
        SCOPED_TRACE(::testing::Message() << c.n << " / " << c.d);
        psx_div(c.n, c.d);
        EXPECT_EQ(LO, c.lo);
        EXPECT_EQ(HI, c.hi);
    }
}

TEST_F(MemoryMap, UnsignedDivisionNeverTraps) {
    const struct {
        uint32_t n, d, lo, hi;
    } cases[] = {
        {7, 0, 0xFFFFFFFFu, 7},
        {0x80000000u, 0, 0xFFFFFFFFu, 0x80000000u},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0},
        {0x80000000u, 0xFFFFFFFFu, 0, 0x80000000u},
        {100, 7, 14, 2},
    };
    for (const auto& c : cases) {
        psx_divu(c.n, c.d);
        EXPECT_EQ(LO, c.lo);
        EXPECT_EQ(HI, c.hi);
    }
}

TEST_F(MemoryMap, MultipliesFillHiAndLo) {
    MULT(0xFFFFFFFEu, 3); // -2 * 3
    EXPECT_EQ(LO, 0xFFFFFFFAu);
    EXPECT_EQ(HI, 0xFFFFFFFFu);
    MULTU(0xFFFFFFFEu, 3);
    EXPECT_EQ(LO, 0xFFFFFFFAu);
    EXPECT_EQ(HI, 2u);
}

bool tagged(int32_t idx) { return (gte_depth_bitmap[idx >> 6] >> (idx & 63)) & 1; }
void tag(int32_t idx) {
    gte_depth_bitmap[idx >> 6] |= 1ull << (idx & 63);
    gte_depth_write_epoch[idx] = 7;
}

TEST_F(MemoryMap, StoresClearTheTagOfTheirWordOnly) {
    gte_depth_active = 1;
    tag(0x48D0);
    tag(0x48D1);
    tag(0x80004);
    SW(0x80212340u, 1); // a mirror of the same RAM word carries no tag
    EXPECT_TRUE(tagged(0x48D0));
    SB(0x80012342u, 1); // a byte store clears the word that holds it
    EXPECT_FALSE(tagged(0x48D0));
    EXPECT_EQ(gte_depth_write_epoch[0x48D0], 0u);
    EXPECT_TRUE(tagged(0x48D1));
    SH(0x1F800010u, 1);
    EXPECT_FALSE(tagged(0x80004));
    psx_swr(0x80012345u, 1); // unaligned stores clear the aligned word
    EXPECT_FALSE(tagged(0x48D1));
}

TEST_F(MemoryMap, StoresLeaveTagsAloneWhileTaggingIsOff) {
    gte_depth_active = 0;
    tag(0x48D0);
    SW(0x80012340u, 1);
    EXPECT_TRUE(tagged(0x48D0));
    psx_depth_invalidate(0x80012340u);
    EXPECT_TRUE(tagged(0x48D0));
}

TEST_F(MemoryMap, TagIndexOfEachKindOfAddress) {
    EXPECT_EQ(psx_tag_index(0x80012340u), 0x48D0);
    EXPECT_EQ(psx_tag_index(0x001FFFFCu), 0x7FFFF);
    EXPECT_EQ(psx_tag_index(0x1F800010u), 0x80004);
    EXPECT_EQ(psx_tag_index(0x1F8003FCu), 0x800FF);
    EXPECT_EQ(psx_tag_index(0x80200000u), -1);
    EXPECT_EQ(psx_tag_index(0x1FA00000u), -1);
}

// The scratchpad in each segment answers words, halves and bytes of every width and sign on
// the inline path, as the map's slow path does, and nothing reaches the bus.
TEST_F(MemoryMap, ScratchpadAccessesOfEveryWidthInEverySegment) {
    for (uint32_t segment : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        SCOPED_TRACE(::testing::Message() << "segment 0x" << std::hex << segment);
        std::memset(psx_scratch, 0, sizeof psx_scratch);
        const uint32_t a = segment | 0x1F800200u;
        SW(a, 0x8899AABBu);
        EXPECT_EQ(psx_scratch[0x200], 0xBBu);
        EXPECT_EQ(psx_scratch[0x203], 0x88u);
        EXPECT_EQ(LW(a), 0x8899AABBu);
        EXPECT_EQ(LW(a), psx_load_slow(a, 4));
        SH(a + 6, 0x12348001u);
        EXPECT_EQ(LHU(a + 6), 0x8001u);
        EXPECT_EQ(LH(a + 6), 0xFFFF8001u);
        EXPECT_EQ(LHU(a + 6), psx_load_slow(a + 6, 2));
        SB(segment | 0x1F8003FFu, 0x1F0u);
        EXPECT_EQ(psx_scratch[0x3FF], 0xF0u);
        EXPECT_EQ(LB(segment | 0x1F8003FFu), 0xFFFFFFF0u);
        EXPECT_EQ(LBU(segment | 0x1F8003FFu), psx_load_slow(segment | 0x1F8003FFu, 1));
        EXPECT_TRUE(bus_log.empty());
        EXPECT_EQ(LW(segment | 0x1F800400u), 0xA1B2C3D4u) << "the word past the scratchpad is the bus's";
        bus_log.clear();
    }
}

// Every store into RAM, by any path, marks the 4 KiB page it lands in; stores elsewhere mark
// none.
TEST_F(MemoryMap, RamStoresMarkTheirPageDirty) {
    struct {
        const char* what;
        void (*store)(uint32_t);
        uint32_t addr;
        int page; // -1: none
    } cases[] = {
        {"word", [](uint32_t a) { SW(a, 1); }, 0x80000000u, 0},
        {"half", [](uint32_t a) { SH(a, 1); }, 0x801FFFFEu, 511},
        {"byte", [](uint32_t a) { SB(a, 1); }, 0x00003FFFu, 3},
        {"mirror", [](uint32_t a) { SW(a, 1); }, 0x80601004u, 1},
        {"unaligned left", [](uint32_t a) { psx_swl(a, 1); }, 0x80005002u, 5},
        {"unaligned right", [](uint32_t a) { psx_swr(a, 1); }, 0xA0006001u, 6},
        {"slow path", [](uint32_t a) { psx_store_slow(a, 1, 4); }, 0x80007000u, 7},
        {"coprocessor", [](uint32_t a) { psx_swc2(a, 0); }, 0x80008008u, 8},
        {"directory window", [](uint32_t a) { SW(a, 1); }, 0x80118000u, -1},
        {"scratchpad", [](uint32_t a) { SW(a, 1); }, 0x1F800000u, -1},
        {"bus", [](uint32_t a) { SW(a, 1); }, 0x1F801070u, -1},
    };
    for (const auto& c : cases) {
        psx_ram_marks_clear();
        c.store(c.addr);
        for (int p = 0; p < 512; p++) EXPECT_EQ(psx_ram_dirty[p], p == c.page ? 1 : 0) << c.what << " page " << p;
    }
}

} // namespace

namespace {

// Addresses at every edge the inline path's page bits draw: RAM pages, the pages the
// directory window touches (their RAM parts too), the mirrors, the segments, the scratchpad
// and what lies past it, the other stores and the register bus.
const uint32_t path_addresses[] = {
    0x80000000u, 0x80000FFCu, 0x80001000u, 0x00116FFCu, 0x80117000u, 0xA0117E0Cu, 0x80117E10u,
    0x8011A390u, 0x8011A394u, 0x8011AFFCu, 0x8011B000u, 0x801FFFFCu, 0x80200000u, 0xA0317E10u,
    0x007FFFFCu, 0x00800000u, 0x20001004u, 0x60001008u, 0xC000100Cu, 0xE01FF000u, 0x1F800000u,
    0x9F8003FCu, 0x1F800400u, 0x1F801070u, 0x1F900000u, 0x1FB00000u, 0x1E000000u, 0xFFFE0130u,
};

// What a path leaves: the stores it may write, the marks, the bus's log and what it loaded.
struct path_end {
    std::vector<uint8_t> ram, scratch, directory, marks;
    std::vector<bus_access> bus;
    std::vector<uint32_t> loaded;
};

void path_start(void) {
    std::memset(psx_ram, 0x3C, sizeof psx_ram);
    std::memset(psx_scratch, 0x3C, sizeof psx_scratch);
    std::memset(file_directory_mem, 0x3C, sizeof file_directory_mem);
    psx_ram_marks_clear();
    bus_log.clear();
}

path_end path_now(std::vector<uint32_t> loaded) {
    return {std::vector<uint8_t>(psx_ram, psx_ram + sizeof psx_ram),
            std::vector<uint8_t>(psx_scratch, psx_scratch + sizeof psx_scratch),
            std::vector<uint8_t>(file_directory_mem, file_directory_mem + sizeof file_directory_mem),
            std::vector<uint8_t>(psx_ram_dirty, psx_ram_dirty + sizeof psx_ram_dirty),
            bus_log,
            std::move(loaded)};
}

void inline_store(uint32_t a, uint32_t v, int size) {
    if (size == 4) SW(a, v);
    else if (size == 2) SH(a, v);
    else SB(a, v);
}

// Two stores and a load of each width by one path: the inline helpers or the map's own.
std::vector<uint32_t> run_path(bool inline_path, uint32_t a, int size) {
    std::vector<uint32_t> loaded;
    for (uint32_t v : {0x8899AABBu, 0x01F203E4u}) {
        if (inline_path) inline_store(a, v, size);
        else psx_store_slow(a, size == 4 ? v : size == 2 ? (v & 0xFFFFu) : (v & 0xFFu), size);
    }
    if (inline_path) {
        loaded = {LW(a), LHU(a + 2), LH(a), LBU(a + 3), LB(a + 1)};
    } else {
        loaded = {psx_load_slow(a, 4), psx_load_slow(a + 2, 2), (uint32_t)(int32_t)(int16_t)psx_load_slow(a, 2),
                  psx_load_slow(a + 3, 1), (uint32_t)(int32_t)(int8_t)psx_load_slow(a + 1, 1)};
    }
    return loaded;
}

} // namespace

// The page bits let a load through inline on exactly the pages that the map answers from RAM
// from their first byte to their last.
TEST_F(MemoryMap, PageBitsLoadInlineOnlyOnWholeRamPages) {
    for (uint32_t page = 0; page < 0x100000u; page++) {
        const uint32_t first = page << 12, last = first + 0xFFFu;
        uint32_t room = 0;
        const bool whole = psx_ptr(first, &room) == psx_ram + (first & 0x1FFFFFu) && room >= 0x1000u &&
                           psx_ptr(last) == psx_ram + (last & 0x1FFFFFu);
        ASSERT_EQ((psx_page_bits[page] & SK_PAGE_LOAD) != 0, whole) << std::hex << "page 0x" << page;
        ASSERT_EQ(psx_page_bits[page] & (SK_PAGE_STORE | SK_PAGE_STORE_AROUND), 0)
            << std::hex << "page 0x" << page << " after the reset";
    }
}

// Every width at every edge: the inline loads and stores leave the stores, the marks and the
// bus exactly as the map's own path does, on the first store (the map's way) and the second
// (inline, once the page is marked).
TEST_F(MemoryMap, InlinePathAnswersAsTheMapAtEveryEdge) {
    bus_read_value = 0x5566F788u;
    for (uint32_t a : path_addresses)
        for (int size : {4, 2, 1}) {
            SCOPED_TRACE(::testing::Message() << "address 0x" << std::hex << a << " size " << std::dec << size);
            psx_pages_reset();
            path_start();
            const path_end inline_end = path_now(run_path(true, a, size));
            path_start();
            const path_end map_end = path_now(run_path(false, a, size));
            EXPECT_EQ(inline_end.loaded, map_end.loaded);
            EXPECT_TRUE(inline_end.ram == map_end.ram) << "RAM differs";
            EXPECT_TRUE(inline_end.scratch == map_end.scratch) << "the scratchpad differs";
            EXPECT_TRUE(inline_end.directory == map_end.directory) << "the directory store differs";
            EXPECT_EQ(inline_end.marks, map_end.marks);
            ASSERT_EQ(inline_end.bus.size(), map_end.bus.size());
            for (size_t i = 0; i < map_end.bus.size(); i++) {
                EXPECT_EQ(inline_end.bus[i].write, map_end.bus[i].write) << i;
                EXPECT_EQ(inline_end.bus[i].addr, map_end.bus[i].addr) << i;
                EXPECT_EQ(inline_end.bus[i].value, map_end.bus[i].value) << i;
                EXPECT_EQ(inline_end.bus[i].size, map_end.bus[i].size) << i;
            }
        }
}

// Once the marks are cleared (a rollback snapshot has looked), the next store to a page by any
// of its addresses marks it again, however often the page was stored to before: a whole RAM
// page and the RAM beside the directory window on one of its pages.
TEST_F(MemoryMap, StoresMarkAgainAfterTheMarksAreCleared) {
    for (uint32_t word : {0x00045010u, 0x0011A400u}) {
        const uint32_t page = word >> 12;
        const uint32_t aliases[] = {word | 0x80000000u, word,           word | 0xA0000000u,
                                    word | 0x80200000u, word | 0xE0600000u, word | 0x40000000u};
        for (uint32_t first : aliases)
            for (uint32_t second : aliases) {
                SCOPED_TRACE(::testing::Message() << std::hex << "0x" << first << " then 0x" << second);
                SW(first, 1);
                SH(first, 2);
                SB(second, 3);
                psx_ram_marks_clear();
                SB(second, 4);
                EXPECT_EQ(psx_ram_dirty[page], 1);
                EXPECT_EQ(psx_ram[(second & 0x1FFFFFu)], 4);
                psx_ram_marks_clear();
                SW(first + 4, 5);
                EXPECT_EQ(psx_ram_dirty[page], 1);
                psx_ram_marks_clear();
            }
    }
}

// A page that holds a tag stores through the map, so each store clears the tag of its own
// word, until a new frame drops every tag; a page that never held one stays inline.
TEST_F(MemoryMap, TaggedPagesStoreThroughTheMapUntilTheTagsAreDropped) {
    constexpr uint32_t WORD = 0x80056100u, OTHER_PAGE = 0x80057100u;
    const gte_vertex v{10.0f, 20.0f, 300.0f, 1, 0};
    gte_depth_enable(1);
    SW(WORD, 1);
    SW(OTHER_PAGE, 1);
    ASSERT_NE(psx_page_bits[WORD >> 12] & SK_PAGE_STORE, 0) << "a marked page without tags stores inline";
    gte_vertex_assign(WORD, 7, v);
    gte_vertex_assign(WORD + 8, 9, v);
    EXPECT_EQ(psx_page_bits[WORD >> 12] & SK_PAGE_STORE, 0);
    EXPECT_EQ(psx_page_bits[(WORD & 0x1FFFFFFFu) >> 12] & SK_PAGE_STORE, 0) << "in every segment";
    EXPECT_NE(psx_page_bits[OTHER_PAGE >> 12] & SK_PAGE_STORE, 0);
    SW(WORD, 7);
    EXPECT_FALSE(tagged(psx_tag_index(WORD))) << "the store clears its word's tag";
    EXPECT_TRUE(tagged(psx_tag_index(WORD + 8)));
    EXPECT_EQ(psx_page_bits[WORD >> 12] & SK_PAGE_STORE, 0) << "the page still holds a tag";
    SB(WORD + 11, 9);
    EXPECT_FALSE(tagged(psx_tag_index(WORD + 8)));
    EXPECT_NE(psx_page_bits[WORD >> 12] & SK_PAGE_STORE, 0) << "the page's last tag went with the store";
    gte_vertex_assign(WORD, 5, v);
    gte_depth_begin_frame();
    EXPECT_NE(psx_page_bits[WORD >> 12] & SK_PAGE_STORE, 0) << "a new frame drops the tags";
    EXPECT_NE(psx_page_bits[(WORD | 0xA0000000u) >> 12] & SK_PAGE_STORE, 0);
    gte_depth_reset();
}

// A new frame's drop of the tags gives the inline store back only to the pages written since
// the marks were last cleared: with tags kept, the marks cleared (a snapshot) and a frame
// begun, a store to a page not written since (one that held a tag, one written before the
// clear, one never written) marks its page, and a page written since stores inline.
TEST_F(MemoryMap, AFrameBegunAfterTheMarksWereClearedLeavesUnwrittenPagesToTheMap) {
    constexpr uint32_t TAGGED = 0x80056100u, WRITTEN_BEFORE = 0x80057100u, NEVER = 0x80058100u;
    constexpr uint32_t WRITTEN_SINCE = 0x80059100u;
    gte_depth_enable(1);
    SW(TAGGED, 1);
    SW(WRITTEN_BEFORE, 1);
    SW(WRITTEN_SINCE, 1);
    gte_vertex_assign(TAGGED + 8, 9, {10.0f, 20.0f, 300.0f, 1, 0});
    psx_ram_marks_clear();
    SW(WRITTEN_SINCE + 4, 2);
    gte_depth_begin_frame();
    for (uint32_t a : {TAGGED, WRITTEN_BEFORE, NEVER}) {
        SCOPED_TRACE(::testing::Message() << "page of 0x" << std::hex << a);
        EXPECT_EQ(psx_page_bits[a >> 12] & SK_PAGE_STORE, 0) << "not written since the marks were cleared";
        SW(a, 0x55u);
        EXPECT_NE(psx_ram_dirty[(a & 0x1FFFFFu) >> 12], 0) << "its store marks it";
    }
    EXPECT_NE(psx_page_bits[WRITTEN_SINCE >> 12] & SK_PAGE_STORE, 0) << "a page written since stores inline again";
    gte_depth_reset();
}

namespace {

// The offsets from a record's base that a view of the N bytes from FROM is tried at: inside
// its window, at the window's edges, before it and past it.
template <uint32_t N, uint32_t FROM> std::vector<uint32_t> view_offsets(void) {
    std::vector<uint32_t> offsets{FROM, FROM + 1, FROM + 2, FROM + 3, FROM + 4, FROM + N - 4, FROM + N - 2, FROM + N - 1,
                                  FROM + N, FROM + N + 4};
    if (FROM >= 4) offsets.insert(offsets.begin(), {FROM - 4, FROM - 2, FROM - 1});
    return offsets;
}

// The loads of a view of the N bytes from FROM of a record whose window starts at a, at each
// of its offsets and width: as a view (taken before the bytes were written, so the loads must
// see later stores) or as the ordinary loads from the record's base.
template <uint32_t N, uint32_t FROM = 0> std::vector<uint32_t> view_loads(bool through_view, uint32_t a) {
    const uint32_t base = a - FROM;
    const auto v = guest_view_at<N, FROM>(base);
    for (uint32_t i = 0; i < FROM + N + 8; i++) SB(base + i, 0x81u + 7 * i);
    std::vector<uint32_t> loaded;
    for (uint32_t off : view_offsets<N, FROM>()) {
        if (through_view)
            for (uint32_t x : {view_lw(v, off), view_lhu(v, off), view_lh(v, off), view_lbu(v, off), view_lb(v, off)})
                loaded.push_back(x);
        else
            for (uint32_t x : {LW(base + off), LHU(base + off), LH(base + off), LBU(base + off), LB(base + off)})
                loaded.push_back(x);
    }
    return loaded;
}

// Stores of each width through a store view of the N bytes from FROM of a record whose window
// starts at a (or the ordinary stores), at offsets inside the window and at its edges, then
// (unless inside_only) before and past it.
template <uint32_t N, uint32_t FROM = 0> void view_stores(bool through_view, uint32_t a, bool inside_only) {
    const uint32_t base = a - FROM;
    const auto v = guest_store_view_at<N, FROM>(base);
    if (inside_only) { // each at its natural alignment inside the window: all of them plain stores where the view holds it
        if (through_view) {
            view_sw(v, FROM, 0xA1A2A3A4u);
            view_sh(v, FROM + 6, 0xB1B2u);
            view_sb(v, FROM + 9, 0xC1u);
            view_sw(v, FROM + N - 4, 0xD1D2D3D4u);
        } else {
            SW(base + FROM, 0xA1A2A3A4u);
            SH(base + FROM + 6, 0xB1B2u);
            SB(base + FROM + 9, 0xC1u);
            SW(base + FROM + N - 4, 0xD1D2D3D4u);
        }
        return;
    }
    uint32_t x = 0x11223344u;
    for (uint32_t off : view_offsets<N, FROM>()) {
        x = x * 2654435761u + 1;
        if (through_view) {
            view_sw(v, off, x);
            view_sh(v, off + 1, x >> 8);
            view_sb(v, off + 2, x >> 16);
        } else {
            SW(base + off, x);
            SH(base + off + 1, x >> 8);
            SB(base + off + 2, x >> 16);
        }
    }
}

// Views starting on every edge the page bits draw and just before it, so that a view's run
// reaches across: RAM pages, the directory window's pages, the end of a RAM image, the
// scratchpad's end, the other stores and the bus.
std::vector<uint32_t> view_starts(void) {
    std::vector<uint32_t> starts;
    for (uint32_t a : path_addresses) {
        starts.push_back(a & ~3u);
        starts.push_back((a & ~3u) - 8);
        starts.push_back((a & ~3u) - 60);
        starts.push_back((a & ~3u) - 64);
    }
    starts.push_back(0x80000402u); // not word-aligned
    return starts;
}

std::vector<uint8_t> tag_bits(void) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(gte_depth_bitmap),
                                reinterpret_cast<const uint8_t*>(gte_depth_bitmap) + sizeof gte_depth_bitmap);
}

} // namespace

// A load view answers every load exactly as the ordinary loads, whether it holds the run
// (RAM and the scratchpad) or not (the directory window, past a store's end, the bus, a start
// that is not word-aligned, offsets outside the view), and the bus sees the same accesses; a
// view of a window inside its record likewise, the record's bytes before the window included.
TEST_F(MemoryMap, ViewLoadsAnswerAsTheOrdinaryLoadsAtEveryEdge) {
    bus_read_value = 0x5566F788u;
    for (uint32_t a : view_starts()) {
        SCOPED_TRACE(::testing::Message() << "view at 0x" << std::hex << a);
        path_start();
        const path_end by_view = path_now(view_loads<64>(true, a));
        const std::vector<uint32_t> short_view = view_loads<8>(true, a);
        const std::vector<uint32_t> window = view_loads<32, 16>(true, a);
        path_start();
        const path_end by_loads = path_now(view_loads<64>(false, a));
        EXPECT_EQ(by_view.loaded, by_loads.loaded);
        EXPECT_EQ(short_view, view_loads<8>(false, a));
        EXPECT_EQ(window, (view_loads<32, 16>(false, a)));
        ASSERT_EQ(by_view.bus.size(), by_loads.bus.size());
        for (size_t i = 0; i < by_loads.bus.size(); i++) {
            EXPECT_EQ(by_view.bus[i].write, by_loads.bus[i].write) << i;
            EXPECT_EQ(by_view.bus[i].addr, by_loads.bus[i].addr) << i;
            EXPECT_EQ(by_view.bus[i].size, by_loads.bus[i].size) << i;
        }
    }
}

// Which runs a view holds: RAM and the scratchpad in every segment, apart from the directory
// window, a run past the end of a RAM image or of the scratchpad, and a start off a word.
TEST_F(MemoryMap, ViewsHoldOnlyPlainRuns) {
    const struct {
        uint32_t addr;
        const uint8_t* host;
    } cases[] = {
        {0x80001000u, psx_ram + 0x1000},
        {0xA0117DD0u, psx_ram + 0x117DD0}, // its last byte the window's first but one
        {0x80117DD4u, nullptr},            // its last byte the window's first
        {0x8011A394u, psx_ram + 0x11A394},
        {0x801FFFC0u, psx_ram + 0x1FFFC0}, // to the image's last byte
        {0x801FFFC4u, nullptr},            // one byte past it
        {0x80600010u, psx_ram + 0x10},     // a mirror
        {0x1F8003C0u, psx_scratch + 0x3C0},
        {0x9F8003C4u, nullptr},
        {0x80001002u, nullptr},
        {0x1F801040u, nullptr},
        {0x1F900000u, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(guest_view_at<64>(c.addr).host, c.host) << std::hex << c.addr;
    // A window holds by its own bytes: the record's start in the directory window, its window
    // after it.
    EXPECT_EQ((guest_view_at<32, 16>(0x8011A384u).host), psx_ram + 0x11A394);
    EXPECT_EQ((guest_view_at<32, 16>(0x8011A380u).host), nullptr);
    EXPECT_EQ((guest_view_at<32, 16>(0x8011A384u).addr), 0x8011A384u) << "the view is the record's address";
}

// Fields through a view read as through the address, with the field's width and sign, and
// written so through a store view: a view of the whole record or of a window inside it (the
// fields before the window and past it taken the ordinary way).
namespace {
template <uint32_t N, uint32_t FROM> void expect_fields_as_through_the_address(uint32_t rec) {
    constexpr field<int16_t> SIGNED_HALF{2};
    constexpr field<uint8_t> BYTE{5};
    constexpr field<int8_t> SIGNED_BYTE{6};
    constexpr field<uint32_t> WORD{8};
    constexpr field_array<int16_t> HALVES{12, 3};
    SCOPED_TRACE(::testing::Message() << "window " << FROM << ".." << FROM + N << " of 0x" << std::hex << rec);
    for (uint32_t i = 0; i < 20; i++) SB(rec + i, 0x90u + 13 * i);
    const auto v = guest_view_at<N, FROM>(rec);
    EXPECT_EQ(GET(SIGNED_HALF, v), GET(SIGNED_HALF, rec));
    EXPECT_EQ(GET(BYTE, v), GET(BYTE, rec));
    EXPECT_EQ(GET(SIGNED_BYTE, v), GET(SIGNED_BYTE, rec));
    EXPECT_EQ(GET(WORD, v), GET(WORD, rec));
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(GET(HALVES, v, k), GET(HALVES, rec, k)) << k; // the last one past the view
    std::vector<uint32_t> by_view, by_address;
    for (int through_view = 1; through_view >= 0; through_view--) {
        for (uint32_t i = 0; i < 20; i++) SB(rec + i, 0);
        const auto s = guest_store_view_at<N, FROM>(rec);
        if (through_view) {
            PUT(SIGNED_HALF, s, 0xFFFF8123u);
            PUT(BYTE, s, 0x1C5u);
            PUT(WORD, s, 0x89ABCDEFu);
            for (uint32_t k = 0; k < 4; k++) PUT(HALVES, s, k, 0x7000u + k);
        } else {
            PUT(SIGNED_HALF, rec, 0xFFFF8123u);
            PUT(BYTE, rec, 0x1C5u);
            PUT(WORD, rec, 0x89ABCDEFu);
            for (uint32_t k = 0; k < 4; k++) PUT(HALVES, rec, k, 0x7000u + k);
        }
        std::vector<uint32_t>& out = through_view ? by_view : by_address;
        for (uint32_t i = 0; i < 20; i++) out.push_back(LBU(rec + i));
    }
    EXPECT_EQ(by_view, by_address);
}
} // namespace
TEST_F(MemoryMap, FieldsThroughAViewReadAsThroughTheAddress) {
    for (uint32_t rec : {0x80040000u, 0x1F800100u, 0x80117E00u}) {
        SW(rec, 0); // the page marked: the store views hold their runs in RAM
        expect_fields_as_through_the_address<18, 0>(rec);
        expect_fields_as_through_the_address<8, 4>(rec);
    }
}

namespace {
// Adds the first words of the records at `at` through a view of each, skipping a record whose
// second word is odd and ending at one whose first word is 0 (the sum then, else the sum plus
// 1000); *blocks counts the passes through the block.
uint32_t sum_through_views(const std::vector<uint32_t>& at, int* blocks) {
    uint32_t sum = 0;
    for (uint32_t rec : at) {
        const auto v = guest_view_at<8>(rec);
        WITH_VIEWS((v), {
            ++*blocks;
            if (view_lw(v, 4) & 1) continue;
            if (view_lw(v, 0) == 0) return sum;
            sum += view_lw(v, 0);
        });
    }
    return sum + 1000;
}
} // namespace

// A block through views runs once a pass, as the routine's own code (its continue goes on
// with the routine's loop, its return leaves the routine), whether its views hold their runs
// (RAM, the scratchpad) or not (the directory window).
TEST_F(MemoryMap, ABlockThroughViewsRunsOnceAsTheRoutinesOwnCode) {
    constexpr uint32_t RAM = 0x80040000u, SCRATCH = 0x1F800100u, WINDOW = 0x80117E20u;
    const auto put = [](uint32_t rec, uint32_t first, uint32_t second) {
        SW(rec, first);
        SW(rec + 4, second);
    };
    put(RAM, 5, 0);
    put(SCRATCH, 7, 1); // skipped
    put(WINDOW, 11, 2);
    put(RAM + 8, 0, 0); // the end
    put(RAM + 16, 13, 0);
    ASSERT_NE(guest_view_at<8>(RAM).host, nullptr);
    ASSERT_EQ(guest_view_at<8>(WINDOW).host, nullptr);
    const struct {
        std::vector<uint32_t> at;
        uint32_t sum;
        int blocks;
    } cases[] = {
        {{RAM, SCRATCH, WINDOW}, 1016, 3},
        {{WINDOW, SCRATCH, RAM + 8, RAM + 16}, 11, 3},
        {{RAM + 8, RAM}, 0, 1},
        {{}, 1000, 0},
    };
    for (const auto& c : cases) {
        int blocks = 0;
        EXPECT_EQ(sum_through_views(c.at, &blocks), c.sum);
        EXPECT_EQ(blocks, c.blocks);
    }
}

// A store view stores exactly as the ordinary stores: the stores, the marks, the page bits,
// the tags and the bus, on a page not marked yet (no view: the stores mark it), a marked one,
// one holding a tag (no view: the stores clear it), and the scratchpad while tags are kept; a
// view of a window inside its record likewise.
TEST_F(MemoryMap, StoreViewsStoreAsTheOrdinaryStoresAtEveryEdge) {
    const gte_vertex vertex{10.0f, 20.0f, 300.0f, 1, 0};
    enum { UNMARKED, MARKED, TAGGED };
    for (bool window : {false, true})
    for (bool inside_only : {true, false})
    for (int state : {UNMARKED, MARKED, TAGGED})
        for (uint32_t a : view_starts()) {
            SCOPED_TRACE(::testing::Message() << "state " << state << (inside_only ? " inside" : "") << (window ? " window" : "")
                                              << " view at 0x" << std::hex << a);
            void (*const stores)(bool, uint32_t, bool) = window ? view_stores<32, 16> : view_stores<64, 0>;
            struct end_state {
                path_end end;
                std::vector<uint8_t> bits, tags;
            } ends[2];
            for (int by_view = 0; by_view < 2; by_view++) {
                psx_pages_reset();
                path_start();
                gte_depth_enable(state == TAGGED ? 1 : 0);
                if (state != UNMARKED) stores(false, a, false);
                if (state == TAGGED) {
                    gte_vertex_assign(a, LW(a), vertex);
                    gte_vertex_assign(a + 60, LW(a + 60), vertex);
                }
                bus_log.clear();
                stores(by_view != 0, a, inside_only);
                ends[by_view] = {path_now({}), std::vector<uint8_t>(psx_page_bits, psx_page_bits + sizeof psx_page_bits),
                                 tag_bits()};
                gte_depth_reset();
            }
            EXPECT_TRUE(ends[0].end.ram == ends[1].end.ram) << "RAM differs";
            EXPECT_TRUE(ends[0].end.scratch == ends[1].end.scratch) << "the scratchpad differs";
            EXPECT_TRUE(ends[0].end.directory == ends[1].end.directory) << "the directory store differs";
            EXPECT_EQ(ends[0].end.marks, ends[1].end.marks);
            EXPECT_TRUE(ends[0].bits == ends[1].bits) << "the page bits differ";
            EXPECT_TRUE(ends[0].tags == ends[1].tags) << "the tags differ";
            ASSERT_EQ(ends[0].end.bus.size(), ends[1].end.bus.size());
            for (size_t i = 0; i < ends[0].end.bus.size(); i++) {
                EXPECT_EQ(ends[0].end.bus[i].addr, ends[1].end.bus[i].addr) << i;
                EXPECT_EQ(ends[0].end.bus[i].value, ends[1].end.bus[i].value) << i;
                EXPECT_EQ(ends[0].end.bus[i].size, ends[1].end.bus[i].size) << i;
            }
        }
}

// A store view holds its run only where a plain store needs nothing more: the page marked
// and without tags, the scratchpad while no tags are kept.
TEST_F(MemoryMap, StoreViewsHoldOnlyMarkedUntaggedRuns) {
    constexpr uint32_t REC = 0x80056100u;
    const gte_vertex vertex{10.0f, 20.0f, 300.0f, 1, 0};
    psx_ram_marks_clear();
    EXPECT_EQ(guest_store_view_at<32>(REC).host, nullptr) << "not marked";
    SW(REC, 1);
    EXPECT_EQ(guest_store_view_at<32>(REC).host, psx_ram + (REC & 0x1FFFFFu));
    EXPECT_EQ(guest_store_view_at<32>(REC + 0xFE8).host, nullptr) << "its last bytes on the next page, not marked";
    EXPECT_EQ(guest_store_view_at<32>(0x1F800010u).host, psx_scratch + 0x10);
    gte_depth_enable(1);
    EXPECT_EQ(guest_store_view_at<32>(0x1F800010u).host, nullptr) << "the scratchpad while tags are kept";
    EXPECT_NE(guest_store_view_at<32>(REC).host, nullptr);
    gte_vertex_assign(REC + 8, 5, vertex);
    EXPECT_EQ(guest_store_view_at<32>(REC).host, nullptr) << "the page holds a tag";
    gte_depth_reset();
}

// A store view kept past a change that can end its run stops the program at the first store
// through it, naming the view and the offset: the marks cleared (a rollback snapshot), a tag
// set on another page, tagging turned on (the scratchpad's views), the page bits reset; a
// view that holds no run breaks the rule as well. The view taken again after the change
// makes the store.
using MemoryMapDeathTest = MemoryMap;
TEST_F(MemoryMapDeathTest, AStoreThroughAViewTakenBeforeTheBitsChangedStopsThere) {
    constexpr uint32_t REC = 0x80056100u, SCRATCH = 0x1F800010u;
    const struct {
        const char* what;
        uint32_t at;
        bool tags; // tagging on before the view is taken
        void (*change)(void);
    } cases[] = {
        {"the marks cleared", REC, false, [] { psx_ram_marks_clear(); }},
        {"the marks cleared, tags kept", REC, true, [] { psx_ram_marks_clear(); }},
        {"a tag set on another page", REC, true, [] { gte_vertex_assign(0x80057000u, 5, {10.0f, 20.0f, 300.0f, 1, 0}); }},
        {"tagging turned on", SCRATCH, false, [] { gte_depth_enable(1); }},
        {"the page bits reset", REC, false, [] { psx_pages_reset(); }},
        {"the marks cleared under a view of an unmarked page", REC + 0x2000u, false, [] { psx_ram_marks_clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gte_depth_enable(c.tags ? 1 : 0);
        psx_ram_marks_clear();
        if (c.at != REC + 0x2000u) SW(c.at, 1);
        const auto v = guest_store_view_at<32>(c.at);
        EXPECT_EQ(v.host != nullptr, c.at != REC + 0x2000u);
        c.change();
        char stop[80];
        std::snprintf(stop, sizeof stop, "store view of %08x stored through at \\+8 after", c.at);
        EXPECT_EXIT(view_sw(v, 8, 0x12345678u), ::testing::ExitedWithCode(1), stop);
        const auto again = guest_store_view_at<32>(c.at);
        view_sw(again, 8, 0x12345678u);
        EXPECT_EQ(LW(c.at + 8), 0x12345678u);
    }
    gte_depth_reset();
}

namespace {

// Stores of every width over tagged and untagged words of a page holding tags, of its mirror
// and of the scratchpad, by the inline helpers or by the map's own way with the tag cleared
// first; what they leave: the stores, the marks, the tags and their epochs (none, the run's or
// another).
struct tagged_end {
    std::vector<uint8_t> ram, scratch, marks, tags;
    std::vector<uint32_t> epochs;
};
tagged_end tagged_stores(bool inline_path) {
    constexpr uint32_t PAGE = 0x80056000u;
    const gte_vertex vertex{10.0f, 20.0f, 300.0f, 1, 0};
    psx_pages_reset();
    path_start();
    gte_depth_enable(1);
    SW(PAGE + 0x100, 1); // marked before its tags
    for (uint32_t w : {0x100u, 0x108u, 0x10Cu, 0x200u}) gte_vertex_assign(PAGE + w, LW(PAGE + w), vertex);
    for (uint32_t w : {0x10u, 0x3FCu}) gte_vertex_assign(0x1F800000u + w, LW(0x1F800000u + w), vertex);
    gte_vertex_assign(0x80058010u, 0, vertex); // tagged before its page is marked
    const uint32_t at[] = {PAGE + 0x100, PAGE + 0x104, PAGE + 0x10A, PAGE + 0x10F, PAGE + 0x200, PAGE + 0x204,
                           0x80256108u, 0xA0056108u, 0x1F800010u, 0x1F800012u, 0x9F8003FFu, 0x1F800020u,
                           0x80058014u, PAGE + 0x10C}; // the tag at 0x80058010 alone keeps that page's tags
    uint32_t x = 0x12345678u;
    for (int round = 0; round < 2; round++)
        for (uint32_t a : at)
            for (int size : {4, 2, 1}) {
                x = x * 2654435761u + 7;
                const uint32_t b = size == 4 ? a & ~3u : size == 2 ? a & ~1u : a;
                if (inline_path) {
                    inline_store(b, x, size);
                } else {
                    psx_depth_invalidate(b);
                    psx_store_slow(b, size == 4 ? x : size == 2 ? (x & 0xFFFFu) : (x & 0xFFu), size);
                }
            }
    tagged_end e{std::vector<uint8_t>(psx_ram, psx_ram + sizeof psx_ram),
                 std::vector<uint8_t>(psx_scratch, psx_scratch + sizeof psx_scratch),
                 std::vector<uint8_t>(psx_ram_dirty, psx_ram_dirty + sizeof psx_ram_dirty), tag_bits(),
                 std::vector<uint32_t>(gte_depth_write_epoch, gte_depth_write_epoch + GTE_TAG_WORDS)};
    for (uint32_t& epoch : e.epochs) epoch = epoch == 0 ? 0 : epoch == depth_epoch ? 1 : 2; // each run starts its own epoch
    gte_depth_reset();
    return e;
}

} // namespace

// With tags kept, the inline stores clear exactly the tags the map's way clears: a word's own
// tag by a store of any width into it, none by a mirror's store, the scratchpad's as RAM's.
TEST_F(MemoryMap, InlineStoresClearTheSameTagsAsTheMap) {
    const tagged_end by_inline = tagged_stores(true), by_map = tagged_stores(false);
    EXPECT_TRUE(by_inline.ram == by_map.ram) << "RAM differs";
    EXPECT_TRUE(by_inline.scratch == by_map.scratch) << "the scratchpad differs";
    EXPECT_EQ(by_inline.marks, by_map.marks);
    EXPECT_TRUE(by_inline.tags == by_map.tags) << "the tags differ";
    EXPECT_TRUE(by_inline.epochs == by_map.epochs) << "the epochs differ";
}

// A marked page that holds tags lets its untagged words' stores through inline in the first
// image of every segment, whichever came first, the mark or the tag; its mirrors keep storing
// inline; a rollback snapshot's clearing of the marks takes the bit too.
TEST_F(MemoryMap, MarkedPagesWithTagsStoreUntaggedWordsInline) {
    constexpr uint32_t MARKED = 0x80056000u, LATER = 0x80058000u, MIRROR = 0x80256000u;
    const gte_vertex vertex{10.0f, 20.0f, 300.0f, 1, 0};
    psx_ram_marks_clear();
    gte_depth_enable(1);
    SW(MARKED, 1);
    SW(MIRROR, 1);
    gte_vertex_assign(MARKED + 8, 0, vertex);
    gte_vertex_assign(LATER + 8, 0, vertex);
    for (uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u})
        EXPECT_EQ(psx_page_bits[((MARKED & 0x1FFFFFFFu) | seg) >> 12] & (SK_PAGE_STORE | SK_PAGE_STORE_TAGGED),
                  SK_PAGE_STORE_TAGGED) << std::hex << seg;
    EXPECT_NE(psx_page_bits[MIRROR >> 12] & SK_PAGE_STORE, 0) << "a mirror's stores clear no tag";
    EXPECT_EQ(psx_page_bits[LATER >> 12] & SK_PAGE_STORE_TAGGED, 0) << "not marked yet";
    SW(LATER + 8, 2);
    EXPECT_FALSE(tagged(psx_tag_index(LATER + 8)));
    gte_vertex_assign(LATER + 12, 0, vertex);
    EXPECT_NE(psx_page_bits[LATER >> 12] & SK_PAGE_STORE_TAGGED, 0) << "marked by the store";
    psx_ram_marks_clear();
    EXPECT_EQ(psx_page_bits[MARKED >> 12] & SK_PAGE_STORE_TAGGED, 0);
    SW(MARKED + 4, 3);
    EXPECT_EQ(psx_ram_dirty[(MARKED & 0x1FFFFFu) >> 12], 1) << "marked again";
    EXPECT_NE(psx_page_bits[MARKED >> 12] & SK_PAGE_STORE_TAGGED, 0);
    gte_depth_reset();
}

namespace {

// The run's rule byte by byte: n bytes from a word-aligned a that every one of which the map
// answers from one store at consecutive host bytes, each of them loading (and for a run the
// caller writes, storing) inline: RAM on pages that load inline or beside the directory
// window, stores on pages marked without tags; or the scratchpad, written only while no tags
// are kept.
const uint8_t* run_by_bytes(uint32_t a, uint32_t n, bool store) {
    if ((a & 3u) != 0) return nullptr;
    const uint8_t* first = psx_ptr(a);
    const bool ram = first == psx_ram + (a & 0x1FFFFFu), scratch = first == psx_scratch + (a & 0x3FFu);
    if (!ram && !scratch) return nullptr;
    if (scratch && store && gte_depth_active) return nullptr;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t b = a + i;
        if (psx_ptr(b) != first + i) return nullptr;
        const uint8_t bits = psx_page_bits[b >> 12];
        if (ram && store && !(bits & SK_PAGE_STORE) && !(bits & SK_PAGE_STORE_AROUND)) return nullptr;
    }
    return first;
}

} // namespace

// A plain run is answered on exactly the runs that the rule byte by byte gives, for loads and
// stores, on marked and unmarked pages, with and without tags kept: starts of every alignment
// around the edges of RAM pages, the directory window's pages, a RAM image's end, the
// scratchpad's end and the address space's end, runs from a byte to the longest.
TEST_F(MemoryMap, PlainRunsAreTheRunsThatLoadOrStoreInlineByteByByte) {
    const uint32_t edges[] = {0x80001000u, 0x80117000u, 0x80118000u, 0x8011A000u, 0x8011B000u, 0x80200000u,
                              0x00800000u, 0x1F800000u, 0x9F800400u, 0xA0100000u, 0x00000000u};
    const uint32_t sizes[] = {1, 2, 3, 4, 8, 60, 64, 1024};
    psx_pages_reset();
    psx_ram_marks_clear();
    SW(0x80000FFCu, 1); // the page before the first edge marked, the one after not
    SW(0x8011A390u, 1); // the RAM beside the window on its last page
    SW(0x8011B000u, 1);
    SW(0x801FF000u, 1);
    for (int tags : {0, 1}) {
        gte_depth_enable(tags);
        for (uint32_t edge : edges)
            for (uint32_t n : sizes)
                for (uint32_t back = 0; back <= n + 4; back += back < 8 || back + 8 > n ? 1 : 60) {
                    const uint32_t a = edge - back;
                    for (bool store : {false, true})
                        ASSERT_EQ(guest_plain_run(a, n, store), run_by_bytes(a, n, store))
                            << std::hex << "run of 0x" << n << " at 0x" << a << (store ? " for stores" : " for loads")
                            << (tags ? " with tags kept" : "");
                }
        gte_depth_reset();
    }
}

namespace {

// Each width's load at the constant address A (the inline path a global's load takes) and by
// the map's own path.
template <uint32_t A> std::vector<uint32_t> constant_loads(void) {
    return {LW(A), LHU(A + 2), LH(A), LBU(A + 3), LB(A + 1)};
}
std::vector<uint32_t> map_loads(uint32_t a) {
    return {psx_load_slow(a, 4), psx_load_slow(a + 2, 2), (uint32_t)(int32_t)(int16_t)psx_load_slow(a, 2),
            psx_load_slow(a + 3, 1), (uint32_t)(int32_t)(int8_t)psx_load_slow(a + 1, 1)};
}
template <uint32_t... A> void expect_constant_loads_as_the_map(void) {
    (
        [] {
            const path_end by_constant = path_now(constant_loads<A>());
            const std::vector<uint32_t> by_map = map_loads(A);
            EXPECT_EQ(by_constant.loaded, by_map) << std::hex << "loads at 0x" << A;
            EXPECT_EQ(by_constant.bus.size(), 5u * !psx_ptr(A)) << std::hex << "the bus's loads at 0x" << A;
            bus_log.clear();
        }(),
        ...);
}

} // namespace

// A load from a constant address answers as the map at every edge the map's RAM test draws:
// the directory window's edges and its pages, the RAM images' end, the scratchpad and the bus.
TEST_F(MemoryMap, ConstantAddressLoadsAnswerAsTheMap) {
    bus_read_value = 0x5566F788u;
    path_start();
    for (uint32_t i = 0; i < sizeof psx_ram; i += 4) plain_sw(psx_ram + i, i * 2654435761u);
    for (uint32_t i = 0; i < sizeof file_directory_mem; i += 4) plain_sw(file_directory_mem + i, ~i * 40503u);
    for (uint32_t i = 0; i < sizeof psx_scratch; i += 4) plain_sw(psx_scratch + i, i * 97u + 5u);
    expect_constant_loads_as_the_map<0x80000000u, 0x80117000u, 0x80117E0Cu, 0x80117E10u, 0xA0117E10u, 0x8011A390u,
                                     0x8011A394u, 0x0011AFFCu, 0x8011B000u, 0x801FFFFCu, 0x80317E10u, 0x807FFFFCu,
                                     0x00800000u, 0x1F800000u, 0x9F8003FCu, 0x1F800400u, 0x1F801070u, 0x1F900010u>();
}
