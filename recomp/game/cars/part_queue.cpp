// The car-part render queue: every car body and part seen in a view is queued with its view
// transform, then the flush makes each transform the coprocessor's and draws the part's
// textured quads straight into the frame's packet buffer and ordering table: vertices
// projected two at a time and normals lit three at a time into scratchpad buffers, back faces
// culled, each quad sorted by the average depth of its four corners. The precise vertex of
// every projected corner travels from the coprocessor through the buffers into the packets.
#include "recomp/game/cars/cars_shared.h"
#include "runtime/guest/gte.h"

namespace {

constexpr uint32_t SCRATCH_WORDS = 256;
constexpr uint32_t STACK_BUFFER_WORDS = 256;
// The buffers' limits: an even-rounded screen buffer must be strictly less than the 256
// scratchpad words, the colour buffer's nn + 3 words must fit a 256-word stack buffer.
constexpr uint32_t MAX_VERTICES = 254, MAX_NORMALS = 253;

// The command words the drawing issues (lighting with lm = 0, unlike the library's NCCT).
constexpr uint32_t RTPT = 0x00280030u, NCCT = 0x0018003Fu, NCLIP = 0x01400006u, AVSZ4 = 0x0168002Eu;
static_assert(RTPT == GTE_RTPT && NCLIP == GTE_NCLIP && AVSZ4 == GTE_AVSZ4);

constexpr uint32_t CODE_LIT = 0x3C000000u, CODE_FLAT = 0x2C000000u;
constexpr uint32_t LIT_WORDS = 12, FLAT_WORDS = 9;
constexpr uint32_t QUAD_SLOT = 52; // bytes budgeted and advanced per quad, lit or flat
constexpr uint32_t NEAREST_DEPTH = 65, FARTHEST_DEPTH = 3371;
constexpr uint32_t ENTRY_MASK = 0xFFFC;
constexpr uint32_t ADDRESS_BITS = 0x00FFFFFFu;

// The part drawing's frame: home slots, the free-word count, the two fallback buffers, ra.
constexpr uint32_t PART_FRAME = 2080;
constexpr uint32_t PART_COUNT = 16;
constexpr uint32_t PART_DEPTH_BUFFER = 24;
constexpr uint32_t PART_COLOUR_BUFFER = PART_DEPTH_BUFFER + 4 * STACK_BUFFER_WORDS;
constexpr uint32_t PART_SAVED_RA = PART_COLOUR_BUFFER + 4 * STACK_BUFFER_WORDS;
static_assert(PART_SAVED_RA + 8 <= PART_FRAME);

constexpr uint32_t FLUSH_FRAME = 24, FLUSH_SAVED_RA = 20;

inline uint32_t queue_entry(uint32_t i) { return CAR_PART_QUEUE + QUEUE_ENTRY_SIZE * i; }

// Asks the allocator for `words` words of the scratchpad, else the fallback.
uint32_t take_words(uint32_t sk_self, uint32_t count_word, uint32_t words, uint32_t fallback) {
    R[4] = count_word;
    R[5] = words;
    R[6] = fallback;
    CHARGE(4);
    CALL(80032be8);
    return R[2];
}

// The body of the part drawing (after its guard), a0 = part, a2 = lit flag; v0 = 0.
void draw_part_body(uint32_t part, uint32_t lit) {
    constexpr uint32_t sk_self = 0x80033178u;
    uint32_t sp = frame_open(PART_FRAME);
    frame_save(sp, PART_SAVED_RA, 31);
    uint32_t nv = GET(CAR_PART_VERTEX_COUNT, part), nq = GET(CAR_PART_QUAD_COUNT, part);
    uint32_t nn = GET(CAR_PART_NORMAL_COUNT, part);
    CHARGE(6);
    if (nv == 0 || nq == 0) goto leave;
    // The console routine took a screen buffer of 255 or more vertices from address 0 and
    // wrote larger vertex and normal counts past its stack buffers. Such a part is not drawn.
    if (nv > MAX_VERTICES || nn > MAX_NORMALS) {
        if (cars_note_once(NOTE_PART_TOO_LARGE))
            psx_log("cars: a car part of %u vertices and %u normals is too large to draw (at most %u and %u)\n", nv,
                    nn, MAX_VERTICES, MAX_NORMALS);
        goto leave;
    }
    {
        uint32_t count = sp + PART_COUNT;
        SW(count, SCRATCH_WORDS);
        CHARGE(2);
        uint32_t screen = take_words(sk_self, count, nv, 0);
        uint32_t depth = take_words(sk_self, count, nv, sp + PART_DEPTH_BUFFER);
        uint32_t colour = take_words(sk_self, count, nn + 3, sp + PART_COLOUR_BUFFER);
        R[4] = screen;
        R[5] = depth;
        R[6] = GET(CAR_PART_VERTICES, part);
        R[7] = nv;
        CHARGE(5);
        CALL(80032c1c);
        uint32_t c = GET(CAR_PART_COLOUR, part) & 0x00FFFFFFu;
        CHARGE(3);
        if (lit != 0) {
            GTE_SET(GTE_RGBC, c | CODE_LIT);
            R[4] = colour;
            R[5] = GET(CAR_PART_NORMALS, part);
            R[6] = nn;
            CHARGE(5);
            CALL(80032c94);
            R[4] = screen;
            R[5] = depth;
            R[6] = colour;
            R[7] = part;
            CHARGE(5);
            CALL(80032d1c);
        } else {
            GTE_SET(GTE_RGBC, c | CODE_FLAT);
            R[4] = screen;
            R[5] = depth;
            R[6] = part;
            CHARGE(5);
            CALL(80032f8c);
        }
    }
leave:
    R[2] = 0;
    frame_restore(sp, PART_SAVED_RA, 31);
    frame_close(sp, PART_FRAME);
    CHARGE(4);
}

// One quad writer for both kinds of packet.
struct quad_writer {
    bool lit;
    uint32_t screen, depth, colour, part;
};

void write_quads(const quad_writer& w) {
    uint32_t nq = GET(CAR_PART_QUAD_COUNT, w.part), quad = GET(CAR_PART_QUADS, w.part);
    uint32_t start = GET(FRAME_PACKET_POINTER) & ADDRESS_BITS;
    uint32_t table = GET(ORDERING_TABLE_WORDS, GET(FRAME_BUILD_INDEX)) + 4 * GET(FRAME_VIEW_BASE);
    uint32_t clut = GET(CAR_PART_CLUT, w.part) << 16, tpage = GET(CAR_PART_TPAGE, w.part) << 16;
    uint32_t tag = w.lit ? LIT_WORDS << 24 : FLAT_WORDS << 24;
    CHARGE(14);
    // The budget is tested once for the whole part, 52 bytes a quad. The product is taken
    // in 64 bits: the console's 32-bit product wrapped for a huge count.
    if ((uint64_t)QUAD_SLOT * nq > GET(FRAME_PACKET_BYTES_LEFT)) return;
    uint32_t p = start;
    for (uint32_t i = 0; i < nq; i++, quad += CAR_QUAD_SIZE) {
        uint32_t c0 = GET(CAR_QUAD_VERTEX, quad, 0), c1 = GET(CAR_QUAD_VERTEX, quad, 1);
        uint32_t c2 = GET(CAR_QUAD_VERTEX, quad, 2), c3 = GET(CAR_QUAD_VERTEX, quad, 3);
        GTE_LOAD(GTE_SXY0, w.screen + 4 * c0);
        GTE_LOAD(GTE_SXY1, w.screen + 4 * c1);
        GTE_LOAD(GTE_SXY2, w.screen + 4 * c2);
        GTE(NCLIP);
        CHARGE(12);
        if ((int32_t)GTE_GET(GTE_MAC0) >= 0) {
            BACKEDGE(3);
            continue;
        }
        GTE_LOAD(GTE_SZ1, w.depth + 4 * c0);
        GTE_LOAD(GTE_SZ2, w.depth + 4 * c1);
        GTE_LOAD(GTE_SZ3, w.depth + 4 * c3);
        GTE_LOAD(GTE_SZ0, w.depth + 4 * c2);
        uint32_t w3 = LW(w.screen + 4 * c3);
        gte_vertex v3;
        gte_vertex_memory_lookup(w.screen + 4 * c3, w3, &v3);
        GTE(AVSZ4);
        uint32_t z = (GTE_GET(GTE_MAC0) >> 12) + GET(CAR_QUAD_BIAS, quad);
        CHARGE(14);
        if (z < NEAREST_DEPTH || z > FARTHEST_DEPTH) {
            BACKEDGE(3);
            continue;
        }
        uint32_t entry = table + (z & ENTRY_MASK);
        uint32_t uv_a = GET(CAR_QUAD_UV_A, quad), uv_b = GET(CAR_QUAD_UV_B, quad);
        if (w.lit) {
            SW(p + 4, LW(w.colour + 4 * GET(CAR_QUAD_NORMAL, quad, 0)));
            GTE_STORE(GTE_SXY0, p + 8);
            SW(p + 12, (uv_a >> 16) | clut);
            SW(p + 16, LW(w.colour + 4 * GET(CAR_QUAD_NORMAL, quad, 1)));
            GTE_STORE(GTE_SXY1, p + 20);
            SW(p + 24, (uv_b >> 16) | tpage);
            SW(p + 28, LW(w.colour + 4 * GET(CAR_QUAD_NORMAL, quad, 3)));
            SW(p + 32, w3);
            gte_vertex_assign(p + 32, w3, v3);
            SW(p + 36, uv_a);
            SW(p + 40, LW(w.colour + 4 * GET(CAR_QUAD_NORMAL, quad, 2)));
            GTE_STORE(GTE_SXY2, p + 44);
            SW(p + 48, uv_b);
            CHARGE(30);
        } else {
            GTE_STORE(GTE_RGBC, p + 4);
            GTE_STORE(GTE_SXY0, p + 8);
            SW(p + 12, (uv_a >> 16) | clut);
            GTE_STORE(GTE_SXY1, p + 16);
            SW(p + 20, (uv_b >> 16) | tpage);
            SW(p + 24, w3);
            gte_vertex_assign(p + 24, w3, v3);
            SW(p + 28, uv_a);
            GTE_STORE(GTE_SXY2, p + 32);
            SW(p + 36, uv_b);
            CHARGE(18);
        }
        SW(p, tag | LW(entry));
        SW(entry, p);
        p += QUAD_SLOT;
        BACKEDGE(6);
    }
    PUT(FRAME_PACKET_BYTES_LEFT, GET(FRAME_PACKET_BYTES_LEFT) - (p - start));
    PUT(FRAME_PACKET_POINTER, p);
    CHARGE(6);
}

} // namespace

// Clears the render queue.
void F_80032ae8(void) { ENTRY(80032ae8);
    PUT(CAR_PART_QUEUE_COUNT, 0);
    CHARGE(3);
}

// Flushes the render queue, in append order: each entry's transform made the view, the
// custom track's camera captured, the part drawn by an external model or else by the game;
// the custom track's own packets last. The count stays (the next clear resets it).
void F_80032af4(void) { ENTRY(80032af4);
    uint32_t sp = frame_open(FLUSH_FRAME);
    frame_save(sp, FLUSH_SAVED_RA, 31);
    track_mods_render_queue();
    uint32_t n = GET(CAR_PART_QUEUE_COUNT);
    CHARGE(4);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t e = queue_entry(i);
        R[4] = e;
        CHARGE(3);
        CALL(80014e5c);
        uint32_t part = GET(QUEUE_PART, e), lit = GET(QUEUE_LIT, e);
        track_mods_capture_part(part);
        CHARGE(4);
        if (external_models_draw_part(part) == 0) draw_part_body(part, lit);
        EVENT_CHECK();
    }
    track_render_after_cars();
    frame_restore(sp, FLUSH_SAVED_RA, 31);
    frame_close(sp, FLUSH_FRAME);
    CHARGE(4);
}

// Appends part a0 with the view transform at a1 and the lit flag a2. The custom track may
// repair the transform's translation first.
void F_80032b68(void) { ENTRY(80032b68);
    uint32_t part = R[4], view = R[5], lit = R[6];
    track_precision_car_queue(part, view);
    uint32_t n = GET(CAR_PART_QUEUE_COUNT);
    CHARGE(4);
    // The queue has room for 32 entries; the race's words, the race car audio and voices and
    // the two camera records follow it up to the first actor record. The console routine wrote
    // a 33rd entry over them. It is refused.
    if (n >= QUEUE_CAPACITY) {
        if (cars_note_once(NOTE_QUEUE_FULL)) psx_log("cars: the car-part queue is full (%u parts); parts are left out\n", n);
        CHARGE(2);
        return;
    }
    uint32_t e = queue_entry(n);
    PUT(QUEUE_PART, e, part);
    transform_copy(e, view);
    PUT(CAR_PART_QUEUE_COUNT, n + 1);
    PUT(QUEUE_LIT, e, lit);
    CHARGE(6);
}

// The scratchpad allocator, a0 = the free-word count, a1 = words wanted, a2 = fallback: the
// request rounded up to even; v0 = the block taken upwards from the scratchpad's start when
// fewer than the free words are asked for, else the fallback.
void F_80032be8(void) { ENTRY(80032be8);
    uint32_t n = (R[5] + 1) & 0xFFFE, c = LW(R[4]);
    CHARGE(6);
    if (n < c) {
        SW(R[4], c - n);
        RETURN(CAR_PART_SCRATCH_END - 4 * c, 3);
    }
    RETURN(R[6], 2);
}

// Vertex transform, a0 = screen buffer, a1 = depth buffer, a2 = vertices, a3 = count: two
// vertices a projection, their screen words and depths stored (an odd count projects one
// entry more into the even-rounded buffers). The projections keep their precise vertices.
void F_80032c1c(void) { ENTRY(80032c1c);
    uint32_t screen = R[4], depth = R[5], v = R[6];
    int32_t count = (int32_t)R[7];
    int kept_scope = gte_car_depth_scope;
    gte_car_depth_scope = 1;
    GTE_LOAD(GTE_VXY0, v);
    GTE_LOAD(GTE_VZ0, v + 4);
    GTE_LOAD(GTE_VXY1, v + 8);
    GTE_LOAD(GTE_VZ1, v + 12);
    CHARGE(8);
    for (uint32_t i = 0; count > 0; i += 2) {
        GTE(RTPT);
        count -= 2;
        GTE_STORE(GTE_SXY0, screen + 4 * i);
        GTE_STORE(GTE_SZ1, depth + 4 * i);
        GTE_STORE(GTE_SXY1, screen + 4 * i + 4);
        GTE_STORE(GTE_SZ2, depth + 4 * i + 4);
        v += 16;
        GTE_LOAD(GTE_VXY0, v);
        GTE_LOAD(GTE_VZ0, v + 4);
        GTE_LOAD(GTE_VXY1, v + 8);
        GTE_LOAD(GTE_VZ1, v + 12);
        BACKEDGE(14);
    }
    gte_car_depth_scope = kept_scope;
    CHARGE(2);
}

// Normal lighting, a0 = colour buffer, a1 = normals, a2 = count: three normals a lighting,
// each colour word the lit mesh colour with the lit packet's code (up to two entries past the
// count are written, inside the count + 3 words taken).
void F_80032c94(void) { ENTRY(80032c94);
    uint32_t colour = R[4], n = R[5];
    int32_t count = (int32_t)R[6];
    for (uint32_t k = 0; k < 3; k++) {
        GTE_LOAD(GTE_VXY0 + 2 * k, n + 8 * k);
        GTE_LOAD(GTE_VZ0 + 2 * k, n + 8 * k + 4);
    }
    CHARGE(10);
    for (uint32_t i = 0; count > 0; i += 3) {
        GTE(NCCT);
        count -= 3;
        GTE_STORE(GTE_RGB0, colour + 4 * i);
        GTE_STORE(GTE_RGB1, colour + 4 * i + 4);
        GTE_STORE(GTE_RGB2, colour + 4 * i + 8);
        n += 24;
        for (uint32_t k = 0; k < 3; k++) {
            GTE_LOAD(GTE_VXY0 + 2 * k, n + 8 * k);
            GTE_LOAD(GTE_VZ0 + 2 * k, n + 8 * k + 4);
        }
        BACKEDGE(16);
    }
    CHARGE(2);
}

// Lit quad writer, a0 = screen buffer, a1 = depth buffer, a2 = colour buffer, a3 = part.
void F_80032d1c(void) { ENTRY(80032d1c);
    write_quads(quad_writer{true, R[4], R[5], R[6], R[7]});
    CHARGE(2);
}

// Flat quad writer, a0 = screen buffer, a1 = depth buffer, a2 = part: every corner in the
// mesh colour the coprocessor holds.
void F_80032f8c(void) { ENTRY(80032f8c);
    write_quads(quad_writer{false, R[4], R[5], 0, R[6]});
    CHARGE(2);
}

// Draws part a0 with its transform already the coprocessor's, a2 = lit flag; v0 = 0. The
// custom track and the external models are asked first, as the flush asks them.
void F_80033178(void) { ENTRY(80033178);
    uint32_t part = R[4], lit = R[6];
    track_mods_capture_part(part);
    CHARGE(3);
    if (external_models_draw_part(part) != 0) RETURN(0, 2);
    draw_part_body(part, lit);
}
