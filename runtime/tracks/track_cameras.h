// The camera's questions to a custom track: may the camera stand where it wants (the clip,
// in place of the game's own clip against its track), which way the road runs under a car
// (its road basis), and the intro fly-by path, rewritten as a fly-around of the custom start
// in the game's own camera path record. Both queries find the car through the collision
// world's car-body list and answer 0 when the index is not in it, so the game's camera keeps
// its own behaviour for that call.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"

constexpr uint32_t GAME_BODY_LIST = GUEST_FULL_CAR_LIST;              // head node; node: body +0, next +8
constexpr uint32_t GAME_TRACK_DATA = GUEST_TRACK_COLLISION_DATA_WORD; // the game's track data record
constexpr uint32_t TRACK_DATA_CAMERA_POINTS = 20;                     // word: camera path points
constexpr uint32_t TRACK_DATA_CAMERA_PATH = 236;                      // word: their guest address
constexpr uint32_t CAMERA_POINT_BYTES = 32;                           // camera x, y, z, 0, look-at x, y, z, 0
constexpr uint32_t BODY_LIST_NODES_MAX = 8;

// The actor of the first car body in the list whose actor's index byte is `index`, or 0.
uint32_t track_body_list_actor(uint32_t index);
// Pulls the camera at `position` (three 20.12 words) to 2 units short of the first hit of a
// 12-unit sphere swept from 30 units above the car along its up vector: 1 when moved.
int track_camera_clip_native(uint32_t actor_index, uint32_t position);
// Writes the car's road forward and up vectors (three 4.12 words and a 0 each): 1 when
// written. The slot's road frame, else one made from the route's direction or the start's.
int track_camera_road_native(uint32_t actor_index, uint32_t forward, uint32_t up);
// Rewrites the game's intro camera path around the custom start (nothing without a custom
// track, a path of fewer than two points, or a path that does not lie in RAM).
void track_mods_update_intro_camera(void);
// Forgets that a bad intro path was reported (for tests).
void track_cameras_forget(void);
