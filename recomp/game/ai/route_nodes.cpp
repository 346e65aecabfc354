// The racing line's nodes and a driver's cursor on them: the node decoder with its five kind
// steps, the placement of a cursor on a start node, and the route query that moves a cursor
// along the line by a distance, stopping at forks for the driver's choice, with its four walk
// steps. A node that does not lie inside the stream, a fork of other than one or two
// alternatives, a kind above 4 and a walk that finds no point within its cap are a broken
// route: the walk ends there, logged once.
#include "recomp/game/ai/ai_shared.h"

namespace {

bool broken_logged = false;

// The decoder's head and its kind steps; each step starts with a0 = the route_node being
// filled and a1 = the node's data just past its kind byte.
constexpr uint32_t DECODE_HEAD = 0x8007B388u;
constexpr uint32_t DECODE_POINT = 0x8007B3D8u, DECODE_DELTA = 0x8007B4BCu, DECODE_JUMP = 0x8007B540u;
constexpr uint32_t DECODE_FORK = 0x8007B55Cu, DECODE_MARKER = 0x8007B694u;
constexpr uint32_t DELTA_NODE_SIZE = 9, JUMP_NODE_SIZE = 3, MARKER_NODE_SIZE = 2;
constexpr uint32_t FORK_HEAD_SIZE = 2, FORK_ALTERNATIVE_SIZE = 22;
constexpr uint32_t DELTA_SCALE = 128;

uint32_t node_u16(uint32_t at) { return LBU(at) | LBU(at + 1) << 8; }
uint32_t node_u32(uint32_t at) { return node_u16(at) | node_u16(at + 2) << 16; }

// Whether the node of `size` bytes whose data past the kind byte starts at `data` lies inside
// the loaded node stream.
bool node_fits(uint32_t data, uint32_t size) {
    if (!route_loaded()) return false;
    uint32_t start = data - 1 - route_nodes();
    uint32_t bytes = route_node_bytes();
    return start < bytes && size <= bytes - start;
}

uint32_t node_offset_of(uint32_t data) { return data - 1 - route_nodes(); }

void decode_body(uint32_t entry) {
    uint32_t node, data, offset, kind, target, n, i, b;
    switch (entry) {
    case DECODE_POINT: goto point;
    case DECODE_DELTA: goto delta;
    case DECODE_JUMP: goto jump;
    case DECODE_FORK: goto fork;
    case DECODE_MARKER: goto marker;
    default: break;
    }
    node = R[4];
    offset = R[5] & 0xFFFFu;
    CHARGE(4);
    // A node past the end of the stream is not read: the console read the bytes after it.
    if (!route_loaded() || offset >= route_node_bytes()) {
        route_broken(BROKEN_PAST_END, offset);
        RETURN(0, 2);
    }
    data = route_nodes() + offset;
    kind = LBU(data);
    PUT(NODE_KIND, node, kind);
    R[4] = node;
    R[5] = data + 1;
    CHARGE(6);
    if (kind > NODE_MARKER) {
        route_broken(BROKEN_KIND, offset);
        RETURN(0, 2);
    }
    target = GET(ROUTE_DECODE_TABLE, kind);
    CHARGE(3);
    switch (target) {
    case DECODE_POINT: goto point;
    case DECODE_DELTA: goto delta;
    case DECODE_JUMP: goto jump;
    case DECODE_FORK: goto fork;
    case DECODE_MARKER: goto marker;
    default: psx_jump(target); return;
    }

point:
    node = R[4];
    data = R[5];
    CHARGE(2);
    if (!node_fits(data, POINT_NODE_SIZE)) goto overrun;
    for (i = 0; i < 3; i++) PUT(NODE_POSITION, node, i, node_u32(data + 4 * i));
    PUT(NODE_WIDTH_POS, node, LBU(data + 12) << 12);
    PUT(NODE_WIDTH_NEG, node, LBU(data + 13) << 12);
    PUT(NODE_FLAGS, node, node_u16(data + 14));
    PUT(NODE_SPAN, node, node_u16(data + 16));
    RETURN(POINT_NODE_SIZE, 40);

delta:
    node = R[4];
    data = R[5];
    CHARGE(2);
    if (!node_fits(data, DELTA_NODE_SIZE)) goto overrun;
    for (i = 0; i < 3; i++) PUT(NODE_POSITION, node, i, (uint32_t)(int32_t)(int16_t)node_u16(data + 2 * i) * DELTA_SCALE);
    PUT(NODE_WIDTH_POS, node, LBU(data + 6) << 12);
    PUT(NODE_WIDTH_NEG, node, LBU(data + 7) << 12);
    RETURN(DELTA_NODE_SIZE, 26);

jump:
    node = R[4];
    data = R[5];
    CHARGE(2);
    if (!node_fits(data, JUMP_NODE_SIZE)) goto overrun;
    PUT(NODE_JUMP_TARGET, node, node_u16(data));
    RETURN(JUMP_NODE_SIZE, 5);

fork:
    node = R[4];
    data = R[5];
    CHARGE(2);
    if (!node_fits(data, FORK_HEAD_SIZE)) goto overrun;
    n = LBU(data);
    CHARGE(3);
    // The route_node and the driver's cursor hold two alternatives: a fork of more (or of
    // none) is a broken route, where the console wrote past both.
    if (n == 0 || n > FORK_ALTERNATIVES_MAX) {
        route_broken(BROKEN_FORK, node_offset_of(data));
        RETURN(0, 2);
    }
    if (!node_fits(data, FORK_HEAD_SIZE + FORK_ALTERNATIVE_SIZE * n)) goto overrun;
    PUT(NODE_FORK_COUNT, node, n);
    for (i = 0; i < n; i++) {
        PUT(NODE_FORK_TAGS, node, i, node_u32(data + 1 + 4 * i));
        BACKEDGE(8);
    }
    for (i = 0; i < n; i++) {
        PUT(NODE_FORK_TARGETS, node, i, node_u16(data + 1 + 4 * n + 2 * i));
        BACKEDGE(6);
    }
    for (i = 0; i < n; i++)
        for (b = 0; b < FORK_WEIGHT_BYTES; b++) {
            PUT(NODE_FORK_WEIGHTS, node, FORK_WEIGHT_BYTES * i + b, LBU(data + 1 + 6 * n + FORK_WEIGHT_BYTES * i + b));
            BACKEDGE(5);
        }
    RETURN((FORK_HEAD_SIZE + FORK_ALTERNATIVE_SIZE * n) & 0xFFu, 4);

marker:
    node = R[4];
    data = R[5];
    CHARGE(2);
    if (!node_fits(data, MARKER_NODE_SIZE)) goto overrun;
    PUT(NODE_MARKER_VALUE, node, LBU(data));
    RETURN(MARKER_NODE_SIZE, 4);

overrun:
    // A node that runs past the end of the stream is not read (the console read past it).
    route_broken(BROKEN_OVERRUN, node_offset_of(data));
    RETURN(0, 2);
}

// The placement's and the start place's frame: the home slots and a decoded node.
constexpr uint32_t NODE_FRAME = 72;
constexpr uint32_t NODE_LOCAL = 16;
static_assert(NODE_LOCAL + ROUTE_NODE_SIZE <= NODE_FRAME);

// The route query: its frame, the registers its walk steps find their state in, and the steps.
constexpr uint32_t QUERY_HEAD = 0x8007B830u;
constexpr uint32_t QUERY_JUMP = 0x8007B8C8u, QUERY_FORK = 0x8007B8D4u, QUERY_POINT = 0x8007B98Cu;
constexpr uint32_t QUERY_MARKER = 0x8007B9A0u;
constexpr uint32_t QUERY_FRAME = 136;
constexpr uint32_t QUERY_ARGS = 16;     // the interpolation's vectors by value (argument bytes 16 to 39)
constexpr uint32_t QUERY_NODE = 40;     // the decoded node
constexpr uint32_t QUERY_VECTOR = 96;   // a direction handed to the length routine
constexpr uint32_t QUERY_SAVED = 112;   // s0..s4, then ra
constexpr uint32_t QUERY_SAVED_RA = 132;
constexpr uint32_t QUERY_UP = QUERY_FRAME + 12; // the up vector by value: a3 in its home slot, then the caller's words
constexpr int REG_CURSOR = 16, REG_STEP = 17, REG_FLAG = 18, REG_WALKED = 19, REG_SIZE = 20;
static_assert(QUERY_NODE + ROUTE_NODE_SIZE <= QUERY_VECTOR && QUERY_VECTOR + 16 == QUERY_SAVED);
static_assert(QUERY_SAVED + 20 == QUERY_SAVED_RA && QUERY_SAVED_RA + 4 == QUERY_FRAME);

constexpr int32_t SEGMENT_LENGTH = 409600;   // 100.0 of progress per segment
constexpr int32_t MARKER_UNIT = 1000;
constexpr int32_t TURN_SCALE = 409;
constexpr int32_t TURN_MIN_LENGTH = 4096;    // segment directions at most 1.0 long give no turn

void query_save(uint32_t sp) {
    for (int r = 0; r < 5; r++) frame_save(sp, QUERY_SAVED + 4 * (uint32_t)r, REG_CURSOR + r);
    frame_save(sp, QUERY_SAVED_RA, 31);
    CHARGE(6);
}
void query_leave(uint32_t sp, uint32_t result) {
    R[2] = result;
    for (int r = 0; r < 5; r++) frame_restore(sp, QUERY_SAVED + 4 * (uint32_t)r, REG_CURSOR + r);
    frame_restore(sp, QUERY_SAVED_RA, 31);
    frame_close(sp, QUERY_FRAME);
    CHARGE(9);
}

uint32_t up_component(uint32_t sp, uint32_t i) { return LW(sp + QUERY_UP + 4 * i); }

uint32_t length_in_frame(uint32_t sk_self, uint32_t sp, const uint32_t v[3]) {
    for (uint32_t i = 0; i < 3; i++) SW(sp + QUERY_VECTOR + 4 * i, v[i]);
    R[4] = sp + QUERY_VECTOR;
    CHARGE(5);
    CALL(80026650);
    return R[2];
}

// v less its part along the up vector u: v - mul(v . u, u).
void flatten(uint32_t v[3], const uint32_t u[3]) {
    uint32_t d = mul(v[0], u[0]) + mul(v[1], u[1]) + mul(v[2], u[2]);
    for (uint32_t i = 0; i < 3; i++) v[i] -= mul(d, u[i]);
    CHARGE(24);
}

// The signed turn between the segment just left (old prev to prev) and the new one (prev to
// next), seen across the up vector; 0 when either is too short.
uint32_t turn_between(uint32_t sk_self, uint32_t sp, uint32_t c, const uint32_t old_prev[3]) {
    uint32_t a[3], b[3], u[3];
    for (uint32_t i = 0; i < 3; i++) {
        a[i] = GET(CURSOR_PREV_POINT, c, i) - old_prev[i];
        b[i] = GET(CURSOR_NEXT_POINT, c, i) - GET(CURSOR_PREV_POINT, c, i);
        u[i] = up_component(sp, i);
    }
    CHARGE(18);
    flatten(a, u);
    flatten(b, u);
    uint32_t la = length_in_frame(sk_self, sp, a);
    uint32_t lb = length_in_frame(sk_self, sp, b);
    CHARGE(4);
    if ((int32_t)la <= TURN_MIN_LENGTH || (int32_t)lb <= TURN_MIN_LENGTH) return 0;
    uint32_t dot = mul(a[0], b[0]) + mul(a[1], b[1]) + mul(a[2], b[2]);
    uint32_t cosine = gdiv(sk_self, dot, mul(lb, la));
    if ((int32_t)cosine > (int32_t)ONE) cosine = ONE;
    if ((int32_t)cosine < -(int32_t)ONE) cosine = 0u - ONE;
    R[4] = cosine;
    CHARGE(20);
    CALL(80010bb4);
    uint32_t angle = R[2];
    uint32_t cross[3] = {mul(a[1], b[2]) - mul(a[2], b[1]), mul(a[2], b[0]) - mul(a[0], b[2]),
                         mul(a[0], b[1]) - mul(a[1], b[0])};
    uint32_t side = mul(cross[0], u[0]) + mul(cross[1], u[1]) + mul(cross[2], u[2]);
    if ((int32_t)side < 0) angle = 0u - angle;
    CHARGE(30);
    return ai_div(sk_self, angle, TURN_SCALE);
}

void query_body(uint32_t entry) {
    constexpr uint32_t sk_self = QUERY_HEAD;
    uint32_t sp, c, kind, target, node, length, progress, choice, n, i, b, t, carried, mirror, old_prev[3];
    switch (entry) {
    case QUERY_POINT: sp = R[29]; goto point;
    case QUERY_JUMP: sp = R[29]; goto jump;
    case QUERY_FORK: sp = R[29]; goto fork;
    case QUERY_MARKER: sp = R[29]; goto marker;
    default: break;
    }
    CHARGE(3);
    if (!route_loaded()) RETURN(0, 2);
    sp = frame_open(QUERY_FRAME);
    query_save(sp);
    SW(sp + QUERY_UP, R[7]);
    R[REG_CURSOR] = R[4];
    R[REG_STEP] = R[5];
    R[REG_FLAG] = R[6];
    R[REG_WALKED] = 0;
    c = R[REG_CURSOR];
    CHARGE(10);
    if (!below(GET(CURSOR_SEGMENT_LENGTH, c), R[REG_STEP] + GET(CURSOR_SEGMENT_PROGRESS, c))) goto progress;

walk:
    c = R[REG_CURSOR];
    CHARGE(3);
    // A walk that finds no point within the cap (a jump cycle) is a broken route.
    if (R[REG_WALKED] >= ROUTE_WALK_CAP) {
        route_broken(BROKEN_WALK, GET(CURSOR_NODE_OFFSET, c));
        goto broken;
    }
    R[REG_WALKED]++;
    R[REG_SIZE] = decode_node(sk_self, sp + QUERY_NODE, GET(CURSOR_NODE_OFFSET, c));
    CHARGE(2);
    if (R[REG_SIZE] == 0) goto broken;
    kind = GET(NODE_KIND, sp + QUERY_NODE);
    target = GET(ROUTE_QUERY_TABLE, kind);
    CHARGE(5);
    switch (target) {
    case QUERY_POINT: goto point;
    case QUERY_JUMP: goto jump;
    case QUERY_FORK: goto fork;
    case QUERY_MARKER: goto marker;
    default: psx_jump(target); return;
    }

jump:
    c = R[REG_CURSOR];
    PUT(CURSOR_NODE_OFFSET, c, GET(NODE_JUMP_TARGET, sp + QUERY_NODE));
    BACKEDGE(5);
    goto walk;

fork:
    c = R[REG_CURSOR];
    node = sp + QUERY_NODE;
    choice = GET(CURSOR_FORK_CHOICE, c);
    n = GET(NODE_FORK_COUNT, node);
    CHARGE(6);
    // A choice that names no alternative of this fork counts as none: the console took a
    // target from past the fork's list.
    if (choice != 0xFFFFFFFFu && choice < n) {
        PUT(CURSOR_NODE_OFFSET, c, GET(NODE_FORK_TARGETS, node, choice));
        PUT(CURSOR_FORK_CHOICE, c, 0xFFFFFFFFu);
        BACKEDGE(6);
        goto walk;
    }
    PUT(CURSOR_FORK_COUNT, c, n);
    for (i = 0; i < n; i++) {
        PUT(CURSOR_FORK_TAGS, c, i, GET(NODE_FORK_TAGS, node, i));
        for (b = 0; b < FORK_WEIGHT_BYTES; b++)
            PUT(CURSOR_FORK_WEIGHTS, c, FORK_WEIGHT_BYTES * i + b, GET(NODE_FORK_WEIGHTS, node, FORK_WEIGHT_BYTES * i + b));
        BACKEDGE(40);
    }
    query_leave(sp, 0);
    return;

marker:
    c = R[REG_CURSOR];
    length = GET(CURSOR_SEGMENT_LENGTH, c);
    progress = GET(CURSOR_SEGMENT_PROGRESS, c);
    DIV(length, (uint32_t)MARKER_UNIT);
    t = LO;
    PUT(CURSOR_NODE_OFFSET, c, GET(CURSOR_NODE_OFFSET, c) + MARKER_NODE_SIZE);
    DIV(progress - length, (uint32_t)MARKER_UNIT);
    carried = LO;
    PUT(CURSOR_MARKER_COUNTDOWN, c, mul(GET(NODE_MARKER_VALUE, sp + QUERY_NODE) << 12, t) - carried);
    BACKEDGE(16);
    goto walk;

point:
    c = R[REG_CURSOR];
    node = sp + QUERY_NODE;
    PUT(CURSOR_NODE_OFFSET, c, GET(CURSOR_NODE_OFFSET, c) + R[REG_SIZE]);
    // The segment change: the new segment runs from the old end to the node's point.
    PUT(CURSOR_SEGMENT_PROGRESS, c, GET(CURSOR_SEGMENT_PROGRESS, c) - GET(CURSOR_SEGMENT_LENGTH, c));
    PUT(CURSOR_SEGMENT_LENGTH, c, SEGMENT_LENGTH);
    for (i = 0; i < 3; i++) old_prev[i] = GET(CURSOR_PREV_POINT, c, i);
    for (i = 0; i < 4; i++) PUT(CURSOR_PREV_POINT, c, i, GET(CURSOR_NEXT_POINT, c, i));
    PUT(CURSOR_PREV_WIDTH_POS, c, GET(CURSOR_NEXT_WIDTH_POS, c));
    PUT(CURSOR_PREV_WIDTH_NEG, c, GET(CURSOR_NEXT_WIDTH_NEG, c));
    CHARGE(30);
    if (GET(NODE_KIND, node) == NODE_POINT) {
        for (i = 0; i < 3; i++) PUT(CURSOR_NEXT_POINT, c, i, GET(NODE_POSITION, node, i));
        PUT(CURSOR_NODE_FLAGS, c, GET(NODE_FLAGS, node));
        DIV(GET(CURSOR_SEGMENT_LENGTH, c), (uint32_t)MARKER_UNIT);
        t = LO;
        DIV(GET(CURSOR_SEGMENT_PROGRESS, c), (uint32_t)MARKER_UNIT);
        carried = LO;
        PUT(CURSOR_LAP_DISTANCE_LEFT, c, mul(GET(NODE_SPAN, node) << 12, t) - carried);
        CHARGE(20);
    } else {
        for (i = 0; i < 3; i++) PUT(CURSOR_NEXT_POINT, c, i, GET(CURSOR_PREV_POINT, c, i) + GET(NODE_POSITION, node, i));
        CHARGE(12);
    }
    PUT(CURSOR_NEXT_WIDTH_POS, c, GET(NODE_WIDTH_POS, node));
    PUT(CURSOR_NEXT_WIDTH_NEG, c, GET(NODE_WIDTH_NEG, node));
    PUT(CURSOR_TURN_RATE, c, 0);
    CHARGE(8);
    if ((R[REG_FLAG] & 0xFFu) != 0) PUT(CURSOR_TURN_RATE, R[REG_CURSOR], turn_between(sk_self, sp, R[REG_CURSOR], old_prev));

progress:
    c = R[REG_CURSOR];
    PUT(CURSOR_SEGMENT_PROGRESS, c, GET(CURSOR_SEGMENT_PROGRESS, c) + R[REG_STEP]);
    t = gdiv(sk_self, GET(CURSOR_SEGMENT_PROGRESS, c), GET(CURSOR_SEGMENT_LENGTH, c));
    R[4] = c;
    R[5] = t;
    R[6] = GET(CURSOR_PREV_POINT, c, 0);
    R[7] = GET(CURSOR_PREV_POINT, c, 1);
    SW(sp + QUERY_ARGS, GET(CURSOR_PREV_POINT, c, 2));
    SW(sp + QUERY_ARGS + 4, GET(CURSOR_PREV_POINT, c, 3));
    for (i = 0; i < 4; i++) SW(sp + QUERY_ARGS + 8 + 4 * i, GET(CURSOR_NEXT_POINT, c, i));
    CHARGE(24);
    CALL(8006b1a8);
    c = R[REG_CURSOR];
    PUT(CURSOR_WIDTH_POS, c, mul(ONE - t, GET(CURSOR_PREV_WIDTH_POS, c)) + mul(t, GET(CURSOR_NEXT_WIDTH_POS, c)));
    PUT(CURSOR_WIDTH_NEG, c, mul(ONE - t, GET(CURSOR_PREV_WIDTH_NEG, c)) + mul(t, GET(CURSOR_NEXT_WIDTH_NEG, c)));
    DIV(R[REG_STEP], (uint32_t)MARKER_UNIT);
    PUT(CURSOR_LAP_DISTANCE_LEFT, c, GET(CURSOR_LAP_DISTANCE_LEFT, c) - LO);
    if (GET(CURSOR_NODE_FLAGS, c) & CURSOR_FLAG_MARKED) PUT(CURSOR_MARKER_COUNTDOWN, c, GET(CURSOR_MARKER_COUNTDOWN, c) - LO);
    mirror = GET(ROUTE_MIRROR);
    CHARGE(24);
    if (mirror != 0) PUT(CURSOR_POS, c, 0, 0u - GET(CURSOR_POS, c, 0));
    query_leave(sp, 1);
    return;

broken:
    // No fork waits: the driver makes no choice here and the car stays where it is.
    PUT(CURSOR_FORK_COUNT, R[REG_CURSOR], 0);
    query_leave(sp, 0);
}

} // namespace

void route_broken(route_fault fault, uint32_t offset) {
    if (broken_logged) return;
    broken_logged = true;
    switch (fault) {
    case BROKEN_PAST_END: psx_log("route: broken racing line: node %u lies past the end of the stream\n", offset); break;
    case BROKEN_OVERRUN: psx_log("route: broken racing line: node %u runs past the end of the stream\n", offset); break;
    case BROKEN_KIND: psx_log("route: broken racing line: node %u is of an unknown kind\n", offset); break;
    case BROKEN_FORK: psx_log("route: broken racing line: the fork at %u has other than one or two alternatives\n", offset); break;
    case BROKEN_WALK: psx_log("route: broken racing line: the walk from node %u finds no point\n", offset); break;
    }
}
void route_broken_rearm(void) { broken_logged = false; }

// Node decoder: a0 = the route_node to fill, a1 = the node's offset in the stream (low 16
// bits). v0 = the node's size, 0 for a broken node (only the kind byte written when it is
// inside the stream).
void F_8007b388(void) { ENTRY(8007b388); decode_body(DECODE_HEAD); }
void F_8007b3d8(void) { ENTRY(8007b3d8); decode_body(DECODE_POINT); }
void F_8007b4bc(void) { ENTRY(8007b4bc); decode_body(DECODE_DELTA); }
void F_8007b540(void) { ENTRY(8007b540); decode_body(DECODE_JUMP); }
void F_8007b55c(void) { ENTRY(8007b55c); decode_body(DECODE_FORK); }
void F_8007b694(void) { ENTRY(8007b694); decode_body(DECODE_MARKER); }

// Cursor placement, a0 = the route_cursor, a1 = the start slot (low 8 bits): the cursor
// cleared and set on the slot's start node. v0 = 1 when placed, 0 without a route or when
// the start node is no point.
void F_8007b6b0(void) { ENTRY(8007b6b0);
    uint32_t c = R[4], slot = R[5] & 0xFFu;
    CHARGE(4);
    if (!route_loaded()) RETURN(0, 2);
    uint32_t sp = frame_open(NODE_FRAME);
    memory_fill(sk_self, c, 0, ROUTE_CURSOR_SIZE);
    // A slot past the six start nodes has none (the console read the words after them).
    uint32_t start = slot < ROUTE_START_SLOTS ? GET(ROUTE_START_NODES, ROUTE_HEADER, slot) : route_node_bytes();
    PUT(CURSOR_NODE_OFFSET, c, start);
    PUT(CURSOR_FORK_CHOICE, c, 0xFFFFFFFFu);
    const auto node = guest_view_at<32>(sp + NODE_LOCAL);
    uint32_t size = decode_node(sk_self, node, start);
    CHARGE(6);
    if (size == 0 || GET(NODE_KIND, node) != NODE_POINT) {
        frame_close(sp, NODE_FRAME);
        RETURN(0, 3);
    }
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t p = GET(NODE_POSITION, node, i);
        PUT(CURSOR_POS, c, i, p);
        PUT(CURSOR_PREV_POINT, c, i, p);
        PUT(CURSOR_NEXT_POINT, c, i, p);
        BACKEDGE(6);
    }
    uint32_t wp = GET(NODE_WIDTH_POS, node), wn = GET(NODE_WIDTH_NEG, node);
    PUT(CURSOR_WIDTH_POS, c, wp);
    PUT(CURSOR_WIDTH_NEG, c, wn);
    PUT(CURSOR_PREV_WIDTH_POS, c, wp);
    PUT(CURSOR_NEXT_WIDTH_POS, c, wp);
    PUT(CURSOR_PREV_WIDTH_NEG, c, wn);
    PUT(CURSOR_NEXT_WIDTH_NEG, c, wn);
    PUT(CURSOR_NODE_FLAGS, c, GET(NODE_FLAGS, node));
    PUT(CURSOR_LAP_DISTANCE_LEFT, c, GET(NODE_SPAN, node) * (uint32_t)TURN_SCALE);
    PUT(CURSOR_NODE_OFFSET, c, GET(CURSOR_NODE_OFFSET, c) + POINT_NODE_SIZE);
    frame_close(sp, NODE_FRAME);
    RETURN(1, 20);
}

// Route query, a0 = the route_cursor, a1 = the step, a2 = a flag byte (non-zero: the turn
// rate is worked out at a segment change), a3 and the caller's stack words sp+16, sp+20 the
// up vector by value. v0 = 1 when the cursor moved, 0 without a route, at a fork that waits
// for the driver's choice, or on a broken route.
void F_8007b830(void) { ENTRY(8007b830); query_body(QUERY_HEAD); }
void F_8007b8c8(void) { ENTRY(8007b8c8); query_body(QUERY_JUMP); }
void F_8007b8d4(void) { ENTRY(8007b8d4); query_body(QUERY_FORK); }
void F_8007b98c(void) { ENTRY(8007b98c); query_body(QUERY_POINT); }
void F_8007b9a0(void) { ENTRY(8007b9a0); query_body(QUERY_MARKER); }
