/*
 * Copies the race's rollback state to and from one flat block by walking a single table of
 * addresses and sizes. Save and load walk it in the same order, so the table alone fixes where
 * each part lies in the block. The buffer must hold at least the number of bytes that the size
 * function returns.
 */
#include "runtime/tracks/track_rollback.h"

#include <cstring>

#include "runtime/tracks/track_state.h"

using namespace tracks;

namespace {

struct block_part {
    void* at;
    size_t size;
};

// The block's order.
const block_part PARTS[] = {
    {placed, sizeof placed},
    {&contact_frames, sizeof contact_frames},
    {barrier_state, sizeof barrier_state},
    {route, sizeof route},
    {checkpoints, sizeof checkpoints},
    {recovery, sizeof recovery},
    {ai_state, sizeof ai_state},
    {ai_behavior, sizeof ai_behavior},
    {slot_owner, sizeof slot_owner},
    {finish_stamp, sizeof finish_stamp},
    {previous_hits, sizeof previous_hits},
    {ai_jump, sizeof ai_jump},
    // The race tick reads these too: the AI's up axis comes from the road frames, and the
    // grid is built, retried and used on counts of the rolled-back contact step.
    {road_frame, sizeof road_frame},
    {&grid_ready, sizeof grid_ready},
    {grid_pose, sizeof grid_pose},
    {&grid_retry_frame, sizeof grid_retry_frame},
};

// This sum must name the same objects as PARTS. An entry added to the table alone would make both
// copies run past a block of this size.
constexpr size_t BLOCK_BYTES = sizeof placed + sizeof contact_frames + sizeof barrier_state +
                               sizeof route + sizeof checkpoints + sizeof recovery + sizeof ai_state +
                               sizeof ai_behavior + sizeof slot_owner + sizeof finish_stamp +
                               sizeof previous_hits + sizeof ai_jump + sizeof road_frame +
                               sizeof grid_ready + sizeof grid_pose + sizeof grid_retry_frame;

} // namespace

size_t track_mods_snapshot_size(void) { return BLOCK_BYTES; }

void track_mods_snapshot_save(void* block) {
    auto* out = static_cast<unsigned char*>(block);
    for (const block_part& p : PARTS) {
        std::memcpy(out, p.at, p.size);
        out += p.size;
    }
}

// Bytes go straight over the live statics, so whatever changed in them since the save is lost.
void track_mods_snapshot_load(const void* block) {
    const auto* in = static_cast<const unsigned char*>(block);
    for (const block_part& p : PARTS) {
        std::memcpy(p.at, in, p.size);
        in += p.size;
    }
}
