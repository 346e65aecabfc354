// What the fuzz targets of translated code share: a fresh guest, and the game system's file,
// heap and stop routines faked over one file whose bytes are the input, read whole into a
// heap block with a guard of known bytes after the room the file may take, as the game's
// loaders read their files. The graphics library's upload and queue wait stand in for the
// GPU (the upload reads its source through the memory map and keeps what it was asked).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "tests/support/functable_edit.h"

namespace fuzz_guest {

constexpr uint32_t FS_OPEN = 0x80012E44u, FS_SIZE = 0x800131ACu, HEAP_ALLOC = 0x80012D50u;
constexpr uint32_t FS_READ = 0x80012F90u, FS_CLOSE = 0x80012EACu, HEAP_FREE = 0x80012D70u;
constexpr uint32_t STOP = 0x80012CD8u, SPRINTF = 0x800A3ADCu;
constexpr uint32_t LOAD_IMAGE = 0x800A07B4u, DRAW_SYNC = 0x800A05A0u;
constexpr uint32_t STACK = 0x801FFF00u, GP = 0x800D0B48u;
constexpr uint32_t HEAP = 0x80100000u, HEAP_ROOM = 0x10000u, GUARD = 0x1000u;
constexpr uint8_t GUARD_BYTE = 0xA5;

struct upload {
    uint32_t x, y, w, h, source;
};

struct state {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t next = HEAP; // the heap's next block
    int stops = 0;
    int opens = 0;
    upload uploads[8] = {};
    int n_uploads = 0;
    uint32_t upload_sum = 0;
};
inline state& st() {
    static state s;
    return s;
}

inline void T_open(void) {
    st().opens++;
    R[2] = 1;
}
inline void T_size(void) { R[2] = (uint32_t)st().size; }
inline void T_alloc(void) {
    state& s = st();
    uint32_t n = (R[4] + 15u) & ~15u;
    if (n > HEAP_ROOM || s.next - HEAP > HEAP_ROOM - n) {
        R[2] = 0; // the heap is full
        return;
    }
    R[2] = s.next;
    s.next += n;
}
inline void T_read(void) {
    const state& s = st();
    uint32_t n = R[6] < s.size ? R[6] : (uint32_t)s.size;
    for (uint32_t i = 0; i < n; i++) SB(R[5] + i, s.data[i]);
    R[2] = n;
}
inline void T_quiet(void) { R[2] = 0; }
inline void T_nothing(void) {}
inline void T_stop(void) { st().stops++; }
// The upload: the rectangle's halfwords (16 bits a VRAM unit) read from the source through
// the memory map, at most 1 MiB of them.
inline void T_load_image(void) {
    state& s = st();
    upload u{LHU(R[4]), LHU(R[4] + 2), LHU(R[4] + 4), LHU(R[4] + 6), R[5]};
    if (s.n_uploads < 8) s.uploads[s.n_uploads] = u;
    s.n_uploads++;
    uint64_t n = (uint64_t)u.w * u.h;
    if (n > (1u << 19)) n = 1u << 19;
    for (uint64_t i = 0; i < n; i++) s.upload_sum += LHU(u.source + 2 * (uint32_t)i);
    R[2] = 0;
}

// The fakes in their slots (once per process).
inline void install(void) {
    functable_override(FS_OPEN, T_open);
    functable_override(FS_SIZE, T_size);
    functable_override(HEAP_ALLOC, T_alloc);
    functable_override(FS_READ, T_read);
    functable_override(FS_CLOSE, T_nothing);
    functable_override(HEAP_FREE, T_nothing);
    functable_override(STOP, T_stop);
    functable_override(SPRINTF, T_quiet);
    functable_override(LOAD_IMAGE, T_load_image);
    functable_override(DRAW_SYNC, T_quiet);
}

// A fresh guest whose one file is the input, the heap's room and its guard filled.
inline void fresh(const uint8_t* data, size_t size) {
    psx_core_reset();
    R[29] = STACK;
    R[28] = GP;
    state& s = st();
    s = state{};
    s.data = data;
    s.size = size;
    uint32_t room = 0;
    uint8_t* heap = psx_ptr(HEAP, &room);
    if (!heap || room < HEAP_ROOM + GUARD) std::abort();
    std::memset(heap, GUARD_BYTE, HEAP_ROOM + GUARD);
}

// The guard after the heap's room still holds its bytes.
inline bool guard_intact(void) {
    uint32_t room = 0;
    const uint8_t* guard = psx_ptr(HEAP + HEAP_ROOM, &room);
    for (uint32_t i = 0; i < GUARD; i++)
        if (guard[i] != GUARD_BYTE) return false;
    return true;
}

} // namespace fuzz_guest
