// Pick-up types: each a 180-byte record loaded raw from its file in the race's package the
// first time a pick-up of its name is placed, listed once per name (compared without regard
// to the case of a..z) on the type list. Twelve names of the executable are numbered 1..12;
// the number is the car's held-pick-up icon and decides whether a taken pick-up comes back.
// The name numbered 6 is never loaded: a pick-up of that name takes a type drawn at random
// from the registered ones (but never one of two excluded names) each time it is taken.
//
// Names come from the level's placements and, on custom tracks, from the track's own files,
// so every buffer a name passes through is measured first: a name too long for a buffer is
// refused, never cut into another name, so it does not resolve.
#include "recomp/game/pickups/pickups_shared.h"

namespace {

constexpr uint32_t COMPARE_ROOM = 128;   // the name equality's two buffers
constexpr uint32_t FILE_NAME_MAX = 23;   // the loader's 24-byte file name buffer
constexpr uint32_t RESOLVE_ROOM = 80;    // the resolve's name buffer
constexpr uint32_t DRAWN_NAME_MAX = TYPE_NAME_ROOM - 1; // a drawn name, within its 44-byte field
constexpr uint32_t TYPE_FILE_SIZE = PICKUP_TYPE_SIZE;
constexpr uint32_t NO_HANDLE = 0xFFFFFFFFu;
constexpr uint32_t RANDOM_DRAWS_MAX = 1000;
constexpr int LOG_LINES = 8;

// The loader's frame: home slots, then room for any file name the format makes of a name the
// module compares (the console formatted into 24 bytes).
constexpr uint32_t LOAD_FRAME = 176, LOAD_NAME = 16, LOAD_NAME_ROOM = 160;
// The name equality's frame: home slots and the two upper-case copies.
constexpr uint32_t EQUAL_FRAME = 16 + 2 * COMPARE_ROOM, EQUAL_FIRST = 16, EQUAL_SECOND = 16 + COMPARE_ROOM;
// The resolve's frame: home slots and the name buffer.
constexpr uint32_t RESOLVE_FRAME = 16 + RESOLVE_ROOM, RESOLVE_NAME = 16;

// The length of the text at `at`, counted up to `limit`: limit + 1 when it runs past.
uint32_t bounded_length(uint32_t at, uint32_t limit) {
    uint32_t n = 0;
    while (n <= limit && LBU(at + n) != 0) n++;
    CHARGE(2 * n + 2);
    return n;
}

// Copies the name at `from` to `to` with a..z in capitals (through the library's upper-case
// conversion); false, with nothing compared, for a name that does not fit the buffer.
bool upper_copy(uint32_t sk_self, uint32_t from, uint32_t to) {
    for (uint32_t i = 0; i < COMPARE_ROOM; i++) {
        uint32_t c = LBU(from + i);
        CHARGE(4);
        if (c == 0) {
            SB(to + i, 0);
            return true;
        }
        if (c >= 'a' && c <= 'z') {
            R[4] = c;
            CHARGE(2);
            CALL(800a45c8);
            c = R[2];
        }
        SB(to + i, c);
        BACKEDGE(3);
    }
    return false;
}

bool names_equal(uint32_t sk_self, uint32_t a, uint32_t b) {
    R[4] = a;
    R[5] = b;
    CHARGE(4);
    CALL(80067090);
    return R[2] != 0;
}

// The type list's nodes, counted.
uint32_t type_count(void) {
    uint32_t n = 0;
    for (uint32_t node = list_first(GET(PICKUP_TYPE_LIST)); node != 0; node = GET(LIST_NODE_NEXT, node)) {
        n++;
        BACKEDGE(4);
    }
    return n;
}

// The types a random draw may give: every registered one whose name is not excluded.
uint32_t drawable_types(uint32_t sk_self) {
    uint32_t n = 0;
    uint32_t node = list_first(GET(PICKUP_TYPE_LIST));
    while (node != 0) {
        uint32_t type = GET(LIST_NODE_ITEM, node);
        if (!names_equal(sk_self, type + TYPE_NAME, PICKUP_RANDOM_EXCLUDED_1) &&
            !names_equal(sk_self, type + TYPE_NAME, PICKUP_RANDOM_EXCLUDED_2))
            n++;
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(4);
    }
    return n;
}

int long_names_logged = 0;
void log_long_name(uint32_t name, uint32_t max) {
    if (long_names_logged >= LOG_LINES) return;
    long_names_logged++;
    char text[64];
    guest_text(name, text, sizeof text);
    psx_log("pickups: the name \"%s...\" is longer than %u characters; it resolves to no type\n", text, max);
}

// The name a type id is read from, in the order the ids are tried: 1 to 10, 12, then 11.
struct named_id {
    uint32_t id;
    uint32_t name;
};
constexpr named_id TYPE_IDS[12] = {{1, PICKUP_NAME_1},   {2, PICKUP_NAME_2},   {3, PICKUP_NAME_3},
                                   {4, PICKUP_NAME_4},   {5, PICKUP_NAME_5},   {6, PICKUP_NAME_RANDOM},
                                   {7, PICKUP_NAME_7},   {8, PICKUP_NAME_8},   {9, PICKUP_NAME_9},
                                   {10, PICKUP_NAME_10}, {12, PICKUP_NAME_12}, {11, PICKUP_NAME_11}};

} // namespace

// Type file load (engine service +248), a0 = type name, a1 = the 180-byte record: the file
// whose name the format makes of the type's name is read into the record; v0 = 1 when it read
// whole, else 0 after the game's missing-file or short-read message.
void F_80031298(void) { ENTRY(80031298);
    uint32_t name = R[4], record = R[5];
    uint32_t length = bounded_length(name, COMPARE_ROOM - 1);
    if (length >= COMPARE_ROOM) {
        log_long_name(name, COMPARE_ROOM - 1);
        RETURN(0, 2);
    }
    uint32_t sp = frame_open(LOAD_FRAME);
    uint32_t file = sp + LOAD_NAME;
    R[4] = file;
    R[5] = PICKUP_TYPE_FILE_FORMAT;
    R[6] = name;
    CHARGE(5);
    CALL(800a3adc);
    // The console formatted into 24 bytes whatever the name's length, over its own frame; a
    // file name that does not fit is refused here, so such a type is not loaded.
    uint32_t formatted = R[2];
    CHARGE(2);
    if (formatted > FILE_NAME_MAX) {
        char text[LOAD_NAME_ROOM];
        guest_text(file, text, sizeof text);
        psx_log("pickups: type file name \"%s\" is longer than %u characters; the type is not loaded\n", text,
                FILE_NAME_MAX);
        frame_close(sp, LOAD_FRAME);
        RETURN(0, 2);
    }
    R[4] = file;
    CHARGE(2);
    CALL(80012e44);
    uint32_t handle = R[2];
    CHARGE(3);
    if (handle == NO_HANDLE) {
        system_print(sk_self, PICKUP_MISSING_FILE_FORMAT, file);
        frame_close(sp, LOAD_FRAME);
        RETURN(0, 2);
    }
    // The console read 180 bytes whatever the file held: the read of a file of another size
    // failed its checksum three times and stopped the game. Such a file is refused with the
    // short-read message and nothing is read.
    R[4] = handle;
    CHARGE(2);
    CALL(800131ac);
    uint32_t size = R[2], read = 0;
    CHARGE(2);
    if (size == TYPE_FILE_SIZE) {
        R[4] = handle;
        R[5] = record;
        R[6] = TYPE_FILE_SIZE;
        CHARGE(4);
        CALL(80012f90);
        read = R[2];
    } else {
        char text[LOAD_NAME_ROOM];
        guest_text(file, text, sizeof text);
        psx_log("pickups: type file \"%s\" holds %u bytes, not %u; the type is not loaded\n", text, size,
                TYPE_FILE_SIZE);
    }
    R[4] = handle;
    CHARGE(2);
    CALL(80012eac);
    CHARGE(2);
    if (read != TYPE_FILE_SIZE) {
        system_print(sk_self, PICKUP_SHORT_READ_FORMAT, file);
        frame_close(sp, LOAD_FRAME);
        RETURN(0, 2);
    }
    frame_close(sp, LOAD_FRAME);
    RETURN(1, 2);
}

// The race load's pick-up hook: v0 = 1, nothing else.
void F_80031334(void) { ENTRY(80031334); RETURN(1, 2); }

// Name equality, a0 and a1 = two names: v0 = 1 when they are equal with a..z taken as their
// capitals, else 0. A name of more than 127 characters equals nothing: the console copied it
// into its 128-byte buffer whatever its length.
void F_80067090(void) { ENTRY(80067090);
    uint32_t a = R[4], b = R[5];
    uint32_t sp = frame_open(EQUAL_FRAME);
    bool fits = upper_copy(sk_self, a, sp + EQUAL_FIRST) && upper_copy(sk_self, b, sp + EQUAL_SECOND);
    CHARGE(2);
    if (!fits) {
        frame_close(sp, EQUAL_FRAME);
        RETURN(0, 2);
    }
    R[4] = sp + EQUAL_FIRST;
    R[5] = sp + EQUAL_SECOND;
    CHARGE(3);
    CALL(800a2d98);
    uint32_t equal = R[2] == 0 ? 1u : 0u;
    frame_close(sp, EQUAL_FRAME);
    RETURN(equal, 3);
}

// Registration, a0 = type name (a1 is not read): v0 = 1 when a new type was loaded and listed
// at the front of the type list, 0 for the random name, a name already listed (in any case),
// a type whose file did not load (the list then as it was) or one the heap had no room for.
void F_800671a8(void) { ENTRY(800671a8);
    uint32_t name = R[4];
    CHARGE(2);
    if (names_equal(sk_self, name, PICKUP_NAME_RANDOM)) RETURN(0, 2);
    uint32_t node = list_first(GET(PICKUP_TYPE_LIST));
    while (node != 0) {
        CHARGE(3);
        if (names_equal(sk_self, GET(LIST_NODE_ITEM, node) + TYPE_NAME, name)) RETURN(0, 2);
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(2);
    }
    uint32_t list = GET(PICKUP_TYPE_LIST);
    CHARGE(2);
    if (list == 0) RETURN(0, 2); // no type list (its creation logged why)
    uint32_t record = pickups_alloc(sk_self, PICKUP_TYPE_SIZE);
    CHARGE(2);
    if (record == 0) {
        char text[64];
        guest_text(name, text, sizeof text);
        psx_log("pickups: no heap for the type \"%s\"; it is left out\n", text);
        RETURN(0, 2);
    }
    if (list_add(sk_self, list, record) == 0) {
        pickups_free(sk_self, record);
        RETURN(0, 2);
    }
    R[4] = name;
    R[5] = record;
    CHARGE(3);
    CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_TYPE_LOADER);
    CHARGE(2);
    if (R[2] == 0) {
        list_take(sk_self, GET(PICKUP_TYPE_LIST), record);
        pickups_free(sk_self, record);
        RETURN(0, 2);
    }
    RETURN(1, 2);
}

// The pickup_type_id of the name a0: 1..12 for the executable's twelve names (tried 1 to 10,
// 12, then 11), 0 for any other.
void F_800672a0(void) { ENTRY(800672a0);
    uint32_t name = R[4];
    for (const named_id& t : TYPE_IDS) {
        CHARGE(2);
        if (names_equal(sk_self, name, t.name)) RETURN(t.id, 2);
        EVENT_CHECK();
    }
    RETURN(0, 2);
}

// Random name, a0 = a buffer of at least 44 bytes: the name of a registered type drawn
// uniformly (the game's random number modulo the type count).
void F_80067ac4(void) { ENTRY(80067ac4);
    uint32_t out = R[4];
    uint32_t n = type_count();
    CHARGE(3);
    // Without a registered type the console drew modulo 0 and walked off the list: the name
    // is empty, which no type has.
    if (n == 0) {
        SB(out, 0);
        CHARGE(2);
        return;
    }
    uint32_t r = pickups_engine(sk_self, ENGINE_RANDOM_BELOW, n);
    uint32_t node = list_first(GET(PICKUP_TYPE_LIST));
    for (uint32_t i = 0; i < r && node != 0; i++) {
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(4);
    }
    CHARGE(2);
    if (node == 0) {
        SB(out, 0);
        return;
    }
    uint32_t name = GET(LIST_NODE_ITEM, node) + TYPE_NAME;
    // The console copied the name whatever its length: a type file whose name runs past its
    // 44 bytes ran on through the record. Such a name is cut within its field, which leaves
    // a name that matches no type.
    if (bounded_length(name, DRAWN_NAME_MAX) > DRAWN_NAME_MAX) {
        for (uint32_t i = 0; i < DRAWN_NAME_MAX; i++) SB(out + i, LBU(name + i));
        SB(out + DRAWN_NAME_MAX, 0);
        log_long_name(name, DRAWN_NAME_MAX);
        CHARGE(2 * DRAWN_NAME_MAX);
        return;
    }
    R[4] = out;
    R[5] = name;
    CHARGE(3);
    CALL(800a6078);
    CHARGE(2);
}

// Resolve, a0 = pickup_instance: the registered type of the instance's name (for the random
// name a type drawn afresh, never one of the two excluded names), or 0.
void F_80067b64(void) { ENTRY(80067b64);
    uint32_t name = GET(PICKUP_NAME, R[4]);
    CHARGE(3);
    if (name == 0) RETURN(0, 2); // an instance the heap gave no name to
    uint32_t sp = frame_open(RESOLVE_FRAME);
    uint32_t buffer = sp + RESOLVE_NAME;
    if (names_equal(sk_self, name, PICKUP_NAME_RANDOM)) {
        // With no type to draw, or only excluded ones, the console drew for ever or walked off
        // the list: such a random pick-up resolves to no type.
        if (drawable_types(sk_self) == 0) {
            frame_close(sp, RESOLVE_FRAME);
            RETURN(0, 2);
        }
        uint32_t draws = 0;
        for (;;) {
            R[4] = buffer;
            CHARGE(3);
            CALL(80067ac4);
            CHARGE(3);
            if (!names_equal(sk_self, buffer, PICKUP_RANDOM_EXCLUDED_1) &&
                !names_equal(sk_self, buffer, PICKUP_RANDOM_EXCLUDED_2))
                break;
            if (++draws == RANDOM_DRAWS_MAX) {
                psx_log("pickups: %u random draws gave only excluded types; no type\n", RANDOM_DRAWS_MAX);
                frame_close(sp, RESOLVE_FRAME);
                RETURN(0, 2);
            }
            EVENT_CHECK();
        }
    } else {
        // The console copied the name into its 80 bytes whatever its length.
        if (bounded_length(name, RESOLVE_ROOM - 1) > RESOLVE_ROOM - 1) {
            log_long_name(name, RESOLVE_ROOM - 1);
            frame_close(sp, RESOLVE_FRAME);
            RETURN(0, 2);
        }
        R[4] = buffer;
        R[5] = name;
        CHARGE(3);
        CALL(800a6078);
    }
    uint32_t node = list_first(GET(PICKUP_TYPE_LIST));
    while (node != 0) {
        uint32_t type = GET(LIST_NODE_ITEM, node);
        CHARGE(3);
        if (names_equal(sk_self, type + TYPE_NAME, buffer)) {
            frame_close(sp, RESOLVE_FRAME);
            RETURN(type, 2);
        }
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(2);
    }
    frame_close(sp, RESOLVE_FRAME);
    RETURN(0, 2);
}

// The pickup_type_id of the type a0's name.
void F_80067dfc(void) { ENTRY(80067dfc);
    R[4] += TYPE_NAME;
    CHARGE(2);
    TAILCALL(800672a0);
}
