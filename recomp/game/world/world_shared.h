// What the world drawing's files share: the frame state, the world manifest's names and the
// records of the level and its meshes.
#pragma once
#include "generated/recomp/game/world/game_world.h"
#include "recomp/fields.h"
#include "recomp/game/records/frame_state.h"
#include "recomp/game/records/game_mesh.h"
#include "recomp/hooks.h"
