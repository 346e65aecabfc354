// The geometry coprocessor as translated code uses it: register and command names, and the
// loads and stores between guest memory and its registers.
//   GTE_LOAD(GTE_VXY0, v)  GTE_LOAD(GTE_VZ0, v + 4)   GTE(GTE_RTPS)   GTE_STORE(GTE_SXY2, p + 8)
#pragma once
#include "runtime/guest/guest.h"

// Data registers (mfc2/mtc2, lwc2/swc2).
constexpr uint32_t GTE_VXY0 = 0, GTE_VZ0 = 1, GTE_VXY1 = 2, GTE_VZ1 = 3, GTE_VXY2 = 4, GTE_VZ2 = 5;
constexpr uint32_t GTE_RGBC = 6, GTE_OTZ = 7, GTE_IR0 = 8, GTE_IR1 = 9, GTE_IR2 = 10, GTE_IR3 = 11;
constexpr uint32_t GTE_SXY0 = 12, GTE_SXY1 = 13, GTE_SXY2 = 14, GTE_SXYP = 15;
constexpr uint32_t GTE_SZ0 = 16, GTE_SZ1 = 17, GTE_SZ2 = 18, GTE_SZ3 = 19;
constexpr uint32_t GTE_RGB0 = 20, GTE_RGB1 = 21, GTE_RGB2 = 22, GTE_RES1 = 23;
constexpr uint32_t GTE_MAC0 = 24, GTE_MAC1 = 25, GTE_MAC2 = 26, GTE_MAC3 = 27;
constexpr uint32_t GTE_IRGB = 28, GTE_ORGB = 29, GTE_LZCS = 30, GTE_LZCR = 31;

// Control registers (cfc2/ctc2).
constexpr uint32_t GTE_R11R12 = 0, GTE_R13R21 = 1, GTE_R22R23 = 2, GTE_R31R32 = 3, GTE_R33 = 4;
constexpr uint32_t GTE_TRX = 5, GTE_TRY = 6, GTE_TRZ = 7;
constexpr uint32_t GTE_L11L12 = 8, GTE_L13L21 = 9, GTE_L22L23 = 10, GTE_L31L32 = 11, GTE_L33 = 12;
constexpr uint32_t GTE_RBK = 13, GTE_GBK = 14, GTE_BBK = 15;
constexpr uint32_t GTE_LR1LR2 = 16, GTE_LR3LG1 = 17, GTE_LG2LG3 = 18, GTE_LB1LB2 = 19, GTE_LB3 = 20;
constexpr uint32_t GTE_RFC = 21, GTE_GFC = 22, GTE_BFC = 23;
constexpr uint32_t GTE_OFX = 24, GTE_OFY = 25, GTE_H = 26, GTE_DQA = 27, GTE_DQB = 28;
constexpr uint32_t GTE_ZSF3 = 29, GTE_ZSF4 = 30, GTE_FLAG = 31;

// Commands: the 25-bit command field of the coprocessor instruction, as the console library
// writes them (results shifted by 12, the usual IR limits).
constexpr uint32_t GTE_RTPS = 0x0180001u;  // perspective transform of V0
constexpr uint32_t GTE_RTPT = 0x0280030u;  // perspective transform of V0, V1, V2
constexpr uint32_t GTE_NCLIP = 0x1400006u; // normal clipping: MAC0 = the winding of SXY0..2
constexpr uint32_t GTE_OP = 0x170000Cu;    // outer product of IR and the rotation diagonal
constexpr uint32_t GTE_DPCS = 0x0780010u;  // depth cueing of RGBC
constexpr uint32_t GTE_INTPL = 0x0980011u; // interpolation of IR towards the far colour
constexpr uint32_t GTE_NCDS = 0x0E80413u;  // normal colour depth, V0
constexpr uint32_t GTE_CDP = 0x1280414u;   // colour depth cue
constexpr uint32_t GTE_NCDT = 0x0F80416u;  // normal colour depth, V0..V2
constexpr uint32_t GTE_NCCS = 0x108041Bu;  // normal colour colour, V0
constexpr uint32_t GTE_CC = 0x138041Cu;    // colour colour
constexpr uint32_t GTE_NCS = 0x0C8041Eu;   // normal colour, V0
constexpr uint32_t GTE_NCT = 0x0D80420u;   // normal colour, V0..V2
constexpr uint32_t GTE_SQR = 0x0A80428u;   // square of IR
constexpr uint32_t GTE_DCPL = 0x0680029u;  // depth cue of the light colour
constexpr uint32_t GTE_DPCT = 0x0F8002Au;  // depth cueing of RGB0..2
constexpr uint32_t GTE_AVSZ3 = 0x158002Du; // average of three depths
constexpr uint32_t GTE_AVSZ4 = 0x168002Eu; // average of four depths
constexpr uint32_t GTE_GPF = 0x190003Du;   // general interpolation
constexpr uint32_t GTE_GPL = 0x1A0003Eu;   // general interpolation with base
constexpr uint32_t GTE_NCCT = 0x118043Fu;  // normal colour colour, V0..V2
// MVMVA: matrix mx (0 rotation, 1 light, 2 colour), vector v (0..2 V0..V2, 3 IR), translation
// cv (0 TR, 1 BK, 2 FC, 3 none), results shifted by 12 (sf) or not, IR limit 0 (lm) or not.
constexpr uint32_t gte_mvmva(uint32_t mx, uint32_t v, uint32_t cv, bool sf = true, bool lm = false) {
    return 0x0400012u | (sf ? 1u << 19 : 0u) | mx << 17 | v << 15 | cv << 13 | (lm ? 1u << 10 : 0u);
}

// The whole register file: data register i is r[i], control register i is r[32 + i]; FLAG
// is r[63]. The moves below read and write it inline.
struct gte_registers {
    uint32_t r[64];
};
extern gte_registers gte_regs;

// Runs a command. The words below, every one that translated code names, each have a kernel
// of their own with the word's shift and limit built in; GTE with one of them as a constant
// calls that kernel straight, any other word goes through gte_cmd's dispatch. Both leave the
// same registers and the same FLAG.
#define SK_GTE_KERNEL_WORDS(X)                                                                     \
    X(GTE_RTPS) X(GTE_RTPT) X(GTE_NCLIP) X(GTE_OP) X(GTE_DPCS) X(GTE_INTPL) X(GTE_NCDS) X(GTE_CDP)   \
    X(GTE_NCDT) X(GTE_NCCS) X(GTE_CC) X(GTE_NCS) X(GTE_NCT) X(GTE_SQR) X(GTE_DCPL) X(GTE_DPCT)      \
    X(GTE_AVSZ3) X(GTE_AVSZ4) X(GTE_GPF) X(GTE_GPL) X(GTE_NCCT)                                    \
    X(0x0018003Fu) /* NCCT, results not shifted */                                                 \
    X(gte_mvmva(0, 3, 3)) X(gte_mvmva(0, 3, 3, false)) X(gte_mvmva(0, 0, 0)) X(gte_mvmva(0, 0, 3))
template <uint32_t Command> void gte_command(void);
static inline void GTE(uint32_t command) {
    if (__builtin_constant_p(command)) {
        switch (command) {
#define SK_GTE_KERNEL_CASE(w)                                                                      \
    case w: gte_command<w>(); return;
            SK_GTE_KERNEL_WORDS(SK_GTE_KERNEL_CASE)
#undef SK_GTE_KERNEL_CASE
        default: break;
        }
    }
    gte_cmd(command);
}

// Register moves, inline: a move is the register file's word with the console's quirk for
// that register, told by one bit of a mask per quirk, so a constant register folds to a
// plain load or store. The registers with side effects (the screen FIFO and its precise
// vertices, IRGB) or computed reads (IRGB, ORGB, LZCR) and writes of FLAG take the
// out-of-line path, which does the same. The sk_gte_*_inline parts say whether they handled
// the register (0..31).
constexpr uint32_t SK_GTE_SIGNED_HALF = 0x00000F2Au;   // VZ0..VZ2, IR0..IR3: sign-extended halfword
constexpr uint32_t SK_GTE_UNSIGNED_HALF = 0x000F0080u; // OTZ, SZ0..SZ3: zero-extended halfword
constexpr uint32_t SK_GTE_COMPUTED_READ = 0xB0000000u; // IRGB, ORGB, LZCR
constexpr uint32_t SK_GTE_EFFECT_WRITE = 0x1000F000u;  // SXY0..SXYP, IRGB
constexpr uint32_t SK_GTE_IGNORED_WRITE = 0xA0000000u; // ORGB, LZCR
constexpr uint32_t SK_GTE_SIGNED_CONTROL = 0x6C101010u; // R33, L33, LB3, H, DQA, ZSF3, ZSF4
static inline bool sk_gte_bit(uint32_t mask, uint32_t r) { return (mask >> r) & 1u; }
static inline uint32_t sk_lo16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)(uint16_t)v; }

static inline bool sk_gte_get_inline(uint32_t r, uint32_t* out) {
    if (sk_gte_bit(SK_GTE_COMPUTED_READ, r)) return false;
    uint32_t v = gte_regs.r[r == 15 ? 14 : r]; // SXYP reads SXY2
    if (sk_gte_bit(SK_GTE_SIGNED_HALF, r)) v = sk_lo16(v);
    else if (sk_gte_bit(SK_GTE_UNSIGNED_HALF, r)) v &= 0xFFFFu;
    *out = v;
    return true;
}
static inline bool sk_gte_set_inline(uint32_t r, uint32_t value) {
    if (sk_gte_bit(SK_GTE_EFFECT_WRITE, r)) return false;
    if (sk_gte_bit(SK_GTE_IGNORED_WRITE, r)) return true;
    if (sk_gte_bit(SK_GTE_SIGNED_HALF, r)) value = sk_lo16(value);
    else if (sk_gte_bit(SK_GTE_UNSIGNED_HALF, r)) value &= 0xFFFFu;
    gte_regs.r[r] = value;
    return true;
}
static inline bool sk_gte_get_control_inline(uint32_t r, uint32_t* out) {
    uint32_t v = gte_regs.r[32 + r];
    *out = sk_gte_bit(SK_GTE_SIGNED_CONTROL, r) ? sk_lo16(v) : v;
    return true;
}
static inline bool sk_gte_set_control_inline(uint32_t r, uint32_t value) {
    if (r == 31) return false; // FLAG keeps its writable bits and sets its summary bit
    gte_regs.r[32 + r] = value;
    return true;
}

static inline uint32_t GTE_GET(uint32_t reg) {
    uint32_t v;
    if (sk_gte_get_inline(reg & 31, &v)) return v;
    return gte_mfc2(reg);
}
// A data register written from a general register (mtc2) holds no precise vertex: gte_mtc2
// drops the slot's vertex for the screen-coordinate registers, and a push through SXYP
// moves the older ones down as the command FIFO does.
static inline void GTE_SET(uint32_t reg, uint32_t value) {
    if (sk_gte_set_inline(reg & 31, value)) return;
    gte_mtc2(reg, value);
}
static inline uint32_t GTE_GET_CONTROL(uint32_t reg) {
    uint32_t v;
    if (sk_gte_get_control_inline(reg & 31, &v)) return v;
    return gte_cfc2(reg);
}
static inline void GTE_SET_CONTROL(uint32_t reg, uint32_t value) {
    if (sk_gte_set_control_inline(reg & 31, value)) return;
    gte_ctc2(reg, value);
}

// Coprocessor loads and stores between guest memory and a data register. A load of a
// screen-coordinate register (SXY0..SXYP) also puts back the precise vertex recorded for the
// word; a store of one records it for the word stored. The other registers move as GTE_SET
// and GTE_GET do, through LW and SW. While no tags are kept no word carries a vertex, and
// what the vertex slots beside the screen registers hold counts for nothing (no store records
// it) until tagging starts, which empties them: SXY0..SXY2 then load as plain words and every
// screen register stores as it reads (SXYP as SXY2), inline. A load of SXYP pushes the screen
// FIFO and goes out of line.
static inline bool sk_gte_screen_plain(uint32_t r, bool store) {
    return !gte_depth_active && r >= GTE_SXY0 && r <= (store ? GTE_SXYP : GTE_SXY2);
}
static inline void GTE_LOAD(uint32_t reg, uint32_t addr) {
    if (!sk_gte_bit(SK_GTE_EFFECT_WRITE, reg & 31)) {
        GTE_SET(reg, LW(addr));
        return;
    }
    if (sk_gte_screen_plain(reg & 31, false)) {
        gte_regs.r[reg & 31] = LW(addr);
        return;
    }
    psx_lwc2(addr, reg);
}
// The same from byte off of a view of the record (guest.h).
template <uint32_t N, uint32_t F> static inline void GTE_LOAD(uint32_t reg, guest_view<N, F> v, uint32_t off) {
    if (!sk_gte_bit(SK_GTE_EFFECT_WRITE, reg & 31)) {
        GTE_SET(reg, view_lw(v, off));
        return;
    }
    if (sk_gte_screen_plain(reg & 31, false)) {
        gte_regs.r[reg & 31] = view_lw(v, off);
        return;
    }
    psx_lwc2(v.addr + off, reg);
}
static inline void GTE_STORE(uint32_t reg, uint32_t addr) {
    if (!sk_gte_bit(SK_GTE_EFFECT_WRITE, reg & 31)) {
        SW(addr, GTE_GET(reg));
        return;
    }
    if (sk_gte_screen_plain(reg & 31, true)) {
        SW(addr, gte_regs.r[(reg & 31) == GTE_SXYP ? GTE_SXY2 : reg & 31]);
        return;
    }
    psx_swc2(addr, reg);
}

// ---------------------------------------------------------------------------
// Precise vertices (runtime/gfx/precise.h): the float screen position and depth kept beside a
// screen word. A routine that copies a screen word into a packet by hand, or keeps one in a
// host local across a command, carries its vertex with it; the drawers of cars and of the
// terrain set their scope around their transforms.
struct gte_vertex {
    float x, y;      // screen position in pixels (screen centre included, drawing offset not)
    float z;         // camera depth; below 1 means no depth
    int32_t valid;   // x and y are finite
    int32_t terrain; // projected inside the terrain scope
};
static_assert(sizeof(gte_vertex) == 20);
extern int gte_car_depth_scope;     // set by patched car drawers around their transforms
extern int gte_terrain_depth_scope; // set by patched terrain drawers
// 1 and the vertex when the word at address still carries the tag recorded with exactly
// this value in this epoch; otherwise 0 and an all-zero vertex. out may be null.
int gte_vertex_memory_lookup(uint32_t address, uint32_t word, gte_vertex* out);
// Records a given vertex for a word, as a coprocessor store does.
void gte_vertex_assign(uint32_t address, uint32_t word, const gte_vertex& v);
gte_vertex gte_vertex_read(uint32_t reg); // slot of register 12..15, else zero
