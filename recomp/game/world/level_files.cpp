// A level's pair of files: the image file, whose two pictures go straight into VRAM, and the
// level data file, read whole into one heap block and relocated in place into a level header
// (every stored reference is an offset from the file's first byte).
#include "recomp/game/records/level_header.h"
#include "recomp/game/system/system_core.h"
#include "recomp/game/world/world_shared.h"

// Stops the game with the message at `message` (after the caller's log line naming the file);
// the stop does not return (it only does in tests, where the caller then leaves at once).
void world_stop(uint32_t sk_self, uint32_t message) {
    R[4] = message;
    CHARGE(2);
    CALL(80012cd8);
}

namespace {

// The loaders' frame: home slots, the stop's 256-byte message, ra.
constexpr uint32_t LOAD_FRAME = 280;
constexpr uint32_t LOAD_MESSAGE = 16;
constexpr uint32_t LOAD_SAVED_RA = 272;
constexpr uint32_t NO_HANDLE = 0xFFFFFFFFu;
constexpr uint32_t QUEUE_POLL_NO_WAIT = 1;


} // namespace

const world_file_messages WORLD_IMAGE_MESSAGES = {IMAGE_MISSING_FORMAT, IMAGE_NO_HEAP_MESSAGE, IMAGE_SHORT_READ_MESSAGE};

// The file named at `name` read whole into a new heap block; the block, or 0 once the game
// was stopped with the caller's messages, the image loaders' by default (a missing file
// formatted into the 256 bytes at `message`, a heap that cannot hold it, a short read). The
// level loaders checked none of these and went on with a 0-byte block or a stale one.
uint32_t world_read_whole_file(uint32_t sk_self, uint32_t message, uint32_t name, uint32_t* size,
                               const world_file_messages& texts) {
    char text[64];
    R[4] = name;
    CHARGE(2);
    CALL(80012e44);
    uint32_t handle = R[2];
    CHARGE(2);
    if (handle == NO_HANDLE) {
        R[4] = message;
        R[5] = texts.missing_format;
        R[6] = name;
        CHARGE(4);
        CALL(800a3adc);
        world_stop(sk_self, message);
        return 0;
    }
    system_call_with(sk_self, &psx_fn_800131ac, handle);
    uint32_t bytes = R[2];
    system_call_with(sk_self, &psx_fn_80012d50, bytes);
    uint32_t block = R[2];
    CHARGE(2);
    if (block == 0) {
        guest_text(name, text, sizeof text);
        psx_log("world: %s (%u bytes) does not fit in the heap\n", text, bytes);
        world_stop(sk_self, texts.no_heap);
        return 0;
    }
    R[4] = handle;
    R[5] = block;
    R[6] = bytes;
    CHARGE(4);
    CALL(80012f90);
    uint32_t got = R[2];
    system_call_with(sk_self, &psx_fn_80012eac, handle);
    CHARGE(2);
    if (got != bytes) {
        guest_text(name, text, sizeof text);
        psx_log("world: %s read %u of its %u bytes\n", text, got, bytes);
        world_stop(sk_self, texts.short_read);
        return 0;
    }
    *size = bytes;
    return block;
}

namespace {

// Uploads one rectangle and its pixels and waits until they are in VRAM.
void upload_rect(uint32_t sk_self, uint32_t rect) {
    R[4] = rect;
    R[5] = rect + VRAM_RECT_SIZE;
    CHARGE(3);
    CALL(800a07b4);
    for (;;) {
        R[4] = QUEUE_POLL_NO_WAIT;
        CHARGE(2);
        CALL(800a05a0);
        CHARGE(2);
        if (R[2] == 0) break;
        EVENT_CHECK();
    }
}

// Bytes of a rectangle's pixels, or -1 for a negative size.
int64_t rect_pixel_bytes(uint32_t rect) {
    int32_t w = (int16_t)GET(VRAM_RECT_W, rect), h = (int16_t)GET(VRAM_RECT_H, rect);
    if (w < 0 || h < 0) return -1;
    return 2 * (int64_t)w * h;
}

// An offset of the file that must lie inside it (a stored 0 is the file's own start).
bool inside(uint64_t offset, uint64_t room, uint32_t size) { return offset <= size && room <= size - offset; }

// The part of a level file that lies outside it.
enum bad_part { BAD_HEADER, BAD_REFERENCE, BAD_GRID, BAD_INSTANCES, BAD_PATHS, BAD_LIST, BAD_OBJECTS, BAD_NAMED, BAD_OTHER };

void log_bad_level(const char* file, bad_part part, uint32_t size) {
    switch (part) {
    case BAD_HEADER: psx_log("level: %s: the header outside the file's %u bytes\n", file, size); break;
    case BAD_REFERENCE: psx_log("level: %s: a header reference outside the file's %u bytes\n", file, size); break;
    case BAD_GRID: psx_log("level: %s: the grid outside the file's %u bytes\n", file, size); break;
    case BAD_INSTANCES: psx_log("level: %s: the scenery instances outside the file's %u bytes\n", file, size); break;
    case BAD_PATHS: psx_log("level: %s: the paths outside the file's %u bytes\n", file, size); break;
    case BAD_LIST: psx_log("level: %s: the drawn-instance list outside the file's %u bytes\n", file, size); break;
    case BAD_OBJECTS: psx_log("level: %s: the level objects outside the file's %u bytes\n", file, size); break;
    case BAD_NAMED: psx_log("level: %s: the named objects outside the file's %u bytes\n", file, size); break;
    case BAD_OTHER:
        psx_log("level: %s: the starts, palette cycles or markers outside the file's %u bytes\n", file, size);
        break;
    }
}

// A counted list the relocation rewrites: inside the file and, when it has records, behind
// the header (a list over the header would relocate the header's own references and counts).
bool list_fits(uint32_t offset, uint64_t count, uint32_t stride, uint32_t size) {
    if (count != 0 && offset < LEVEL_HEADER_SIZE) return false;
    return inside(offset, count * stride, size);
}

// The counts the relocation walks, taken once from the header after it was checked.
struct level_counts {
    uint32_t cells, instances, paths, list, objects, named;
};

// Checks that every reference the relocation follows, and every counted list the level's
// readers walk, lies inside the file's `size` bytes; `why` names the first that does not.
// The console loader trusted the file: a bad count or reference relocated and marked words
// anywhere in the heap.
bool level_file_fits(uint32_t b, uint32_t size, level_counts* n, bad_part* why) {
    *why = BAD_HEADER;
    if (size < LEVEL_HEADER_SIZE) return false;
    const field<uint32_t> refs[] = {LEVEL_REF_28, LEVEL_INSTANCES, LEVEL_LIST, LEVEL_OBJECTS, LEVEL_STARTS,
                                    LEVEL_PATHS,  LEVEL_NAMED,     LEVEL_CYCLES, LEVEL_MARKERS};
    *why = BAD_REFERENCE;
    for (auto f : refs)
        if (!inside(GET(f, b), 0, size)) return false;
    n->cells = (uint32_t)GET(LEVEL_GRID_W, b) * (uint32_t)GET(LEVEL_GRID_H, b);
    n->instances = GET(LEVEL_INSTANCE_TOTAL, b);
    n->paths = GET(LEVEL_PATH_COUNT, b);
    n->list = GET(LEVEL_LIST_COUNT, b);
    n->objects = GET(LEVEL_OBJECT_COUNT, b);
    n->named = GET(LEVEL_NAMED_COUNT, b);
    *why = BAD_GRID;
    if (!inside(LEVEL_HEADER_SIZE, (uint64_t)n->cells * LEVEL_CELL_SIZE, size)) return false;
    for (uint32_t i = 0; i < n->cells; i++) {
        uint32_t cell = b + LEVEL_HEADER_SIZE + LEVEL_CELL_SIZE * i;
        if (!inside(GET(CELL_GEOMETRY_A, cell), 0, size) || !inside(GET(CELL_GEOMETRY_B, cell), 0, size) ||
            !inside(GET(CELL_GEOMETRY_C, cell), 0, size))
            return false;
    }
    *why = BAD_INSTANCES;
    if (!list_fits(GET(LEVEL_INSTANCES, b), n->instances, INSTANCE_SIZE, size)) return false;
    for (uint32_t i = 0; i < n->instances; i++) {
        uint32_t r = b + GET(LEVEL_INSTANCES, b) + INSTANCE_SIZE * i;
        if (!inside(GET(INSTANCE_CHILD, r), 0, size) || !inside(GET(INSTANCE_SIBLING, r), 0, size) ||
            !inside(GET(INSTANCE_FACES, r), 0, size))
            return false;
    }
    *why = BAD_PATHS;
    if (!list_fits(GET(LEVEL_PATHS, b), n->paths, PATH_SIZE, size)) return false;
    for (uint32_t i = 0; i < n->paths; i++) {
        uint32_t r = b + GET(LEVEL_PATHS, b) + PATH_SIZE * i;
        if (!inside(GET(PATH_TRANSFORM, r), 0, size) || !inside(GET(PATH_KEYS, r), 0, size)) return false;
    }
    *why = BAD_LIST;
    if (!list_fits(GET(LEVEL_LIST, b), n->list, 4, size)) return false;
    for (uint32_t i = 0; i < n->list; i++)
        if (!list_fits(LW(b + GET(LEVEL_LIST, b) + 4 * i), 1, INSTANCE_SIZE, size)) return false;
    *why = BAD_OBJECTS;
    if (!list_fits(GET(LEVEL_OBJECTS, b), n->objects, OBJECT_SIZE, size)) return false;
    for (uint32_t i = 0; i < n->objects; i++)
        if (!inside(GET(OBJECT_INSTANCE, b + GET(LEVEL_OBJECTS, b) + OBJECT_SIZE * i), 0, size)) return false;
    *why = BAD_NAMED;
    if (!list_fits(GET(LEVEL_NAMED, b), n->named, NAMED_SIZE, size)) return false;
    for (uint32_t i = 0; i < n->named; i++)
        if (!inside(GET(NAMED_INSTANCE, b + GET(LEVEL_NAMED, b) + NAMED_SIZE * i), 0, size)) return false;
    *why = BAD_OTHER;
    if (!inside(GET(LEVEL_STARTS, b), (uint64_t)GET(LEVEL_START_COUNT, b) * START_SIZE, size)) return false;
    if ((int32_t)GET(LEVEL_CYCLE_COUNT, b) > 0 &&
        !inside(GET(LEVEL_CYCLES, b), (uint64_t)GET(LEVEL_CYCLE_COUNT, b) * CYCLE_SIZE, size))
        return false;
    if (!inside(GET(LEVEL_MARKERS, b), (uint64_t)GET(LEVEL_MARKER_COUNT, b) * MARKER_SIZE, size)) return false;
    return true;
}

void relocate(uint32_t b, uint32_t word) { SW(word, LW(word) + b); }
void relocate_if_set(uint32_t b, uint32_t word) {
    if (LW(word) != 0) relocate(b, word);
}

// Relocates a checked level file in place. The counts were taken once when the file was
// checked: the console re-read each count after every record, which only differs when a
// record overlaps the header and changes its own count.
void relocate_level(uint32_t b, const level_counts& n) {
    const field<uint32_t> refs[] = {LEVEL_REF_28, LEVEL_INSTANCES, LEVEL_LIST, LEVEL_OBJECTS, LEVEL_STARTS,
                                    LEVEL_PATHS,  LEVEL_NAMED,     LEVEL_CYCLES, LEVEL_MARKERS};
    for (auto f : refs) relocate(b, b + f.off);
    CHARGE(20);
    for (uint32_t i = 0; i < n.cells; i++) {
        uint32_t cell = b + LEVEL_HEADER_SIZE + LEVEL_CELL_SIZE * i;
        relocate(b, cell + CELL_GEOMETRY_A.off);
        relocate(b, cell + CELL_GEOMETRY_C.off);
        relocate(b, cell + CELL_GEOMETRY_B.off);
        BACKEDGE(12);
    }
    for (uint32_t i = 0; i < n.instances; i++) {
        uint32_t r = GET(LEVEL_INSTANCES, b) + INSTANCE_SIZE * i;
        for (uint32_t k = 0; k < 3; k++) PUT(INSTANCE_TRANSLATION, r, k, GET(INSTANCE_TRANSLATION, r, k) << 12);
        relocate_if_set(b, r + INSTANCE_SIBLING.off);
        relocate_if_set(b, r + INSTANCE_CHILD.off);
        relocate(b, r + INSTANCE_FACES.off);
        BACKEDGE(22);
    }
    for (uint32_t i = 0; i < n.paths; i++) {
        uint32_t r = GET(LEVEL_PATHS, b) + PATH_SIZE * i;
        relocate(b, r + PATH_TRANSFORM.off);
        relocate(b, r + PATH_KEYS.off);
        BACKEDGE(9);
    }
    for (uint32_t i = 0; i < n.list; i++) {
        uint32_t e = GET(LEVEL_LIST, b) + 4 * i;
        relocate(b, e);
        uint32_t r = LW(e);
        PUT(INSTANCE_FLAGS, r, GET(INSTANCE_FLAGS, r) | INSTANCE_DRAWN);
        BACKEDGE(10);
    }
    for (uint32_t i = 0; i < n.objects; i++) {
        relocate_if_set(b, GET(LEVEL_OBJECTS, b) + OBJECT_SIZE * i + OBJECT_INSTANCE.off);
        BACKEDGE(7);
    }
    for (uint32_t i = 0; i < n.named; i++) {
        relocate(b, GET(LEVEL_NAMED, b) + NAMED_SIZE * i + NAMED_INSTANCE.off);
        BACKEDGE(6);
    }
    if (GET(LEVEL_FLAGS, b) & LEVEL_HAS_WORLD_COLOUR) {
        for (uint32_t k = 0; k < 4; k++) PUT(WORLD_COLOUR, k, LBU(b + LEVEL_WORLD_COLOUR.off + k));
        CHARGE(3);
    }
    CHARGE(4);
}

} // namespace

// Image file load, a0 = the name: both rectangles of the file uploaded into VRAM, one after
// the other; the file's block freed; v0 = 1.
void F_80024604(void) { ENTRY(80024604);
    uint32_t name = R[4];
    uint32_t sp = frame_open(LOAD_FRAME);
    frame_save(sp, LOAD_SAVED_RA, 31);
    uint32_t size = 0;
    uint32_t block = world_read_whole_file(sk_self, sp + LOAD_MESSAGE, name, &size);
    CHARGE(2);
    if (block != 0) {
        // The console routine uploaded whatever followed: a file shorter than its rectangles
        // sent the heap behind it to VRAM. Such a file stops the game as a short read does.
        int64_t first = rect_pixel_bytes(block);
        int64_t second = first < 0 || !inside(VRAM_RECT_SIZE, (uint64_t)first + VRAM_RECT_SIZE, size)
                             ? -1
                             : rect_pixel_bytes(block + VRAM_RECT_SIZE + (uint32_t)first);
        if (second < 0 || !inside(2 * VRAM_RECT_SIZE + (uint64_t)first, (uint64_t)second, size)) {
            char text[64];
            guest_text(name, text, sizeof text);
            psx_log("level: image file %s (%u bytes) is shorter than its rectangles\n", text, size);
            world_stop(sk_self, IMAGE_SHORT_READ_MESSAGE);
        } else {
            upload_rect(sk_self, block);
            upload_rect(sk_self, block + VRAM_RECT_SIZE + (uint32_t)first);
            system_call_with(sk_self, &psx_fn_80012d70, block);
        }
    }
    R[2] = 1;
    frame_restore(sp, LOAD_SAVED_RA, 31);
    frame_close(sp, LOAD_FRAME);
    CHARGE(4);
}

// Level file pair load, a0 = the data file's name, a1 = the image file's name: the image
// uploaded, the data file read and relocated in place; v0 = the level header.
void F_800246d4(void) { ENTRY(800246d4);
    uint32_t data_name = R[4];
    uint32_t sp = frame_open(LOAD_FRAME);
    frame_save(sp, LOAD_SAVED_RA, 31);
    system_call_with(sk_self, &psx_fn_80024604, R[5]);
    uint32_t size = 0;
    uint32_t b = world_read_whole_file(sk_self, sp + LOAD_MESSAGE, data_name, &size);
    CHARGE(2);
    if (b != 0) {
        level_counts n;
        bad_part why;
        if (level_file_fits(b, size, &n, &why)) {
            relocate_level(b, n);
        } else {
            char text[64];
            guest_text(data_name, text, sizeof text);
            log_bad_level(text, why, size);
            world_stop(sk_self, IMAGE_SHORT_READ_MESSAGE);
        }
    }
    R[2] = b;
    frame_restore(sp, LOAD_SAVED_RA, 31);
    frame_close(sp, LOAD_FRAME);
    CHARGE(4);
}
