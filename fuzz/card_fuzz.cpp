// libFuzzer target of the memory-card images and the kernel's card file functions over
// them. The first byte chooses the input's form (its value modulo 3): the rest is the card
// file as it is; or the start of a 131,072-byte card file (header, directory, broken-frame
// list, then data) whose other bytes hold a pattern; or the directory alone (frames 1..15)
// on an otherwise formatted card whose data blocks hold a pattern. The card file is loaded
// by name as the console reset loads it (validated, set aside when damaged), then the
// directory is walked the way the game does: the name search over every file, open, read
// its start and across its end, seek, write, close, a create of a new file and the
// replacement of an existing one with block counts from the input, an erase, raw frame
// reads. Nothing may reach outside the port's image (port 1 has no card, so its image must
// stay untouched) and no count may pass what the card holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_files.h"
#include "runtime/core/mcd.h"
#include "runtime/guest/guest.h"

namespace {
constexpr uint32_t BUF = 0x80100000u, REC = 0x80180000u;

std::vector<uint8_t> card_file(const uint8_t* data, size_t size) {
    const int form = size ? data[0] % 3 : 0;
    const uint8_t* rest = data + (size ? 1 : 0);
    const size_t n = size ? size - 1 : 0;
    if (form == 0) return std::vector<uint8_t>(rest, rest + n);
    std::vector<uint8_t> image(MCD_SIZE);
    mcd_format_image(image.data());
    for (uint32_t i = MCD_BLOCK_SIZE; i < MCD_SIZE; i++) image[i] = (uint8_t)(i * 7 + (i >> 13));
    if (form == 1) {
        std::memcpy(image.data(), rest, n < MCD_SIZE ? n : MCD_SIZE);
    } else {
        const size_t dir = n < 15 * MCD_FRAME_SIZE ? n : 15 * MCD_FRAME_SIZE;
        if (dir) std::memcpy(image.data() + MCD_FRAME_SIZE, rest, dir);
    }
    return image;
}

bool port1_untouched(void) {
    for (uint32_t i = 0; i < MCD_SIZE; i++)
        if (mcd_state.card[1][i]) return false;
    return true;
}

// The file names the search lists, as "bu00:" + name.
std::vector<std::string> listing(void) {
    std::vector<std::string> names;
    for (uint32_t r = mcd_firstfile("bu00:", REC); r == REC && names.size() < 16;
         r = mcd_nextfile(REC)) {
        char name[MCD_NAME_MAX + 1] = {};
        for (uint32_t i = 0; i < MCD_NAME_MAX; i++) name[i] = (char)LBU(REC + i);
        const uint32_t frame = LW(REC + MCD_DIRENT_FRAME);
        if (frame < MCD_DIR_FIRST || frame >= MCD_DIR_END) std::abort();
        names.push_back(std::string("bu00:") + name);
    }
    if (names.size() > 15) std::abort();
    return names;
}
} // namespace

void fuzz_target_init(void) {
    const std::string card = fuzz_files::folder() + "/memcard1.mcd";
    setenv("SK_MEMCARD", card.c_str(), 1);
    unsetenv("SK_MEMCARD2");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image = card_file(data, size);
    const std::string path = fuzz_files::put("memcard1.mcd", image.data(), image.size());
    mcd_reset();
    mcd_init();
    ::unlink((path + ".damaged").c_str());
    // The walk works on the card in memory only, so each input costs no disk writes.
    mcd_set_volatile_mode(1);
    if (!mcd_present(0)) std::abort();
    const uint8_t knob = size > 1 ? data[size - 1] : 0;

    const std::vector<std::string> names = listing();
    for (const std::string& name : names) {
        const int32_t fd = mcd_open(name.c_str(), 0);
        if (fd < 0) continue;
        // The start of the file, then across its end (the chain walked to its last block),
        // then a write from a position the input picks.
        int32_t got = mcd_rw((uint32_t)fd, BUF, 1000, 0);
        if (got < 0 || got > 1000) std::abort();
        if (mcd_lseek((uint32_t)fd, -500, 2) < 0) std::abort();
        got = mcd_rw((uint32_t)fd, BUF, 1000, 0);
        if (got < 0 || got > 500) std::abort();
        if (mcd_lseek((uint32_t)fd, -(int32_t)(knob * 97), 2) < 0) std::abort();
        got = mcd_rw((uint32_t)fd, BUF, 300, 1);
        if (got < 0 || got > 300) std::abort();
        mcd_close((uint32_t)fd);
    }
    const uint32_t blocks = (uint32_t)(knob % 17);
    int32_t fd = mcd_open("bu00:FUZZNEW", blocks << MCD_MODE_BLOCKS_SHIFT | MCD_MODE_CREATE);
    if (fd >= 0) mcd_close((uint32_t)fd);
    if (!names.empty()) {
        const std::string& old = names[knob % names.size()];
        fd = mcd_open(old.c_str(), (uint32_t)(knob >> 4) << MCD_MODE_BLOCKS_SHIFT | MCD_MODE_CREATE);
        if (fd >= 0) {
            if (mcd_rw((uint32_t)fd, BUF, 9000, 1) < 0) std::abort();
            mcd_close((uint32_t)fd);
        }
        mcd_erase(names[(knob + 1u) % names.size()].c_str());
    }
    listing();
    for (uint32_t frame = 0; frame < MCD_FRAMES; frame += 37) mcd_sector(0, frame, BUF, 0);
    if (!port1_untouched()) std::abort();
    mcd_set_volatile_mode(0);
    return 0;
}
