// The game's pictures that have PC replacements: the built-in art rows and the hashes of
// the ten loading pictures. The hashes are FNV-1a over each picture's upload into VRAM as
// the game makes it (skr_art_upload_hash).
#include "runtime/gfx/skr/art.h"

// name, path, hash, upload w, h, depth, u offset, v offset, display w, h, kind, reserved
const builtin_art_def builtin_art_defs[SKR_ART_ROWS] = {
    {"LOADER", "resources/ui/screens/LOADER.png", 0x66FBBDFEu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCPRS1", "resources/ui/screens/PSXCPRS1.png", 0x61D0ECFDu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCPRS2", "resources/ui/screens/PSXCPRS2.png", 0xAE08F31Fu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCPRS3", "resources/ui/screens/PSXCPRS3.png", 0xAF212CA9u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCRDE1", "resources/ui/screens/PSXCRDE1.png", 0x4B3CC263u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCRDE2", "resources/ui/screens/PSXCRDE2.png", 0xB5AB8B88u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCRDE3", "resources/ui/screens/PSXCRDE3.png", 0xCB36FDA1u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCTRL1", "resources/ui/screens/PSXCTRL1.png", 0xF10FDF8Eu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCTRL2", "resources/ui/screens/PSXCTRL2.png", 0x61D9EB96u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCTRL3", "resources/ui/screens/PSXCTRL3.png", 0x67BE4013u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"ACTNOVL2_000", "resources/ui/hud/ACTNOVL2_000.png", 0x7EF8511Du, 64, 256, 1, 1, 1, 65, 27, 0, 0},
    {"MEM1", "resources/ui/memory/MEM1.png", 0x98826A7Fu, 4, 16, 0, 0, 0, 16, 16, 0, 0},
    {"MEM2", "resources/ui/memory/MEM2.png", 0x6E34962Fu, 4, 16, 0, 0, 0, 16, 16, 0, 0},
    {"MEM3", "resources/ui/memory/MEM3.png", 0xD9D47F1Cu, 4, 16, 0, 0, 0, 16, 16, 0, 0},
    {"PSXMAIN1", "resources/ui/screens/PSXMAIN1.png", 0xC938F51Au, 320, 240, 1, 0, 0, 640, 240, 2, 0},
    {"PSXMAIN2", "resources/ui/screens/PSXMAIN2.png", 0x6B2DD85Cu, 320, 240, 1, 0, 0, 640, 240, 2, 0},
    {"PSXMAIN3", "resources/ui/screens/PSXMAIN3.png", 0x7B0CEF9Fu, 320, 240, 1, 0, 0, 640, 240, 2, 0},
    {"PSXRFA1", "resources/ui/screens/PSXRFA1.png", 0x335B92C5u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXRFA2", "resources/ui/screens/PSXRFA2.png", 0x936CC646u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXRFA3", "resources/ui/screens/PSXRFA3.png", 0xFEE73DFEu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXSPLS1", "resources/ui/screens/PSXSPLS1.png", 0xF3F0B41Du, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXSPLS2", "resources/ui/screens/PSXSPLS2.png", 0x0A06829Bu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXSPLS3", "resources/ui/screens/PSXSPLS3.png", 0x11D7EBD3u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCRDS1", "resources/ui/screens/PSXCRDS1.png", 0x82486BD4u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCRDS2", "resources/ui/screens/PSXCRDS2.png", 0xA7FCB2E0u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXCRDS3", "resources/ui/screens/PSXCRDS3.png", 0xA15D2C8Fu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXHIGH1", "resources/ui/screens/PSXHIGH1.png", 0x505C13E2u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXHIGH2", "resources/ui/screens/PSXHIGH2.png", 0x0F28704Du, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXHIGH3", "resources/ui/screens/PSXHIGH3.png", 0x45058720u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXSKC1", "resources/ui/screens/PSXSKC1.png", 0x5A7456C4u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXSKC2", "resources/ui/screens/PSXSKC2.png", 0xEC92D833u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXSKC3", "resources/ui/screens/PSXSKC3.png", 0x85D7F100u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXLOAD1", "resources/ui/screens/PSXLOAD1.png", 0x41585B0Eu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXLOAD2", "resources/ui/screens/PSXLOAD2.png", 0x06815DC9u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXLOAD3", "resources/ui/screens/PSXLOAD3.png", 0xBBF73578u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXLOSE1", "resources/ui/screens/PSXLOSE1.png", 0xFF4EBB28u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXLOSE2", "resources/ui/screens/PSXLOSE2.png", 0xF3CFA01Fu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXLOSE3", "resources/ui/screens/PSXLOSE3.png", 0xAFE08AB3u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXOPT1", "resources/ui/screens/PSXOPT1.png", 0x737B19D5u, 320, 240, 1, 0, 0, 640, 240, 3, 0},
    {"PSXOPT2", "resources/ui/screens/PSXOPT2.png", 0x34198D15u, 320, 240, 1, 0, 0, 640, 240, 3, 0},
    {"PSXOPT3", "resources/ui/screens/PSXOPT3.png", 0x8E372B29u, 320, 240, 1, 0, 0, 640, 240, 3, 0},
    {"PSXUNLK1", "resources/ui/screens/PSXUNLK1.png", 0x3F605FFFu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXUNLK2", "resources/ui/screens/PSXUNLK2.png", 0xE5A64157u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXUNLK3", "resources/ui/screens/PSXUNLK3.png", 0x786D2B02u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXGAR", "resources/ui/screens/PSXGAR.png", 0xF46EE791u, 320, 240, 1, 0, 0, 640, 240, 1, 0},
    {"PSXGAR1", "resources/ui/screens/PSXGAR1.png", 0x865E5B6Cu, 320, 240, 1, 0, 0, 640, 240, 1, 0},
};

// PSXWAIT0 .. PSXWAIT9: 192 x 240 units of 8-bit CLUT each.
const uint32_t builtin_loading_hashes[SKR_LOADING_PICTURES] = {
    0x165DF418u, 0x67C378E9u, 0x21DDF604u, 0x6D614948u, 0x001911D4u,
    0xF176AF25u, 0x4C6BBC6Du, 0x6A3DDB62u, 0x904B65E1u, 0x18374F2Bu,
};
