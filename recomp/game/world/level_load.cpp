// The level load (engine service +80), the level reset that loads the level's two file
// pairs and publishes the world globals, and the engine services that give the rest of the
// game the level's records. The indexed services trust their index, as the game's callers
// only pass indices below the counts they read first.
#include "recomp/game/records/level_header.h"
#include "recomp/game/records/race_setup.h"
#include "recomp/game/system/system_core.h"
#include "recomp/game/world/world_shared.h"

namespace {

// Names are formatted into room that holds any name the formats can make, then cut to the
// buffer the console routine formatted into (a longer level name ran past it there).
constexpr uint32_t NAME_ROOM = 64;
constexpr uint32_t LEVEL_NAME_MAX = 23; // the level name's 24-byte buffer
constexpr uint32_t FILE_NAME_MAX = 15;  // the file names' 16-byte buffers

constexpr uint32_t LOAD_FRAME = 112; // home slots, the set-up's name, the level name, ra
constexpr uint32_t LOAD_SETUP_NAME = 16;
constexpr uint32_t LOAD_LEVEL_NAME = 40;
constexpr uint32_t LOAD_SAVED_RA = 104;

constexpr uint32_t RESET_FRAME = 152; // home slots, the two file names, ra
constexpr uint32_t RESET_DATA_NAME = 16;
constexpr uint32_t RESET_IMAGE_NAME = 80;
constexpr uint32_t RESET_SAVED_RA = 144;

constexpr uint32_t FLAG_SELECT_VARIANT = 1u << 6;
constexpr uint32_t FLAG_LEVEL_WORD = 1u << 4;
constexpr int32_t EFFECT_SCALE_NUMERATOR = 4096000;
constexpr uint32_t EFFECT_SCALE_ROUNDING = 2048;

} // namespace

// Formats `format` with a1 and a2 into `out` (64 bytes of room) and cuts it to `max`.
void world_format_name(uint32_t sk_self, uint32_t out, uint32_t format, uint32_t a1, uint32_t a2, uint32_t max) {
    R[4] = out;
    R[5] = format;
    R[6] = a1;
    R[7] = a2;
    CHARGE(6);
    CALL(800a3adc);
    CHARGE(2);
    if (R[2] > max) {
        char full[NAME_ROOM];
        guest_text(out, full, sizeof full);
        psx_log("level: file name \"%s\" cut to %u characters\n", full, max);
        SB(out + max, 0);
    }
}

namespace {

// Copies n words from `from` to `to` with the game's word copy.
void copy_words(uint32_t sk_self, uint32_t to, uint32_t from, uint32_t n) {
    R[4] = to;
    R[5] = from;
    R[6] = n;
    CHARGE(5);
    CALL(800109f4);
}

inline uint32_t header(void) { return GET(LEVEL_HEADER_WORD); }
inline uint32_t stack_argument(uint32_t sp, uint32_t k) { return LW(sp + 16 + 4 * k); }

// The level's records by index.
inline uint32_t level_object(uint32_t i) { return GET(LEVEL_OBJECTS, header()) + OBJECT_SIZE * i; }
inline uint32_t level_path(uint32_t i) { return GET(LEVEL_PATHS, header()) + PATH_SIZE * i; }
inline uint32_t named_object(uint32_t i) { return GET(LEVEL_NAMED, header()) + NAMED_SIZE * i; }

} // namespace

// Level load, a0 = the race set-up: the level's name formatted from the set-up's name and
// its byte +23, the level reset, then the sprite texture table; v0 = 1, or 0 when either
// failed.
void F_8001e2c8(void) { ENTRY(8001e2c8);
    uint32_t setup = R[4];
    uint32_t sp = frame_open(LOAD_FRAME);
    frame_save(sp, LOAD_SAVED_RA, 31);
    // The set-up's name is taken within its field, as the race load does.
    uint32_t n = 0;
    while (n + 1 < RACE_SETUP_LEVEL_NAME_ROOM && LBU(setup + RACE_SETUP_LEVEL_NAME + n) != 0) {
        SB(sp + LOAD_SETUP_NAME + n, LBU(setup + RACE_SETUP_LEVEL_NAME + n));
        n++;
        BACKEDGE(5);
    }
    SB(sp + LOAD_SETUP_NAME + n, 0);
    world_format_name(sk_self, sp + LOAD_LEVEL_NAME, LEVEL_NAME_FORMAT, sp + LOAD_SETUP_NAME,
                GET(RACE_SETUP_BACKDROP_B, setup), LEVEL_NAME_MAX);
    uint32_t flags = LW(setup);
    R[4] = sp + LOAD_LEVEL_NAME;
    R[5] = (flags & FLAG_SELECT_VARIANT) ? 1 : 0;
    R[6] = (flags & FLAG_LEVEL_WORD) ? 1 : 0;
    CHARGE(8);
    CALL(8001e744);
    uint32_t ok = 0;
    CHARGE(2);
    if ((R[2] & 0xFF) != 0) {
        CALL(80012864);
        ok = (R[2] & 0xFF) != 0 ? 1 : 0;
        CHARGE(3);
    }
    R[2] = ok;
    frame_restore(sp, LOAD_SAVED_RA, 31);
    frame_close(sp, LOAD_FRAME);
    CHARGE(4);
}

// Level reset, a0 = the level name, a1 = variant switch, a2 = the frame manager's level
// byte: the level's pair and the distant-scenery pair loaded, the palette animations
// restarted, the world globals published; v0 = 1.
void F_8001e744(void) { ENTRY(8001e744);
    track_render_reset();
    uint32_t level = R[4], variant = R[5] & 0xFF;
    uint32_t sp = frame_open(RESET_FRAME);
    frame_save(sp, RESET_SAVED_RA, 31);
    uint32_t data = sp + RESET_DATA_NAME, image = sp + RESET_IMAGE_NAME;
    system_call_with(sk_self, &psx_fn_80010dd4, R[6] & 0xFF);
    world_format_name(sk_self, data, variant != 0 ? LEVEL_DATA_VARIANT_FORMAT : LEVEL_DATA_FORMAT, level, 0, FILE_NAME_MAX);
    world_format_name(sk_self, image, LEVEL_IMAGE_FORMAT, level, 0, FILE_NAME_MAX);
    R[4] = data;
    R[5] = image;
    CHARGE(3);
    CALL(800246d4);
    const auto a = guest_view_at<48>(R[2]);
    PUT(LEVEL_HEADER_WORD, a);
    system_call_with(sk_self, &psx_fn_80024240, a);
    world_format_name(sk_self, data, DISTANT_DATA_FORMAT, level, 0, FILE_NAME_MAX);
    world_format_name(sk_self, image, DISTANT_IMAGE_FORMAT, level, 0, FILE_NAME_MAX);
    R[4] = data;
    R[5] = image;
    CHARGE(3);
    CALL(800246d4);
    uint32_t b = R[2];
    PUT(DISTANT_SCENERY_WORD, b);
    PUT(LEVEL_CELLS, a + LEVEL_HEADER_SIZE);
    PUT(DISTANT_INSTANCE_LIST, GET(LEVEL_LIST, b));
    PUT(DISTANT_INSTANCE_COUNT, GET(LEVEL_LIST_COUNT, b));
    PUT(LEVEL_GRID_ORIGIN_X, GET(LEVEL_ORIGIN_X, a));
    PUT(LEVEL_GRID_ORIGIN_Y, GET(LEVEL_ORIGIN_Y, a));
    PUT(LEVEL_WORD_16, GET(LEVEL_HEADER_WORD_16, a));
    PUT(LEVEL_WORD_20, GET(LEVEL_HEADER_WORD_20, a));
    PUT(LEVEL_GRID_WIDTH, GET(LEVEL_GRID_W, a));
    PUT(LEVEL_GRID_HEIGHT, GET(LEVEL_GRID_H, a));
    PUT(LEVEL_INSTANCE_LIST, GET(LEVEL_LIST, a));
    PUT(LEVEL_INSTANCE_COUNT, GET(LEVEL_LIST_COUNT, a));
    R[2] = 1;
    frame_restore(sp, RESET_SAVED_RA, 31);
    frame_close(sp, RESET_FRAME);
    CHARGE(30);
    track_render_preload();
}

// v0 = the level header.
void F_8001e72c(void) { ENTRY(8001e72c); RETURN(header(), 3); }

// Engine service +96: keeps a0.
void F_8001e738(void) { ENTRY(8001e738);
    PUT(ENGINE_96_WORD, R[4]);
    CHARGE(3);
}

// Engine service +84: v0 = 1.
void F_8001e874(void) { ENTRY(8001e874); RETURN(1, 2); }

// Engine service +88, a0 = the effect scale distance: kept, and when it is not 0 the effects'
// reciprocal 4096000 / a0 + 2048 (v1 the quotient, v0 the stored value).
void F_8001eb7c(void) { ENTRY(8001eb7c);
    uint32_t d = R[4];
    PUT(EFFECT_SCALE_DISTANCE, d);
    CHARGE(3);
    if (d == 0) return;
    DIV((uint32_t)EFFECT_SCALE_NUMERATOR, d);
    R[3] = LO;
    R[2] = LO + EFFECT_SCALE_ROUNDING;
    PUT(EFFECT_SCALE_RECIPROCAL, R[2]);
    CHARGE(8);
}

// Engine service +244: returns at once.
void F_8001ec3c(void) { ENTRY(8001ec3c); CHARGE(2); }

// Engine service +100: v0 = the level's object count.
void F_80020618(void) { ENTRY(80020618); RETURN(GET(LEVEL_OBJECT_COUNT, header()), 4); }

// Engine service +104, level object query: a0 = index; a1 out position, a2 out rotation
// (20 bytes), a3 out second vector (16 bytes); the caller's stack arguments 5 to 8 the
// addresses of the out words for the object's word +72, its flags, +76 and +80.
void F_8002062c(void) { ENTRY(8002062c);
    uint32_t caller_sp = R[29];
    const auto o = guest_view_at<84>(level_object(R[4]));
    uint32_t position = R[5], rotation = R[6], vector = R[7];
    uint32_t sp = frame_open(24);
    frame_save(sp, 20, 31);
    uint32_t flags = GET(OBJECT_FLAGS, o);
    SW(stack_argument(caller_sp, 1), flags);
    CHARGE(8);
    if (flags & OBJECT_POSE_FROM_INSTANCE) {
        uint32_t t = GET(OBJECT_INSTANCE, o);
        for (uint32_t k = 0; k < 9; k++) SH(rotation + 2 * k, GET(INSTANCE_ROTATION, t, k));
        for (uint32_t k = 0; k < 3; k++) SW(position + 4 * k, GET(INSTANCE_TRANSLATION, t, k));
        CHARGE(40);
    } else {
        copy_words(sk_self, position, o + OBJECT_POSITION, 4);
        copy_words(sk_self, rotation, o + OBJECT_ROTATION, 5);
    }
    copy_words(sk_self, vector, o + OBJECT_VECTOR, 4);
    SW(stack_argument(caller_sp, 0), GET(OBJECT_VALUES, o, 0));
    SW(stack_argument(caller_sp, 2), GET(OBJECT_VALUES, o, 1));
    SW(stack_argument(caller_sp, 3), GET(OBJECT_VALUES, o, 2));
    frame_restore(sp, 20, 31);
    frame_close(sp, 24);
    CHARGE(14);
}

// Engine service +108: a1, a2, a3 stored into the caller's argument area.
void F_800207ec(void) { ENTRY(800207ec);
    SW(R[29] + 4, R[5]);
    SW(R[29] + 8, R[6]);
    SW(R[29] + 12, R[7]);
    CHARGE(5);
}

// Engine service +160: the car asset loader with the caller's a1 as the stem and the low
// byte of a0 as the car slot; v0 = its result.
void F_800207fc(void) { ENTRY(800207fc);
    uint32_t slot = R[4] & 0xFF;
    R[4] = R[5];
    R[5] = slot;
    CHARGE(4);
    CALL(80021b88);
    CHARGE(2);
}

// Engine service +112, a0 = level object index, a1..a3 = a vector: the object's instance is
// no longer drawn, and its effects are emitted at the vector (kept in the argument area);
// v0 as the emitter leaves it.
void F_80020824(void) { ENTRY(80020824);
    uint32_t args = R[29];
    SW(args + 4, R[5]);
    SW(args + 8, R[6]);
    SW(args + 12, R[7]);
    uint32_t o = level_object(R[4]);
    uint32_t t = GET(OBJECT_INSTANCE, o);
    PUT(INSTANCE_FLAGS, t, GET(INSTANCE_FLAGS, t) & ~INSTANCE_DRAWN);
    uint32_t sp = frame_open(24);
    frame_save(sp, 20, 31);
    R[4] = o;
    R[5] = args + 4;
    CHARGE(16);
    CALL(8002e27c);
    frame_restore(sp, 20, 31);
    frame_close(sp, 24);
    CHARGE(4);
}

// System service +36 and engine service +164: v0 = 1.
void F_80021320(void) { ENTRY(80021320); RETURN(1, 2); }

// Clears the three words of each of the world frame's four input records.
void F_80021328(void) { ENTRY(80021328);
    for (uint32_t r = 0; r < 4; r++) {
        for (uint32_t k = 0; k < 3; k++) SW(WORLD_VIEW_INPUTS + 16 * r + 4 * k, 0);
        BACKEDGE(5);
    }
    CHARGE(2);
}

// Engine service +128: v0 = the level's start count.
void F_8002137c(void) { ENTRY(8002137c); RETURN(GET(LEVEL_START_COUNT, header()), 4); }

// Engine service +132, a0 = start index (low byte): a2 = its rotation, a1 = its position,
// a3 = its word +0, the caller's fifth argument = its word +4.
void F_80021390(void) { ENTRY(80021390);
    uint32_t s = GET(LEVEL_STARTS, header()) + START_SIZE * (R[4] & 0xFF);
    for (uint32_t k = 0; k < 5; k++) SW(R[6] + 4 * k, LW(s + START_ROTATION + 4 * k));
    for (uint32_t k = 0; k < 3; k++) SW(R[5] + 4 * k, LW(s + START_POSITION + 4 * k));
    SW(R[7], GET(START_WORDS, s, 0));
    SW(stack_argument(R[29], 0), GET(START_WORDS, s, 1));
    CHARGE(30);
}

// Engine service +136: v0 = the level's path count.
void F_80021428(void) { ENTRY(80021428); RETURN(GET(LEVEL_PATH_COUNT, header()), 4); }

// Engine service +140, a0 = path index: its words +4, +8, +16, +20 to a1, a2, a3 and the
// caller's fifth argument.
void F_8002143c(void) { ENTRY(8002143c);
    const auto p = guest_view_at<24>(level_path(R[4]));
    SW(R[5], GET(PATH_WORD_4, p));
    SW(R[6], GET(PATH_WORD_8, p));
    SW(R[7], GET(PATH_WORD_16, p));
    SW(stack_argument(R[29], 0), GET(PATH_WORD_20, p));
    CHARGE(14);
}

// Engine service +144, a0 = path index, a1 = key index: the key's position to a2, its four
// further words to a3.
void F_80021488(void) { ENTRY(80021488);
    uint32_t key = GET(PATH_KEYS, level_path(R[4])) + PATH_KEY_SIZE * R[5];
    for (uint32_t k = 0; k < 3; k++) SW(R[6] + 4 * k, LW(key + 4 * k));
    for (uint32_t k = 0; k < 4; k++) SW(R[7] + 4 * k, LW(key + 12 + 4 * k));
    CHARGE(24);
}

// Engine service +148, a0 = path index, a1 = a vector, a2 = nine halfwords: the path's
// transform becomes that rotation and translation.
void F_80021508(void) { ENTRY(80021508);
    uint32_t t = GET(PATH_TRANSFORM, level_path(R[4]));
    for (uint32_t k = 0; k < 9; k++) SH(t + 2 * k, LHU(R[6] + 2 * k));
    for (uint32_t k = 0; k < 3; k++) SW(t + 20 + 4 * k, LW(R[5] + 4 * k));
    CHARGE(30);
}

// Engine service +152: v0 = the level's marker count.
void F_800215e0(void) { ENTRY(800215e0); RETURN(GET(LEVEL_MARKER_COUNT, header()), 4); }

// Engine service +156, a0 = marker index: its vector to a1, its words +12, +16, +20 to a2,
// a3 and the caller's fifth argument.
void F_800215f4(void) { ENTRY(800215f4);
    uint32_t m = GET(LEVEL_MARKERS, header()) + MARKER_SIZE * R[4];
    for (uint32_t k = 0; k < 3; k++) SW(R[5] + 4 * k, LW(m + 4 * k));
    SW(R[6], LW(m + 12));
    SW(R[7], LW(m + 16));
    SW(stack_argument(R[29], 0), LW(m + 20));
    CHARGE(20);
}

// Engine service +116: v0 = the level's named object count, 0 while a custom track is in
// force.
void F_80021654(void) { ENTRY(80021654);
    CHARGE(2);
    if (track_mods_active()) RETURN(0, 2);
    RETURN(GET(LEVEL_NAMED_COUNT, header()), 4);
}

// Engine service +120, a0 = named object index: its position to a1, its word +12 to a2 and
// its name to a3.
void F_80021668(void) { ENTRY(80021668);
    uint32_t o = named_object(R[4]);
    uint32_t out = R[7];
    for (uint32_t k = 0; k < 3; k++) SW(R[5] + 4 * k, LW(o + 4 * k));
    SW(R[6], GET(NAMED_WORD_12, o));
    CHARGE(14);
    // The console routine copied the name with the string copy whatever its length: a name
    // that fills its 12 bytes ran on into the next record and past the caller's buffer. Such
    // a name is copied within its field and terminated.
    uint32_t n = 0;
    while (n < NAMED_SIZE - NAMED_NAME && LBU(o + NAMED_NAME + n) != 0) n++;
    if (n == NAMED_SIZE - NAMED_NAME) {
        for (uint32_t i = 0; i + 1 < n; i++) SB(out + i, LBU(o + NAMED_NAME + i));
        SB(out + n - 1, 0);
        psx_log("level: named object %u's name fills its %u bytes; cut to %u characters\n", R[4], n, n - 1);
        CHARGE(30);
        return;
    }
    uint32_t sp = frame_open(24);
    frame_save(sp, 20, 31);
    R[4] = out;
    R[5] = o + NAMED_NAME;
    CHARGE(4);
    CALL(800a6078);
    frame_restore(sp, 20, 31);
    frame_close(sp, 24);
    CHARGE(4);
}

// Engine service +124, a0 = named object index, a1 = switch: the object's instance drawn
// (switch not 0) or not; nothing while a custom track is in force.
void F_800216c4(void) { ENTRY(800216c4);
    CHARGE(2);
    if (track_mods_active()) return;
    uint32_t t = GET(NAMED_INSTANCE, named_object(R[4]));
    uint32_t flags = GET(INSTANCE_FLAGS, t);
    PUT(INSTANCE_FLAGS, t, (R[5] & 0xFF) != 0 ? flags | INSTANCE_DRAWN : flags & ~INSTANCE_DRAWN);
    CHARGE(10);
}
