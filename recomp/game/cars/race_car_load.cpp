// A race car's three files loaded at race load: the body texture into VRAM at the car's place
// (and its first seven colours kept as two palette rows), the model pack read whole into one
// heap block and used in place (three models relocated into the car table, the header and
// attachment blocks), the shadow texture; then the car's visual state, its attachment lists
// and its effect flags. Also the model relocation and texture ids the front end uses too.
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t CLUT_X = 384, BODY_CLUT_Y = 464, SHADOW_CLUT_Y = 482;
constexpr uint32_t MODE_4BIT = 0, MODE_8BIT = 1;
constexpr uint32_t TIM_HAS_CLUT = 0x08;
constexpr uint32_t DARK_MASK = 0x3DEF, SEMI_BIT = 0x8000;
constexpr uint32_t NO_FLAT_FILL = 0;

// The loader's frame: home slots, the upload's five stack words, the bounded resource name,
// the formatted file name's room, the stop's message, ra.
constexpr uint32_t LOAD_FRAME = 384;
constexpr uint32_t LOAD_ARGS = 16;
constexpr uint32_t LOAD_NAME = 40;
constexpr uint32_t LOAD_FILE = 56;
constexpr uint32_t LOAD_MESSAGE = 120;
constexpr uint32_t LOAD_SAVED_RA = 376;

// The block table's frame: home slots and the six size words (it calls nothing).
constexpr uint32_t TABLE_FRAME = 40;
constexpr uint32_t TABLE_SIZES = 16;
constexpr uint32_t TABLE_SIZE_WORDS = 6;

constexpr uint32_t STEP_FRAME = 24, STEP_SAVED_RA = 20;

// A range [offset, offset + bytes) inside a block of `size` bytes.
bool inside(uint64_t offset, uint64_t bytes, uint32_t size) { return offset <= size && bytes <= size - offset; }

// Checks the mesh a car_part_mesh refers to against its block.
bool mesh_fits(uint32_t mesh, uint32_t size) {
    return inside(GET(CAR_PART_VERTICES, mesh), 8ull * GET(CAR_PART_VERTEX_COUNT, mesh), size) &&
           inside(GET(CAR_PART_NORMALS, mesh), 8ull * GET(CAR_PART_NORMAL_COUNT, mesh), size) &&
           inside(GET(CAR_PART_QUADS, mesh), (uint64_t)CAR_QUAD_SIZE * GET(CAR_PART_QUAD_COUNT, mesh), size);
}

// The attachment entries a block holds by its counts.
uint64_t attachment_bytes(uint32_t a) {
    uint32_t l = GET(ATTACH_LIGHTS, a), s = GET(ATTACH_STREAKS, a), t = GET(ATTACH_THIRDS, a);
    return ATTACH_ENTRIES + (uint64_t)l * LIGHT_ENTRY_FILE + (uint64_t)s * STREAK_ENTRY_FILE +
           (uint64_t)t * THIRD_ENTRY_FILE;
}

// Prints one trace line with the resource name.
void trace_name(uint32_t sk_self, uint32_t format, uint32_t name) { system_print(sk_self, format, name); }

// The file name of one of the car's files at `out`, from its resource name bounded to 15
// characters at `copy`.
void car_file_name(uint32_t sk_self, uint32_t out, uint32_t copy, uint32_t format, uint32_t name) {
    cars_bounded_copy(copy, name, CAR_NAME_MAX);
    world_format_name(sk_self, out, format, copy, 0, CAR_FILE_NAME_MAX);
}

// What leaves a car file: its headers place something outside it.
enum car_misfit { FITS, NO_COUNT, SIZES_OUTSIDE, TOO_FEW_MODELS, BLOCKS_OUTSIDE, MODEL_OUTSIDE, ATTACHMENTS_OUTSIDE,
                  TEXTURE_OUTSIDE };

// Stops the game over a car file that does not hold what its headers say.
void bad_car_file(uint32_t sk_self, uint32_t file, car_misfit why, uint32_t size) {
    char text[32];
    guest_text(file, text, sizeof text);
    switch (why) {
    case NO_COUNT: psx_log("cars: %s (%u bytes): no block count\n", text, size); break;
    case SIZES_OUTSIDE: psx_log("cars: %s (%u bytes): its block sizes lie outside it\n", text, size); break;
    case TOO_FEW_MODELS: psx_log("cars: %s (%u bytes): fewer than the three models\n", text, size); break;
    case BLOCKS_OUTSIDE: psx_log("cars: %s (%u bytes): its blocks lie outside it\n", text, size); break;
    case MODEL_OUTSIDE: psx_log("cars: %s (%u bytes): a model that does not fit its block\n", text, size); break;
    case ATTACHMENTS_OUTSIDE:
        psx_log("cars: %s (%u bytes): attachments that do not fit their block\n", text, size);
        break;
    case TEXTURE_OUTSIDE:
        psx_log("cars: %s (%u bytes): a texture whose palette or pixels lie outside it\n", text, size);
        break;
    case FITS: break;
    }
    world_stop(sk_self, IMAGE_SHORT_READ_MESSAGE);
}

} // namespace

// A resource name copied into `to` with at most `max` characters; a longer one is cut (and
// logged): the game copied and formatted names unbounded into 16 and 24 bytes.
void cars_bounded_copy(uint32_t to, uint32_t name, uint32_t max) {
    uint32_t n = 0;
    while (n <= max && LBU(name + n) != 0) n++;
    for (uint32_t i = 0; i < n && i < max; i++) SB(to + i, LBU(name + i));
    SB(to + (n < max ? n : max), 0);
    CHARGE(4 * n + 4);
    if (n > max) {
        char text[24];
        guest_text(name, text, sizeof text);
        psx_log("cars: resource name \"%s...\" cut to %u characters\n", text, max);
    }
}

// Whether a model block of `size` bytes holds every record and array its header and records
// refer to, with the header's own words outside them; the relocation trusts all of it.
bool car_model_fits(uint32_t b, uint32_t size) {
    if (size < MODEL_HEADER_SIZE) return false;
    uint32_t n = GET(CAR_OBJECT_PARTS, b);
    uint32_t body = GET(CAR_OBJECT_TRANSFORM, b), parts = GET(CAR_OBJECT_POSES, b), rests = GET(CAR_OBJECT_RESTS, b);
    if (body < MODEL_HEADER_SIZE || !inside(body, CAR_PART_SIZE, size)) return false;
    if (!mesh_fits(b + body, size) || !inside(GET(CAR_PART_BODY_ARRAY, b + body), 0, size)) return false;
    if (n != 0) {
        if (parts < MODEL_HEADER_SIZE || !inside(parts, (uint64_t)CAR_PART_SIZE * n, size)) return false;
        if (rests < MODEL_HEADER_SIZE || !inside(rests, (uint64_t)TRANSFORM_SIZE * n, size)) return false;
        // The relocation makes the body's words absolute and then every part's: a body record
        // that lies over the part array had its words made absolute twice (the console's
        // relocation did so), and they pointed outside the block. Such a block does not fit.
        if (body < parts + (uint64_t)CAR_PART_SIZE * n && parts < (uint64_t)body + CAR_PART_SIZE) return false;
    }
    for (uint32_t i = 0; i < n; i++) {
        uint32_t p = b + parts + CAR_PART_SIZE * i;
        if (!mesh_fits(p, size) || !inside(GET(CAR_PART_PART_ARRAY, p), 0, size)) return false;
    }
    return true;
}

// Whether a texture read whole into `size` bytes at `q` holds the palette and the pixels its
// header (read into the image record) places; the upload and its flat fill trust them.
bool car_texture_fits(uint32_t q, uint32_t size, uint32_t record) {
    if (size < 8 || (GET(TIM_FLAGS, record) & TIM_HAS_CLUT) == 0) return false;
    uint64_t clut = (uint64_t)GET(TIM_CLUT_RECT, record, 2) * GET(TIM_CLUT_RECT, record, 3) * 2;
    uint64_t pixels = (uint64_t)GET(TIM_PIXEL_RECT, record, 2) * GET(TIM_PIXEL_RECT, record, 3) * 2;
    if (clut < 2 * PALETTE_ROW_COLOURS) return false;
    return inside(GET(TIM_CLUT_DATA, record) - q, clut, size) && inside(GET(TIM_PIXEL_DATA, record) - q, pixels, size);
}

// The two palette rows of car c from the body texture's palette at `clut`.
void car_palette_rows(uint32_t c, uint32_t clut) {
    for (uint32_t k = 0; k < PALETTE_ROW_COLOURS; k++) {
        uint32_t colour = LHU(clut + 2 * k);
        PUT(CAR_PALETTE_ROWS, PALETTE_ROW_COLOURS * c + k, colour);
        PUT(CAR_PALETTE_ROWS_DARK, PALETTE_ROW_COLOURS * c + k, ((colour >> 1) & DARK_MASK) | SEMI_BIT);
        BACKEDGE(9);
    }
}

namespace {

// Whether a model pack of `size` bytes holds its size words and blocks, three models that fit
// their blocks and, when there is one, an attachment block that holds its entries.
car_misfit pack_misfit(uint32_t p, uint32_t size) {
    if (size < PACK_SIZES) return NO_COUNT;
    uint32_t n = GET(PACK_COUNT, p);
    if (!inside(PACK_SIZES, 4ull * n, size)) return SIZES_OUTSIDE;
    if (n < 3) return TOO_FEW_MODELS;
    uint32_t kept = n > PACK_MAX_BLOCKS ? PACK_MAX_BLOCKS : n;
    uint64_t at = PACK_SIZES + 4ull * n;
    for (uint32_t i = 0; i < kept; i++) {
        uint32_t bytes = LW(p + PACK_SIZES + 4 * i) & ~3u;
        if (!inside(at, bytes, size)) return BLOCKS_OUTSIDE;
        uint32_t block = p + (uint32_t)at;
        if (i <= BLOCK_MIDDLE && !car_model_fits(block, bytes)) return MODEL_OUTSIDE;
        if (i == BLOCK_ATTACHMENTS && attachment_bytes(block) > bytes) return ATTACHMENTS_OUTSIDE;
        at += bytes;
    }
    return FITS;
}

} // namespace

// Race car load, a0 = the resource name, a1 = car index: the body texture, the model pack
// and the shadow texture of the car; its three models installed, the visual state set up,
// the attachment lists and effect flags set. A missing file, a full heap, a short read or a
// file that does not hold what its headers say stops the game with the file's name: the
// console loader went on with whatever the buffers held. v0 = 1 when the car is loaded, 0
// when it is not: the car set-up reads this routine's result through engine service +160 as
// its success, and the console routine left v0 as its last step's call had left it.
void F_80021b88(void) { ENTRY(80021b88);
    uint32_t name = R[4], c = R[5];
    uint32_t sp = frame_open(LOAD_FRAME);
    frame_save(sp, LOAD_SAVED_RA, 31);
    uint32_t file = sp + LOAD_FILE, copy = sp + LOAD_NAME, message = sp + LOAD_MESSAGE;
    uint32_t size = 0, pack_size = 0;
    uint32_t image = car_body_image(c);
    uint32_t q, p, loaded = 0;
    CHARGE(6);

    // The body texture, uploaded from its own block.
    car_file_name(sk_self, file, copy, CAR_BODY_NAME_FORMAT, name);
    q = world_read_whole_file(sk_self, message, file, &size);
    if (q == 0) goto leave;
    call2(sk_self, &psx_fn_800a438c, q + 4, image);
    if (!car_texture_fits(q, size, image)) {
        bad_car_file(sk_self, file, TEXTURE_OUTSIDE, size);
        goto leave;
    }
    SW(sp + LOAD_ARGS + 0, CLUT_X);
    SW(sp + LOAD_ARGS + 4, (BODY_CLUT_Y + c) & 0xFFFF);
    SW(sp + LOAD_ARGS + 8, GET(CAR_BODY_IMAGE_PLACES, 2 * c));
    SW(sp + LOAD_ARGS + 12, GET(CAR_BODY_IMAGE_PLACES, 2 * c + 1));
    SW(sp + LOAD_ARGS + 16, NO_FLAT_FILL);
    call4(sk_self, &psx_fn_80012a10, q, size, image, MODE_8BIT);
    car_palette_rows(c, GET(TIM_CLUT_DATA, image));
    system_call_with(sk_self, &psx_fn_80012d70, q);

    // The model pack, kept for the race.
    car_file_name(sk_self, file, copy, CAR_PACK_NAME_FORMAT, name);
    p = world_read_whole_file(sk_self, message, file, &pack_size);
    if (p == 0) goto leave;
    PUT(CAR_PACKS, c, p);
    CHARGE(2);
    if (car_misfit why = pack_misfit(p, pack_size); why != FITS) {
        bad_car_file(sk_self, file, why, pack_size);
        goto leave;
    }
    system_call_with(sk_self, &psx_fn_800240d4, c);

    // The shadow texture, through the image file loader.
    car_file_name(sk_self, file, copy, CAR_SHADOW_NAME_FORMAT, name);
    SW(sp + LOAD_ARGS + 0, (SHADOW_CLUT_Y + c) & 0xFFFF);
    SW(sp + LOAD_ARGS + 4, GET(CAR_SHADOW_IMAGE_PLACES, 2 * c));
    SW(sp + LOAD_ARGS + 8, GET(CAR_SHADOW_IMAGE_PLACES, 2 * c + 1));
    call4(sk_self, &psx_fn_800128dc, file, CAR_SHADOW_IMAGES + IMAGE_INFO_SIZE * c, MODE_4BIT, CLUT_X);

    for (uint32_t j = 0; j < CAR_LODS; j++) call3(sk_self, &psx_fn_80022b5c, name, c, j);
    call2(sk_self, &psx_fn_80021888, c, name);
    call2(sk_self, &psx_fn_80022c70, name, c);
    system_call_with(sk_self, &psx_fn_800291b4, LW(car_object_slot(c, 0)));
    loaded = 1;
leave:
    frame_restore(sp, LOAD_SAVED_RA, 31);
    frame_close(sp, LOAD_FRAME);
    R[2] = loaded;
    CHARGE(4);
}

// One level of detail, a0 = resource name, a1 = car, a2 = level: the pack's model block for
// the level (block 0 near, 2 middle, 1 far) put in the car table, relocated and given the
// body texture's ids.
void F_80022b5c(void) { ENTRY(80022b5c);
    uint32_t name = R[4], c = R[5], j = R[6];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    uint32_t format = j == 1 ? CAR_LOD_TRACE_MIDDLE : j == 2 ? CAR_LOD_TRACE_FAR : CAR_LOD_TRACE_NEAR;
    CHARGE(8);
    trace_name(sk_self, format, name);
    uint32_t block = j == 1 ? BLOCK_MIDDLE : j == 2 ? BLOCK_FAR : BLOCK_NEAR;
    uint32_t m = GET(CAR_BLOCK, car_blocks(c), block);
    SW(car_object_slot(c, j & 0xFF), m);
    CHARGE(8);
    call2(sk_self, &psx_fn_80023cb8, c & 0xFF, m);
    call2(sk_self, &psx_fn_80023e78, c & 0xFF, m);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// Attachment lists of car a1 (resource name a0): a trace, then the pack's attachment block.
void F_80022c70(void) { ENTRY(80022c70);
    uint32_t name = R[4], c = R[5] & 0xFF;
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    trace_name(sk_self, CAR_ATTACHMENT_TRACE, name);
    call2(sk_self, &psx_fn_80022cd0, GET(CAR_BLOCK, car_blocks(c), BLOCK_ATTACHMENTS), c);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// Attachment block a0 (0: none) of car a1: the counts and the addresses of the light, streak
// and third-list entries into the car's visual state; with a car-size option (0x02 or 0x04)
// the light positions are scaled in place by the size factor.
void F_80022cd0(void) { ENTRY(80022cd0);
    uint32_t a = R[4], c = R[5] & 0xFF;
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    CHARGE(4);
    if (a == 0) {
        uint32_t v = GET(CAR_OBJECT_VISUAL, LW(car_object_slot(c, 0)));
        PUT(CAR_VISUAL_LIGHT_COUNT, v, 0);
        PUT(CAR_VISUAL_STREAK_COUNT, v, 0);
        PUT(CAR_VISUAL_THIRD_COUNT, v, 0);
        CHARGE(8);
    } else {
        uint32_t l = GET(ATTACH_LIGHTS, a), s = GET(ATTACH_STREAKS, a), t = GET(ATTACH_THIRDS, a);
        // The visual state holds 16 light, 4 streak and 6 third-list entries: the console
        // routine wrote larger counts' entries over the record's next fields and the next
        // car's record. Each list keeps its first entries; the next list still starts after
        // all of the block's entries.
        uint32_t kl = l > MAX_LIGHTS ? MAX_LIGHTS : l, ks = s > MAX_STREAKS ? MAX_STREAKS : s;
        uint32_t kt = t > MAX_THIRDS ? MAX_THIRDS : t;
        if (kl != l || ks != s || kt != t)
            psx_log("cars: car %u's attachment counts %u, %u, %u cut to %u, %u, %u at most\n", c, l, s, t, MAX_LIGHTS,
                    MAX_STREAKS, MAX_THIRDS);
        uint32_t v = GET(CAR_OBJECT_VISUAL, LW(car_object_slot(c, 0)));
        PUT(CAR_VISUAL_LIGHT_COUNT, v, kl);
        PUT(CAR_VISUAL_STREAK_COUNT, v, ks);
        PUT(CAR_VISUAL_THIRD_COUNT, v, kt);
        uint32_t p = a + ATTACH_ENTRIES;
        CHARGE(12);
        for (uint32_t i = 0; i < kl; i++) {
            uint32_t e = GET(CAR_OBJECT_VISUAL, LW(car_object_slot(c, 0))) + CAR_VISUAL_LIGHTS + LIGHT_ENTRY * i;
            SW(e, p);
            CHARGE(6);
            if (size_option(sk_self)) {
                uint32_t size = GET(CAR_VISUAL_SIZE, GET(CAR_OBJECT_VISUAL, LW(car_object_slot(c, 0))));
                for (uint32_t k = 0; k < 3; k++) SW(p + 4 * k, FX_MUL(LW(p + 4 * k), size));
                CHARGE(14);
            }
            e = GET(CAR_OBJECT_VISUAL, LW(car_object_slot(c, 0))) + CAR_VISUAL_LIGHTS + LIGHT_ENTRY * i;
            SW(e + 4, p + 16);
            SW(e + 8, p + 32);
            SW(e + 12, p + 36);
            p += LIGHT_ENTRY_FILE;
            BACKEDGE(12);
        }
        p += LIGHT_ENTRY_FILE * (l - kl);
        for (uint32_t i = 0; i < ks; i++) {
            uint32_t e = GET(CAR_OBJECT_VISUAL, LW(car_object_slot(c, 0))) + CAR_VISUAL_STREAKS + STREAK_ENTRY * i;
            SW(e, p);
            SW(e + 4, p + 16);
            SW(e + 8, p + 32);
            p += STREAK_ENTRY_FILE;
            BACKEDGE(14);
        }
        p += STREAK_ENTRY_FILE * (s - ks);
        for (uint32_t i = 0; i < kt; i++) {
            uint32_t e = GET(CAR_OBJECT_VISUAL, LW(car_object_slot(c, 0))) + CAR_VISUAL_THIRDS + THIRD_ENTRY * i;
            SW(e, p);
            SW(e + 4, p + 16);
            SW(e + 8, LW(p + 32));
            SW(e + 12, LW(p + 36));
            SW(e + 16, LW(p + 40));
            p += THIRD_ENTRY_FILE;
            BACKEDGE(18);
        }
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// Relocates model block a1 of car a0 in place, once: its offsets become addresses, its
// positions 4096 fixed point. The external models see the block first, still in its file
// form. The callers have checked the block against its size before any word changes.
void F_80023cb8(void) { ENTRY(80023cb8);
    uint32_t c = R[4] & 0xFF, b = R[5];
    external_models_capture_car(c, b);
    for (uint32_t off = 4; off <= 12; off += 4) SW(b + off, LW(b + off) + b);
    uint32_t body = GET(CAR_OBJECT_TRANSFORM, b);
    SW(body + 32, LW(body + 32) + b);
    SW(body + 56, LW(body + 56) + b);
    SW(body + 44, LW(body + 44) + b);
    SW(body + 48, LW(body + 48) + b);
    for (uint32_t k = 0; k < 3; k++) PUT(CAR_PART_TRANSLATION, body, k, GET(CAR_PART_TRANSLATION, body, k) << 12);
    uint32_t n = GET(CAR_OBJECT_PARTS, b);
    CHARGE(30);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t p = GET(CAR_OBJECT_POSES, b) + CAR_PART_SIZE * i;
        for (uint32_t k = 0; k < 3; k++) PUT(CAR_PART_TRANSLATION, p, k, GET(CAR_PART_TRANSLATION, p, k) << 12);
        if (LW(p + 36) != 0) SW(p + 36, LW(p + 36) + b);
        SW(p + 56, LW(p + 56) + b);
        SW(p + 44, LW(p + 44) + b);
        SW(p + 48, LW(p + 48) + b);
        BACKEDGE(26);
    }
    CHARGE(2);
}

// Model a1 of car a0 given the CLUT id and texture page of the car's body texture, the body
// and every part.
void F_80023e78(void) { ENTRY(80023e78);
    uint32_t image = car_body_image(R[4] & 0xFF), b = R[5];
    uint32_t clut = GET(PICTURE_CLUT, image), tpage = GET(PICTURE_TPAGE, image);
    uint32_t body = GET(CAR_OBJECT_TRANSFORM, b);
    PUT(CAR_PART_CLUT, body, clut);
    PUT(CAR_PART_TPAGE, body, tpage);
    uint32_t n = GET(CAR_OBJECT_PARTS, b);
    CHARGE(12);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t p = GET(CAR_OBJECT_POSES, b) + CAR_PART_SIZE * i;
        PUT(CAR_PART_CLUT, p, clut);
        PUT(CAR_PART_TPAGE, p, tpage);
        BACKEDGE(8);
    }
    CHARGE(2);
}

// The block table of car a0's model pack: the five words cleared, then the pack's blocks in
// order, each placed at the sum of the sizes before it (their two low bits ignored).
void F_800240d4(void) { ENTRY(800240d4);
    uint32_t c = R[4] & 0xFF;
    uint32_t sp = frame_open(TABLE_FRAME);
    uint32_t blocks = car_blocks(c);
    for (uint32_t i = 0; i < PACK_MAX_BLOCKS; i++) PUT(CAR_BLOCK, blocks, i, 0);
    uint32_t p = GET(CAR_PACKS, c);
    uint32_t n = GET(PACK_COUNT, p);
    CHARGE(14);
    // The table holds five blocks and the routine's copy of the sizes six words: the console
    // routine wrote larger counts' blocks over the next car's table and its own frame. The
    // first five blocks are kept; they still follow all the pack's size words.
    uint32_t kept = n;
    if (n > PACK_MAX_BLOCKS) {
        psx_log("cars: car %u's model pack has %u blocks; the first %u are used\n", c, n, PACK_MAX_BLOCKS);
        kept = PACK_MAX_BLOCKS;
    }
    for (uint32_t i = 0; i < kept && i < TABLE_SIZE_WORDS; i++) SW(sp + TABLE_SIZES + 4 * i, LW(p + PACK_SIZES + 4 * i));
    uint32_t x = p + PACK_SIZES + 4 * n;
    CHARGE(4 + 3 * kept);
    for (uint32_t i = 0; i < kept; i++) {
        PUT(CAR_BLOCK, blocks, i, x);
        x += LW(sp + TABLE_SIZES + 4 * i) & ~3u;
        BACKEDGE(8);
    }
    frame_close(sp, TABLE_FRAME);
    CHARGE(2);
}

// Effect flags of the car whose near model is a0: a human player's car gets every effect its
// attachment lists allow; a computer car keeps light beams and the wreck effect but no
// streaks and no timed burst.
void F_800291b4(void) { ENTRY(800291b4);
    uint32_t v = GET(CAR_OBJECT_VISUAL, R[4]);
    CHARGE(4);
    if (GET(CAR_VISUAL_OWN_VIEW, v) != 0) {
        uint32_t flags = 0xFFFFFFFFu;
        if (GET(CAR_VISUAL_LIGHT_COUNT, v) == 0) flags = 0xFFFFFFEFu;
        if (GET(CAR_VISUAL_STREAK_COUNT, v) == 0) flags &= ~0x20u;
        if (GET(CAR_VISUAL_THIRD_COUNT, v) == 0) flags &= ~0x100u;
        PUT(CAR_VISUAL_EFFECTS, v, flags);
        CHARGE(12);
    } else {
        PUT(CAR_VISUAL_EFFECTS, v, 0xFFFFFE5Fu);
        CHARGE(3);
    }
    CHARGE(2);
}
