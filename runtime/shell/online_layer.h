// The online layer (runtime/net) behind the start-up's online seam.
#pragma once

// Puts the online layer into shell_online (parse, close, active, error, bind_callbacks,
// content_fingerprint, open, and the rollback engine's advance, poll, time-sync delay,
// current tick, finish and buttons), gives the layer the shell's race-mode flag and
// registers the blocks every rollback snapshot keeps. Called at start-up before the command
// line is parsed.
void online_layer_install(void);
// Only the blocks every rollback snapshot keeps beside the RAM: the custom track's, the
// pick-ups' and the GTE registers (the session glue registers its own).
void online_layer_register_blocks(void);
// The online layer's settings (brokers, STUN servers, the address probe), after the
// settings files were loaded.
void online_layer_settings(void);

#include <cstddef>
#include <cstdint>

// The laps a race on a custom track runs, as the race runtime reads them: the "laps" of the
// file's track object (extras.skarnel; 1 when it has none), overridden by its ".laps" side
// file when that holds one whole number 1..8 with blanks around it. side: the side file's
// bytes (null when there is none); head: the track file's first bytes, through its JSON
// chunk. 0 when the file's own laps cannot be read or would refuse the track (its geometry
// is not read: a track refused for that still shows its count).
uint32_t online_track_laps_of(const char* side, size_t side_length, const uint8_t* head, size_t head_length);
// The same for track index i of the custom-track list, read from "mods/tracks/".
uint32_t online_track_laps(int index);
