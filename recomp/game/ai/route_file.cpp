// The racing-line file of the race's track: read whole into a heap block that stays for the
// race, its unaligned header copied into route_header, the mirror flag set; freed at race
// end; and the lap length that the collision world and the race rules take from it.
#include "recomp/game/ai/ai_shared.h"

namespace {

constexpr uint32_t SLOT_FILE_SIZE = 260; // engine services: the size of a named file, 0 when missing
constexpr uint32_t SLOT_FILE_LOAD = 264; // and its whole load into a buffer
constexpr uint32_t FILE_HEADER_BYTES = 22;
constexpr uint32_t FILE_LAP_LENGTH = 2, FILE_NODE_BYTES = 6, FILE_RESPAWN_BYTES = 8, FILE_START_NODES = 10;

// The loader's frame: the home slots, the file name, the track text bounded by its field.
constexpr uint32_t LOAD_FRAME = 296;
constexpr uint32_t LOAD_NAME = 16;
constexpr uint32_t LOAD_NAME_ROOM = 256;
constexpr uint32_t LOAD_TEXT = 272;
static_assert(LOAD_NAME + LOAD_NAME_ROOM == LOAD_TEXT && LOAD_TEXT + RACE_SETUP_LEVEL_NAME_ROOM <= LOAD_FRAME);

uint32_t file_u16(uint32_t at) { return LBU(at) | LBU(at + 1) << 8; }
uint32_t file_u32(uint32_t at) { return file_u16(at) | file_u16(at + 2) << 16; }

// Copies the set-up's text at `from` within its field of `room` bytes, terminated: the
// console formatted whatever followed an unterminated text into the name.
void bounded_text(uint32_t from, uint32_t room, uint32_t to) {
    uint32_t n = 0;
    while (n + 1 < room && LBU(from + n) != 0) {
        SB(to + n, LBU(from + n));
        n++;
        BACKEDGE(5);
    }
    SB(to + n, 0);
    CHARGE(2);
}

// The file name as a host text for a log line.
struct name_text {
    char text[64];
};
name_text name_of(uint32_t name) {
    name_text t;
    uint32_t i = 0;
    for (; i + 1 < sizeof t.text; i++) {
        uint32_t c = LBU(name + i);
        if (c == 0) break;
        t.text[i] = (char)c;
    }
    t.text[i] = 0;
    return t;
}

void free_route(uint32_t sk_self) {
    CHARGE(2);
    CALL(8007b35c);
}

uint32_t load_end(uint32_t sp, uint32_t result) {
    frame_close(sp, LOAD_FRAME);
    R[2] = result;
    CHARGE(3);
    return result;
}

} // namespace

// Racing-line load, a0 = the race set-up record: the track's route file read whole into a
// heap block, its header copied. v0 = 1 when the race may go on (loaded, no file for the
// track, or a file dropped), 0 when the read came short.
void F_8007b19c(void) { ENTRY(8007b19c);
    uint32_t setup = R[4];
    uint32_t sp = frame_open(LOAD_FRAME);
    uint32_t name = sp + LOAD_NAME;
    PUT(ROUTE_BUFFER, 0);
    uint32_t flags = GET(RACE_SETUP_FLAGS, setup);
    CHARGE(5);
    if (flags & RACE_FLAG_NAMED_TRACK) {
        bounded_text(setup + RACE_SETUP_TRACK_NAME, RACE_SETUP_TRACK_NAME_ROOM, sp + LOAD_TEXT);
        R[4] = name;
        R[5] = ROUTE_NAME_FORMAT_NAMED;
        R[6] = sp + LOAD_TEXT;
        CHARGE(5);
    } else {
        bounded_text(setup + RACE_SETUP_LEVEL_NAME, RACE_SETUP_LEVEL_NAME_ROOM, sp + LOAD_TEXT);
        R[4] = name;
        R[5] = ROUTE_NAME_FORMAT;
        R[6] = sp + LOAD_TEXT;
        R[7] = GET(RACE_SETUP_VARIANT, setup);
        CHARGE(6);
    }
    CALL(800a3adc);

    R[4] = name;
    CHARGE(3);
    CALL_AT(ENGINE_SERVICE_TABLE + SLOT_FILE_SIZE);
    uint32_t size = R[2];
    CHARGE(2);
    if (size == 0) return (void)load_end(sp, 1);
    R[4] = size;
    CHARGE(2);
    CALL(80012d50);
    uint32_t block = R[2];
    PUT(ROUTE_BUFFER, block);
    CHARGE(3);
    if (block == 0) {
        // The console loaded the file to address 0 here: no route instead.
        psx_log("route: no heap for the racing line \"%s\" (%u bytes); the race runs without it\n", name_of(name).text, size);
        return (void)load_end(sp, 1);
    }
    R[4] = name;
    R[5] = block;
    CHARGE(4);
    CALL_AT(ENGINE_SERVICE_TABLE + SLOT_FILE_LOAD);
    CHARGE(3);
    if (R[2] != size) return (void)load_end(sp, 0);

    // A file shorter than its header is dropped before anything is copied (the console copied
    // the bytes after the block).
    if (size < FILE_HEADER_BYTES) {
        psx_log("route: racing line \"%s\" of %u bytes is shorter than its header; the race runs without it\n", name_of(name).text, size);
        free_route(sk_self);
        return (void)load_end(sp, 1);
    }
    PUT(ROUTE_MAGIC, ROUTE_HEADER, file_u16(block));
    PUT(ROUTE_LAP_LENGTH, ROUTE_HEADER, file_u32(block + FILE_LAP_LENGTH));
    PUT(ROUTE_NODE_BYTES, ROUTE_HEADER, file_u16(block + FILE_NODE_BYTES));
    PUT(ROUTE_RESPAWN_BYTES, ROUTE_HEADER, file_u16(block + FILE_RESPAWN_BYTES));
    for (uint32_t i = 0; i < ROUTE_START_SLOTS; i++) {
        PUT(ROUTE_START_NODES, ROUTE_HEADER, i, file_u16(block + FILE_START_NODES + 2 * i));
        BACKEDGE(6);
    }
    CHARGE(20);
    if (GET(ROUTE_MAGIC, ROUTE_HEADER) != ROUTE_MAGIC_VALUE) {
        free_route(sk_self);
        return (void)load_end(sp, 1);
    }
    // The node stream and the respawn table must lie inside the file, and every start node
    // inside the stream: the console walked past the block otherwise. Such a file is dropped
    // like one of a wrong magic (route_header keeps its values).
    uint32_t node_bytes = GET(ROUTE_NODE_BYTES, ROUTE_HEADER), respawn_bytes = GET(ROUTE_RESPAWN_BYTES, ROUTE_HEADER);
    if (FILE_HEADER_BYTES + node_bytes + respawn_bytes > size) {
        psx_log("route: racing line \"%s\" claims %u bytes in a file of %u; the race runs without it\n", name_of(name).text,
                FILE_HEADER_BYTES + node_bytes + respawn_bytes, size);
        free_route(sk_self);
        return (void)load_end(sp, 1);
    }
    for (uint32_t i = 0; i < ROUTE_START_SLOTS; i++) {
        uint32_t start = GET(ROUTE_START_NODES, ROUTE_HEADER, i);
        CHARGE(4);
        if (start >= node_bytes) {
            psx_log("route: racing line \"%s\" starts at node %u outside its %u node bytes; the race runs without it\n",
                    name_of(name).text, start, node_bytes);
            free_route(sk_self);
            return (void)load_end(sp, 1);
        }
    }
    PUT(ROUTE_NODES, ROUTE_HEADER, block + FILE_HEADER_BYTES);
    PUT(ROUTE_RESPAWN_TABLE, ROUTE_HEADER, block + FILE_HEADER_BYTES + node_bytes);
    PUT(ROUTE_MIRROR, (flags & RACE_FLAG_MIRRORED) != 0 ? 1 : 0);
    route_broken_rearm();
    CHARGE(8);
    load_end(sp, 1);
}

// Racing-line free: gives the route's block back to the heap. v0 = 1.
void F_8007b35c(void) { ENTRY(8007b35c);
    uint32_t block = GET(ROUTE_BUFFER);
    CHARGE(3);
    if (block != 0) {
        R[4] = block;
        CHARGE(2);
        CALL(80012d70);
    }
    PUT(ROUTE_BUFFER, 0);
    RETURN(1, 3);
}

// The lap length of the last route file read, whether or not a route is loaded.
void F_8007c790(void) { ENTRY(8007c790); RETURN(GET(ROUTE_LAP_LENGTH, ROUTE_HEADER), 3); }
