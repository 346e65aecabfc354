// The front end's car of a player: its four files read one after the other straight from
// their sectors into the player's car-select buffers, a poll once a frame moving from file to
// file, and the car built in place when the fourth is in (model relocated into the car table,
// body texture uploaded, visual state set up, engine sound bank opened, announcer played).
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t STAGES = SELECT_BUFFERS_PER_PLAYER;
constexpr uint32_t SECTOR = 2048;
constexpr uint32_t NO_HANDLE = 0xFFFFFFFFu, STATUS_ERRORS = 0xFFFFFFFFu;
constexpr uint32_t CLUT_X = 640, CLUT_Y = 448, MODE_8BIT = 1, NO_FLAT_FILL = 0;

// Stage k's file: its name's format, and its size and offset words in the record (the model,
// the body texture, the sound samples, the sound bank header).
struct stage_file {
    uint32_t format;
    uint32_t word; // index of the size and offset words
};
stage_file stage(uint32_t k) {
    switch (k) {
    case 0: return {FRONT_MODEL_NAME_FORMAT, FRONT_MODEL};
    case 1: return {CAR_BODY_NAME_FORMAT, FRONT_TEXTURE};
    case 2: return {FRONT_SAMPLES_NAME_FORMAT, FRONT_SAMPLES};
    default: return {FRONT_BANK_NAME_FORMAT, FRONT_BANK};
    }
}

inline uint32_t load_record(uint32_t p) { return FRONT_CAR_LOADS + FRONT_LOAD_SIZE * (p & 0xFF); }
inline uint32_t player_block(uint32_t p, uint32_t k) { return GET(CAR_SELECT_BUFFERS, 4 * (p & 0xFF) + k); }

// The frames: home slots, the file name's room, ra; the build's: home slots with the upload's
// five stack words, ra.
constexpr uint32_t NAME_FRAME = 88, NAME_ROOM_AT = 16, NAME_SAVED_RA = 80;
constexpr uint32_t BUILD_FRAME = 48, BUILD_SAVED_RA = 40;
constexpr uint32_t POLL_FRAME = 24, POLL_SAVED_RA = 20;

void stage_name(uint32_t sk_self, uint32_t p, uint32_t k, uint32_t out) {
    world_format_name(sk_self, out, stage(k).format, load_record(p) + FRONT_NAME, 0, CAR_FILE_NAME_MAX);
}

// Whether open file `handle` of `size` bytes, read in whole sectors from the one holding its
// first byte, fits stage k's buffer (which the heap gave).
bool stage_fits(uint32_t p, uint32_t k, uint32_t handle, uint32_t size) {
    uint64_t bytes = (uint64_t)(file_placed_offset(handle) % SECTOR) + size;
    CHARGE(10);
    return player_block(p, k) != 0 && (bytes + SECTOR - 1) / SECTOR * SECTOR <= SELECT_BUFFER_BYTES[k];
}

enum stage_refusal { STAGE_MISSING, STAGE_NO_BUFFER, STAGE_TOO_LARGE, STAGE_NOT_STARTED };

// Ends a front-end load that cannot go on, with one log line. From stage 1 on, the player's
// model buffer already holds the new car's model over the previous one, which is dropped.
void end_load(uint32_t p, uint32_t k, uint32_t name, stage_refusal why, uint32_t size) {
    char text[32];
    guest_text(name, text, sizeof text);
    switch (why) {
    case STAGE_MISSING: psx_log("cars: front-end car file %s is missing; the car is not loaded\n", text); break;
    case STAGE_NO_BUFFER: psx_log("cars: front-end car file %s has no buffer; the car is not loaded\n", text); break;
    case STAGE_TOO_LARGE:
        psx_log("cars: front-end car file %s (%u bytes) does not fit its %u-byte buffer; the car is not loaded\n", text,
                size, SELECT_BUFFER_BYTES[k]);
        break;
    case STAGE_NOT_STARTED: psx_log("cars: front-end car file %s could not be read; the car is not loaded\n", text); break;
    }
    PUT(FRONT_LOAD_ACTIVE, 0);
    PUT(FRONT_LOAD_STAGE, 0);
    if (k > 0 && LW(car_object_slot(p & 0xFF, 0)) != 0) {
        SW(car_object_slot(p & 0xFF, 0), 0);
        psx_log("cars: player %u's previous car is dropped; its model buffer was read over\n", p & 0xFF);
    }
    CHARGE(6);
}

} // namespace

// System service +44, a0 = player, a1 = resource name, a2 = request: the name kept; requests 0
// and 1 start the car's load with its first file; v0 = that start's result, else 0. A car one
// of whose four files is missing or larger than its buffer is refused before anything is read
// (the console loader built a car from whatever its buffers held, or read past them).
void F_8002309c(void) { ENTRY(8002309c);
    uint32_t p = R[4] & 0xFF, name = R[5], request = R[6] & 0xFF;
    uint32_t sp = frame_open(NAME_FRAME);
    frame_save(sp, NAME_SAVED_RA, 31);
    uint32_t kept = load_record(p) + FRONT_NAME, file = sp + NAME_ROOM_AT;
    uint32_t length = 0;
    while (length <= CAR_NAME_MAX && LBU(name + length) != 0) length++;
    CHARGE(4 + 3 * length);
    // The record keeps 16 bytes of the name: the console copy ran into the next record and
    // player 1's into the car table.
    if (length <= CAR_NAME_MAX) call2(sk_self, &psx_fn_800a6078, kept, name);
    else cars_bounded_copy(kept, name, CAR_NAME_MAX);
    uint32_t result = 0;
    CHARGE(3);
    if (request <= 1) {
        bool ready = true;
        for (uint32_t k = 0; k < STAGES && ready; k++) {
            stage_name(sk_self, p, k, file);
            system_call_with(sk_self, &psx_fn_80012e44, file);
            uint32_t handle = R[2];
            CHARGE(2);
            if (handle == NO_HANDLE) {
                end_load(p, 0, file, STAGE_MISSING, 0);
                ready = false;
                break;
            }
            system_call_with(sk_self, &psx_fn_800131ac, handle);
            uint32_t size = R[2];
            if (!stage_fits(p, k, handle, size)) {
                end_load(p, 0, file, player_block(p, k) == 0 ? STAGE_NO_BUFFER : STAGE_TOO_LARGE, size);
                ready = false;
            }
            system_call_with(sk_self, &psx_fn_80012eac, handle);
        }
        if (ready) {
            call3(sk_self, &psx_fn_80023270, p, player_block(p, 0), 0);
            result = R[2];
            PUT(FRONT_LOAD_ACTIVE, result);
            PUT(FRONT_LOAD_STAGE, 1);
            CHARGE(3);
        }
    }
    R[2] = result;
    frame_restore(sp, NAME_SAVED_RA, 31);
    frame_close(sp, NAME_FRAME);
    CHARGE(4);
}

// System service +48, a0 = player: one poll of the load. While the drive reads nothing
// changes (an error report prints a line); when the read is in, the finished stage is
// checked and the next started, and after the fourth the car is built; v0 = 1 in that poll.
void F_80023128(void) { ENTRY(80023128);
    uint32_t p = R[4] & 0xFF;
    uint32_t sp = frame_open(POLL_FRAME);
    frame_save(sp, POLL_SAVED_RA, 31);
    uint32_t result = 0;
    CHARGE(3);
    CALL(80013808);
    uint32_t status = R[2];
    CHARGE(2);
    if (status == STATUS_ERRORS) {
        system_print(sk_self, FRONT_STATUS_ERROR_FORMAT);
    } else if (status == 0 && GET(FRONT_LOAD_ACTIVE) != 0) {
        uint32_t k = GET(FRONT_LOAD_STAGE);
        call3(sk_self, &psx_fn_80023424, p, player_block(p, k - 1), k - 1);
        CHARGE(3);
        if (k == STAGES) {
            PUT(FRONT_LOAD_STAGE, 0);
            PUT(FRONT_LOAD_ACTIVE, 0);
            system_call_with(sk_self, &psx_fn_80023aa8, p);
            result = 1;
        } else {
            call3(sk_self, &psx_fn_80023270, p, player_block(p, k), k);
            PUT(FRONT_LOAD_STAGE, k + 1);
        }
    }
    R[2] = result;
    frame_restore(sp, POLL_SAVED_RA, 31);
    frame_close(sp, POLL_FRAME);
    CHARGE(4);
}

// Starts stage a2's read for player a0 into a1: the file's size kept and the direct read of
// its sectors started (the in-sector offset of its first byte kept); v0 = 1 when started.
// A file that is missing, that has no buffer or does not fit it, or whose read cannot be
// started ends the load (the console loader went on with whatever the buffer held).
void F_80023270(void) { ENTRY(80023270);
    uint32_t p = R[4] & 0xFF, buffer = R[5], k = R[6];
    uint32_t sp = frame_open(NAME_FRAME);
    frame_save(sp, NAME_SAVED_RA, 31);
    uint32_t file = sp + NAME_ROOM_AT, record = load_record(p);
    uint32_t result = 0, handle, size;
    CHARGE(4);
    if (k >= STAGES) goto leave;
    stage_name(sk_self, p, k, file);
    system_call_with(sk_self, &psx_fn_80012e44, file);
    handle = R[2];
    CHARGE(2);
    if (handle == NO_HANDLE) {
        end_load(p, k, file, STAGE_MISSING, 0);
        goto leave;
    }
    system_call_with(sk_self, &psx_fn_800131ac, handle);
    size = R[2];
    PUT(FRONT_FILE_SIZE, record, stage(k).word, size);
    CHARGE(3);
    if (buffer == 0 || !stage_fits(p, k, handle, size)) {
        end_load(p, k, file, buffer == 0 ? STAGE_NO_BUFFER : STAGE_TOO_LARGE, size);
        system_call_with(sk_self, &psx_fn_80012eac, handle);
        goto leave;
    }
    call4(sk_self, &psx_fn_800136c8, handle, buffer, size, FRONT_FILE_OFFSET.at(record, stage(k).word));
    CHARGE(2);
    if (R[2] != 0) {
        system_call_with(sk_self, &psx_fn_80012eac, handle);
        result = 1;
    } else {
        system_print(sk_self, FRONT_READ_FAILURE_FORMAT, file);
        end_load(p, k, file, STAGE_NOT_STARTED, size);
    }
leave:
    R[2] = result;
    frame_restore(sp, NAME_SAVED_RA, 31);
    frame_close(sp, NAME_FRAME);
    CHARGE(4);
}

// Checks stage a2 of player a0: its file opened again; v0 = 1 for stages 0..3, else 0.
void F_80023424(void) { ENTRY(80023424);
    uint32_t p = R[4] & 0xFF, k = R[6];
    uint32_t sp = frame_open(NAME_FRAME);
    frame_save(sp, NAME_SAVED_RA, 31);
    uint32_t result = 0;
    CHARGE(3);
    if (k < STAGES) {
        stage_name(sk_self, p, k, sp + NAME_ROOM_AT);
        system_call_with(sk_self, &psx_fn_80012e44, sp + NAME_ROOM_AT);
        result = 1;
    }
    R[2] = result;
    frame_restore(sp, NAME_SAVED_RA, 31);
    frame_close(sp, NAME_FRAME);
    CHARGE(4);
}

// Builds player a0's car from its four buffers: the model relocated as car a0's near model,
// the body texture uploaded at the player's front-end place with its palette rows, the visual
// state set up, the engine sound bank opened and, when it opened, the announcer played; v0 = 1.
// A model or texture that does not hold what its header says is not built, and the player's
// previous car (whose model buffer was read over) is dropped.
void F_80023aa8(void) { ENTRY(80023aa8);
    uint32_t p = R[4] & 0xFF;
    uint32_t sp = frame_open(BUILD_FRAME);
    frame_save(sp, BUILD_SAVED_RA, 31);
    uint32_t r = load_record(p), image = car_body_image(p);
    uint32_t model, texture;
    PUT(FRONT_FILE_ADDRESS, r, FRONT_MODEL, GET(FRONT_FILE_OFFSET, r, FRONT_MODEL) + player_block(p, 0));
    PUT(FRONT_FILE_ADDRESS, r, FRONT_TEXTURE, GET(FRONT_FILE_OFFSET, r, FRONT_TEXTURE) + player_block(p, 1));
    PUT(FRONT_FILE_ADDRESS, r, FRONT_SAMPLES, GET(FRONT_FILE_OFFSET, r, FRONT_SAMPLES) + player_block(p, 2));
    PUT(FRONT_FILE_ADDRESS, r, FRONT_BANK, GET(FRONT_FILE_OFFSET, r, FRONT_BANK) + player_block(p, 3));
    model = GET(FRONT_FILE_ADDRESS, r, FRONT_MODEL);
    texture = GET(FRONT_FILE_ADDRESS, r, FRONT_TEXTURE);
    CHARGE(20);
    // The front end fills only the near slot: the other two still named an earlier race's
    // models in freed heap, and the visual-state set-up wrote through them. They are emptied.
    SW(car_object_slot(p, 1), 0);
    SW(car_object_slot(p, 2), 0);
    if (!car_model_fits(model, GET(FRONT_FILE_SIZE, r, FRONT_MODEL))) {
        psx_log("cars: player %u's front-end model (%u bytes) does not hold what its header says; no car is built\n",
                p, GET(FRONT_FILE_SIZE, r, FRONT_MODEL));
        SW(car_object_slot(p, 0), 0);
        goto leave;
    }
    call2(sk_self, &psx_fn_800a438c, texture + 4, image);
    if (!car_texture_fits(texture, GET(FRONT_FILE_SIZE, r, FRONT_TEXTURE), image)) {
        psx_log("cars: player %u's front-end texture (%u bytes) does not hold what its header says; no car is built\n",
                p, GET(FRONT_FILE_SIZE, r, FRONT_TEXTURE));
        SW(car_object_slot(p, 0), 0);
        goto leave;
    }
    SW(car_object_slot(p, 0), model);
    call2(sk_self, &psx_fn_80023cb8, p, model);
    call2(sk_self, &psx_fn_800a438c, texture + 4, image);
    SW(sp + 16, CLUT_X);
    SW(sp + 20, CLUT_Y + p);
    SW(sp + 24, GET(FRONT_BODY_IMAGE_PLACES, 2 * p));
    SW(sp + 28, GET(FRONT_BODY_IMAGE_PLACES, 2 * p + 1));
    SW(sp + 32, NO_FLAT_FILL);
    call4(sk_self, &psx_fn_80012a10, texture, GET(FRONT_FILE_SIZE, r, FRONT_TEXTURE), image, MODE_8BIT);
    car_palette_rows(p, GET(TIM_CLUT_DATA, image));
    call2(sk_self, &psx_fn_80023e78, p, model);
    call2(sk_self, &psx_fn_80021888, p, r + FRONT_NAME);
    call3(sk_self, &psx_fn_8001a930, GET(FRONT_FILE_ADDRESS, r, FRONT_BANK), GET(FRONT_FILE_ADDRESS, r, FRONT_SAMPLES), p);
    CHARGE(3);
    if ((R[2] & 0xFF) != 0) system_call_with(sk_self, &psx_fn_800181f0, p);
leave:
    R[2] = 1;
    frame_restore(sp, BUILD_SAVED_RA, 31);
    frame_close(sp, BUILD_FRAME);
    CHARGE(4);
}
