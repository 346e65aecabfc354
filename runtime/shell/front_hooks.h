// What the PC options page and the menu patches ask of components that come later: the
// custom tracks and the online lobby's native screen. Defaults: no custom track (the game's
// own tracks only, nothing to list or reset), no lobby update. Main thread only.
#pragma once

struct front_hooks_t {
    void (*track_scan)(void);         // lists the custom tracks afresh
    int (*track_active)(void);        // a custom track is in force
    void (*track_render_reset)(void); // forgets the custom track's drawing state
    int (*track_count)(void);
    int (*track_selected)(void);           // -1: the game's own tracks
    void (*track_select)(int index);       // -1 .. count - 1
    const char* (*track_name)(int index);  // "Original tracks" for -1
    void (*multiplayer_native_update)(void); // the lobby's native captions, once per menu draw
};
extern front_hooks_t front_hooks;
void front_hooks_set_defaults(void);

// Installs the front end: the profiles, the PC options page, the menu patches and the UI
// fonts fill the start-up's front-end seam and the renderer's menu and glyph queries.
void front_install(void);
