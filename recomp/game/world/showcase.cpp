// The front end's showcase objects: one model file of named mesh hierarchies and one texture
// file of up to seven 8-bit images, loaded at game start and after every race; 32 slots that
// the screens bind to names (case-insensitive in a..z) and draw under the current object
// matrix with the lit renderer.
#include "recomp/game/system/system_core.h"
#include "recomp/game/world/world_shared.h"

namespace {

constexpr uint32_t SHOWCASE_SLOTS = SHOWCASE_LIST.count;
constexpr uint32_t SHOWCASE_TEXTURES = SHOWCASE_TEXTURE.count / IMAGE_RECORD_SIZE; // 7
constexpr uint32_t NO_HANDLE = 0xFFFFFFFFu;

// Images: 8-bit texels, palette i at (640, 450 + i), pixels where the position table says.
constexpr uint32_t MODE_8BIT = 1;
constexpr uint32_t PALETTE_X = 640, PALETTE_Y = 450;
constexpr uint32_t UPLOAD_UNCHANGED = 1;
// A chunk: its size word, then a TIM image (identifier, flags, palette block, pixel block).
constexpr uint32_t CHUNK_HEADER = 4;
constexpr uint32_t TIM_HEAD = 8;           // identifier and flags
constexpr uint32_t TIM_HAS_CLUT = 8;       // a palette block comes first
constexpr uint32_t PALETTE_BYTES = 512;    // 256 entries the upload sends
constexpr uint32_t BLOCK_HEAD = 12;        // length, then x, y, width, height
constexpr uint32_t BLOCK_WIDTH = 8, BLOCK_HEIGHT = 10;

// The model file's header; every offset counts from the file's first byte.
constexpr field<uint32_t> MODEL_NAME_COUNT{0};   // N
constexpr field<uint32_t> MODEL_OBJECT_COUNT{4}; // K
constexpr field<uint32_t> MODEL_OBJECTS{8};
constexpr field<uint32_t> MODEL_TABLE{12};       // N object offsets, 0 = none
constexpr field<uint32_t> MODEL_NAMES{16};       // N names of 16 bytes
constexpr uint32_t MODEL_HEADER_SIZE = 20;
constexpr uint32_t NAME_SIZE = 16;

// Name compare: a..z fold to A..Z.
constexpr uint32_t LOWER_A = 0x61, LETTERS = 26, CASE_STEP = 32;

// The load's frame: home slots, the upload's five stack arguments, ra.
constexpr uint32_t LOAD_FRAME = 40;
constexpr uint32_t LOAD_ARGS = 16, LOAD_SAVED_RA = 36;
// The tree draw's frame per object: home slots, the composed matrix, ra.
constexpr uint32_t TREE_FRAME = 56;
constexpr uint32_t TREE_LOCAL = 16, TREE_SAVED_RA = 52;
// A model file fixes the trees' shape; objects linked in a ring would draw for ever, and a
// ring of children and siblings in twice as many ways at every step. A draw goes at most this
// deep and draws at most this many objects.
constexpr uint32_t MAX_TREE_DEPTH = 512;
constexpr uint32_t MAX_TREE_OBJECTS = 4096;

// What one draw has spent of its bounds.
struct tree_walk {
    uint32_t objects;
    bool logged;
};

uint32_t texture_entry(uint32_t i) { return SHOWCASE_TEXTURE + IMAGE_RECORD_SIZE * i; }

uint32_t call1(uint32_t sk_self, void (**routine)(void), uint32_t a0) {
    system_call_with(sk_self, routine, a0);
    return R[2];
}

uint32_t read_file(uint32_t sk_self, uint32_t handle, uint32_t to, uint32_t bytes) {
    R[4] = handle;
    R[5] = to;
    R[6] = bytes;
    CHARGE(4);
    CALL(80012f90);
    return R[2];
}

// Whether the TIM image of a chunk of `size` bytes at `tim` lies inside the chunk: its head,
// its palette block with the 256 entries the upload sends, its pixel block with its pixels.
bool image_fits(uint32_t tim, uint32_t size) {
    CHARGE(12);
    if (size < TIM_HEAD + BLOCK_HEAD + PALETTE_BYTES) return false;
    if ((LW(tim + 4) & TIM_HAS_CLUT) == 0) return false;
    uint64_t palette_block = LW(tim + TIM_HEAD) & ~3u;
    if (palette_block < BLOCK_HEAD + PALETTE_BYTES || TIM_HEAD + palette_block + BLOCK_HEAD > size) return false;
    uint32_t pixels = tim + TIM_HEAD + (uint32_t)palette_block;
    uint64_t pixel_bytes = 2ull * LHU(pixels + BLOCK_WIDTH) * LHU(pixels + BLOCK_HEIGHT);
    return TIM_HEAD + palette_block + BLOCK_HEAD + pixel_bytes <= size;
}

// Uploads the texture file's images one a chunk into the texture table.
void upload_images(uint32_t sk_self, uint32_t sp, uint32_t block, uint32_t size) {
    uint32_t c = block, r = size;
    for (uint32_t i = 0; r != 0; i++) {
        // The console routine went on while bytes remained: an eighth image overwrote the
        // showcase list and the system service table, and sizes that did not add up never
        // ended the loop. It stops after seven images and at a chunk that does not fit.
        if (i == SHOWCASE_TEXTURES) {
            psx_log("showcase: the texture file holds more than %u images; the rest are not loaded\n", SHOWCASE_TEXTURES);
            return;
        }
        uint32_t s = r >= CHUNK_HEADER ? LW(c) : 0;
        CHARGE(6);
        // The console routine advanced by the size without its low two bits but counted the
        // whole size off the bytes left: a size that is not a multiple of 4 makes the file bad.
        if (r < CHUNK_HEADER || (s & 3) != 0 || s > r - CHUNK_HEADER || !image_fits(c + CHUNK_HEADER, s)) {
            psx_log("showcase: texture image %u does not fit its chunk; the rest are not loaded\n", i);
            return;
        }
        SW(sp + LOAD_ARGS, PALETTE_X);
        SW(sp + LOAD_ARGS + 4, PALETTE_Y + i);
        SW(sp + LOAD_ARGS + 8, GET(SHOWCASE_POSITIONS, 2 * i));
        SW(sp + LOAD_ARGS + 12, GET(SHOWCASE_POSITIONS, 2 * i + 1));
        SW(sp + LOAD_ARGS + 16, UPLOAD_UNCHANGED);
        R[4] = c + CHUNK_HEADER;
        R[5] = s;
        R[6] = texture_entry(i);
        R[7] = MODE_8BIT;
        CHARGE(14);
        CALL(80012a10);
        r -= s + CHUNK_HEADER;
        c += CHUNK_HEADER + (s & ~3u);
        BACKEDGE(6);
    }
}

// The texture file read into a temporary block, its images uploaded, the block freed.
void load_textures(uint32_t sk_self, uint32_t sp) {
    R[4] = SHOWCASE_TEXTURE_NAME;
    CHARGE(2);
    CALL(80012e44);
    uint32_t handle = R[2];
    uint32_t size = call1(sk_self, &psx_fn_800131ac, handle);
    uint32_t block = call1(sk_self, &psx_fn_80012d50, size);
    CHARGE(4);
    if (block == 0 && size != 0) {
        psx_log("showcase: the texture file (%u bytes) does not fit in the heap\n", size);
        call1(sk_self, &psx_fn_80012eac, handle);
        return;
    }
    // A missing file (size 0) is not read; the console routine read its -1 handle.
    uint32_t got = size != 0 ? read_file(sk_self, handle, block, size) : 0;
    call1(sk_self, &psx_fn_80012eac, handle);
    CHARGE(2);
    if (got != size) psx_log("showcase: the texture file read %u of its %u bytes\n", got, size);
    else upload_images(sk_self, sp, block, size);
    if (block != 0) call1(sk_self, &psx_fn_80012d70, block);
}

// An offset that names one of the file's K objects.
bool names_object(uint32_t offset, uint32_t objects, uint32_t count) {
    if (offset < objects) return false;
    uint32_t d = offset - objects;
    return d % MESH_OBJECT_SIZE == 0 && d / MESH_OBJECT_SIZE < count;
}

// A run of n records of `size` bytes at `offset`, 4-aligned, inside the file.
bool run_fits(uint32_t offset, uint64_t n, uint32_t size, uint32_t file) {
    return (offset & 3) == 0 && offset + n * size <= file;
}

// Whether two runs of bytes share a byte (an empty run shares none).
bool overlap(uint64_t a, uint64_t a_bytes, uint64_t b, uint64_t b_bytes) {
    return a_bytes != 0 && b_bytes != 0 && a < b + b_bytes && b < a + a_bytes;
}

// What refuses a model file.
enum model_fault {
    MODEL_FITS, MODEL_MISSING, MODEL_READ_SHORT, MODEL_NO_HEADER, MODEL_BAD_OBJECTS, MODEL_BAD_TABLE, MODEL_BAD_NAMES,
    MODEL_UNENDED_NAME, MODEL_BAD_ENTRY, MODEL_BAD_LINK, MODEL_BAD_POLYGONS, MODEL_OVERLAP
};

void log_model_fault(model_fault fault) {
    switch (fault) {
    case MODEL_FITS: break;
    case MODEL_MISSING: psx_log("showcase: the model file is missing; no showcase objects\n"); break;
    case MODEL_READ_SHORT: psx_log("showcase: the model file did not read whole; no showcase objects\n"); break;
    case MODEL_NO_HEADER: psx_log("showcase: the model file is shorter than its header; no showcase objects\n"); break;
    case MODEL_BAD_OBJECTS: psx_log("showcase: the model file's objects lie outside it; no showcase objects\n"); break;
    case MODEL_BAD_TABLE: psx_log("showcase: the model file's object table lies outside it; no showcase objects\n"); break;
    case MODEL_BAD_NAMES: psx_log("showcase: the model file's names lie outside it; no showcase objects\n"); break;
    case MODEL_UNENDED_NAME: psx_log("showcase: a name of the model file has no end; no showcase objects\n"); break;
    case MODEL_BAD_ENTRY: psx_log("showcase: an object table entry names no object; no showcase objects\n"); break;
    case MODEL_BAD_LINK: psx_log("showcase: an object's link names no object; no showcase objects\n"); break;
    case MODEL_BAD_POLYGONS: psx_log("showcase: an object's polygons lie outside the file; no showcase objects\n"); break;
    case MODEL_OVERLAP:
        psx_log("showcase: the model file's header, objects, object table or polygons overlap; no showcase objects\n");
        break;
    }
}

// What refuses the model file of `size` bytes at `m`, or MODEL_FITS when every count, offset
// and link word lies inside it and every link names one of its objects.
model_fault check_model(uint32_t m, uint32_t size) {
    CHARGE(20);
    if (size < MODEL_HEADER_SIZE) return MODEL_NO_HEADER;
    uint32_t n = GET(MODEL_NAME_COUNT, m), k = GET(MODEL_OBJECT_COUNT, m);
    uint32_t objects = GET(MODEL_OBJECTS, m), table = GET(MODEL_TABLE, m), names = GET(MODEL_NAMES, m);
    if (!run_fits(objects, k, MESH_OBJECT_SIZE, size)) return MODEL_BAD_OBJECTS;
    if (!run_fits(table, n, 4, size)) return MODEL_BAD_TABLE;
    if ((uint64_t)names + (uint64_t)n * NAME_SIZE > size) return MODEL_BAD_NAMES;
    // The load makes the header's offsets, the objects' words and the table's entries absolute
    // one after the other, and the fix-up patches the polygons: a table or objects over the
    // header, a table over the objects, or polygons over any of them had words made absolute
    // twice or patched after the check (the console load did so; the words then pointed
    // anywhere). Such a file is refused. Names are only read, and polygons may share bytes.
    const uint64_t object_bytes = (uint64_t)k * MESH_OBJECT_SIZE, table_bytes = 4ull * n;
    if (overlap(0, MODEL_HEADER_SIZE, objects, object_bytes) || overlap(0, MODEL_HEADER_SIZE, table, table_bytes) ||
        overlap(objects, object_bytes, table, table_bytes))
        return MODEL_OVERLAP;
    for (uint32_t i = 0; i < n; i++) {
        bool ended = false;
        for (uint32_t c = 0; c < NAME_SIZE && !ended; c++) ended = LBU(m + names + NAME_SIZE * i + c) == 0;
        if (!ended) return MODEL_UNENDED_NAME;
        uint32_t o = LW(m + table + 4 * i);
        if (o != 0 && !names_object(o, objects, k)) return MODEL_BAD_ENTRY;
        BACKEDGE(10);
    }
    for (uint32_t j = 0; j < k; j++) {
        uint32_t o = m + objects + MESH_OBJECT_SIZE * j;
        uint32_t child = GET(MESH_OBJECT_CHILD, o), sibling = GET(MESH_OBJECT_SIBLING, o);
        if ((child != 0 && !names_object(child, objects, k)) || (sibling != 0 && !names_object(sibling, objects, k)))
            return MODEL_BAD_LINK;
        uint32_t polygons = GET(MESH_OBJECT_POLYGONS, o);
        uint64_t polygon_bytes = (uint64_t)GET(MESH_OBJECT_POLYGON_COUNT, o) * MESH_POLYGON_SIZE;
        if (!run_fits(polygons, GET(MESH_OBJECT_POLYGON_COUNT, o), MESH_POLYGON_SIZE, size)) return MODEL_BAD_POLYGONS;
        if (overlap(polygons, polygon_bytes, 0, MODEL_HEADER_SIZE) || overlap(polygons, polygon_bytes, objects, object_bytes) ||
            overlap(polygons, polygon_bytes, table, table_bytes))
            return MODEL_OVERLAP;
        BACKEDGE(12);
    }
    return MODEL_FITS;
}

// The model file made absolute in place: the header, every object (translation to 20.12,
// links, polygons, whose textures are fixed up) and the object table.
void relocate_model(uint32_t sk_self, uint32_t m) {
    PUT(MODEL_OBJECTS, m, GET(MODEL_OBJECTS, m) + m);
    PUT(MODEL_TABLE, m, GET(MODEL_TABLE, m) + m);
    PUT(MODEL_NAMES, m, GET(MODEL_NAMES, m) + m);
    CHARGE(9);
    for (uint32_t j = 0; j < GET(MODEL_OBJECT_COUNT, m); j++) {
        uint32_t o = GET(MODEL_OBJECTS, m) + MESH_OBJECT_SIZE * j;
        for (uint32_t c = 0; c < 3; c++) PUT(MATRIX_RECORD_TRANSLATION, o, c, GET(MATRIX_RECORD_TRANSLATION, o, c) << 12);
        if (GET(MESH_OBJECT_CHILD, o) != 0) PUT(MESH_OBJECT_CHILD, o, GET(MESH_OBJECT_CHILD, o) + m);
        if (GET(MESH_OBJECT_SIBLING, o) != 0) PUT(MESH_OBJECT_SIBLING, o, GET(MESH_OBJECT_SIBLING, o) + m);
        PUT(MESH_OBJECT_POLYGONS, o, GET(MESH_OBJECT_POLYGONS, o) + m);
        R[4] = GET(MESH_OBJECT_POLYGON_COUNT, o);
        R[5] = GET(MESH_OBJECT_POLYGONS, o);
        CHARGE(24);
        CALL(800280d4);
        EVENT_CHECK();
    }
    for (uint32_t i = 0; i < GET(MODEL_NAME_COUNT, m); i++) {
        uint32_t word = GET(MODEL_TABLE, m) + 4 * i;
        if (LW(word) != 0) SW(word, LW(word) + m);
        BACKEDGE(8);
    }
}

// The model file read whole into the block the model word keeps, then made absolute. The
// console routine trusted the file: a missing or short file left whatever the block held as
// its header, and a bad offset or count patched any guest word. Such a file, or one whose
// offsets, counts or links do not fit, is an empty model (no names, no objects) with one
// log line; its block has room for that header whatever the file's size.
void load_model(uint32_t sk_self) {
    R[4] = SHOWCASE_MODEL_NAME;
    CHARGE(2);
    CALL(80012e44);
    uint32_t handle = R[2];
    uint32_t size = call1(sk_self, &psx_fn_800131ac, handle);
    uint32_t m = call1(sk_self, &psx_fn_80012d50, size < MODEL_HEADER_SIZE ? MODEL_HEADER_SIZE : size);
    PUT(SHOWCASE_MODEL_WORD, m);
    CHARGE(4);
    if (m == 0) {
        psx_log("showcase: the model file (%u bytes) does not fit in the heap; no showcase objects\n", size);
        call1(sk_self, &psx_fn_80012eac, handle);
        return;
    }
    uint32_t got = size != 0 ? read_file(sk_self, handle, m, size) : 0;
    call1(sk_self, &psx_fn_80012eac, handle);
    model_fault fault = handle == NO_HANDLE ? MODEL_MISSING : got != size ? MODEL_READ_SHORT : check_model(m, size);
    CHARGE(4);
    if (fault != MODEL_FITS) {
        log_model_fault(fault);
        if (size < MODEL_HEADER_SIZE)
            for (uint32_t b = 0; b < MODEL_HEADER_SIZE; b += 4) SW(m + b, 0);
        PUT(MODEL_NAME_COUNT, m, 0);
        PUT(MODEL_OBJECT_COUNT, m, 0);
        CHARGE(4);
        return;
    }
    relocate_model(sk_self, m);
}

// Object O under the parent matrix P, then its children under O's and its following siblings
// under P; the polygons drawn. The depth travels with the recursion, the objects drawn with
// the walk.
uint32_t draw_tree(uint32_t sk_self, uint32_t object, uint32_t parent, uint32_t depth, tree_walk* walk) {
    CHARGE(2);
    if (depth >= MAX_TREE_DEPTH || walk->objects >= MAX_TREE_OBJECTS) {
        if (!walk->logged)
            psx_log("showcase: object tree deeper than %u or larger than %u objects; the rest is not drawn\n",
                    MAX_TREE_DEPTH, MAX_TREE_OBJECTS);
        walk->logged = true;
        return 0;
    }
    walk->objects++;
    uint32_t sp = frame_open(TREE_FRAME);
    frame_save(sp, TREE_SAVED_RA, 31);
    uint32_t local = sp + TREE_LOCAL;
    compose_with_parent(sk_self, parent, object, local);
    R[4] = local;
    CHARGE(2);
    CALL(80014e5c);
    R[4] = object;
    R[5] = 0;
    CHARGE(3);
    CALL(80010000);
    uint32_t total = R[2];
    uint32_t child = GET(MESH_OBJECT_CHILD, object), sibling = GET(MESH_OBJECT_SIBLING, object);
    CHARGE(4);
    if (child != 0) total += draw_tree(sk_self, child, local, depth + 1, walk);
    // The parent handed on is the address this call was given: for a root object under the
    // current object matrix that is the matrix its last drawn object left there.
    if (sibling != 0) total += draw_tree(sk_self, sibling, parent, depth + 1, walk);
    frame_restore(sp, TREE_SAVED_RA, 31);
    frame_close(sp, TREE_FRAME);
    CHARGE(4);
    return total;
}

} // namespace

// Name compare, a0 and a1 = two names: v0 = 0 when they are equal but for the case of a..z,
// else their first difference (16 bits, signed) or 1 where one name ends first.
void F_80027f54(void) { ENTRY(80027f54);
    uint32_t a = R[4], b = R[5];
    for (;;) {
        uint32_t c1 = LBU(a), c2 = LBU(b);
        CHARGE(4);
        if (c1 == 0) RETURN(c2 == 0 ? 0 : 1, 3);
        CHARGE(2);
        if (c2 == 0) RETURN(1, 2);
        if (c1 - LOWER_A < LETTERS) c1 -= CASE_STEP;
        if (c2 - LOWER_A < LETTERS) c2 -= CASE_STEP;
        uint32_t d = (uint32_t)(int32_t)(int16_t)(c1 - c2);
        CHARGE(10);
        if (d != 0) RETURN(d, 2);
        a++;
        b++;
        BACKEDGE(3);
    }
}

// System service +172, a0 = slot, a1 = a name: the slot bound to the model's object of that
// name (which may be none); v0 = 1 when the name was found, else 0 and the slot unchanged.
void F_80027fe0(void) { ENTRY(80027fe0);
    uint32_t slot = R[4] & 0xFF, name = R[5];
    uint32_t model = GET(SHOWCASE_MODEL_WORD);
    CHARGE(5);
    // The console routine stored any slot number's binding: above 31 it wrote into the system
    // service table. Such a slot, and a model the heap could not hold, bind nothing.
    if (slot >= SHOWCASE_SLOTS || model == 0) RETURN(0, 2);
    uint32_t n = GET(MODEL_NAME_COUNT, model), i = 0;
    for (; i < n; i++) {
        R[4] = name;
        R[5] = GET(MODEL_NAMES, model) + NAME_SIZE * i;
        CHARGE(5);
        CALL(80027f54);
        CHARGE(2);
        if ((R[2] & 0xFFFF) == 0) break;
        EVENT_CHECK();
    }
    CHARGE(2);
    if (i == n) RETURN(0, 2);
    PUT(SHOWCASE_LIST, slot, LW(GET(MODEL_TABLE, model) + 4 * i));
    RETURN(1, 5);
}

// System service +176, a slot's release: nothing to do; v0 = 1.
void F_800280b0(void) { ENTRY(800280b0); RETURN(1, 2); }

// v0 = the object bound to slot a0 (0 for none, and for a slot above 31, which the console
// routine read out of the system service table).
void F_800280b8(void) { ENTRY(800280b8);
    CHARGE(2);
    if (R[4] >= SHOWCASE_SLOTS) RETURN(0, 2);
    RETURN(GET(SHOWCASE_LIST, R[4]), 4);
}

// Texture fix-up of a0 polygons from a1: each takes its texture's palette and page, and its
// corners' u, v move to the image's place inside that page.
void F_800280d4(void) { ENTRY(800280d4);
    uint32_t n = R[4], p = R[5];
    CHARGE(3);
    for (uint32_t i = 0; i < n; i++, p += MESH_POLYGON_SIZE) {
        int32_t t = (int32_t)GET(MESH_POLYGON_TEXTURE, p);
        // Texture numbers from 7 read past the table's seven entries in the console routine;
        // they take entry 0, as negative numbers do.
        const auto e = guest_view_at<32>(texture_entry(t < 0 || t >= (int32_t)SHOWCASE_TEXTURES ? 0 : (uint32_t)t));
        PUT(MESH_POLYGON_CLUT, p, GET(IMAGE_CLUT, e));
        PUT(MESH_POLYGON_TPAGE, p, GET(IMAGE_TPAGE, e));
        uint32_t du = (GET(IMAGE_X, e) * 2) & 0x7E, dv = GET(IMAGE_Y, e) & 0xFF;
        for (uint32_t k = 0; k < 4; k++) {
            uint32_t corner = p + MESH_POLYGON_CORNER_STRIDE * k;
            PUT(MESH_POLYGON_U, corner, GET(MESH_POLYGON_U, corner) + du);
            PUT(MESH_POLYGON_V, corner, GET(MESH_POLYGON_V, corner) + dv);
        }
        BACKEDGE(40);
    }
}

// Loads the showcase: the list emptied, the texture file's images uploaded, the model file
// read, made absolute and its polygons fixed up.
void F_80028184(void) { ENTRY(80028184);
    uint32_t sp = frame_open(LOAD_FRAME);
    frame_save(sp, LOAD_SAVED_RA, 31);
    for (uint32_t k = 0; k < SHOWCASE_SLOTS; k++) PUT(SHOWCASE_LIST, k, 0);
    CHARGE(40);
    load_textures(sk_self, sp);
    load_model(sk_self);
    frame_restore(sp, LOAD_SAVED_RA, 31);
    frame_close(sp, LOAD_FRAME);
    CHARGE(4);
}

// Draws object a0, its children and its following siblings under the parent matrix a1, each
// lit and made the current object matrix; v0 = the polygons drawn.
void F_80028404(void) { ENTRY(80028404);
    tree_walk walk = {0, false};
    R[2] = draw_tree(sk_self, R[4], R[5], 0, &walk);
    CHARGE(2);
}

// System service +180, a0 = slot: the object tree bound to it drawn under the current object
// matrix; v0 = the polygons drawn, 0 for an empty slot.
void F_800285d0(void) { ENTRY(800285d0);
    R[4] = R[4] & 0xFF;
    CHARGE(3);
    CALL(800280b8);
    uint32_t object = R[2];
    CHARGE(2);
    if (object == 0) RETURN(0, 2);
    CHARGE(2);
    CALL(80014e50);
    R[5] = R[2];
    R[4] = object;
    CHARGE(3);
    CALL(80028404);
}
