// The track pass at frame end: the visible track cells the world frames collected, drawn view
// by view with each view's track camera, ring 0 of every view first; and the engine's frame
// begin and end around it.
#include "recomp/game/world/world_shared.h"

namespace {

constexpr uint32_t RINGS = 5;
constexpr uint32_t TRACK_MATRIX_SIZE = 32;

inline uint32_t cell_count(uint32_t ring, uint32_t view) { return GET(TRACK_CELL_COUNTS, 2 * ring + view); }

// Draws the cells of one ring of one view; the count is read again after every cell.
void draw_ring(uint32_t sk_self, uint32_t ring, uint32_t view) {
    for (uint32_t k = 0; k < cell_count(ring, view); k++) {
        R[4] = GET(TRACK_CELL_LISTS, 100 * ring + 2 * k + view);
        CHARGE(6);
        CALL(80031b24);
        EVENT_CHECK();
    }
}

// Makes view v's track camera and slot current.
void select_view(uint32_t sk_self, uint32_t view) {
    R[4] = TRACK_VIEW_MATRICES + TRACK_MATRIX_SIZE * view;
    CHARGE(3);
    CALL(80014e5c);
    R[4] = view;
    CHARGE(2);
    CALL(800118e0);
}

// Ends a batch: v0 = its triangles / 3, then the level renderer finishes the batch.
uint32_t end_batch(uint32_t sk_self) {
    CHARGE(2);
    CALL(80031bc0);
    uint32_t n = R[2];
    CHARGE(2);
    CALL(800328dc);
    return n;
}

} // namespace

// Engine service +20, frame begin: the world frame count cleared, then the frame manager's
// frame begin.
void F_80014c7c(void) { ENTRY(80014c7c);
    CHARGE(2);
    CALL(8001ec44);
    CHARGE(2);
    CALL(80011a40);
    CHARGE(2);
}

// Engine service +24, frame end: the track pass (its count kept), then the frame manager's
// frame end.
void F_80014ca4(void) { ENTRY(80014ca4);
    CHARGE(2);
    CALL(8001ec50);
    PUT(FRAME_TRACK_COUNT, R[2]);
    CHARGE(3);
    CALL(80011cac);
    CHARGE(2);
}

// Clears the count of world frames drawn.
void F_8001ec44(void) { ENTRY(8001ec44);
    PUT(WORLD_VIEW_COUNT, 0);
    CHARGE(3);
}

// Track pass: view 0 ring 0, view 1 ring 0 (with two views), then every view's rings 1 to 4;
// v0 = the sum of the batches' counts, 0 when a custom track drew in the track's place.
void F_8001ec50(void) { ENTRY(8001ec50);
    if (track_render_try_draw()) { // the custom track was drawn and set the frame state
        R[2] = 0;
        return;
    }
    CHARGE(2);
    CALL(80031bb4);
    uint32_t views = GET(WORLD_VIEW_COUNT);
    CHARGE(3);
    if (views == 0) RETURN(0, 2);
    select_view(sk_self, 0);
    draw_ring(sk_self, 0, 0);
    uint32_t total = end_batch(sk_self);
    if (views == 2) {
        CHARGE(2);
        CALL(80031bb4);
        select_view(sk_self, 1);
        draw_ring(sk_self, 0, 1);
        total += end_batch(sk_self);
    }
    for (uint32_t v = 0; v < GET(WORLD_VIEW_COUNT); v++) {
        CHARGE(2);
        CALL(80031bb4);
        select_view(sk_self, v);
        for (uint32_t ring = 1; ring < RINGS; ring++) draw_ring(sk_self, ring, v);
        total += end_batch(sk_self);
        EVENT_CHECK();
    }
    RETURN(total, 3);
}
