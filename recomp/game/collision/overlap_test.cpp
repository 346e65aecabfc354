// The separating-axis test of two oriented boxes: 15 candidate axes in a fixed order (the face
// axes alternating between the boxes, then the nine edge cross products), the first that
// separates the boxes reported, the overlap of every axis tested before it left in
// axis_overlap_table for the box contact. Integer 4.12 arithmetic; sums wrap.
#include "recomp/game/physics/physics_shared.h"

namespace {

constexpr uint32_t ROTATION_MARGIN = 4; // every absolute rotation term in a radius is enlarged by 1/1024

uint32_t absolute(uint32_t v) { return (int32_t)v < 0 ? 0 - v : v; }

uint32_t mul(uint32_t a, uint32_t b) { return fixed_mul(a, b); }

} // namespace

// Box A's block a0 against box B's block a1; v0 = 0 when no axis separates them (touching
// counts as overlapping), else the first separating axis 1 to 15: 1 A_0, 2 B_0, 3 A_1, 4 B_1,
// 5 A_2, 6 B_2, 7 + 3i + j the cross product A_i x B_j.
void F_8004ed4c(void) { ENTRY(8004ed4c);
    uint32_t box_a = R[4], box_b = R[5];
    uint32_t ma[9], mb[9], a[3], b[3], t[3], c[3][3], e[3][3];
    for (uint32_t i = 0; i < 9; i++) {
        ma[i] = GET(BOX_ORIENTATION, box_a, i);
        mb[i] = GET(BOX_ORIENTATION, box_b, i);
    }
    for (uint32_t i = 0; i < 3; i++) {
        a[i] = GET(BOX_HALF_EXTENT, box_a, i);
        b[i] = GET(BOX_HALF_EXTENT, box_b, i);
    }
    // C_ij = A_i . B_j cut to 16 bits, E_ij = |C_ij| + 4; T = the centre difference in A's axes.
    for (uint32_t i = 0; i < 3; i++)
        for (uint32_t j = 0; j < 3; j++) {
            uint32_t dot = mul(ma[i], mb[j]) + mul(ma[3 + i], mb[3 + j]) + mul(ma[6 + i], mb[6 + j]);
            c[i][j] = (uint32_t)(int32_t)(int16_t)dot;
            e[i][j] = absolute(c[i][j]) + ROTATION_MARGIN;
        }
    uint32_t d[3];
    for (uint32_t k = 0; k < 3; k++) d[k] = GET(BOX_CENTRE, box_b, k) - GET(BOX_CENTRE, box_a, k);
    for (uint32_t i = 0; i < 3; i++) t[i] = mul(d[0], ma[i]) + mul(d[1], ma[3 + i]) + mul(d[2], ma[6 + i]);
    CHARGE(160);

    for (uint32_t axis = 1; axis <= 15; axis++) {
        uint32_t distance, radius;
        if (axis <= 6 && (axis & 1) != 0) { // a face of A
            uint32_t i = (axis - 1) / 2;
            distance = absolute(t[i]);
            radius = a[i] + mul(b[0], e[i][0]) + mul(b[1], e[i][1]) + mul(b[2], e[i][2]);
        } else if (axis <= 6) { // a face of B
            uint32_t j = (axis - 2) / 2;
            distance = absolute(mul(t[0], c[0][j]) + mul(t[1], c[1][j]) + mul(t[2], c[2][j]));
            radius = b[j] + mul(a[0], e[0][j]) + mul(a[1], e[1][j]) + mul(a[2], e[2][j]);
        } else { // the edges A_i x B_j
            uint32_t i = (axis - 7) / 3, j = (axis - 7) % 3;
            uint32_t i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            distance = absolute(mul(t[i2], c[i1][j]) - mul(t[i1], c[i2][j]));
            radius = mul(a[i1], e[i2][j]) + mul(a[i2], e[i1][j]) + mul(b[j1], e[i][j2]) + mul(b[j2], e[i][j1]);
        }
        uint32_t v = distance - radius;
        CHARGE(22);
        if ((int32_t)v > 0) RETURN(axis, 2);
        PUT(AXIS_OVERLAP_TABLE, axis, v);
        BACKEDGE(3);
    }
    RETURN(0, 2);
}
