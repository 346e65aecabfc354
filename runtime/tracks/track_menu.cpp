/*
 * Steps the main menu's track choice around one ring, the unlocked game tracks and then the custom
 * ones, and supplies the caption of a chosen custom track. The choice lives in two places, the
 * profile's track byte and the custom selection, and a custom one takes precedence. Each early
 * return of 0 comes before either of them is written.
 */
#include "runtime/tracks/track_menu.h"

#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/tracks/track_mods.h"

namespace {

// The mask drops the top three address bits, so 0x80000000 counts as null just as 0 does.
bool usable_profile(uint32_t p) {
    const uint32_t low = p & 0x1FFFFFFFu;
    return low >= 1 && low <= TRACK_MENU_PROFILE_MAX;
}

bool on_track_row(void) {
    const uint32_t state = LW(TRACK_MENU_STATE_CURRENT);
    if (state == 0) return false; // no state
    if (state != LW(TRACK_MENU_STATES[0]) && state != LW(TRACK_MENU_STATES[1])) return false;
    return LBU(TRACK_MENU_CURSOR) == TRACK_MENU_ROW;
}

} // namespace

int track_selector_cycle(int direction) {
    if (!on_track_row()) return 0;
    track_mods_scan();
    const int n = track_mods_count();
    if (n == 0) return 0;
    const uint32_t p1 = LW(TRACK_MENU_PROFILES[0]);
    if (!usable_profile(p1)) return 0;
    const uint32_t p2 = LW(TRACK_MENU_PROFILES[1]);
    const bool second = usable_profile(p2);
    uint32_t unlocks = LW(p1 + TRACK_MENU_PROFILE_UNLOCKS);
    if (second) unlocks |= LW(p2 + TRACK_MENU_PROFILE_UNLOCKS);
    uint32_t game[TRACK_MENU_GAME_TRACKS];
    int m = 0;
    for (uint32_t k = 0; k < TRACK_MENU_GAME_TRACKS; k++)
        if ((unlocks >> k & 1) && LW(TRACK_MENU_PRESENCE + 4 * k) != 0) game[m++] = k;
    if (m == 0) return 0;
    const int d = m + n;
    int current = 0;
    // Read after the scan, because the index counts in the list just made.
    const int custom = track_mods_selected();
    if (custom >= 0) {
        current = m + custom;
    } else {
        const uint32_t track = LBU(p1 + TRACK_MENU_PROFILE_TRACK);
        for (int i = 0; i < m; i++)
            if (game[i] == track) current = i;
    }
    // With m = 3 and n = 2 the ring has 5 places: back from 0 is (0 + 5 - 1) % 5 = 4, custom track
    // 1. Adding d keeps the remainder from going negative.
    const int next = direction < 0 ? (current + d - 1) % d : (current + 1) % d;
    if (next >= m) {
        track_mods_select(next - m);
    } else {
        track_mods_select(-1);
        SB(p1 + TRACK_MENU_PROFILE_TRACK, game[next]);
        if (second) SB(p2 + TRACK_MENU_PROFILE_TRACK, game[next]);
    }
    return 1;
}

uint32_t track_selector_caption(uint32_t name) {
    if (track_mods_selected() < 0) return name;
    const char* file = track_mods_name(track_mods_selected());
    size_t keep = std::strlen(file);
    if (keep <= TRACK_MENU_CAPTION_MAX) {
        if (keep >= 4 && file[keep - 4] == '.') keep -= 4; // the extension
    } else {
        keep = file[59] == '.' ? 59 : TRACK_MENU_CAPTION_MAX;
    }
    for (size_t i = 0; i < keep; i++)
        SB(TRACK_MENU_CAPTION + (uint32_t)i, file[i] == '_' ? ' ' : (uint8_t)file[i]);
    SB(TRACK_MENU_CAPTION + (uint32_t)keep, 0);
    return TRACK_MENU_CAPTION;
}
