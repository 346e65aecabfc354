// Guest globals and record fields, each declared once with its width and sign, so a load's
// width and sign are chosen where the item is declared and never at the use:
//
//   constexpr field<int16_t> CAR_SPEED{0x10};          // a record field (recomp/game/.../records.h)
//   uint32_t speed = GET(CAR_SPEED, car);                 // LH of car + 0x10
//   PUT(CAR_SPEED, car, speed);                           // SH
//
//   GET(BLANK_COUNTER)  PUT(BLANK_COUNTER, n)             // a global named by a manifest
//   GET(CHAR_CLASS_TABLE, c + 1)                          // element c + 1 of a table
//   LW(GPU_REGISTER_WORDS + 4)                            // a global is also its address
//
// Globals come from the generated manifest headers (guest_var); record fields are written by
// hand in the records headers (field, field_array).
#pragma once
#include "runtime/guest/guest.h"

// A global of the console program at a fixed guest address: `count` elements of T.
template <typename T> struct guest_var {
    uint32_t addr;
    uint32_t count;
    constexpr operator uint32_t() const { return addr; } // the address, for address arithmetic
    constexpr uint32_t at(uint32_t i) const { return addr + i * (uint32_t)sizeof(T); }
};

// A field of a guest record at a fixed offset from the record's address.
template <typename T> struct field {
    uint32_t off;
    constexpr uint32_t at(uint32_t base) const { return base + off; }
};

// `count` elements of T from a fixed offset of a guest record.
template <typename T> struct field_array {
    uint32_t off;
    uint32_t count;
    constexpr uint32_t at(uint32_t base, uint32_t i) const { return base + off + i * (uint32_t)sizeof(T); }
};

// Loads and stores by the element type: 8, 16 or 32 bits, sign-extended for the signed types.
template <typename T> static inline uint32_t sk_load(uint32_t a) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "guest items are 8, 16 or 32 bits");
    if constexpr (sizeof(T) == 4) return LW(a);
    else if constexpr (sizeof(T) == 2) return T(-1) < T(0) ? LH(a) : LHU(a);
    else return T(-1) < T(0) ? LB(a) : LBU(a);
}
template <typename T> static inline void sk_store(uint32_t a, uint32_t v) {
    if constexpr (sizeof(T) == 4) SW(a, v);
    else if constexpr (sizeof(T) == 2) SH(a, v);
    else SB(a, v);
}

template <typename T> static inline uint32_t GET(guest_var<T> g) { return sk_load<T>(g.addr); }
template <typename T> static inline uint32_t GET(guest_var<T> g, uint32_t i) { return sk_load<T>(g.at(i)); }
template <typename T> static inline void PUT(guest_var<T> g, uint32_t v) { sk_store<T>(g.addr, v); }
template <typename T> static inline void PUT(guest_var<T> g, uint32_t i, uint32_t v) { sk_store<T>(g.at(i), v); }

template <typename T> static inline uint32_t GET(field<T> f, uint32_t base) { return sk_load<T>(f.at(base)); }
template <typename T> static inline void PUT(field<T> f, uint32_t base, uint32_t v) { sk_store<T>(f.at(base), v); }
template <typename T> static inline uint32_t GET(field_array<T> f, uint32_t base, uint32_t i) {
    return sk_load<T>(f.at(base, i));
}
template <typename T> static inline void PUT(field_array<T> f, uint32_t base, uint32_t i, uint32_t v) {
    sk_store<T>(f.at(base, i), v);
}

// A field read or written through a view of its record (guest.h), by the field's own offset:
// one host access where the view's window answers it.
template <typename T, uint32_t N, uint32_t F> static inline uint32_t sk_view_load(guest_view<N, F> v, uint32_t off) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "guest items are 8, 16 or 32 bits");
    if constexpr (sizeof(T) == 4) return view_lw(v, off);
    else if constexpr (sizeof(T) == 2) return T(-1) < T(0) ? view_lh(v, off) : view_lhu(v, off);
    else return T(-1) < T(0) ? view_lb(v, off) : view_lbu(v, off);
}
template <typename T, uint32_t N, uint32_t F> static inline uint32_t GET(field<T> f, guest_view<N, F> v) {
    return sk_view_load<T>(v, f.off);
}
template <typename T, uint32_t N, uint32_t F> static inline uint32_t GET(field_array<T> f, guest_view<N, F> v, uint32_t i) {
    return sk_view_load<T>(v, f.off + i * (uint32_t)sizeof(T));
}
template <typename T, uint32_t N, uint32_t F> static inline void sk_view_store(guest_store_view<N, F> v, uint32_t off, uint32_t x) {
    if constexpr (sizeof(T) == 4) view_sw(v, off, x);
    else if constexpr (sizeof(T) == 2) view_sh(v, off, x);
    else view_sb(v, off, x);
}
template <typename T, uint32_t N, uint32_t F> static inline void PUT(field<T> f, guest_store_view<N, F> v, uint32_t x) {
    sk_view_store<T>(v, f.off, x);
}
template <typename T, uint32_t N, uint32_t F>
static inline void PUT(field_array<T> f, guest_store_view<N, F> v, uint32_t i, uint32_t x) {
    sk_view_store<T>(v, f.off + i * (uint32_t)sizeof(T), x);
}
