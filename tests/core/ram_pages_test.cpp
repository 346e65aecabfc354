// The written-page marks that the rollback snapshots copy by: every way the guest's stores
// and the host's writers change RAM marks each 4 KiB page it changed. A writer that misses
// one shows here as a changed page without its mark.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/io.h"
#include "runtime/guest/hooks.h"
#include "tests/support/kernel.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {

constexpr uint32_t PAGE = 4096;
constexpr uint32_t EDGE = 0x80101000u; // a page boundary: writes around it span two pages

std::vector<uint8_t> ram_image(void) { return std::vector<uint8_t>(psx_ram, psx_ram + sizeof psx_ram); }

// The pages whose bytes differ from `before` and that carry no mark.
std::vector<uint32_t> unmarked_changes(const std::vector<uint8_t>& before) {
    // A page that is marked but unchanged is not reported: a mark too many costs a needless copy,
    // while a missing one would lose a change.
    std::vector<uint32_t> out;
    // 512 pages of 4096 bytes make the 2 MiB of guest RAM. The mark is tested first, so bytes are
    // compared just for unmarked pages.
    for (uint32_t p = 0; p < 512; p++)
        if (!psx_ram_dirty[p] && std::memcmp(before.data() + p * PAGE, psx_ram + p * PAGE, PAGE) != 0)
            out.push_back(p);
    return out;
}

// Counts pages by their mark alone, whatever their bytes hold, so it also catches a mark set
// without any change.
uint32_t marked_pages(void) {
    uint32_t n = 0;
    for (uint8_t d : psx_ram_dirty) n += d != 0;
    return n;
}

int32_t music_tracks(void) { return 3; }
// Stands in for the sound side of a DMA. In the direction towards RAM it fills each word with four
// known bytes, without the string's closing NUL; in the other direction it leaves the word alone.
void spu_word_out(uint8_t* word, int into_spu) {
    if (!into_spu) std::memcpy(word, "SPU!", 4);
}

struct writer_case {
    const char* what;
    // May be null: an empty std::function tests false and is skipped. What it writes is not under
    // test.
    std::function<void()> setup; // before the marks are cleared
    std::function<void()> write;
};

TEST(RamPages, EveryWriterMarksThePagesItChanges) {
    temp_dir dir;
    const std::string disc = dir.file("ZNQPSX.BIG");
    {
        // Four sectors of varied bytes (1, 8, 15 and so on), so that reading them into RAM changes
        // it visibly.
        std::string sectors(4 * 2048, '\0');
        for (size_t i = 0; i < sectors.size(); i++) sectors[i] = (char)(i * 7 + 1);
        FILE* f = std::fopen(disc.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(sectors.data(), 1, sectors.size(), f);
        std::fclose(f);
    }
    // Most addresses sit close to a page boundary so that one write must mark both sides. The
    // kernel memset, for example, puts 10 bytes of its 40 in page 0x100 and 30 in page 0x101.
    const writer_case cases[] = {
        {"word store at a page's last word", nullptr, [] { SW(EDGE - 4, 0x11223344u); }},
        {"halfword and byte stores", nullptr, [] { SH(EDGE + 2, 0xBEEF); SB(EDGE + PAGE + 5, 0x7F); }},
        {"store through a mirror", nullptr, [] { SW(0xA0101010u, 0xCAFEF00Du); }},
        {"unaligned pair", nullptr, [] { psx_swl(EDGE + 3, 0xA1B2C3D4u); psx_swr(EDGE + PAGE, 0xA1B2C3D4u); }},
        {"slow-path store", nullptr, [] { psx_store_slow(EDGE + 8, 0x55667788u, 4); }},
        {"geometry register store", nullptr, [] { gte_mtc2(0, 0x00010002u); psx_swc2(EDGE + 12, 0); }},
        {"kernel strcpy across a page edge", [] { guest_write_string(0x80100F00u, std::string(400, 'q')); },
         [] { kernel_call(0xA0, 0x19, EDGE - 200, 0x80100F00u); }},
        {"kernel strncpy", [] { guest_write_string(0x80100F00u, "ab"); },
         [] { kernel_call(0xA0, 0x1A, EDGE - 2, 0x80100F00u, 6); }},
        {"kernel strcat", [] { guest_write_string(EDGE - 3, "xy"); guest_write_string(0x80100F00u, "longer"); },
         [] { kernel_call(0xA0, 0x15, EDGE - 3, 0x80100F00u); }},
        {"kernel memset", nullptr, [] { kernel_call(0xA0, 0x2B, EDGE - 10, 0x5A, 40); }},
        {"kernel memcpy", [] { guest_write_string(0x80100F00u, "copied bytes"); },
         [] { kernel_call(0xA0, 0x2A, EDGE - 6, 0x80100F00u, 12); }},
        {"ordering-table clear by DMA", nullptr,
         [] {
             SW(0x1F8010F4u, 0x00C00000u);
             SW(0x1F8010E0u, EDGE + PAGE + 16);
             // From 0x80102010 the 2048 words run down to 0x80100014, touching pages 0x102, 0x101
             // and 0x100.
             SW(0x1F8010E4u, 2048); // 8 KiB downwards: three pages
             SW(0x1F8010E8u, 0x11000002u);
         }},
        {"sound DMA into RAM", [] { io_hooks.spu_dma = spu_word_out; },
         [] {
             // The 16 bytes start 8 before the edge, so two words fall in each page.
             SW(0x1F8010C0u, EDGE - 8);
             SW(0x1F8010C4u, 0x00010004u); // one block of four words
             SW(0x1F8010C8u, 0x01000200u);
         }},
        {"pad reports at the vertical blank", [] { kernel_call(0xB0, 0x12, EDGE - 2, 34, 0x80102FFEu, 34); },
         [] { bios_vblank(); }},
        {"CD position and table of contents",
         [] { cd_hooks.spu_music_tracks = music_tracks; },
         [] {
             // The calls take their arguments from the guest registers, R[4] first and R[5]
             // second, so these must be set before each call.
             R[4] = 1234;
             R[5] = EDGE - 2;
             hle_CdIntToPos();
             R[4] = EDGE + PAGE - 6;
             hle_CdGetToc();
         }},
        {"CD sector read", [&disc] { ASSERT_EQ(psx_disc_open(disc.c_str(), 1000), 0); cd_set_location(1000); },
         [] {
             // Three sectors are 6144 bytes: from 0x80100F9C they end at 0x8010279B, again three
             // pages.
             R[4] = 3;
             R[5] = EDGE - 100;
             hle_CdRead();
         }},
        {"host block write marked by offset", nullptr,
         [] {
             // A plain host memset passes by the guest's stores, so the page marks come from the
             // call after it. The 0x20 bytes cross from page 0x103 into 0x104.
             std::memset(psx_ram + 0x103FF0u, 0x44, 0x20);
             psx_ram_mark(0x80103FF0u, 0x20);
         }},
    };
    for (const writer_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The hooks go back to their defaults for each case, or the sound and CD functions one
        // case sets would still serve the next.
        fresh_kernel();
        io_hooks_set_defaults();
        io_install();
        io_reset();
        cd_set_defaults();
        if (c.setup) c.setup();
        // Marks are cleared after the setup, whose own marks could otherwise hide a page the
        // writer failed to mark. The copy of RAM is taken here too, so both start from the same
        // moment.
        psx_ram_marks_clear();
        const std::vector<uint8_t> before = ram_image();
        c.write();
        // Without this check a writer that did nothing would pass, having no changed page to miss.
        EXPECT_NE(std::memcmp(before.data(), psx_ram, sizeof psx_ram), 0) << "the writer wrote nothing";
        EXPECT_EQ(unmarked_changes(before), std::vector<uint32_t>{});
        psx_disc_close();
    }
    io_hooks_set_defaults();
    cd_set_defaults();
}

TEST(RamPages, LoadsAndOtherStoresMarkNothing) {
    sandbox_reset();
    psx_ram_marks_clear();
    (void)LW(EDGE);
    (void)LHU(EDGE + 2);
    (void)LBU(EDGE + 5);
    (void)psx_lwl(EDGE + 1, 0);
    SW(0x1F800010u, 1); // the scratchpad: outside the RAM pages
    psx_store_slow(0x1F900000u, 2, 4);
    // The count covers all of RAM, so a stray mark on any page fails, not just one near EDGE.
    EXPECT_EQ(marked_pages(), 0u);
}

TEST(RamPages, MarksCoverTheirRangeAndStopAtTheEndOfRam) {
    struct range_case {
        uint32_t offset, length;
        uint32_t first, count; // pages marked
    };
    const range_case cases[] = {
        {0x1000, 1, 1, 1},
        {0x1FFF, 2, 1, 2},            // one byte each side of an edge
        {0x3000, 0x2000, 3, 2},       // exactly two pages
        {0x1FF000, 0x10000, 511, 1},  // cut at the end of RAM
        {0x80000000u, 0x1000, 0, 1},  // a guest address: its RAM offset
        {0x5000, 0, 0, 0},            // nothing
    };
    for (const range_case& c : cases) {
        psx_ram_marks_clear();
        psx_ram_mark(c.offset, c.length);
        // The exact count together with the loop below proves that the pages from first on are
        // marked and no others. With a count of 0 the loop does not run.
        EXPECT_EQ(marked_pages(), c.count) << std::hex << c.offset;
        for (uint32_t p = c.first; p < c.first + c.count; p++) EXPECT_TRUE(psx_ram_dirty[p]) << p;
    }
    psx_ram_marks_clear();
    uint8_t host[16];
    psx_ram_mark_ptr(host, sizeof host); // a host buffer: not RAM
    psx_ram_mark_ptr(psx_scratch, 16);
    EXPECT_EQ(marked_pages(), 0u);
    // The two bytes lie at 0x7FFF and 0x8000, the last of page 7 and the first of page 8.
    psx_ram_mark_ptr(psx_ram + 0x7FFF, 2);
    EXPECT_TRUE(psx_ram_dirty[7] && psx_ram_dirty[8]);
}

} // namespace
