// The cameras' part of the replay snapshots: one 16-byte camera_snapshot per view camera,
// with matrix rows 0 and 1 in 127ths, the position in whole units, the mode and the target;
// the reader rebuilds row 2 as the cross product of the stored rows.
#include "recomp/game/cameras/cameras.h"

namespace {

constexpr uint32_t QUANTUM = 0x7F000;           // 127.0: a matrix cell of 4096 becomes 127
constexpr uint32_t QUANTUM_FLOOR = 0xFFF82000u; // -126.0 (-0x7E000): below it the byte is -127
constexpr int32_t QUANTUM_TOP = 126;
constexpr uint32_t QUANTUM_MAX = 127;

// A matrix cell (signed 16-bit) as a byte of 127ths, clamped to -127..127.
uint32_t quantise(uint32_t cell) {
    uint32_t x = FX_MUL(cell, QUANTUM);
    CHARGE(6);
    if ((int32_t)x < (int32_t)QUANTUM_FLOOR) return 0u - QUANTUM_MAX;
    if ((int32_t)SRA(x, 12) > QUANTUM_TOP) return QUANTUM_MAX;
    return SRA(x, 12);
}

// The 16-bit product of two matrix cells for the rebuilt row.
uint32_t cell_product(uint32_t camera, uint32_t a, uint32_t b) {
    return FX_MUL(GET(CAMERA_MATRIX, camera, a), GET(CAMERA_MATRIX, camera, b));
}

} // namespace

// Writes the camera part of a snapshot at a0 with a1 bytes free; v0 = the bytes written,
// 16 per view camera, or 0 (nothing written) when they do not fit or no camera is in use.
void F_8003b610(void) { ENTRY(8003b610);
    uint32_t part = R[4], room = R[5];
    uint32_t n = GET(VIEW_COUNT);
    CHARGE(6);
    if (room < CAMERA_SNAPSHOT_SIZE * n) RETURN(0, 2);
    if (n == 0) RETURN(0, 2);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t camera = camera_record_at(i), entry = part + CAMERA_SNAPSHOT_SIZE * i;
        for (uint32_t k = 0; k < 6; k++) PUT(SNAPSHOT_ROWS, entry, k, quantise(GET(CAMERA_MATRIX, camera, k)));
        for (uint32_t c = 0; c < 3; c++) PUT(SNAPSHOT_POSITION, entry, c, SRA(GET(CAMERA_POSITION, camera, c), 12));
        PUT(SNAPSHOT_MODE, entry, GET(CAMERA_MODE, camera));
        PUT(SNAPSHOT_TARGET, entry, GET(CAMERA_TARGET, camera));
        BACKEDGE(30);
    }
    RETURN(CAMERA_SNAPSHOT_SIZE * n, 3);
}

// Puts the camera part of a snapshot at a0 back into the view cameras (a1, the part's size,
// is not used): matrix rows 0 and 1 from their bytes, row 2 as their cross product, the
// position in whole units, the mode and the target; the shake ends.
void F_8003bafc(void) { ENTRY(8003bafc);
    uint32_t part = R[4];
    uint32_t n = GET(VIEW_COUNT);
    CHARGE(4);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t camera = camera_record_at(i), entry = part + CAMERA_SNAPSHOT_SIZE * i;
        for (uint32_t k = 0; k < 6; k++) {
            uint32_t q = GET(SNAPSHOT_ROWS, entry, k);
            PUT(CAMERA_MATRIX, camera, k, fixed_div(sk_self, q * ONE, QUANTUM));
            CHARGE(4);
        }
        PUT(CAMERA_MATRIX, camera, 6, cell_product(camera, 1, 5) - cell_product(camera, 2, 4));
        PUT(CAMERA_MATRIX, camera, 7, cell_product(camera, 2, 3) - cell_product(camera, 0, 5));
        PUT(CAMERA_MATRIX, camera, 8, cell_product(camera, 0, 4) - cell_product(camera, 1, 3));
        for (uint32_t c = 0; c < 3; c++) PUT(CAMERA_POSITION, camera, c, GET(SNAPSHOT_POSITION, entry, c) << 12);
        PUT(CAMERA_MODE, camera, GET(SNAPSHOT_MODE, entry));
        PUT(CAMERA_IMPACT_TIMER, camera, 0);
        PUT(CAMERA_TARGET, camera, GET(SNAPSHOT_TARGET, entry));
        BACKEDGE(40);
    }
    RETURN(0, 3);
}
