// Two look-ups over the loaded racing line for the vehicle simulation: where a car is put
// back after a reset (the first respawn point at or after its road distance that no other
// car stands near, wrapping to the lap's first point), and the start place of a start slot.
#include "recomp/game/ai/ai_shared.h"

namespace {

// respawn_entry (16 bytes in the file's respawn table, sorted by key).
constexpr uint32_t RESPAWN_ENTRY_SIZE = 16;
constexpr field<uint16_t> ENTRY_TAG{0};
constexpr field<uint16_t> ENTRY_KEY{2};
constexpr field_array<int16_t> ENTRY_POSITION{4, 3}; // whole world units
constexpr field_array<int16_t> ENTRY_DIRECTION{10, 3};

// respawn_record (32 bytes, the caller's).
constexpr field<uint16_t> RECORD_TAG{0};
constexpr field<uint16_t> RECORD_KEY{2};
constexpr field_array<int32_t> RECORD_POSITION{4, 3};
constexpr field_array<int32_t> RECORD_DIRECTION{20, 3};

constexpr uint32_t OTHER_CAR_SIZE = 16;
constexpr uint32_t DISTANCE_PER_KEY = 10;
constexpr int32_t KEEP_CLEAR = 0x78000; // 120.0 on the largest axis

uint32_t entry_at(uint32_t i) { return GET(ROUTE_RESPAWN_TABLE, ROUTE_HEADER) + RESPAWN_ENTRY_SIZE * i; }

void fill_record(uint32_t r, uint32_t e) {
    PUT(RECORD_TAG, r, GET(ENTRY_TAG, e));
    PUT(RECORD_KEY, r, GET(ENTRY_KEY, e));
    for (uint32_t i = 0; i < 3; i++) {
        PUT(RECORD_POSITION, r, i, GET(ENTRY_POSITION, e, i) << 12);
        PUT(RECORD_DIRECTION, r, i, GET(ENTRY_DIRECTION, e, i));
    }
    CHARGE(20);
}

// Whether any of the n cars at `cars` stands within 120.0 of the record's point on every axis.
bool crowded(uint32_t r, uint32_t n, uint32_t cars) {
    for (uint32_t k = 0; k < n; k++) {
        uint32_t far = 0;
        for (uint32_t i = 0; i < 3; i++) {
            uint32_t d = abs32(GET(RECORD_POSITION, r, i) - LW(cars + OTHER_CAR_SIZE * k + 4 * i));
            if ((int32_t)d > (int32_t)far) far = d;
        }
        CHARGE(20);
        if ((int32_t)far < KEEP_CLEAR) return true;
        EVENT_CHECK();
    }
    return false;
}

} // namespace

// Respawn placement, a0 = the car's road distance (ten per unit), a1 = the number of other
// cars, a2 = their positions (16 bytes each), a3 = the respawn_record to fill. v0 = 1 when
// filled, 0 without a route or respawn points.
void F_8007c418(void) { ENTRY(8007c418);
    uint32_t distance = R[4], n = R[5], cars = R[6], r = R[7];
    CHARGE(6);
    if (!route_loaded()) RETURN(0, 2);
    // Only whole entries count: a table of 1 to 15 bytes has none, and the search's last
    // entry is the last whole one (the console took (bytes - 1) >> 4, one past it for a
    // length that is no multiple of 16).
    uint32_t entries = GET(ROUTE_RESPAWN_BYTES, ROUTE_HEADER) / RESPAWN_ENTRY_SIZE;
    CHARGE(3);
    if (entries == 0) RETURN(0, 2);
    uint32_t key = distance / DISTANCE_PER_KEY;
    uint32_t lo = 0, hi = entries - 1;
    while (lo < hi) {
        uint32_t mid = (lo + hi) >> 1;
        uint32_t k = GET(ENTRY_KEY, entry_at(mid));
        CHARGE(8);
        if (k < key) lo = mid + 1;
        else if (k > key) hi = mid;
        else {
            lo = mid;
            break;
        }
        EVENT_CHECK();
    }
    uint32_t first = lo;
    if (GET(ENTRY_KEY, entry_at(first)) < key) first = 0;
    CHARGE(4);
    // Each entry is tried once from the first candidate on; when every one has a car near it,
    // the first candidate is taken (the console searched for ever).
    uint32_t i = first;
    for (uint32_t tried = 0; tried < entries; tried++) {
        fill_record(r, entry_at(i));
        if (!crowded(r, n, cars)) RETURN(1, 2);
        i = i + 1 == entries ? 0 : i + 1;
        BACKEDGE(5);
    }
    fill_record(r, entry_at(first));
    RETURN(1, 2);
}

// Start place, a0 = the start slot (low 8 bits), a1 = four words to fill with the slot's start
// node position (not mirrored). v0 = 1 when the node is a point, else 0 with the words left.
void F_8007c6fc(void) { ENTRY(8007c6fc);
    uint32_t slot = R[4] & 0xFFu, out = R[5];
    CHARGE(4);
    if (!route_loaded()) RETURN(0, 2);
    constexpr uint32_t FRAME = 72, NODE = 16;
    uint32_t sp = frame_open(FRAME);
    // A slot past the six start nodes has none (the console read the words after them).
    uint32_t start = slot < ROUTE_START_SLOTS ? GET(ROUTE_START_NODES, ROUTE_HEADER, slot) : route_node_bytes();
    uint32_t size = decode_node(sk_self, sp + NODE, start);
    CHARGE(4);
    if (size == 0 || GET(NODE_KIND, sp + NODE) != NODE_POINT) {
        frame_close(sp, FRAME);
        RETURN(0, 3);
    }
    for (uint32_t i = 0; i < 4; i++) SW(out + 4 * i, LW(sp + NODE + 4 + 4 * i));
    frame_close(sp, FRAME);
    RETURN(1, 12);
}
