// Views of guest records, packets and frames: a run tested once, then one host access per
// load or store through it, with the store views' rule checked where SK_VIEW_CHECKS is set.
// A part of guest.h, which translated code includes.
#pragma once
#include <cstdint>

#include "runtime/guest/guest_memory.h"

// Views: a record, matrix or frame that a routine reads or writes many times, tested once. A
// view is based at the record's own address (a frame's: sp), so that its accesses take the
// guest's own offsets, and holds a window of N bytes from byte FROM of it (the whole record
// by default):
//
//   const auto p = guest_view_at<PARTICLE_SIZE>(at);      // bytes 0..PARTICLE_SIZE of the record at `at`
//   const auto args = guest_store_view_at<24, 16>(sp);     // the frame's argument words 16..36
//   GET(PARTICLE_FLAGS, p)   view_lw(p, 12)   PUT(FACE_CLUT, q, c)   view_sw(args, 20, x)
//
// The window's host address is held where its bytes are a plain run (guest_plain_run in
// guest_memory.h; for a store view one for stores), else none. An access inside the window at its natural alignment is then
// one host access; any other (the view holds none, the access lies outside the window or off
// its alignment) takes the ordinary load or store out of line, so every access answers
// exactly as LW ... SW do. A view is its guest address wherever an address is wanted
// (`R[4] = p;`, `p + 4`). Pass views by value.
//
// Which addresses load from RAM and the scratchpad never changes, so a load view holds for
// the routine's whole life, across calls and events, and its loads see every store made
// meanwhile.
template <uint32_t N, uint32_t FROM = 0> struct guest_view {
    static_assert(N >= 1 && N <= 1024, "a view's window is a plain run of at most 1024 bytes");
    static_assert(FROM % 4 == 0, "a view's window starts on a word of the record");
    uint32_t addr;
    const uint8_t* host; // byte FROM of the record, or null
    constexpr operator uint32_t() const { return addr; }
};
template <uint32_t N, uint32_t FROM = 0> [[gnu::always_inline]] static inline guest_view<N, FROM> guest_view_at(uint32_t a) {
    return guest_view<N, FROM>{a, guest_plain_run(a + FROM, N, false)};
}
// The ordinary load of byte off from a, out of line, where a view does not answer.
[[gnu::cold]] uint32_t psx_load_any(uint32_t a, uint32_t off, int size);
// A view's window of N bytes from FROM answers an access of `size` bytes at off: it holds its
// run, and the access lies inside at its natural alignment.
template <int size, uint32_t N, uint32_t FROM>
[[gnu::always_inline]] static inline bool sk_view_answers(const void* host, uint32_t off) {
    return SK_LIKELY(host != nullptr) && off % (uint32_t)size == 0 && off - FROM <= N - (uint32_t)size && N >= (uint32_t)size;
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline uint32_t view_lw(guest_view<N, F> v, uint32_t off) {
    return sk_view_answers<4, N, F>(v.host, off) ? plain_lw(v.host + (off - F)) : psx_load_any(v.addr, off, 4);
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline uint32_t view_lhu(guest_view<N, F> v, uint32_t off) {
    uint16_t h;
    if (!sk_view_answers<2, N, F>(v.host, off)) return psx_load_any(v.addr, off, 2);
    SK_COPY(&h, v.host + (off - F), 2);
    return h;
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline uint32_t view_lbu(guest_view<N, F> v, uint32_t off) {
    return sk_view_answers<1, N, F>(v.host, off) ? v.host[off - F] : psx_load_any(v.addr, off, 1);
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline uint32_t view_lh(guest_view<N, F> v, uint32_t off) {
    return (uint32_t)(int32_t)(int16_t)view_lhu(v, off);
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline uint32_t view_lb(guest_view<N, F> v, uint32_t off) {
    return (uint32_t)(int32_t)(int8_t)view_lbu(v, off);
}

// A store view, for bytes that a routine writes in one stretch with no call, event check or
// coprocessor store in it: it holds its window where plain stores need nothing more (RAM
// pages marked written already and holding no precise-vertex tag, or the scratchpad while no
// tags are kept), and its stores (view_sw ..., PUT of a field through it) are then one host
// store. That answer holds only for the stretch: a call or an event may clear the marks (a
// rollback snapshot) and a coprocessor store may tag a word, so a store view is taken after
// the last of them and again after each.
//
// The rule is checked where SK_VIEW_CHECKS is defined (the test code and the sanitizer
// build): every change that can end a store run (the marks cleared, a tag set, the page bits
// reset, tagging turned on or off) raises psx_store_epoch, a view keeps the count it was
// taken at, and a store through a view taken before the last change stops the program there
// (psx_store_view_stale names the view and the offset). Elsewhere the view carries no count
// and its stores test nothing more. The two forms are types of their own (an inline
// namespace of each), so code built with the checks and code built without them never share
// one.
extern uint32_t psx_store_epoch;
[[noreturn, gnu::cold]] void psx_store_view_stale(uint32_t addr, uint32_t off);
#ifdef SK_VIEW_CHECKS
inline namespace sk_checked_store_views {
#else
inline namespace sk_store_views {
#endif
template <uint32_t N, uint32_t FROM = 0> struct guest_store_view {
    static_assert(N >= 1 && N <= 1024, "a view's window is a plain run of at most 1024 bytes");
    static_assert(FROM % 4 == 0, "a view's window starts on a word of the record");
    uint32_t addr;
#ifdef SK_VIEW_CHECKS
    uint32_t epoch; // psx_store_epoch when the view was taken
#endif
    uint8_t* host; // byte FROM of the record, or null
    constexpr operator uint32_t() const { return addr; }
};
} // inline namespace
// The ordinary store of x at byte off from a, out of line, where a view does not answer.
[[gnu::cold]] void psx_store_any(uint32_t a, uint32_t off, uint32_t x, int size);
template <uint32_t N, uint32_t FROM = 0>
[[gnu::always_inline]] static inline guest_store_view<N, FROM> guest_store_view_at(uint32_t a) {
#ifdef SK_VIEW_CHECKS
    return guest_store_view<N, FROM>{a, psx_store_epoch, guest_plain_run(a + FROM, N, true)};
#else
    return guest_store_view<N, FROM>{a, guest_plain_run(a + FROM, N, true)};
#endif
}
// A store through v is made before any change that can end its run (the checked form).
template <uint32_t N, uint32_t F>
[[gnu::always_inline]] static inline void sk_view_fresh([[maybe_unused]] guest_store_view<N, F> v, [[maybe_unused]] uint32_t off) {
#ifdef SK_VIEW_CHECKS
    if (v.epoch != psx_store_epoch) psx_store_view_stale(v.addr, off);
#endif
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline void view_sw(guest_store_view<N, F> v, uint32_t off, uint32_t x) {
    sk_view_fresh(v, off);
    if (sk_view_answers<4, N, F>(v.host, off)) plain_sw(v.host + (off - F), x);
    else psx_store_any(v.addr, off, x, 4);
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline void view_sh(guest_store_view<N, F> v, uint32_t off, uint32_t x) {
    sk_view_fresh(v, off);
    if (sk_view_answers<2, N, F>(v.host, off)) plain_sh(v.host + (off - F), x);
    else psx_store_any(v.addr, off, x, 2);
}
template <uint32_t N, uint32_t F> [[gnu::always_inline]] static inline void view_sb(guest_store_view<N, F> v, uint32_t off, uint32_t x) {
    sk_view_fresh(v, off);
    if (sk_view_answers<1, N, F>(v.host, off)) v.host[off - F] = (uint8_t)x;
    else psx_store_any(v.addr, off, x, 1);
}

// A short stretch of many accesses through views is written once and compiled twice: once
// where every view named holds its window, so that each access through them is one host
// access with no test left, and once where some view does not.
//
//   WITH_VIEWS((g, p), {
//       PUT(Q_CLUT, p, GET(GLYPH_CLUT, g));
//       ...
//   });
//
// The block is the routine's own code (return, break and continue act on the routine, and
// its locals are the routine's), a statement of its own. What it calls with views runs
// inline in it only where the callee is a VIEW_HELPER, so its accesses are answered there
// too.
template <typename... V> [[gnu::always_inline]] static inline bool sk_views_hold(const V&... views) {
    return (... && (views.host != nullptr));
}
#define WITH_VIEWS(views, ...)                                                                     \
    if (sk_views_hold views) __VA_ARGS__                                                           \
    else __VA_ARGS__
// A helper of translated routines that takes views: inlined wherever it is called.
#define VIEW_HELPER [[gnu::always_inline]] inline
