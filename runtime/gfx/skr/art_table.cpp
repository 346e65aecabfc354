// The game's pictures that have PC replacements: the built-in art rows and the hashes of
// the ten loading pictures. The hashes are FNV-1a over each picture's upload into VRAM as
// the game makes it (skr_art_upload_hash).
#include "runtime/gfx/skr/art.h"

// A full-screen picture's replacement is named after it.
#define SCREEN(name) name, "resources/ui/screens/" name ".png"

// name, path, hash, upload w, h, depth, u offset, v offset, display w, h, kind, reserved
const builtin_art_def builtin_art_defs[SKR_ART_ROWS] = {
    {SCREEN("LOADER"), 0x66FBBDFEu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCPRS1"), 0x61D0ECFDu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCPRS2"), 0xAE08F31Fu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCPRS3"), 0xAF212CA9u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCRDE1"), 0x4B3CC263u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCRDE2"), 0xB5AB8B88u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCRDE3"), 0xCB36FDA1u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCTRL1"), 0xF10FDF8Eu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCTRL2"), 0x61D9EB96u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCTRL3"), 0x67BE4013u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"ACTNOVL2_000", "resources/ui/hud/ACTNOVL2_000.png", 0x7EF8511Du, 64, 256, 1, 1, 1, 65, 27, 0,
     0},
    {"MEM1", "resources/ui/memory/MEM1.png", 0x98826A7Fu, 4, 16, 0, 0, 0, 16, 16, 0, 0},
    {"MEM2", "resources/ui/memory/MEM2.png", 0x6E34962Fu, 4, 16, 0, 0, 0, 16, 16, 0, 0},
    {"MEM3", "resources/ui/memory/MEM3.png", 0xD9D47F1Cu, 4, 16, 0, 0, 0, 16, 16, 0, 0},
    {SCREEN("PSXMAIN1"), 0xC938F51Au, 320, 240, 1, 0, 0, 640, 240, 2, 0},
    {SCREEN("PSXMAIN2"), 0x6B2DD85Cu, 320, 240, 1, 0, 0, 640, 240, 2, 0},
    {SCREEN("PSXMAIN3"), 0x7B0CEF9Fu, 320, 240, 1, 0, 0, 640, 240, 2, 0},
    {SCREEN("PSXRFA1"), 0x335B92C5u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXRFA2"), 0x936CC646u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXRFA3"), 0xFEE73DFEu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXSPLS1"), 0xF3F0B41Du, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXSPLS2"), 0x0A06829Bu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXSPLS3"), 0x11D7EBD3u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCRDS1"), 0x82486BD4u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCRDS2"), 0xA7FCB2E0u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXCRDS3"), 0xA15D2C8Fu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXHIGH1"), 0x505C13E2u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXHIGH2"), 0x0F28704Du, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXHIGH3"), 0x45058720u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXSKC1"), 0x5A7456C4u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXSKC2"), 0xEC92D833u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXSKC3"), 0x85D7F100u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXLOAD1"), 0x41585B0Eu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXLOAD2"), 0x06815DC9u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXLOAD3"), 0xBBF73578u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXLOSE1"), 0xFF4EBB28u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXLOSE2"), 0xF3CFA01Fu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXLOSE3"), 0xAFE08AB3u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXOPT1"), 0x737B19D5u, 320, 240, 1, 0, 0, 640, 240, 3, 0},
    {SCREEN("PSXOPT2"), 0x34198D15u, 320, 240, 1, 0, 0, 640, 240, 3, 0},
    {SCREEN("PSXOPT3"), 0x8E372B29u, 320, 240, 1, 0, 0, 640, 240, 3, 0},
    {SCREEN("PSXUNLK1"), 0x3F605FFFu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXUNLK2"), 0xE5A64157u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXUNLK3"), 0x786D2B02u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXGAR"), 0xF46EE791u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {SCREEN("PSXGAR1"), 0x865E5B6Cu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
};
#undef SCREEN

// PSXWAIT0 .. PSXWAIT9: 192 x 240 units of 8-bit CLUT each.
const uint32_t builtin_loading_hashes[SKR_LOADING_PICTURES] = {
    0x165DF418u, 0x67C378E9u, 0x21DDF604u, 0x6D614948u, 0x001911D4u,
    0xF176AF25u, 0x4C6BBC6Du, 0x6A3DDB62u, 0x904B65E1u, 0x18374F2Bu,
};
