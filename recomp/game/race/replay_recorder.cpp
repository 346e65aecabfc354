// The replay recorder: still snapshots of the cars, the loose bodies and the cameras, one a
// second of race time at most, back to back in a 4 KB buffer that never wraps, and their
// playback by index. The sections are written and read by their own modules.
#include "recomp/game/race/race_shared.h"

namespace {

constexpr uint32_t REPLAY_BUFFER_SIZE = 4096;
constexpr uint32_t SNAPSHOT_HEADER = 24;   // five section sizes and the payload size
constexpr uint32_t HEADER_PAYLOAD = 20;
constexpr uint32_t SECTIONS = 5;
constexpr uint32_t SNAPSHOT_INTERVAL = 999; // ms of race time that are too soon for the next one

// Empties the recorder; v0 = 1.
void replay_clear(uint32_t sk_self) {
    PUT(REPLAY_SNAPSHOT_COUNT, 0);
    PUT(REPLAY_BYTES_USED, 0);
    R[4] = REPLAY_BUFFER;
    R[5] = 0;
    R[6] = REPLAY_BUFFER_SIZE;
    CHARGE(7);
    CALL(800a435c);
    RETURN(1, 3);
}

// The header of snapshot n: each earlier snapshot is its header and payload long.
uint32_t snapshot_header(uint32_t n) {
    uint32_t h = REPLAY_BUFFER;
    CHARGE(2);
    for (uint32_t i = 0; i < n; i++) {
        h += SNAPSHOT_HEADER + LW(h + HEADER_PAYLOAD);
        BACKEDGE(5);
    }
    return h;
}

} // namespace

// Replay recorder start: empty; v0 = 1.
void F_8007fe48(void) { ENTRY(8007fe48); replay_clear(sk_self); }

// Replay recorder stop: empty again; v0 = 1.
void F_8007fe7c(void) { ENTRY(8007fe7c); replay_clear(sk_self); }

// Records one snapshot after the last complete one when a second of race time has passed
// since it (the first of a race at once) and every section fits; a section that does not fit
// leaves the snapshot uncounted, to be written over by the next request.
void F_8007feb0(void) { ENTRY(8007feb0);
    uint32_t count = GET(REPLAY_SNAPSHOT_COUNT);
    CHARGE(3);
    if (count != 0 && race_clock_now(sk_self) - GET(REPLAY_LAST_TIME) <= SNAPSHOT_INTERVAL) {
        CHARGE(4);
        return;
    }
    uint32_t free = REPLAY_BUFFER_SIZE - GET(REPLAY_BYTES_USED);
    CHARGE(4);
    if (free < SNAPSHOT_HEADER) return;
    uint32_t h = snapshot_header(count);
    uint32_t p = h + SNAPSHOT_HEADER, room = free - SNAPSHOT_HEADER;
    for (uint32_t s = 0; s < SECTIONS; s++) {
        R[4] = p;
        R[5] = room;
        CHARGE(4);
        switch (s) {
        case 0: CALL(8004a8fc); break; // the cars
        case 1: CALL(8006ba48); break; // reserved
        case 2: CALL(8007f6f8); break; // reserved
        case 3: CALL(8007e6e0); break; // the loose bodies
        default: CALL(8003b610); break; // the cameras
        }
        uint32_t used = R[2];
        SW(h + 4 * s, used);
        CHARGE(4);
        if (used == 0) return;
        p += used;
        room -= used;
        BACKEDGE(3);
    }
    uint32_t payload = p - (h + SNAPSHOT_HEADER);
    SW(h + HEADER_PAYLOAD, payload);
    PUT(REPLAY_SNAPSHOT_COUNT, count + 1);
    PUT(REPLAY_BYTES_USED, GET(REPLAY_BYTES_USED) + payload + SNAPSHOT_HEADER);
    CHARGE(10);
    PUT(REPLAY_LAST_TIME, race_clock_now(sk_self));
    CHARGE(2);
}

// v0 = the snapshots recorded.
void F_80080014(void) { ENTRY(80080014); RETURN(GET(REPLAY_SNAPSHOT_COUNT), 3); }

// Puts snapshot a0 back into the scene: each section to its reader with its size.
void F_80080020(void) { ENTRY(80080020);
    uint32_t h = snapshot_header(R[4]);
    uint32_t p = h + SNAPSHOT_HEADER;
    for (uint32_t s = 0; s < SECTIONS; s++) {
        uint32_t size = LW(h + 4 * s);
        R[4] = p;
        R[5] = size;
        CHARGE(5);
        switch (s) {
        case 0: CALL(8004aef8); break;
        case 1: CALL(8006ba58); break;
        case 2: CALL(8007f708); break;
        case 3: CALL(8007ec08); break;
        default: CALL(8003bafc); break;
        }
        p += size;
        BACKEDGE(3);
    }
    CHARGE(2);
}
