// The geometry coprocessor: one register file of 64 words (data registers 0..31, control
// registers 32..63) and the commands the game runs on it. Fixed point with 4096 = 1.0;
// results saturate and set FLAG bits as the console does. The perspective commands also
// compute a float precise vertex for each projected point (runtime/gfx/precise.h), which
// never changes an integer result.
//
// Translated code reaches it through gte_mfc2/gte_mtc2/gte_cfc2/gte_ctc2/gte_cmd and
// psx_lwc2/psx_swc2 (declared in recomp/guest.h).
#pragma once
#include <cstdint>

#include "recomp/guest.h"
#include "runtime/gfx/precise.h"

// The whole register file, plain data: a snapshot copies it and puts it back as it is.
// Data register i is r[i], control register i is r[32 + i]; FLAG is r[63].
struct gte_registers {
    uint32_t r[64];
};
extern gte_registers gte_regs;

// Data register numbers.
enum : uint32_t {
    GTE_VXY0 = 0, GTE_VZ0 = 1, GTE_VXY1 = 2, GTE_VZ1 = 3, GTE_VXY2 = 4, GTE_VZ2 = 5,
    GTE_RGBC = 6, GTE_OTZ = 7, GTE_IR0 = 8, GTE_IR1 = 9, GTE_IR2 = 10, GTE_IR3 = 11,
    GTE_SXY0 = 12, GTE_SXY1 = 13, GTE_SXY2 = 14, GTE_SXYP = 15,
    GTE_SZ0 = 16, GTE_SZ1 = 17, GTE_SZ2 = 18, GTE_SZ3 = 19,
    GTE_RGB0 = 20, GTE_RGB1 = 21, GTE_RGB2 = 22, GTE_RES1 = 23,
    GTE_MAC0 = 24, GTE_MAC1 = 25, GTE_MAC2 = 26, GTE_MAC3 = 27,
    GTE_IRGB = 28, GTE_ORGB = 29, GTE_LZCS = 30, GTE_LZCR = 31,
};
// Control register numbers (as gte_cfc2/gte_ctc2 take them).
enum : uint32_t {
    GTE_RT = 0, GTE_TRX = 5, GTE_TRY = 6, GTE_TRZ = 7, GTE_L = 8,
    GTE_RBK = 13, GTE_GBK = 14, GTE_BBK = 15, GTE_LR = 16,
    GTE_RFC = 21, GTE_GFC = 22, GTE_BFC = 23, GTE_OFX = 24, GTE_OFY = 25, GTE_H = 26,
    GTE_DQA = 27, GTE_DQB = 28, GTE_ZSF3 = 29, GTE_ZSF4 = 30, GTE_FLAG = 31,
};

// Fields of the command word given to gte_cmd.
constexpr uint32_t GTE_CMD_SF = 1u << 19; // results shifted right by 12
constexpr uint32_t GTE_CMD_LM = 1u << 10; // IR lower limit 0 instead of -0x8000
constexpr uint32_t gte_mvmva_word(uint32_t mx, uint32_t v, uint32_t cv) {
    return 0x12u | (mx & 3u) << 17 | (v & 3u) << 15 | (cv & 3u) << 13;
}

// FLAG bits.
constexpr uint32_t GTE_FLAG_ERROR = 1u << 31;          // summary of the bits in GTE_FLAG_ERROR_MASK
constexpr uint32_t GTE_FLAG_ERROR_MASK = 0x7F87E000u;
constexpr uint32_t gte_flag_mac_pos(int n) { return 1u << (31 - n); } // MAC1..3 above 2^43 - 1
constexpr uint32_t gte_flag_mac_neg(int n) { return 1u << (28 - n); } // MAC1..3 below -2^43
constexpr uint32_t gte_flag_ir(int n) { return 1u << (25 - n); }      // IR1..3 saturated
constexpr uint32_t gte_flag_colour(int n) { return 1u << (22 - n); }  // R, G, B (n 1..3) to 0..255
constexpr uint32_t GTE_FLAG_SZ = 1u << 18;        // SZ3 or OTZ saturated to 0..0xFFFF
constexpr uint32_t GTE_FLAG_DIVIDE = 1u << 17;    // division overflow, result 0x1FFFF
constexpr uint32_t GTE_FLAG_MAC0_POS = 1u << 16;  // MAC0 above 2^31 - 1
constexpr uint32_t GTE_FLAG_MAC0_NEG = 1u << 15;  // MAC0 below -2^31
constexpr uint32_t GTE_FLAG_SX = 1u << 14;        // SX2 saturated to -1024..1023
constexpr uint32_t GTE_FLAG_SY = 1u << 13;        // SY2 saturated to -1024..1023
constexpr uint32_t GTE_FLAG_IR0 = 1u << 12;       // IR0 saturated to 0..4096

// Zeroes all 64 registers, switches precise-vertex tagging off with its slot and word state
// (gte_depth_reset), leaves the car and terrain scopes off, sets the horizontal scale back
// to 1.0 and builds the reciprocal table on the first call.
void gte_reset(void);

// Horizontal projection scale of the perspective commands around the screen centre
// (1.0 = none; the widescreen view narrows it). A value that is not a finite number is
// refused and the scale stays as it was.
void gte_set_widescreen(double scale);
double gte_get_widescreen(void);

// The tagging mode start-up and the custom-track reset choose: 1 when the OpenGL renderer
// runs and SK_PRECISE_3D is unset or a non-zero integer, else 0 (read at every call).
int gte_depth_mode_wanted(int renderer_runs);
