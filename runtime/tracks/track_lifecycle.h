// When a custom track is in force, and the loaded track itself. With the renderer running and
// a custom track chosen, the game's race-world set-up and every world pass call
// track_mods_prepare: its first success loads the chosen .glb into the track in force,
// applies the side files beside it (".laps", ".start_opening", ".path"), grounds the gates,
// fixes the start frame, moves the track so that the start is the origin, measures the road,
// makes the GPU mesh, prepares the pick-ups, writes the game's race parameters and sets up
// the AI path (from the file, a validated path file, or a lap the player drives to record
// one). A failed prepare is not tried again for the same choice until the next reset.
// track_mods_reset forgets everything. Also the end of a validation lap (the validated path
// file, written crash-safe), the F2 and F3 requests, and the notice box over the picture.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/seams/glb_records.h"

// The overlay drawers the notice uses (the shell's 8 x 16 font and rectangle fill over a
// 640 x 480 ARGB image). The default draws nothing; the shell's front end fills them.
struct track_overlay_hooks_t {
    void (*fill)(uint32_t* image, int x, int y, int w, int h, uint32_t argb);
    int (*text)(uint32_t* image, int x, int y, const char* text, uint32_t argb);
};
extern track_overlay_hooks_t track_overlay_hooks;
// Where a chosen track that is not put in force is told besides the log (the shell shows it
// under the picture): refused(name, why) with its file name in mods/tracks and the reason,
// the disc's own track being raced instead; refused(name, nullptr) once it is in force. The
// default tells nothing.
struct track_notice_hooks_t {
    void (*refused)(const char* name, const char* why);
};
extern track_notice_hooks_t track_notice_hooks;
// Both hook tables back to their defaults.
void track_overlay_hooks_set_defaults(void);

constexpr int TRACK_OVERLAY_W = 640, TRACK_OVERLAY_H = 480;
constexpr uint32_t TRACK_PATH_BYTES = 600;
constexpr uint32_t TRACK_LAPS_FILE_MAX = 63, TRACK_OPENING_FILE_MAX = 255;
constexpr uint32_t TRACK_PATH_POINTS_MIN = 2, TRACK_PATH_POINTS_MAX = 65536;
constexpr float TRACK_SPAWN_LIFT = 80;
constexpr uint32_t TRACK_NOTICE_TICKS = 300, TRACK_REVALIDATE_TICKS = 180;
constexpr uint32_t TRACK_SAVE_POINTS_MIN = 10;
constexpr int TRACK_GUIDE_SMOOTHING = 2; // passes over the SK_TRACK_AUTODRIVE guide route

// 1 when a custom track is in force on return.
int track_mods_prepare(void);
void track_mods_reset(void);
// F2 or R, and F3: 1 when the request is taken (a custom track in force, offline), so the key
// is not also the game's.
int track_mods_request_respawn(void);
int track_mods_request_validate(void);
int track_mods_has_notification(void);
// Draws the notice into a 640 x 480 ARGB image (nothing for null).
void track_mods_render_notification(uint32_t* image);
// The renderer's notice hook: 1 when a notice was drawn into the overlay.
int track_mods_notice(uint32_t* overlay);
// Ends a validation lap: the recorded points become the AI path and the validated path file.
void track_mods_save_validation_path(void);

// The laps a race on a custom track runs, as track_mods_prepare puts them in force: the "laps"
// of the file's track object (extras.skarnel; 1 when it has none), overridden by its ".laps"
// side file when that holds one whole number 1..8 with blanks around it. side: the side
// file's bytes (null when there is none); head: the track file's first bytes, through its
// JSON chunk and the BIN chunk's header, of a file of file_size bytes. 0 when the file's
// container (checked as the loader checks it) or its own laps cannot be read or would refuse
// the track (its geometry is not read: a track refused for that still gives its count).
constexpr uint32_t GLB_LAPS_HEAD = 20; // the file's 12 bytes and the JSON chunk's 8
uint32_t track_laps_of(const char* side, size_t side_length, const uint8_t* head, size_t head_length,
                       uint64_t file_size);
// The same for track index i of the custom-track list, read from "mods/tracks/"; what the
// lobby shows.
uint32_t track_mods_laps(int index);

// Triangle filters of the raycast (user: a unit up vector): road whose normal lies within
// about 37 degrees of up (gate grounding), within 60 degrees (checkpoint saves).
int gate_ground_road(const glb_triangle* triangle, void* user);
int checkpoint_road(const glb_triangle* triangle, void* user);

// The game's race globals from the track (lap and gate counts and the progress fields the
// gate routine reads), when it has gates.
void track_write_race_parameters(const glb_track* track);
// The frame bytes of a custom track: the texture-set-ready byte cleared and the track's clear
// colour (each component truncated) into the game's background colour.
void track_write_frame_bytes(const glb_track* track);
