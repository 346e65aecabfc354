// The geometry coprocessor: one register file of 64 words (data registers 0..31, control
// registers 32..63) and the commands the game runs on it. Fixed point with 4096 = 1.0;
// results saturate and set FLAG bits as the console does. While tags are kept, the
// perspective commands also compute a float precise vertex for each projected point
// (runtime/gfx/precise.h), which never changes an integer result.
//
// Translated code reaches it through gte_mfc2/gte_mtc2/gte_cfc2/gte_ctc2/gte_cmd and
// psx_lwc2/psx_swc2 (declared in runtime/guest/guest.h).
#pragma once
#include <cstdint>

#include "runtime/guest/gte.h"

#include "runtime/gfx/precise.h"
#include "runtime/guest/guest.h"

// The whole register file (gte_regs, declared in runtime/guest/gte.h), plain data: a snapshot
// copies it and puts it back as it is.

// Register and command names are translated code's (runtime/guest/gte.h); the matrix and colour
// blocks of the control registers start at these.
constexpr uint32_t GTE_RT = GTE_R11R12, GTE_L = GTE_L11L12, GTE_LR = GTE_LR1LR2;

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
