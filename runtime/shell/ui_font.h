// The game's UI fonts and item icons as the PC side sees them: which of the game's eight UI
// slots hold the original screen font, action font and item icons (so the renderer may put
// its HD art over exactly those), and the HD glyphs of the renderer's native captions.
//
// A slot is recognised only when the data just loaded into it equals, byte for byte, the
// same file in the player's data file as it is on disk (read once, before any mod touches
// it), so a modded font or item file is never replaced by HD art. Main thread only.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"

struct skr_hd_glyph;

// ---------------------------------------------------------------------------
// Game memory of the UI slots
constexpr uint32_t UI_SLOTS = 8;
constexpr uint32_t UI_SLOT_RECORDS = GUEST_FONT_SLOTS;      // word per slot: its file record, 0 = none
constexpr uint32_t UI_RECORD_COUNT = 0;                     // word: entries loaded
constexpr uint32_t UI_RECORD_DATA = 4;                      // word: address of the loaded entries
constexpr uint32_t UI_SLOT_IMAGES = GUEST_FONT_IMAGES + 28; // 36 bytes per slot: the uploaded image
constexpr uint32_t UI_IMAGE_STRIDE = 36;
constexpr uint32_t UI_IMAGE_PALETTE = 0; // halfword: CLUT word
constexpr uint32_t UI_IMAGE_PAGE = 2;    // halfword: texture page

// Asset kinds by file name.
constexpr int32_t UI_KIND_NONE = -1;
constexpr int32_t UI_KIND_SCREEN_FONT = 0; // "scrnfnt"
constexpr int32_t UI_KIND_ACTION_FONT = 1; // "actnfnt"
constexpr int32_t UI_KIND_ITEMS = 2;       // "actnovl1"

// The files' entries follow a 20-byte header; what is compared of them.
constexpr uint32_t UI_FILE_HEADER = 20;
constexpr uint32_t UI_FONT_ENTRIES = 256;
constexpr uint32_t UI_ITEM_ENTRIES = 28;
constexpr uint32_t UI_FONT_COMPARED = 3072; // 256 entries of 12 bytes
constexpr uint32_t UI_ITEM_COMPARED = 336;  // 28 entries of 12 bytes
// Copies of one file kept when the data file holds several different ones.
constexpr int UI_SIGNATURES_PER_KIND = 4;

// ---------------------------------------------------------------------------
// The shell's side of the UI-font seam (runtime/gfx/ui_fonts.h, which the game's UI asset
// loader and reset call through runtime/guest/hooks.h); ui_font_install puts them in. They take
// host values.

// The kind of a file name (its last path part, up to its first dot, in any case).
int32_t ui_font_shell_kind(uint32_t name_address);
// After the loader filled slot (its a0, low byte) with a file of that kind.
void ui_font_shell_loaded(uint32_t slot, int32_t kind);
// Every slot back to "nothing recognised".
void ui_font_shell_assets_reset(void);

// The renderer's two entries, through which recognised slots are announced. Defaults: the
// renderer's own (skr_ui_font_register, skr_ui_items_register).
struct ui_font_hooks_t {
    void (*font_register)(int32_t slot, int32_t kind, uint32_t palette, uint32_t page);
    void (*items_register)(int32_t slot, int32_t enabled, uint32_t palette, uint32_t page);
};
extern ui_font_hooks_t ui_font_hooks;
void ui_font_hooks_set_defaults(void);

// The data file the signatures are read from: the session's (session_big) unless a path is
// given here. The signatures are read at the first recognition after a change.
void ui_font_set_data_file(const char* path); // null: the session's
// Forgets the signatures read (they are read again at the next recognition), for tests.
void ui_font_forget(void);
// How many different copies of a kind the data file gave (0 when none was found).
int ui_font_signature_count(int32_t kind);

// ---------------------------------------------------------------------------
// The HD glyph of a character for the renderer's captions (lower-case letters as their
// capitals), or null for a character without one.
const skr_hd_glyph* ui_font_hd_glyph(unsigned char c);

// Fills the renderer's glyph seam.
void ui_font_install(void);
