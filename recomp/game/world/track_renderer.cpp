// The game's own track, drawn cell by cell: the cell drawer projects a cell's vertices once
// into screen and clip words, culls its quads, sorts each into the view's ordering table by
// its mean depth and writes it as a shaded textured quad, and defers the quads near the eye
// to the near-quad list; after the view's last cell the near-quad pass hands each deferred
// quad to the near-quad renderer, which splits it into four pieces (and those again, down to
// three levels) and hems its outer edges with four triangles one slot farther. Every screen
// word the drawers move keeps its precise vertex.
#include "generated/recomp/game/cars/game_cars.h"
#include "recomp/game/world/world_shared.h"

namespace {

// terrain_cell: the level's grid cell (level_header.h names its three references).
constexpr field<uint32_t> TERRAIN_QUAD_COUNT{0};
constexpr field<uint32_t> TERRAIN_QUADS{4};
constexpr field<uint32_t> TERRAIN_VERTEX_COUNT{8};
constexpr field<uint32_t> TERRAIN_VERTICES{12};
constexpr field<uint32_t> TERRAIN_COLOURS{20};
static_assert(TERRAIN_QUADS.off == CELL_GEOMETRY_A.off && TERRAIN_VERTICES.off == CELL_GEOMETRY_B.off &&
                  TERRAIN_COLOURS.off == CELL_GEOMETRY_C.off,
              "a terrain cell is a level cell");

// terrain_vertex: x, y (the first word, VXY) and z (VZ), 8 bytes.
constexpr uint32_t TERRAIN_VERTEX_SIZE = 8;
constexpr uint32_t TERRAIN_VERTEX_Z = 4;

// terrain_quad (20 bytes): corners in cyclic order, sent to the GPU as 0, 1, 3, 2.
constexpr uint32_t TERRAIN_QUAD_SIZE = 20;
constexpr field_array<uint8_t> QUAD_VERTEX{0, 4};
constexpr field_array<uint8_t> QUAD_COLOUR{4, 4};
constexpr field<uint32_t> QUAD_UV0_CLUT{8};   // u, v of corner 0 and the palette
constexpr field<uint16_t> QUAD_CLUT{10};
constexpr field<uint32_t> QUAD_UV1_PAGE{12};  // u, v of corner 1, the page byte, the flags
constexpr field<uint16_t> QUAD_PAGE_FLAGS{14};
constexpr field<uint8_t> QUAD_FLAGS{15};
constexpr field<uint32_t> QUAD_UV2_UV3{16};
constexpr field<uint16_t> QUAD_UV3{18};
constexpr uint32_t QUAD_CORNER_UV[4] = {8, 12, 16, 18};
constexpr uint32_t FLAG_TWO_SIDED = 1;      // drawn also when it faces away
constexpr uint32_t FLAG_BACK_UNBIASED = 2;  // facing away: no bias (cells), 40 slots nearer (near quads)
constexpr uint32_t FLAG_WHOLE_TEXTURE = 4;  // near quads: every piece repeats the whole texture

// The shaded textured quad and triangle packets.
constexpr uint32_t QUAD_PACKET_SIZE = 52;
constexpr uint32_t QUAD_TAG = 12u << 24;
constexpr uint32_t QUAD_COMMAND = 0x3Cu << 24;
constexpr uint32_t TRIANGLE_PACKET_SIZE = 40;
constexpr uint32_t TRIANGLE_TAG = 9u << 24;
constexpr uint32_t TRIANGLE_COMMAND = 0x34u << 24;
constexpr uint32_t FILLERS_SIZE = 4 * TRIANGLE_PACKET_SIZE;
constexpr uint32_t LINK_MASK = 0x00FFFFFFu;

// The clip bounds are the displayed world rectangle for the 384-pixel-wide native view.
constexpr uint32_t NATIVE_WIDTH = 384;
// The frame manager keeps the view's centre: half its draw area's width and height.
constexpr auto VIEW_HALF_HEIGHT = FRAME_CENTRE_Y;

// Clip words: the depth, then a bit per side the vertex lies beyond.
constexpr uint32_t CLIP_BELOW = 1u << 24, CLIP_ABOVE = 1u << 25, CLIP_RIGHT = 1u << 26, CLIP_LEFT = 1u << 27;
constexpr uint32_t CLIP_SIDES = 0x0F000000u;

// The cell drawer's sorting: 4 x (sum of the four depths >> 7) bytes from the view's first
// slot, deferred up to 256, dropped from 3372; the depth bias is (flags >> 3) x 16 bytes.
constexpr uint32_t NEAR_OFFSET = 256;
constexpr uint32_t FAR_OFFSET = 3372;
// Cells keep their clip words in the scratchpad below 128 vertices, on the stack from 128;
// both arrays hold 256 words.
constexpr uint32_t STACK_CLIP_VERTICES = 128;
constexpr uint32_t MAX_CELL_VERTICES = 256;

// The cell drawer's frame: home slots, the quad emitter's fifth and sixth arguments, the
// 1,024-byte clip array, ra.
constexpr uint32_t CELL_FRAME = 1056;
constexpr uint32_t CELL_FIFTH = 16, CELL_SIXTH = 20, CELL_CLIP_ARRAY = 24, CELL_SAVED_RA = 1048;

// near_quad_entry (12 bytes): the quad, its ordering-table entry, its cell.
constexpr uint32_t NEAR_ENTRY_SIZE = 12;
constexpr uint32_t NEAR_ENTRY_WORDS = 3;
constexpr field<uint32_t> NEAR_ENTRY_QUAD{0};
constexpr field<uint32_t> NEAR_ENTRY_SLOT{4};
constexpr field<uint32_t> NEAR_ENTRY_CELL{8};
constexpr uint32_t NEAR_ENTRIES = NEAR_QUAD_LIST.count / NEAR_ENTRY_WORDS; // 300
static_assert(NEAR_QUAD_LIST.addr + 4 * NEAR_QUAD_LIST.count == CAR_PART_QUEUE, "the list ends at the car queue");

// quad_corner (12 bytes): x, y, z halfwords, u, v, then the colour word (r, g, b, a byte
// carried along).
constexpr uint32_t CORNER_SIZE = 12;
constexpr uint32_t CORNERS = 4;
constexpr uint32_t CORNER_XY = 0, CORNER_Z_UV = 4, CORNER_UV = 6, CORNER_COLOUR = 8;

// split_work_area (264 bytes a level): four pieces of four corners, then nine split points
// (screen word, depth, outcode).
constexpr uint32_t SPLIT_AREA_SIZE = 264;
constexpr uint32_t PIECE_SIZE = CORNERS * CORNER_SIZE;
constexpr uint32_t POINTS = 192, POINT_SIZE = 8;
constexpr field<uint32_t> POINT_SCREEN{0};
constexpr field<int16_t> POINT_DEPTH{4};
constexpr field<uint16_t> POINT_OUTCODE{6};
constexpr uint32_t OUT_LEFT = 1, OUT_RIGHT = 2, OUT_TOP = 4, OUT_BOTTOM = 8;
// Points 0..3 are the corners, 4..7 the edge midpoints m01, m12, m23, m30, 8 the centre.
constexpr uint32_t PIECE_POINTS[4][4] = {{0, 4, 8, 7}, {4, 1, 5, 8}, {8, 5, 2, 6}, {7, 8, 6, 3}};
// Where the piece records hold each midpoint (piece, corner): m01, m12, m23, m30, centre.
constexpr uint32_t MIDPOINT_AT[5][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}};

// Only levels 0 and 1 split; a piece over 64 pixels across (corner 0 to corner 2) or with a
// corner at depth 0 is split; all four depths at most 63 drop it.
constexpr uint32_t LAST_SPLIT_LEVEL = 1;
constexpr int32_t SPLIT_SPAN = 64;
constexpr int32_t NEAREST_DEPTH = 63;
// A facing-away piece of a two-sided quad with flags bit 1 goes 40 slots nearer.
constexpr uint32_t BACK_PULL = 160;
constexpr uint32_t DRAW_FAILED = 0xFFFFFFFFu;
// The renderer's frame per level: home slots, ra.
constexpr uint32_t RENDER_FRAME = 24, RENDER_SAVED_RA = 20;

inline int32_t screen_x(uint32_t word) { return (int16_t)(word & 0xFFFF); }
inline int32_t screen_y(uint32_t word) { return (int16_t)(word >> 16); }

// The view's first ordering-table slot as a 24-bit address.
inline uint32_t view_first_slot(void) {
    return (GET(ORDERING_TABLE_WORDS, GET(FRAME_BUILD_INDEX)) + 4 * GET(FRAME_VIEW_BASE)) & LINK_MASK;
}

// A screen word copied into a packet: a plain load and store, then the point's precise
// vertex given to the packet word.
inline void copy_screen_word(uint32_t to, uint32_t from) {
    uint32_t word = LW(from);
    SW(to, word);
    gte_vertex v;
    gte_vertex_memory_lookup(from, word, &v);
    gte_vertex_assign(to, word, v);
    CHARGE(2);
}

// ---------------------------------------------------------------------------
// The near-quad renderer

// One point of a quad being split: position, texture and colour.
struct split_point_values {
    int32_t x, y, z;
    uint32_t u, v, r, g, b;
};

split_point_values corner_values(uint32_t corner) {
    split_point_values p;
    p.x = LH(corner + 0);
    p.y = LH(corner + 2);
    p.z = LH(corner + 4);
    p.u = LBU(corner + CORNER_UV);
    p.v = LBU(corner + CORNER_UV + 1);
    p.r = LBU(corner + CORNER_COLOUR);
    p.g = LBU(corner + CORNER_COLOUR + 1);
    p.b = LBU(corner + CORNER_COLOUR + 2);
    CHARGE(8);
    return p;
}

// The midpoint: position halved toward zero, texture and colour bytes halved down.
split_point_values midpoint(const split_point_values& a, const split_point_values& b) {
    split_point_values m;
    m.x = (a.x + b.x) / 2;
    m.y = (a.y + b.y) / 2;
    m.z = (a.z + b.z) / 2;
    m.u = (a.u + b.u) >> 1;
    m.v = (a.v + b.v) >> 1;
    m.r = (a.r + b.r) >> 1;
    m.g = (a.g + b.g) >> 1;
    m.b = (a.b + b.b) >> 1;
    CHARGE(16);
    return m;
}

// A piece's corner record; byte +11 is left as it is.
void write_corner(uint32_t at, const split_point_values& p, uint32_t uv) {
    SH(at + 0, (uint32_t)p.x);
    SH(at + 2, (uint32_t)p.y);
    SH(at + 4, (uint32_t)p.z);
    SH(at + CORNER_UV, uv);
    SB(at + CORNER_COLOUR, p.r);
    SB(at + CORNER_COLOUR + 1, p.g);
    SB(at + CORNER_COLOUR + 2, p.b);
    CHARGE(7);
}

inline uint32_t point_at(uint32_t w, uint32_t i) { return w + POINTS + POINT_SIZE * i; }
inline uint32_t piece_corner(uint32_t w, uint32_t piece, uint32_t corner) {
    return w + PIECE_SIZE * piece + CORNER_SIZE * corner;
}

// Projects three corner records and stores the results as points i, i + 1, i + 2.
void project_points(uint32_t w, uint32_t i, uint32_t c0, uint32_t c1, uint32_t c2) {
    GTE_LOAD(GTE_VXY0, c0 + CORNER_XY);
    GTE_LOAD(GTE_VZ0, c0 + CORNER_Z_UV);
    GTE_LOAD(GTE_VXY1, c1 + CORNER_XY);
    GTE_LOAD(GTE_VZ1, c1 + CORNER_Z_UV);
    GTE_LOAD(GTE_VXY2, c2 + CORNER_XY);
    GTE_LOAD(GTE_VZ2, c2 + CORNER_Z_UV);
    GTE(GTE_RTPT);
    GTE_STORE(GTE_SXY0, point_at(w, i));
    GTE_STORE(GTE_SZ1, point_at(w, i) + 4);
    GTE_STORE(GTE_SXY1, point_at(w, i + 1));
    GTE_STORE(GTE_SZ2, point_at(w, i + 1) + 4);
    GTE_STORE(GTE_SXY2, point_at(w, i + 2));
    GTE_STORE(GTE_SZ3, point_at(w, i + 2) + 4);
    CHARGE(13);
}

// The screen words of a piece's points p0, p1, p3 into SXY0..SXY2, with their precise
// vertices.
void load_winding(uint32_t w, const uint32_t* p) {
    GTE_LOAD(GTE_SXY0, point_at(w, p[0]));
    GTE_LOAD(GTE_SXY1, point_at(w, p[1]));
    GTE_LOAD(GTE_SXY2, point_at(w, p[3]));
    CHARGE(3);
}

// What the renderer reads of the near pass's block for the current quad.
struct near_quad_state {
    uint32_t slot, clut, page, flags;
    float left, right;
    int32_t clip_height;
};

uint32_t render_level(uint32_t sk_self, uint32_t q, uint32_t w, uint32_t level);

// The four triangles along the quad's outer edges, through the edge midpoints, linked into
// `slot` ahead of what it held: T0 c0 m01 c1, T1 c1 m12 c2, T2 c2 m23 c3, T3 c3 m30 c0.
void write_fillers(uint32_t q, uint32_t w, uint32_t slot, const near_quad_state& s) {
    uint32_t p = GET(FRAME_PACKET_POINTER);
    PUT(FRAME_PACKET_BYTES_LEFT, GET(FRAME_PACKET_BYTES_LEFT) - FILLERS_SIZE);
    PUT(FRAME_PACKET_POINTER, p + FILLERS_SIZE);
    uint32_t old = LW(slot);
    CHARGE(6);
    for (uint32_t t = 0; t < 4; t++) {
        uint32_t tri = p + TRIANGLE_PACKET_SIZE * t;
        uint32_t next = t < 3 ? (tri + TRIANGLE_PACKET_SIZE) & LINK_MASK : old & LINK_MASK;
        const uint32_t points[3] = {t, 4 + t, (t + 1) % 4};
        const uint32_t records[3] = {q + CORNER_SIZE * t, piece_corner(w, MIDPOINT_AT[t][0], MIDPOINT_AT[t][1]),
                                     q + CORNER_SIZE * ((t + 1) % 4)};
        SW(tri, TRIANGLE_TAG | next);
        for (uint32_t k = 0; k < 3; k++) {
            uint32_t v = tri + 4 + 12 * k;
            SW(v, TRIANGLE_COMMAND | (LW(records[k] + CORNER_COLOUR) & LINK_MASK));
            copy_screen_word(v + 4, point_at(w, points[k]));
            SH(v + 8, LHU(records[k] + CORNER_UV));
            CHARGE(6);
        }
        SH(tri + 14, s.clut);
        SH(tri + 26, s.page);
        CHARGE(6);
    }
    SW(slot, p);
    CHARGE(2);
}

// Piece k drawn whole at P: GPU vertices 0, 1, 2, 3 are its corners 0, 1, 3, 2.
void write_piece(uint32_t w, uint32_t k, uint32_t slot, const near_quad_state& s) {
    static constexpr uint32_t GPU_ORDER[4] = {0, 1, 3, 2};
    uint32_t p = GET(FRAME_PACKET_POINTER);
    PUT(FRAME_PACKET_BYTES_LEFT, GET(FRAME_PACKET_BYTES_LEFT) - QUAD_PACKET_SIZE);
    SW(p, QUAD_TAG | (LW(slot) & LINK_MASK));
    CHARGE(6);
    for (uint32_t g = 0; g < 4; g++) {
        uint32_t c = GPU_ORDER[g];
        uint32_t corner = piece_corner(w, k, c);
        uint32_t v = p + 4 + 12 * g;
        SW(v, g == 0 ? QUAD_COMMAND | (LW(corner + CORNER_COLOUR) & LINK_MASK) : LW(corner + CORNER_COLOUR));
        copy_screen_word(v + 4, point_at(w, PIECE_POINTS[k][c]));
        SH(v + 8, LHU(corner + CORNER_UV));
        CHARGE(6);
    }
    SH(p + 14, s.clut);
    SH(p + 26, s.page);
    SW(slot, p);
    PUT(FRAME_PACKET_POINTER, p + QUAD_PACKET_SIZE);
    CHARGE(6);
}

// The slot a piece (or, 4 bytes farther, its quad's fillers) goes into: the quad's own slot
// moved nearer by the pull. The console routine moved it without a floor, so a near quad of a
// two-sided facing-away piece at fewer than 40 slots from the view's first slot was linked
// into the entries before the view (the other view's, or the words before the table); it
// stops at the view's first slot.
uint32_t pulled_slot(const near_quad_state& s, uint32_t pull) {
    uint32_t first = view_first_slot();
    uint32_t slot = s.slot - pull;
    CHARGE(4);
    return slot < first || slot > s.slot ? first : slot;
}

// The renderer's body for quad q, work area w, level L; v0's value.
uint32_t render_body(uint32_t sk_self, uint32_t q, uint32_t w, uint32_t level) {
    near_quad_state s;
    float bounds[4];
    s.clip_height = (int32_t)GET(NEAR_PASS_CLIP_HEIGHT);
    track_original_view_bounds(bounds, NATIVE_WIDTH, (uint32_t)s.clip_height);
    s.left = bounds[0];
    s.right = bounds[2];
    uint32_t texture = GET(NEAR_PASS_TEXTURE);
    s.slot = GET(NEAR_PASS_SLOT);
    s.clut = texture & 0xFFFF;
    s.page = (texture >> 16) & 0xFF;
    s.flags = texture >> 24;
    CHARGE(12);

    // The nine points: the corners, the edge midpoints and the centre (between m30 and m12).
    split_point_values pt[9];
    for (uint32_t k = 0; k < 4; k++) pt[k] = corner_values(q + CORNER_SIZE * k);
    for (uint32_t k = 0; k < 4; k++) pt[4 + k] = midpoint(pt[k], pt[(k + 1) % 4]);
    pt[8] = midpoint(pt[7], pt[5]);
    GTE_LOAD(GTE_VXY0, q + CORNER_XY);
    GTE_LOAD(GTE_VZ0, q + CORNER_Z_UV);
    GTE_LOAD(GTE_VXY1, q + CORNER_SIZE + CORNER_XY);
    GTE_LOAD(GTE_VZ1, q + CORNER_SIZE + CORNER_Z_UV);
    GTE_LOAD(GTE_VXY2, q + 2 * CORNER_SIZE + CORNER_XY);
    GTE_LOAD(GTE_VZ2, q + 2 * CORNER_SIZE + CORNER_Z_UV);
    GTE(GTE_RTPT);
    for (uint32_t k = 0; k < 4; k++)
        for (uint32_t c = 0; c < 4; c++) {
            const split_point_values& v = pt[PIECE_POINTS[k][c]];
            uint32_t uv = (s.flags & FLAG_WHOLE_TEXTURE) ? LHU(q + CORNER_SIZE * c + CORNER_UV) : v.u | v.v << 8;
            write_corner(piece_corner(w, k, c), v, uv);
        }
    GTE_STORE(GTE_SXY0, point_at(w, 0));
    GTE_STORE(GTE_SZ1, point_at(w, 0) + 4);
    GTE_STORE(GTE_SXY1, point_at(w, 1));
    GTE_STORE(GTE_SZ2, point_at(w, 1) + 4);
    GTE_STORE(GTE_SXY2, point_at(w, 2));
    GTE_STORE(GTE_SZ3, point_at(w, 2) + 4);
    project_points(w, 3, q + 3 * CORNER_SIZE, piece_corner(w, 0, 1), piece_corner(w, 1, 2));
    project_points(w, 6, piece_corner(w, 2, 3), piece_corner(w, 3, 0), piece_corner(w, 0, 2));
    for (uint32_t i = 0; i < 9; i++) {
        uint32_t word = GET(POINT_SCREEN, point_at(w, i));
        int32_t x = screen_x(word), y = screen_y(word);
        uint32_t code = ((float)x < s.left ? OUT_LEFT : 0) | ((float)x >= s.right ? OUT_RIGHT : 0) |
                        (y < 0 ? OUT_TOP : 0) | (y >= s.clip_height ? OUT_BOTTOM : 0);
        PUT(POINT_OUTCODE, point_at(w, i), code);
        CHARGE(14);
    }

    uint32_t drawn = 0, pull = 0;
    for (uint32_t k = 0; k < 4; k++) {
        const uint32_t* p = PIECE_POINTS[k];
        load_winding(w, p);
        uint32_t codes = 0xF;
        int32_t depth[4];
        for (uint32_t c = 0; c < 4; c++) {
            codes &= GET(POINT_OUTCODE, point_at(w, p[c]));
            depth[c] = (int32_t)GET(POINT_DEPTH, point_at(w, p[c]));
        }
        CHARGE(14);
        if (codes != 0) {
            BACKEDGE(2);
            continue;
        }
        pull = 0;
        bool all_near = true, behind = false;
        for (uint32_t c = 0; c < 4; c++) {
            if (depth[c] > NEAREST_DEPTH) all_near = false;
            if (depth[c] == 0) behind = true;
        }
        CHARGE(10);
        if (all_near) {
            BACKEDGE(2);
            continue;
        }
        if (behind && level <= LAST_SPLIT_LEVEL) {
            if (render_level(sk_self, piece_corner(w, k, 0), w + SPLIT_AREA_SIZE, level + 1) != DRAW_FAILED) {
                drawn++;
                BACKEDGE(3);
                continue;
            }
            load_winding(w, p); // the split's own work replaced them
        }
        GTE(GTE_NCLIP);
        int32_t a = (int32_t)GTE_GET(GTE_MAC0);
        GTE_LOAD(GTE_SXY0, point_at(w, p[2]));
        GTE(GTE_NCLIP);
        int32_t b = (int32_t)GTE_GET(GTE_MAC0);
        CHARGE(8);
        if (a > 0 && b <= 0) {
            if ((s.flags & FLAG_TWO_SIDED) == 0) {
                BACKEDGE(2);
                continue;
            }
            if (s.flags & FLAG_BACK_UNBIASED) pull = BACK_PULL;
        }
        uint32_t s0 = GET(POINT_SCREEN, point_at(w, p[0])), s2 = GET(POINT_SCREEN, point_at(w, p[2]));
        int32_t dx = screen_x(s0) - screen_x(s2), dy = screen_y(s0) - screen_y(s2);
        if (dx < 0) dx = -dx;
        if (dy < 0) dy = -dy;
        CHARGE(10);
        if ((dx > SPLIT_SPAN || dy > SPLIT_SPAN) && level <= LAST_SPLIT_LEVEL) {
            if (render_level(sk_self, piece_corner(w, k, 0), w + SPLIT_AREA_SIZE, level + 1) != DRAW_FAILED) {
                drawn++;
                BACKEDGE(3);
                continue;
            }
        }
        CHARGE(3);
        if (GET(FRAME_PACKET_BYTES_LEFT) < QUAD_PACKET_SIZE) return DRAW_FAILED;
        write_piece(w, k, pulled_slot(s, pull), s);
        drawn++;
        BACKEDGE(3);
    }
    CHARGE(2);
    if (drawn == 0) return 0;
    CHARGE(3);
    if (GET(FRAME_PACKET_BYTES_LEFT) < FILLERS_SIZE) return DRAW_FAILED;
    write_fillers(q, w, pulled_slot(s, pull) + 4, s);
    return drawn;
}

// One level of the renderer: the custom-track guard, the level's frame and the terrain
// scope around the body. The level travels as the argument: only levels 0 and 1 split, so
// the recursion is at most three levels deep whatever the caller passes.
uint32_t render_level(uint32_t sk_self, uint32_t q, uint32_t w, uint32_t level) {
    CHARGE(2);
    if (track_mods_active()) return 0;
    uint32_t sp = frame_open(RENDER_FRAME);
    frame_save(sp, RENDER_SAVED_RA, 31);
    int kept_scope = gte_terrain_depth_scope;
    gte_terrain_depth_scope = 1;
    uint32_t result = render_body(sk_self, q, w, level);
    gte_terrain_depth_scope = kept_scope;
    frame_restore(sp, RENDER_SAVED_RA, 31);
    frame_close(sp, RENDER_FRAME);
    CHARGE(4);
    return result;
}

// The refused cells' log: once per level (by its header block).
uint32_t refused_cell_level = 0;

} // namespace

// Vertex transform: a3 vertices from a2 projected (one ahead of their stores) into the screen
// words at a0, with their precise vertices marked terrain, and the clip words at a1 (the
// depth and the sides beyond the view's bounds); v0 = the sides every vertex lies beyond, 1
// for no vertices.
void F_80031718(void) { ENTRY(80031718);
    uint32_t screen = R[4], clip = R[5], vertex = R[6];
    int32_t count = (int32_t)R[7];
    int kept_scope = gte_terrain_depth_scope;
    gte_terrain_depth_scope = 1;
    float b[4];
    track_original_view_bounds(b, NATIVE_WIDTH, 2 * GET(VIEW_HALF_HEIGHT));
    CHARGE(8);
    if (count <= 0) {
        gte_terrain_depth_scope = kept_scope;
        RETURN(1, 2);
    }
    GTE_LOAD(GTE_VXY0, vertex);
    GTE_LOAD(GTE_VZ0, vertex + TERRAIN_VERTEX_Z);
    GTE(GTE_RTPS);
    uint32_t all = CLIP_SIDES;
    CHARGE(5);
    for (int32_t i = 0; i < count; i++) {
        bool more = i + 1 < count; // nothing past the array is read or projected
        uint32_t next = vertex + TERRAIN_VERTEX_SIZE * (uint32_t)(i + 1);
        if (more) {
            GTE_LOAD(GTE_VXY0, next);
            GTE_LOAD(GTE_VZ0, next + TERRAIN_VERTEX_Z);
        }
        uint32_t word = GTE_GET(GTE_SXY2);
        gte_vertex v = gte_vertex_read(GTE_SXY2);
        v.terrain = 1;
        uint32_t depth = GTE_GET(GTE_SZ3);
        if (more) GTE(GTE_RTPS);
        float x = (float)screen_x(word), y = (float)screen_y(word);
        uint32_t c = depth | (y > b[3] ? CLIP_BELOW : 0) | (y < b[1] ? CLIP_ABOVE : 0) | (x > b[2] ? CLIP_RIGHT : 0) |
                     (x < b[0] ? CLIP_LEFT : 0);
        uint32_t at = 4 * (uint32_t)i;
        SW(screen + at, word);
        gte_vertex_assign(screen + at, word, v);
        SW(clip + at, c);
        all &= c;
        BACKEDGE(24);
    }
    gte_terrain_depth_scope = kept_scope;
    RETURN(all & CLIP_SIDES, 2);
}

// Quad emitter: the quads at a2 (colours at a3, the count and the cell in the caller's fifth
// and sixth arguments) over the screen words at a0 and clip words at a1: each quad not wholly
// beyond one side is sorted by its mean depth; near ones are deferred to the near-quad list,
// the others culled by their winding and written as shaded textured quads. The whole cell is
// left out when the packet budget cannot hold every quad. v0 = 0.
void F_800317e0(void) { ENTRY(800317e0);
    uint32_t screen = R[4], clip = R[5], quad = R[6], colours = R[7];
    uint32_t count = LW(R[29] + 16), cell = LW(R[29] + 20);
    uint32_t left = GET(FRAME_PACKET_BYTES_LEFT);
    CHARGE(8);
    // The console routine multiplied the count by 52 in 32 bits: a level cell's count above
    // 82,595,524 wrapped into the budget and wrote its quads past the packet buffer. The
    // product is taken whole.
    if ((uint64_t)count * QUAD_PACKET_SIZE > left) RETURN(0, 2);
    uint32_t old = GET(FRAME_PACKET_POINTER);
    uint32_t p = old & LINK_MASK;
    uint32_t s0 = GET(ORDERING_TABLE_WORDS, GET(FRAME_BUILD_INDEX)) + 4 * GET(FRAME_VIEW_BASE);
    CHARGE(8);
    for (uint32_t n = 0; n < count; n++, quad += TERRAIN_QUAD_SIZE) {
        uint32_t i[4], w[4];
        for (uint32_t k = 0; k < 4; k++) {
            i[k] = GET(QUAD_VERTEX, quad, k);
            w[k] = LW(clip + 4 * i[k]);
        }
        GTE_LOAD(GTE_SXY0, screen + 4 * i[0]);
        GTE_LOAD(GTE_SXY1, screen + 4 * i[1]);
        GTE_LOAD(GTE_SXY2, screen + 4 * i[3]);
        GTE(GTE_NCLIP);
        int32_t a = (int32_t)GTE_GET(GTE_MAC0);
        uint32_t kept = GTE_GET(GTE_SXY0);
        gte_vertex kept_vertex = gte_vertex_read(GTE_SXY0);
        GTE_LOAD(GTE_SXY0, screen + 4 * i[2]);
        GTE(GTE_NCLIP);
        int32_t b = (int32_t)GTE_GET(GTE_MAC0);
        CHARGE(24);
        if ((w[0] & w[1] & w[2] & w[3]) & CLIP_SIDES) {
            BACKEDGE(3);
            continue;
        }
        uint32_t offset = ((w[0] + w[1] + w[2] + w[3]) >> 5) & 0x1FFC;
        uint32_t bias = (GET(QUAD_UV1_PAGE, quad) >> 23) & 0x1F0;
        uint32_t flags = GET(QUAD_FLAGS, quad);
        uint32_t words = GET(NEAR_QUAD_WORD_COUNT);
        CHARGE(12);
        // Near quads are deferred before any winding test. The console routine appended
        // without a bound and ran past the list's 300 entries into the car render queue; a
        // near quad that finds the list full is drawn here by the far quads' rule instead.
        if (offset <= NEAR_OFFSET && words / NEAR_ENTRY_WORDS < NEAR_ENTRIES) {
            uint32_t e = NEAR_QUAD_LIST + 4 * words;
            PUT(NEAR_ENTRY_QUAD, e, quad);
            PUT(NEAR_ENTRY_SLOT, e, s0 + offset + bias);
            PUT(NEAR_ENTRY_CELL, e, cell);
            PUT(NEAR_QUAD_WORD_COUNT, words + NEAR_ENTRY_WORDS);
            BACKEDGE(8);
            continue;
        }
        bool away = a >= 0 && b <= 0;
        CHARGE(4);
        if (away && (flags & FLAG_TWO_SIDED) == 0) {
            BACKEDGE(2);
            continue;
        }
        if (!(away && (flags & FLAG_BACK_UNBIASED))) offset += bias;
        CHARGE(3);
        if (offset >= FAR_OFFSET) {
            BACKEDGE(2);
            continue;
        }
        uint32_t slot = s0 + offset;
        SW(p, QUAD_TAG | (LW(slot) & LINK_MASK));
        SW(p + 4, QUAD_COMMAND | LW(colours + 4 * GET(QUAD_COLOUR, quad, 0)));
        SW(p + 8, kept);
        gte_vertex_assign(p + 8, kept, kept_vertex);
        SW(p + 12, GET(QUAD_UV0_CLUT, quad));
        SW(p + 16, LW(colours + 4 * GET(QUAD_COLOUR, quad, 1)));
        GTE_STORE(GTE_SXY1, p + 20);
        SW(p + 24, GET(QUAD_UV1_PAGE, quad) & LINK_MASK);
        SW(p + 28, LW(colours + 4 * GET(QUAD_COLOUR, quad, 3)));
        GTE_STORE(GTE_SXY2, p + 32);
        SW(p + 36, GET(QUAD_UV3, quad));
        SW(p + 40, LW(colours + 4 * GET(QUAD_COLOUR, quad, 2)));
        GTE_STORE(GTE_SXY0, p + 44);
        SW(p + 48, GET(QUAD_UV2_UV3, quad));
        SW(slot, p);
        p += QUAD_PACKET_SIZE;
        BACKEDGE(34);
    }
    PUT(FRAME_PACKET_BYTES_LEFT, left - (p - (old & LINK_MASK)));
    PUT(FRAME_PACKET_POINTER, p);
    RETURN(0, 6);
}

// Cell drawer, a0 = the terrain cell: asked first whether a custom track draws in its place;
// a cell with vertices and quads has its vertices projected and its quads emitted. v0 = 0.
void F_80031b24(void) { ENTRY(80031b24);
    const auto cell = guest_view_at<24>(R[4]);
    CHARGE(3);
    if (track_render_cell(cell)) RETURN(0, 2);
    uint32_t vertices = GET(TERRAIN_VERTEX_COUNT, cell), quads = GET(TERRAIN_QUAD_COUNT, cell);
    CHARGE(6);
    if (vertices == 0 || quads == 0) RETURN(0, 2);
    // The screen and clip arrays hold 256 words; the console routine projected any count and
    // wrote a larger cell's words past the scratchpad and its frame. Such a cell is not drawn.
    if (vertices > MAX_CELL_VERTICES) {
        if (GET(LEVEL_HEADER_WORD) != refused_cell_level) {
            psx_log("track: a cell of %u vertices (256 at most) is not drawn\n", vertices);
            refused_cell_level = GET(LEVEL_HEADER_WORD);
        }
        RETURN(0, 2);
    }
    uint32_t sp = frame_open(CELL_FRAME);
    frame_save(sp, CELL_SAVED_RA, 31);
    uint32_t clip = vertices < STACK_CLIP_VERTICES ? CELL_CLIP_WORDS : sp + CELL_CLIP_ARRAY;
    R[4] = CELL_SCREEN_WORDS;
    R[5] = clip;
    R[6] = GET(TERRAIN_VERTICES, cell);
    R[7] = vertices;
    CHARGE(10);
    CALL(80031718);
    SW(sp + CELL_FIFTH, quads);
    SW(sp + CELL_SIXTH, cell);
    R[4] = CELL_SCREEN_WORDS;
    R[5] = clip;
    R[6] = GET(TERRAIN_QUADS, cell);
    R[7] = GET(TERRAIN_COLOURS, cell);
    CHARGE(10);
    CALL(800317e0);
    frame_restore(sp, CELL_SAVED_RA, 31);
    frame_close(sp, CELL_FRAME);
    RETURN(0, 4);
}

// Clears the near-quad list.
void F_80031bb4(void) { ENTRY(80031bb4);
    PUT(NEAR_QUAD_WORD_COUNT, 0);
    CHARGE(3);
}

// v0 = the entries of the near-quad list.
void F_80031bc0(void) { ENTRY(80031bc0); RETURN(GET(NEAR_QUAD_WORD_COUNT) / NEAR_ENTRY_WORDS, 4); }

// Near-quad renderer, a0 = the quad (four corners), a1 = its level's work area, a2 = the
// level; the near pass's block holds its slot, texture and clip height. v0 = -1 when the
// packet budget ran out, 0 when no piece was drawn, else the pieces drawn; 0 at once while a
// custom track is in force.
void F_80031bdc(void) { ENTRY(80031bdc); R[2] = render_level(sk_self, R[4], R[5], R[6]); }

// Near-quad pass: while the gate word is set, every quad of the near-quad list goes through
// the near-quad renderer with its slot, texture and corners in the near pass's block.
void F_800328dc(void) { ENTRY(800328dc);
    CHARGE(3);
    if (GET(NEAR_QUAD_GATE) == 0) return;
    uint32_t n = GET(NEAR_QUAD_WORD_COUNT) / NEAR_ENTRY_WORDS;
    // The list holds 300 entries; a count beyond them (none the emitter makes) reads no
    // further.
    if (n > NEAR_ENTRIES) n = NEAR_ENTRIES;
    PUT(NEAR_PASS_CLIP_HEIGHT, 2 * GET(VIEW_HALF_HEIGHT));
    CHARGE(8);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t e = NEAR_QUAD_LIST + NEAR_ENTRY_SIZE * i;
        uint32_t quad = GET(NEAR_ENTRY_QUAD, e), cell = GET(NEAR_ENTRY_CELL, e);
        uint32_t vertices = GET(TERRAIN_VERTICES, cell), colours = GET(TERRAIN_COLOURS, cell);
        PUT(NEAR_PASS_SLOT, GET(NEAR_ENTRY_SLOT, e) & 0x00FFFFFCu);
        PUT(NEAR_PASS_TEXTURE, GET(QUAD_CLUT, quad) | GET(QUAD_PAGE_FLAGS, quad) << 16);
        CHARGE(12);
        for (uint32_t k = 0; k < 4; k++) {
            uint32_t v = vertices + TERRAIN_VERTEX_SIZE * GET(QUAD_VERTEX, quad, k);
            uint32_t corner = NEAR_PASS_QUAD + CORNER_SIZE * k;
            SW(corner + CORNER_XY, LW(v));
            SW(corner + CORNER_Z_UV, LHU(v + TERRAIN_VERTEX_Z) | LHU(quad + QUAD_CORNER_UV[k]) << 16);
            SW(corner + CORNER_COLOUR, LW(colours + 4 * GET(QUAD_COLOUR, quad, k)));
            CHARGE(12);
        }
        R[4] = NEAR_PASS_QUAD;
        R[5] = NEAR_PASS_WORK;
        R[6] = 0;
        CHARGE(4);
        CALL(80031bdc);
        BACKEDGE(2);
    }
}
