// The car-select screens' car services: a car's preview picture made a player's texture and
// drawn, the front-end packs of every car's preview picture and header blocks loaded into the
// catalog's rows and freed, the memory of the screens set up and torn down, and a car's two
// header blocks copied by its name.
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t NO_CAR = 0xFFFFFFFFu;
constexpr uint32_t ROW_IDS = 256;                  // the catalog's rows, one per car id
constexpr uint32_t RUN = 0xFFFF;
constexpr uint32_t QUAD_PACKET = 40, QUAD_WORDS = 9, QUAD_CODE = 0x2C, QUAD_WHITE = 255;
constexpr uint32_t PAGE_DIRECT = 0x100, PAGE_Y_256 = 0x10, PAGE_Y_512 = 0x800;
constexpr uint32_t PARAMETER_WORDS = 77, SECOND_WORDS = 16;
constexpr uint32_t NO_HANDLE = 0xFFFFFFFFu;
constexpr uint32_t PREVIEW_NAME_BYTES = 11, HEADER_NAME_BYTES = 9; // the names with their zero

// The preview's frame: home slots, the rectangle, the picture's 24,576-byte buffer, ra.
constexpr uint32_t PREVIEW_FRAME = 24616;
constexpr uint32_t PREVIEW_RECT = 16, PREVIEW_BUFFER = 24, PREVIEW_SAVED_RA = PREVIEW_BUFFER + 2 * PREVIEW_PIXELS;
static_assert(PREVIEW_SAVED_RA + 8 <= PREVIEW_FRAME);
// The packs' frame: home slots, the file name's copy, ra.
constexpr uint32_t PACK_FRAME = 40, PACK_NAME = 16, PACK_SAVED_RA = 32;
constexpr uint32_t STEP_FRAME = 24, STEP_SAVED_RA = 20;

inline uint32_t select_row(uint32_t id) { return car_catalog_relocate(CAR_SELECT_ROWS) + SELECT_ROW_SIZE * id; }
inline uint32_t preview_image(uint32_t p) { return CAR_PREVIEW_IMAGES + PREVIEW_IMAGE_SIZE * p; }

// The catalog's id of a resource name, or NO_CAR after one log line: the rows are indexed by
// the id, and the lookup's -1 would index past them.
uint32_t registered_car(uint32_t sk_self, uint32_t name) {
    R[4] = name;
    CHARGE(2);
    CALL(80088370);
    uint32_t id = R[2];
    if (id == NO_CAR) {
        char text[24];
        guest_text(name, text, sizeof text);
        psx_log("cars: no registered car is named \"%s\"; nothing changed\n", text);
    }
    return id;
}

// Reads the front-end pack named at `name` (a copy of `room` bytes on the stack) whole into a
// new block kept in `block_word`; v0 the block, or 0 when the file is missing (the file
// system's message) or the heap cannot hold it (a log line: the console read it to address 0).
uint32_t read_pack(uint32_t sk_self, uint32_t sp, uint32_t name, uint32_t room, guest_var<uint32_t> block_word,
                   uint32_t* count) {
    for (uint32_t i = 0; i < room; i++) SB(sp + PACK_NAME + i, LBU(name + i));
    CHARGE(2 * room);
    system_call_with(sk_self, &psx_fn_80012e44, sp + PACK_NAME);
    uint32_t handle = R[2];
    CHARGE(2);
    if (handle == NO_HANDLE) return 0;
    system_call_with(sk_self, &psx_fn_800131ac, handle);
    uint32_t size = R[2];
    system_call_with(sk_self, &psx_fn_80012d50, size);
    uint32_t block = R[2];
    CHARGE(2);
    if (block == 0) {
        char text[16];
        guest_text(sp + PACK_NAME, text, sizeof text);
        psx_log("cars: the pack %s (%u bytes) does not fit in the heap; it is not loaded\n", text, size);
        system_call_with(sk_self, &psx_fn_80012eac, handle);
        return 0;
    }
    PUT(block_word, block);
    call3(sk_self, &psx_fn_80012f90, handle, block, size);
    system_call_with(sk_self, &psx_fn_80012eac, handle);
    // The catalog maps 256 rows: a larger count wrote rows past them.
    uint32_t n = GET(PACK_COUNT, block);
    if (n > ROW_IDS) {
        psx_log("cars: the pack's %u cars cut to the %u rows of the catalog\n", n, ROW_IDS);
        n = ROW_IDS;
    }
    *count = n;
    CHARGE(6);
    return block;
}

void free_block(uint32_t sk_self, guest_var<uint32_t> word) { system_call_with(sk_self, &psx_fn_80012d70, GET(word)); }

} // namespace

// System service +132, a0 = player, a1 = resource name: the car's preview picture expanded and
// uploaded at the player's slot, the player's preview record set for drawing it; v0 = 1. A
// name without a registered car changes nothing.
void F_80023540(void) { ENTRY(80023540);
    uint32_t p = R[4] & 0xFF, name = R[5];
    uint32_t sp = frame_open(PREVIEW_FRAME);
    frame_save(sp, PREVIEW_SAVED_RA, 31);
    car_catalog_tick();
    uint32_t x = GET(PREVIEW_SLOT_PLACES, 2 * p) & 0xFFFF, y = GET(PREVIEW_SLOT_PLACES, 2 * p + 1);
    uint32_t id = registered_car(sk_self, name);
    uint32_t record = preview_image(p), rect = sp + PREVIEW_RECT, buffer = sp + PREVIEW_BUFFER;
    CHARGE(8);
    if (id != NO_CAR) {
        SH(rect + 0, x);
        SH(rect + 2, y);
        SH(rect + 4, PREVIEW_W);
        SH(rect + 6, PREVIEW_H);
        PUT(PREVIEW_WIDTH, record, PREVIEW_W);
        PUT(PREVIEW_HEIGHT, record, PREVIEW_H);
        uint32_t row = select_row(id & 0xFFFF);
        R[4] = GET(ROW_PICTURE_SIZE, row);
        R[5] = GET(ROW_PICTURE, row);
        R[7] = buffer;
        CHARGE(14);
        CALL(8002388c);
        CALL(800117e0);
        call2(sk_self, &psx_fn_800a07b4, rect, buffer);
        CHARGE(2);
        CALL(80011798);
        system_call_with(sk_self, &psx_fn_800a05a0, 0);
        PUT(PREVIEW_OFFSET_X, record, 0);
        PUT(PREVIEW_OFFSET_Y, record, 0);
        uint32_t page = ((x & 0x3FF) >> 6) | PAGE_DIRECT | ((y & 0x100) ? PAGE_Y_256 : 0) | ((y & 0x200) ? PAGE_Y_512 : 0);
        PUT(PREVIEW_TPAGE, record, page);
        CHARGE(14);
    }
    R[2] = 1;
    frame_restore(sp, PREVIEW_SAVED_RA, 31);
    frame_close(sp, PREVIEW_FRAME);
    CHARGE(4);
}

// System service +136: v0 = 1.
void F_80023658(void) { ENTRY(80023658); RETURN(1, 2); }

// System service +140, a0 = player, a1, a2 = screen x, y: the player's preview picture drawn
// as a flat textured quad from its rows of the texture page; v0 = 0.
void F_80023660(void) { ENTRY(80023660);
    uint32_t p = R[4] & 0xFF, sx = R[5], sy = R[6];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    system_call_with(sk_self, &psx_fn_8001274c, QUAD_PACKET);
    uint32_t q = R[2];
    CHARGE(2);
    if (q != 0) {
        const auto r = guest_view_at<32>(preview_image(p));
        uint32_t x0 = sx + GET(PREVIEW_OFFSET_X, r), y0 = sy + GET(PREVIEW_OFFSET_Y, r);
        uint32_t w = GET(PREVIEW_WIDTH, r), h = GET(PREVIEW_HEIGHT, r), v = p * PREVIEW_H;
        SB(q + 3, QUAD_WORDS);
        SB(q + 4, QUAD_WHITE);
        SB(q + 5, QUAD_WHITE);
        SB(q + 6, QUAD_WHITE);
        SB(q + 7, QUAD_CODE);
        const uint32_t xs[4] = {x0, x0 + w, x0, x0 + w}, ys[4] = {y0, y0, y0 + h, y0 + h};
        const uint32_t us[4] = {0, w, 0, w}, vs[4] = {v, v, v + h, v + h};
        for (uint32_t k = 0; k < 4; k++) {
            SH(q + 8 + 8 * k, xs[k]);
            SH(q + 10 + 8 * k, ys[k]);
            SB(q + 12 + 8 * k, us[k]);
            SB(q + 13 + 8 * k, vs[k]);
        }
        SH(q + 22, GET(PREVIEW_TPAGE, r));
        CHARGE(40);
        call2(sk_self, &psx_fn_800125a8, 0, q);
    }
    R[2] = 0;
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// The preview pack: every car's picture size and address into its catalog row; v0 = 1, or 0
// when the pack is missing or does not fit in the heap.
void F_80023798(void) { ENTRY(80023798);
    uint32_t sp = frame_open(PACK_FRAME);
    frame_save(sp, PACK_SAVED_RA, 31);
    uint32_t n = 0;
    uint32_t block = read_pack(sk_self, sp, PREVIEW_PACK_NAME, PREVIEW_NAME_BYTES, PREVIEW_PACK_BLOCK, &n);
    CHARGE(2);
    if (block != 0) {
        uint32_t picture = block + PACK_SIZES + 4 * GET(PACK_COUNT, block);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t size = LW(block + PACK_SIZES + 4 * i);
            PUT(ROW_PICTURE_SIZE, select_row(i), size);
            PUT(ROW_PICTURE, select_row(i), picture);
            picture += size;
            BACKEDGE(10);
        }
    }
    R[2] = block != 0 ? 1 : 0;
    frame_restore(sp, PACK_SAVED_RA, 31);
    frame_close(sp, PACK_FRAME);
    CHARGE(4);
}

// Picture expansion, a0 = its bytes, a1 = the picture, a3 = where its pixels go: the run
// words 0xFFFF, n give n transparent pixels; at most the 12,288 pixels of a picture.
void F_8002388c(void) { ENTRY(8002388c);
    int32_t words = (int32_t)R[4] / 2;
    uint32_t from = R[5], to = R[7];
    uint32_t read = 0, written = 0;
    CHARGE(4);
    while ((int32_t)read < words && written < PREVIEW_PIXELS) {
        uint32_t w = LHU(from + 2 * read++);
        if (w == RUN) {
            uint32_t m = LHU(from + 2 * read++);
            for (uint32_t i = 0; i < m && written < PREVIEW_PIXELS; i++) SH(to + 2 * written++, 0);
            CHARGE(4 + 3 * m);
        } else {
            SH(to + 2 * written++, w);
            CHARGE(6);
        }
        EVENT_CHECK();
    }
    CHARGE(2);
}

// Frees the preview pack.
void F_80023948(void) { ENTRY(80023948);
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    free_block(sk_self, PREVIEW_PACK_BLOCK);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// The header pack: every car's parameter and second blocks into its catalog row; v0 = 1, or 0
// when the pack is missing, does not fit in the heap, or a record lacks its magic (the rows
// before it keep their blocks; the message of the executable is printed).
void F_8002396c(void) { ENTRY(8002396c);
    uint32_t sp = frame_open(PACK_FRAME);
    frame_save(sp, PACK_SAVED_RA, 31);
    uint32_t n = 0, ok = 0;
    uint32_t block = read_pack(sk_self, sp, HEADER_PACK_NAME, HEADER_NAME_BYTES, HEADER_PACK_BLOCK, &n);
    CHARGE(2);
    if (block != 0) {
        uint32_t r = block + PACK_SIZES + 4 * GET(PACK_COUNT, block);
        ok = 1;
        for (uint32_t i = 0; i < n; i++) {
            CHARGE(4);
            if (LW(r) != CAR_HEADER_MAGIC) {
                system_print(sk_self, HEADER_PACK_BAD_MAGIC);
                ok = 0;
                break;
            }
            PUT(ROW_PARAMETERS, select_row(i), r + CAR_HEADER_PARAMETERS);
            PUT(ROW_SECOND, select_row(i), r + CAR_HEADER_SECOND);
            r += LW(block + PACK_SIZES + 4 * i);
            BACKEDGE(10);
        }
    }
    R[2] = ok;
    frame_restore(sp, PACK_SAVED_RA, 31);
    frame_close(sp, PACK_FRAME);
    CHARGE(4);
}

// Frees the header pack.
void F_80023a84(void) { ENTRY(80023a84);
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    free_block(sk_self, HEADER_PACK_BLOCK);
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// System service +56: the car-select buffers of both players, the load state cleared, the
// car-choice sound, both packs; v0 = 1. A buffer the heap could not give stays 0 and the
// front-end load refuses it.
void F_80023f0c(void) { ENTRY(80023f0c);
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    for (uint32_t i = 0; i < 8; i++) {
        system_call_with(sk_self, &psx_fn_80012d50, SELECT_BUFFER_BYTES[i % SELECT_BUFFERS_PER_PLAYER]);
        PUT(CAR_SELECT_BUFFERS, i, R[2]);
        BACKEDGE(4);
    }
    PUT(FRONT_LOAD_ACTIVE, 0);
    PUT(FRONT_LOAD_STAGE, 0);
    CHARGE(4);
    CALL(80019e68);
    CHARGE(2);
    CALL(80023798);
    CHARGE(2);
    CALL(8002396c);
    R[2] = 1;
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// System service +60: the buffers and packs freed (the words keep their values), the load
// state cleared, the car-choice sound torn down; v0 = 1.
void F_80023fbc(void) { ENTRY(80023fbc);
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    for (uint32_t i = 0; i < 8; i++) {
        system_call_with(sk_self, &psx_fn_80012d70, GET(CAR_SELECT_BUFFERS, i));
        BACKEDGE(4);
    }
    PUT(FRONT_LOAD_ACTIVE, 0);
    PUT(FRONT_LOAD_STAGE, 0);
    CHARGE(4);
    CALL(80019ef0);
    CHARGE(2);
    CALL(80023948);
    CHARGE(2);
    CALL(80023a84);
    R[2] = 1;
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// System service +40, a0 = resource name, a1, a2 = where its 308 and 64 bytes go: the car's two
// header blocks copied from its catalog row; v0 = 1. A name without a registered car copies
// nothing.
void F_80024068(void) { ENTRY(80024068);
    uint32_t name = R[4], first = R[5], second = R[6];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    uint32_t id = registered_car(sk_self, name);
    CHARGE(3);
    if (id != NO_CAR) {
        uint32_t row = select_row(id & 0xFF);
        word_copy(sk_self, first, GET(ROW_PARAMETERS, row), PARAMETER_WORDS);
        row = select_row(id & 0xFF);
        word_copy(sk_self, second, GET(ROW_SECOND, row), SECOND_WORDS);
    }
    R[2] = 1;
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// v0 = the header block of race car a0.
void F_800241d8(void) { ENTRY(800241d8);
    R[2] = GET(CAR_BLOCK, car_blocks(R[4] & 0xFF), BLOCK_HEADER);
    CHARGE(6);
}
