// DMA: the channel registers, the interrupt register DICR, the GPU channel (linked-list
// walk and block transfers), the sound channel, the ordering-table clear, and the timed
// completion of transfers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/io.h"
#include "runtime/platform/env.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr uint32_t CHCR_FROM_RAM = 0x00000001u;
constexpr uint32_t CHCR_BACKWARDS = 0x00000002u;
constexpr uint32_t CHCR_BUSY = 0x01000000u;
constexpr uint32_t CHCR_DONE_MASK = 0xEEFFFFFFu; // clears busy and trigger
constexpr uint32_t DICR_MASTER_ENABLE = 0x00800000u;
constexpr uint32_t DICR_MASTER_FLAG = 0x80000000u;

constexpr uint32_t LIST_END = 0x00800000u; // a link with bit 23 set ends the list
constexpr uint32_t LIST_LINK = 0x007FFFFCu;
constexpr uint32_t WORD_ADDR = 0x001FFFFCu; // transfers address the first RAM image
constexpr uint32_t RAM_BYTES = 0x00200000u;

int reject_lines;
int misalign_lines;
int xfer_on = -1; // SK_XFER, read at first use

} // namespace

void io_dma_forget_environment(void) {
    reject_lines = misalign_lines = 0;
    xfer_on = -1;
}

namespace {
bool xfer_diagnostics(void) {
    if (xfer_on < 0) xfer_on = platform_env_on("SK_XFER") ? 1 : 0;
    return xfer_on == 1;
}

// Sets the channel's DICR flag when its interrupt is enabled; the first flag under the
// master enable sets the master flag and raises the DMA interrupt.
void completion_flag(int ch) {
    uint32_t& d = io_state.dicr;
    if (!(d & (1u << (16 + ch)))) return;
    d |= 1u << (24 + ch);
    if ((d & DICR_MASTER_ENABLE) && !(d & DICR_MASTER_FLAG)) {
        d |= DICR_MASTER_FLAG;
        irq_raise(IO_IRQ_DMA);
    }
}

void complete_now(int ch) {
    io_state.dma_chcr[ch] &= CHCR_DONE_MASK;
    completion_flag(ch);
}

// How many of n words fit between a and the end of RAM in the direction of the step. A
// length from guest code never carries a transfer past either end: the rest is cut.
uint32_t words_that_fit(int ch, uint32_t a, uint32_t n, bool backwards) {
    uint32_t fit = backwards ? a / 4 + 1 : (RAM_BYTES - a) / 4;
    if (n <= fit) return n;
    psx_trace("dma: channel %d cut to %u of %u words from %08x\n", ch, fit, n, a);
    return fit;
}

// The ordering-table clear: n entries from a downwards, each linking to the one below,
// the last holding the end marker.
void ot_clear(uint32_t a, uint32_t n) {
    n = words_that_fit(IO_DMA_OTC, a, n, true);
    if (n == 0) return;
    // A table in plain RAM, with no precise-vertex tags to clear, is written in place: what
    // SW does for each of its words. The directory window and the tags take the map's way.
    const uint32_t low = a - 4 * (n - 1);
    if (!gte_depth_active && (low >= PSX_DIRECTORY_WINDOW + PSX_DIRECTORY_WINDOW_SIZE ||
                              a < PSX_DIRECTORY_WINDOW)) {
        // Written upwards from the lowest entry, four words at a time: the same words, made by
        // one vector step each (the link of the entry at e is e - 4, masked); the last words
        // short of four one by one; the lowest entry then takes the end marker.
        typedef uint32_t words4 __attribute__((vector_size(16)));
        uint8_t* const ram = psx_ram + low;
        const words4 mask = {0x001FFFFFu, 0x001FFFFFu, 0x001FFFFFu, 0x001FFFFFu};
        words4 links = words4{low - 4, low, low + 4, low + 8};
        uint32_t done = 0;
#pragma GCC unroll 4
        for (; n - done >= 4; done += 4) {
            const words4 masked = links & mask;
            std::memcpy(ram + 4 * done, &masked, 16);
            links += 16;
        }
        for (; done < n; done++) {
            const uint32_t link = (low + 4 * done - 4) & 0x001FFFFFu;
            std::memcpy(ram + 4 * done, &link, 4);
        }
        const uint32_t end = 0x00FFFFFFu;
        std::memcpy(ram, &end, 4);
        psx_ram_mark(low, 4 * n);
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        uint32_t at = a - 4 * i;
        SW(at, i + 1 == n ? 0x00FFFFFFu : (at - 4) & 0x001FFFFFu);
    }
}

void diagnose_misalign(uint32_t x, uint32_t header, uint32_t first_word) {
    int first = 0, held = 0, needed = 0;
    int pending = io_hooks.gpu_pending(&first, &held, &needed);
    if (pending == 0) return;
    misalign_lines++;
    psx_trace("misalign at pkt %08x hdr %08x first %08x: pending %08x have %d need %d xfer=%d\n", x,
              header, first_word, (uint32_t)first, held, needed, pending < 0 ? 1 : 0);
}

enum class walk_end { completed, rejected, cut };

// The lowest node address a pseudo range (a node x is its own when x - first < span) can
// claim: none (all ones) for an empty range, 0 for one that wraps past the top.
uint32_t lowest_claimed(uint32_t first, uint32_t span) {
    if (span == 0) return UINT32_MAX;
    return first > UINT32_MAX - (span - 1) ? 0 : first;
}

// The lowest node address either pseudo range can claim now.
uint32_t lowest_claimed_now() {
    return std::min(lowest_claimed(io_hooks.track_render_first, io_hooks.track_render_span),
                    lowest_claimed(io_hooks.external_models_first, io_hooks.external_models_span));
}

// The empty entries as the ordering-table clear leaves them, each linking to the word below
// it, walked from x down a group at a time while all of a group are such entries in plain RAM
// (not in the directory window) and the node budget is not near, then those above the first
// that is not one, each counted as the walk counts it. (x is below the lowest address either
// pseudo range claims, and so are the entries below it.) Returns the node the walk goes on at.
#if defined(__SSE2__)
// Sixteen entries a group, four to a vector: the lanes that hold their entry's link give a
// mask of a bit an entry (the comparisons packed down to bytes), and where a group's mask is not
// whole its highest entry that differs is the first from the top that is not such an entry.
constexpr uint32_t GROUP_ENTRIES = 16;
#else
// Eight entries a group, two to a 64-bit word; where a group differs, the entries above the
// first that is not such an entry are walked one by one.
constexpr uint32_t GROUP_ENTRIES = 8;
#endif
constexpr uint32_t GROUP_SPAN = 4 * (GROUP_ENTRIES - 1); // from a group's lowest entry to its top

uint32_t cleared_run_end(uint32_t x, uint32_t& words, uint32_t& nodes) {
    constexpr uint32_t above_window = PSX_DIRECTORY_WINDOW + PSX_DIRECTORY_WINDOW_SIZE;
    // a group's entries lie at x - GROUP_SPAN .. x, and the lowest one holds x - GROUP_SPAN - 4
    uint32_t lowest;
    if (x >= RAM_BYTES) return x;
    if (x >= above_window + GROUP_SPAN) lowest = above_window + GROUP_SPAN;
    else if (x + 4 <= PSX_DIRECTORY_WINDOW && x >= GROUP_SPAN + 4) lowest = GROUP_SPAN + 4;
    else return x;
#if defined(__SSE2__)
    // the links the group's lanes hold, lowest entry first
    __m128i links = _mm_setr_epi32((int32_t)(x - GROUP_SPAN - 4), (int32_t)(x - GROUP_SPAN), (int32_t)(x - GROUP_SPAN + 4),
                                   (int32_t)(x - GROUP_SPAN + 8));
    const __m128i vector_step = _mm_set1_epi32(16), group_step = _mm_set1_epi32(4 * GROUP_ENTRIES);
    while (x >= lowest && nodes + GROUP_ENTRIES < IO_LIST_NODE_BUDGET) {
        const __m128i* low = reinterpret_cast<const __m128i*>(psx_ram + (x - GROUP_SPAN));
        const __m128i links1 = _mm_add_epi32(links, vector_step), links2 = _mm_add_epi32(links1, vector_step);
        const __m128i links3 = _mm_add_epi32(links2, vector_step);
        const __m128i same01 = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(low), links),
                                               _mm_cmpeq_epi32(_mm_loadu_si128(low + 1), links1));
        const __m128i same23 = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(low + 2), links2),
                                               _mm_cmpeq_epi32(_mm_loadu_si128(low + 3), links3));
        // a bit an entry, lowest entry first
        const uint32_t same = (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(same01, same23));
        if (same != 0xFFFFu) {
            // the entries above the highest that differs are such entries
            const uint32_t differs = (uint32_t)(31 - __builtin_clz(~same & 0xFFFFu));
            const uint32_t above = GROUP_ENTRIES - 1 - differs;
            words += above;
            nodes += above;
            return x - 4 * above;
        }
        words += GROUP_ENTRIES;
        nodes += GROUP_ENTRIES;
        x -= 4 * GROUP_ENTRIES;
        links = _mm_sub_epi32(links, group_step);
    }
#else
    while (x >= lowest && nodes + GROUP_ENTRIES < IO_LIST_NODE_BUDGET) {
        const uint32_t low = x - GROUP_SPAN;
        // two entries a 64-bit word: the one at e holds e - 4, the one above it e
        const uint64_t e = (uint64_t)(low - 4) | (uint64_t)low << 32, step = 0x0000000800000008ull;
        uint64_t differs = 0;
        for (uint32_t k = 0; k < 4; k++) {
            uint64_t pair;
            std::memcpy(&pair, psx_ram + low + 8 * k, 8);
            differs |= pair ^ (e + k * step);
        }
        if (differs != 0) {
            for (uint32_t header; std::memcpy(&header, psx_ram + x, 4), header == x - 4; x -= 4) {
                words++;
                nodes++;
            }
            return x;
        }
        words += GROUP_ENTRIES;
        nodes += GROUP_ENTRIES;
        x = low - 4;
    }
#endif
    return x;
}

// The packets of plain RAM a walk has met and not yet handed to the GPU, in its order: handed
// on together when the room is full and before anything else reaches the GPU.
struct packet_batch {
    static constexpr uint32_t ROOM = 64;
    io_gpu_packet packets[ROOM];
    uint32_t n = 0;
    void flush() {
        if (n == 0) return;
        io_hooks.gpu_gp0_packets(packets, n);
        n = 0;
    }
    void add(uint32_t first, uint32_t count) {
        if (n == ROOM) flush();
        packets[n++] = io_gpu_packet{first, count};
    }
};

// The GPU channel's linked-list walk from a. A node at a pseudo address of the custom-track
// code, then of the external models, is offered to it; a node neither claims is a packet in
// guest RAM whose words go to the GPU with their addresses. Returns the words moved (RAM
// headers and data).
uint32_t list_walk(uint32_t a) {
    packet_batch batch;
    const bool renderer = io_hooks.skr_active && *io_hooks.skr_active;
    if (renderer) io_hooks.skr_dma_begin(a);
    uint32_t words = 0;
    uint32_t delivered = 0; // data words given to the GPU
    uint32_t nodes = 0;
    uint32_t x = a;
    walk_end how;
    const bool diagnostics = xfer_diagnostics();
    // No node below the lowest address either pseudo range can claim is claimed (the range
    // tests below would fail for it); asked again after each node offered to a range.
    uint32_t claimed_from = lowest_claimed_now();
    for (;;) {
        uint32_t next = 0;
        int r = 0;
        if (x >= claimed_from) {
            batch.flush(); // a claimed node draws after the packets before it
            if (x - io_hooks.track_render_first < io_hooks.track_render_span) r = io_hooks.track_render_dma(x, &next);
            if (r == 0 && x - io_hooks.external_models_first < io_hooks.external_models_span)
                r = io_hooks.external_models_dma(x, &next);
            claimed_from = lowest_claimed_now();
        }
        if (r < 0) {
            how = walk_end::rejected;
            break;
        }
        if (r == 0) {
            uint32_t node = x & WORD_ADDR;
            uint32_t header;
            // read in place outside the directory window, as LW reads plain RAM
            if (node - PSX_DIRECTORY_WINDOW < PSX_DIRECTORY_WINDOW_SIZE) header = LW(node);
            else std::memcpy(&header, psx_ram + node, 4);
            uint32_t k = header >> 24;
            if (k > 0 && diagnostics && misalign_lines < IO_MISALIGN_TRACE_MAX) {
                batch.flush(); // the diagnosis reads what the GPU holds after the packets before
                diagnose_misalign(x, header, LW((node + 4) & WORD_ADDR));
            }
            const uint32_t first = (node + 4) & WORD_ADDR;
            if (k > 0 && first + 4 * k <= RAM_BYTES &&
                (first + 4 * k <= PSX_DIRECTORY_WINDOW || first >= PSX_DIRECTORY_WINDOW + PSX_DIRECTORY_WINDOW_SIZE)) {
                batch.add(first, k); // the packet in plain RAM, taken whole
            } else {
                batch.flush();
                for (uint32_t j = 1; j <= k; j++) {
                    uint32_t at = (node + 4 * j) & WORD_ADDR;
                    io_hooks.gpu_gp0_source(LW(at), at);
                }
            }
            words += k + 1;
            delivered += k;
            next = header;
        }
        nodes++;
        if (next & LIST_END) {
            how = walk_end::completed;
            break;
        }
        x = next & LIST_LINK;
        if (nodes >= IO_LIST_NODE_BUDGET || delivered > IO_LIST_WORD_BUDGET) {
            psx_trace("dma: channel 2: endless list, cut after %u nodes at %08x\n", nodes, x);
            how = walk_end::cut;
            break;
        }
        // Most nodes of an ordering table are empty entries: a header of no words in RAM that
        // neither pseudo range claims. They are walked here in a tight loop, each read from RAM
        // in place and counted as above; a packet, the end marker, a node in the directory
        // window (read through the map) or a node at or above the lowest address either range
        // can claim (which the loop above tests exactly) goes back to the loop above. The word
        // budget cannot run out here: no empty entry delivers a word.
        while (x < claimed_from) {
            x = cleared_run_end(x, words, nodes);
            const uint32_t node = x & WORD_ADDR;
            if (node - PSX_DIRECTORY_WINDOW < PSX_DIRECTORY_WINDOW_SIZE) break;
            uint32_t header;
            std::memcpy(&header, psx_ram + node, 4);
            if (header & (0xFF000000u | LIST_END)) break;
            words++;
            nodes++;
            x = header & LIST_LINK;
            if (nodes >= IO_LIST_NODE_BUDGET) {
                psx_trace("dma: channel 2: endless list, cut after %u nodes at %08x\n", nodes, x);
                how = walk_end::cut;
                goto walked;
            }
        }
    }
walked:
    batch.flush();
    io_hooks.external_models_dma_end();
    io_hooks.track_render_dma_end();
    if (renderer) io_hooks.skr_dma_end(how == walk_end::completed ? 1 : 0);
    if (how == walk_end::completed) {
        psx_render_hold_end();
    } else if (how == walk_end::rejected && reject_lines < IO_REJECT_LOG_MAX) {
        reject_lines++;
        std::fprintf(stderr,
                     "frame-reject35: invalid host packet %08x; retaining completed picture\n", x);
    }
    return words;
}

// Starts the transfer that a CHCR write with the start bit asks for.
void start(int ch, uint32_t v) {
    uint32_t a = io_state.dma_madr[ch] & WORD_ADDR;
    uint32_t mode = (v >> 9) & 3u;
    uint32_t bcr = io_state.dma_bcr[ch];
    uint32_t n = mode == 1 ? (bcr >> 16) * (bcr & 0xFFFFu) : bcr & 0xFFFFu;
    if (n == 0) n = 0x10000u;
    bool backwards = (v & CHCR_BACKWARDS) != 0;
    uint32_t step = backwards ? (uint32_t)-4 : 4u;
    uint32_t moved;

    const uint64_t began = io_section_begin();
    if (ch == IO_DMA_GPU && mode == 2) {
        moved = list_walk(a);
        io_section_end(IO_SECTION_GPU, began);
    } else if (ch == IO_DMA_GPU) {
        moved = words_that_fit(ch, a, n, backwards);
        if (v & CHCR_FROM_RAM) {
            for (uint32_t i = 0; i < moved; i++, a += step) io_hooks.gpu_gp0_source(LW(a), a);
        } else {
            for (uint32_t i = 0; i < moved; i++, a += step) SW(a, io_hooks.gpu_read());
        }
        io_section_end(IO_SECTION_GPU, began);
    } else if (ch == IO_DMA_SPU) {
        moved = words_that_fit(ch, a, n, backwards);
        int into_spu = (v & CHCR_FROM_RAM) ? 1 : 0;
        for (uint32_t i = 0; i < moved; i++, a += step) {
            uint32_t room;
            uint8_t* word = psx_ptr(a, &room);
            if (!word || room < 4) break; // cannot happen below 2 MiB; never touch past a store
            if (!into_spu) {
                psx_depth_invalidate(a);
                psx_ram_mark_ptr(word, 4);
            }
            io_hooks.spu_dma(word, into_spu);
        }
        io_section_end(IO_SECTION_SPU, began);
    } else if (ch == IO_DMA_OTC) {
        ot_clear(a, n);
        complete_now(ch);
        return;
    } else {
        psx_trace("DMA canal %d sin soporte\n", ch);
        complete_now(ch);
        return;
    }
    io_state.dma_busy[ch] = 1;
    io_state.dma_end[ch] = psx_cycles + IO_DMA_WORD_CYCLES * moved + IO_DMA_START_CYCLES;
    io_state.dma_chcr[ch] |= CHCR_BUSY;
    irq_poke();
}

void chcr_write(int ch, uint32_t v) {
    if (io_state.dma_busy[ch]) {
        // A new write ends the earlier transfer at once (no kernel event for it).
        io_state.dma_busy[ch] = 0;
        complete_now(ch);
    }
    io_state.dma_chcr[ch] = v;
    if (v & CHCR_BUSY) start(ch, v);
}
} // namespace

uint32_t io_dma_read(int ch, uint32_t reg) {
    switch (reg) {
    case 0: return io_state.dma_madr[ch];
    case 4: return io_state.dma_bcr[ch];
    case 8: return io_state.dma_chcr[ch];
    default: return 0;
    }
}

void io_dma_write(int ch, uint32_t reg, uint32_t value) {
    switch (reg) {
    case 0: io_state.dma_madr[ch] = value & 0x00FFFFFFu; break;
    case 4: io_state.dma_bcr[ch] = value; break;
    case 8: chcr_write(ch, value); break;
    default: break;
    }
}

// Flags written as 1 are cleared; the master flag survives only while an enabled flag is
// left under the master enable. A DICR write never raises an interrupt.
void io_dicr_write(uint32_t value) {
    uint32_t d = io_state.dicr;
    uint32_t n = (d & 0xFF000000u & ~(value & 0x7F000000u)) | (value & 0x00FF803Fu);
    bool keep = (value & DICR_MASTER_ENABLE) && (((n >> 24) & (value >> 16) & 0x7Fu) != 0);
    if (!keep) n &= ~DICR_MASTER_FLAG;
    io_state.dicr = n;
}

void io_dma_update(void) {
    for (int ch = 0; ch < IO_DMA_CHANNELS; ch++) {
        if (!io_state.dma_busy[ch] || psx_cycles < io_state.dma_end[ch]) continue;
        io_state.dma_busy[ch] = 0;
        complete_now(ch);
        if (ch == IO_DMA_SPU) io_hooks.bios_deliver_event(IO_SPU_EVENT_CLASS, IO_SPU_EVENT_SPEC);
    }
}

uint64_t io_dma_next_deadline(void) {
    uint64_t t = UINT64_MAX;
    for (int ch = 0; ch < IO_DMA_CHANNELS; ch++)
        if (io_state.dma_busy[ch] && io_state.dma_end[ch] < t) t = io_state.dma_end[ch];
    return t;
}
