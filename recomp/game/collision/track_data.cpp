// The track collision data of a built-in track: the loader that reads the track's file whole
// into a heap block, checks it, sets the addresses of its six tables, mirrors it for a mirrored
// race, fills the gate progress table and enables the triggered track animations; the cell
// lookup the body set-ups run for every corner; the mirror image of the model in x.
#include "recomp/game/records/race_setup.h"
#include "recomp/game/physics/physics_shared.h"

namespace {

// The loader's frame: home slots, the track's name taken within its field, the file name.
constexpr uint32_t LOAD_FRAME = 304;
constexpr uint32_t LOAD_TRACK_NAME = 16;
constexpr uint32_t LOAD_FILE_NAME = 40; // 256 bytes of room
constexpr uint32_t LOAD_SAVED_RA = 296;
constexpr uint32_t FILE_NAME_ROOM = 256;

constexpr uint32_t SLOT_FILE_SIZE = 260; // engine services: a file's size, a whole-file load
constexpr uint32_t SLOT_FILE_LOAD = 264;
constexpr uint32_t SETUP_MIRRORED = 0x40;
constexpr uint32_t PROGRESS_UNIT = 10;
constexpr uint32_t GATES = 12;
constexpr uint32_t MAX_CELLS = 0xFFFF; // cell indices are 16 bits wherever they are stored

// The mirror's frame: the outgoing area with the quaternion routine's fifth argument, the
// loaded matrix, the mirrored one and the new quaternion, then ra.
constexpr uint32_t MIRROR_FRAME = 96;
constexpr uint32_t MIRROR_MATRIX = 24;
constexpr uint32_t MIRROR_IMAGE = 48;
constexpr uint32_t MIRROR_QUATERNION = 72;
constexpr uint32_t MIRROR_SAVED_RA = 88;
constexpr uint32_t BYTE_TOP = 255;

constexpr int32_t LOOKUP_START = (int32_t)0xF15A0000u; // -60,000.0: below every real distance

uint32_t table_bytes(uint32_t count, uint32_t record) { return count * record; }

// What keeps a loaded file from being used: the tables must lie inside the block, the
// cells' planes and panels inside their tables, a section cell's two sections and a trigger
// cell's trigger inside theirs, and an open plane must lead to a cell. The console trusted all
// of it; a patched package could send the world's list code and the stages through any
// address.
enum file_fault { FILE_SOUND, FILE_SHORT, FILE_TABLES, FILE_CELLS, FILE_CELL_PLANES, FILE_CELL_PANELS,
                  FILE_CELL_SECTIONS, FILE_CELL_TRIGGER, FILE_PLANE_NEIGHBOUR };
struct file_check {
    file_fault fault;
    uint32_t index; // the cell or plane
};

file_check check_file(uint32_t block, uint32_t size) {
    if (size < TRACK_HEADER_SIZE) return {FILE_SHORT, 0};
    uint32_t cells = GET(TRACK_CELL_COUNT, block), sections = GET(TRACK_SECTION_COUNT, block);
    uint32_t planes = GET(TRACK_PLANE_COUNT, block), panels = GET(TRACK_PANEL_COUNT, block);
    uint32_t triggers = GET(TRACK_TRIGGER_COUNT, block), points = GET(TRACK_CAMERA_POINT_COUNT, block);
    uint64_t need = TRACK_HEADER_SIZE + (uint64_t)cells * TRACK_CELL_SIZE + (uint64_t)sections * TRACK_SECTION_SIZE +
                    (uint64_t)planes * TRACK_PLANE_SIZE + (uint64_t)panels * TRACK_PANEL_SIZE +
                    (uint64_t)triggers * TRACK_TRIGGER_SIZE + (uint64_t)points * CAMERA_PATH_POINT_SIZE;
    if (need > size) return {FILE_TABLES, 0};
    if (cells > MAX_CELLS) return {FILE_CELLS, cells};
    uint32_t cell_table = block + TRACK_HEADER_SIZE;
    uint32_t plane_table = cell_table + table_bytes(cells, TRACK_CELL_SIZE) + table_bytes(sections, TRACK_SECTION_SIZE);
    for (uint32_t i = 0; i < cells; i++) {
        uint32_t cell = cell_table + TRACK_CELL_SIZE * i, flags = GET(CELL_FLAGS, cell);
        uint32_t parameter = GET(CELL_PARAMETER, cell);
        if (GET(CELL_FIRST_PLANE, cell) + GET(CELL_PLANE_COUNT, cell) > planes) return {FILE_CELL_PLANES, i};
        if (GET(CELL_FIRST_PANEL, cell) + GET(CELL_PANEL_COUNT, cell) > panels) return {FILE_CELL_PANELS, i};
        if ((flags & CELL_SECTION) != 0 && parameter + 1 >= sections) return {FILE_CELL_SECTIONS, i};
        if ((flags & CELL_TRIGGER) != 0 && parameter >= triggers) return {FILE_CELL_TRIGGER, i};
    }
    for (uint32_t p = 0; p < planes; p++) {
        uint32_t plane = plane_table + TRACK_PLANE_SIZE * p;
        if (GET(PLANE_KIND, plane) == PLANE_OPEN && GET(PLANE_NEIGHBOUR, plane) >= cells) return {FILE_PLANE_NEIGHBOUR, p};
    }
    return {FILE_SOUND, 0};
}

void log_refusal(uint32_t name, file_check c) {
    char text[FILE_NAME_ROOM];
    guest_text(name, text, sizeof text);
    switch (c.fault) {
    case FILE_SOUND: break;
    case FILE_SHORT: psx_log("collision: track data \"%s\" refused: shorter than its header\n", text); break;
    case FILE_TABLES: psx_log("collision: track data \"%s\" refused: its tables run past the file\n", text); break;
    case FILE_CELLS: psx_log("collision: track data \"%s\" refused: %u cells, at most 65535\n", text, c.index); break;
    case FILE_CELL_PLANES:
        psx_log("collision: track data \"%s\" refused: the planes of cell %u lie outside their table\n", text, c.index);
        break;
    case FILE_CELL_PANELS:
        psx_log("collision: track data \"%s\" refused: the panels of cell %u lie outside their table\n", text, c.index);
        break;
    case FILE_CELL_SECTIONS:
        psx_log("collision: track data \"%s\" refused: the sections of cell %u lie outside their table\n", text, c.index);
        break;
    case FILE_CELL_TRIGGER:
        psx_log("collision: track data \"%s\" refused: the trigger of cell %u lies outside its table\n", text, c.index);
        break;
    case FILE_PLANE_NEIGHBOUR:
        psx_log("collision: track data \"%s\" refused: open plane %u leads to no cell\n", text, c.index);
        break;
    }
}

// The six table addresses, each table right after the one before.
void set_table_addresses(uint32_t block) {
    uint32_t at = block + TRACK_HEADER_SIZE;
    PUT(TRACK_CELLS, block, at);
    at += table_bytes(GET(TRACK_CELL_COUNT, block), TRACK_CELL_SIZE);
    PUT(TRACK_SECTIONS, block, at);
    at += table_bytes(GET(TRACK_SECTION_COUNT, block), TRACK_SECTION_SIZE);
    PUT(TRACK_PLANES, block, at);
    at += table_bytes(GET(TRACK_PLANE_COUNT, block), TRACK_PLANE_SIZE);
    PUT(TRACK_PANELS, block, at);
    at += table_bytes(GET(TRACK_PANEL_COUNT, block), TRACK_PANEL_SIZE);
    PUT(TRACK_TRIGGERS, block, at);
    at += table_bytes(GET(TRACK_TRIGGER_COUNT, block), TRACK_TRIGGER_SIZE);
    PUT(TRACK_CAMERA_PATH, block, at);
    CHARGE(30);
}

// Enables the track animation a0 through the pick-up module; false when it refuses the index.
bool enable_animation(uint32_t sk_self, uint32_t animation) {
    R[4] = animation;
    CHARGE(3);
    CALL(8007f628);
    CHARGE(2);
    return R[2] != 0;
}

// The loader's end: v0, the frame closed.
void load_end(uint32_t sp, uint32_t result) {
    R[2] = result;
    frame_restore(sp, LOAD_SAVED_RA, 31);
    frame_close(sp, LOAD_FRAME);
    CHARGE(4);
}

} // namespace

// Loads and prepares the track collision data for the race set-up a0: the file named from the
// track's name and the set-up's byte +23, read whole into a heap block whose address goes to
// the data word. v0 = 1 when loaded and prepared, 0 when the file is missing, the heap is
// full, the read comes short, the file does not hold together or the pick-up module refuses
// an animation of its triggers.
void F_8004c084(void) { ENTRY(8004c084);
    uint32_t setup = R[4];
    uint32_t sp = frame_open(LOAD_FRAME);
    frame_save(sp, LOAD_SAVED_RA, 31);
    uint32_t name = sp + LOAD_FILE_NAME;
    // The track's name is taken within its field (the console formatted whatever followed).
    uint32_t n = 0;
    while (n + 1 < RACE_SETUP_LEVEL_NAME_ROOM && LBU(setup + RACE_SETUP_LEVEL_NAME + n) != 0) {
        SB(sp + LOAD_TRACK_NAME + n, LBU(setup + RACE_SETUP_LEVEL_NAME + n));
        n++;
        BACKEDGE(5);
    }
    SB(sp + LOAD_TRACK_NAME + n, 0);
    R[4] = name;
    R[5] = COLLISION_FILE_FORMAT;
    R[6] = sp + LOAD_TRACK_NAME;
    R[7] = GET(RACE_SETUP_BACKDROP_B, setup);
    CHARGE(7);
    CALL(800a3adc);

    R[4] = name;
    CHARGE(3);
    CALL_AT(ENGINE_SERVICE_TABLE + SLOT_FILE_SIZE);
    uint32_t size = R[2];
    CHARGE(2);
    if (size == 0) return load_end(sp, 0);
    R[4] = size;
    CHARGE(2);
    CALL(80012d50);
    uint32_t block = R[2];
    PUT(TRACK_COLLISION_DATA_WORD, block);
    CHARGE(3);
    if (block == 0) {
        char text[FILE_NAME_ROOM];
        // The console read the file to address 0 here.
        guest_text(name, text, sizeof text);
        psx_log("collision: no heap for the track data \"%s\" (%u bytes)\n", text, size);
        return load_end(sp, 0);
    }
    R[4] = name;
    R[5] = block;
    CHARGE(4);
    CALL_AT(ENGINE_SERVICE_TABLE + SLOT_FILE_LOAD);
    CHARGE(3);
    if (R[2] != size) return load_end(sp, 0);
    file_check check = check_file(block, size);
    if (check.fault != FILE_SOUND) {
        log_refusal(name, check);
        return load_end(sp, 0);
    }
    set_table_addresses(block);
    // Every cell starts with an empty body list whatever the file holds there: the world's list
    // code follows these heads.
    uint32_t cells = GET(TRACK_CELL_COUNT, block), cell_table = GET(TRACK_CELLS, block);
    for (uint32_t i = 0; i < cells; i++) {
        PUT(CELL_BODY_LIST, cell_table + TRACK_CELL_SIZE * i, 0);
        BACKEDGE(4);
    }
    CHARGE(4);
    if ((GET(RACE_SETUP_FLAGS, setup) & SETUP_MIRRORED) != 0) {
        CHARGE(2);
        CALL(8005cd38);
    }

    // Every gate starts at the route's node count and takes the least progress of its cells.
    // Gate numbers outside 1..12 are skipped: the console wrote them over the body ids and the
    // world list nodes around the table.
    uint32_t gates = GET(GATE_COUNT);
    if (gates > GATES) gates = GATES;
    for (uint32_t g = 0; g < gates; g++) {
        PUT(GATE_PROGRESS_TABLE, g, GET(ROUTE_NODE_COUNT));
        BACKEDGE(5);
    }
    block = track_data();
    cells = GET(TRACK_CELL_COUNT, block);
    cell_table = GET(TRACK_CELLS, block);
    CHARGE(6);
    for (uint32_t i = 0; i < cells; i++) {
        uint32_t cell = cell_table + TRACK_CELL_SIZE * i, gate = GET(CELL_PARAMETER, cell);
        CHARGE(5);
        if ((GET(CELL_FLAGS, cell) & CELL_GATE) != 0 && gate >= 1 && gate <= GATES) {
            uint32_t progress = PROGRESS_UNIT * GET(CELL_PROGRESS, cell);
            CHARGE(6);
            if (progress < GET(GATE_PROGRESS_TABLE, gate - 1)) PUT(GATE_PROGRESS_TABLE, gate - 1, progress);
        }
        BACKEDGE(3);
    }

    // The animations of every trigger cell's trigger.
    uint32_t trigger_table = GET(TRACK_TRIGGERS, block);
    CHARGE(2);
    for (uint32_t i = 0; i < cells; i++) {
        uint32_t cell = cell_table + TRACK_CELL_SIZE * i;
        CHARGE(4);
        if ((GET(CELL_FLAGS, cell) & CELL_TRIGGER) != 0) {
            uint32_t trigger = trigger_table + TRACK_TRIGGER_SIZE * GET(CELL_PARAMETER, cell);
            uint32_t flags = GET(TRIGGER_FLAGS, trigger);
            CHARGE(6);
            if ((flags & TRIGGER_STARTS_A) != 0) {
                if (!enable_animation(sk_self, GET(TRIGGER_ANIMATION_A, trigger))) return load_end(sp, 0);
                CHARGE(2);
                if ((flags & TRIGGER_STARTS_B) != 0 && !enable_animation(sk_self, GET(TRIGGER_ANIMATION_B, trigger)))
                    return load_end(sp, 0);
            }
        }
        BACKEDGE(3);
    }
    load_end(sp, 1);
}

// The track cell that holds the point (a0, a1, a2): the first cell, in index order, with the
// point strictly inside all its planes; else the cell whose worst plane distance is the
// largest (the earlier of equals), 0 when none beats -60,000.0. Section cells are skipped. A
// cell without planes keeps the worst distance of the cell searched before it.
void F_8004dc50(void) { ENTRY(8004dc50);
    uint32_t x = R[4], y = R[5], z = R[6];
    uint32_t data = track_data();
    uint32_t cells = GET(TRACK_CELL_COUNT, data), cell_table = GET(TRACK_CELLS, data);
    uint32_t plane_table = GET(TRACK_PLANES, data);
    int32_t best = LOOKUP_START;
    uint32_t best_index = 0;
    int32_t m = 0;
    CHARGE(10);
    for (uint32_t i = 0; i < cells; i++) {
        const auto cell = guest_view_at<16>(cell_table + TRACK_CELL_SIZE * i);
        CHARGE(4);
        if ((GET(CELL_FLAGS, cell) & CELL_SECTION) != 0) {
            BACKEDGE(2);
            continue;
        }
        uint32_t dx = x - (GET(CELL_ORIGIN, cell, 0) << CELL_ORIGIN_SHIFT);
        uint32_t dy = y - (GET(CELL_ORIGIN, cell, 1) << CELL_ORIGIN_SHIFT);
        uint32_t dz = z - (GET(CELL_ORIGIN, cell, 2) << CELL_ORIGIN_SHIFT);
        uint32_t first = GET(CELL_FIRST_PLANE, cell), count = GET(CELL_PLANE_COUNT, cell);
        CHARGE(12);
        for (uint32_t j = 0; j < count; j++) {
            int32_t s = (int32_t)plane_distance(plane_table + TRACK_PLANE_SIZE * (first + j), dx, dy, dz);
            if (j == 0 || s < m) m = s;
            BACKEDGE(5);
        }
        CHARGE(2);
        if (m > 0) RETURN(i, 2);
        CHARGE(2);
        if (m > best) {
            best = m;
            best_index = i;
        }
        BACKEDGE(3);
    }
    RETURN(best_index, 2);
}

// Mirrors the loaded track collision data in x for a mirrored race: the start grid's x words
// and orientations (M' = S M S with S = diag(-1, 1, 1), its first column rebuilt as the cross
// product of the other two), the cells' origin x (and the feedback direction of feedback
// cells), the sections' and panels' x and the planes' normal x. Distance terms, triggers and
// the camera path stay as loaded. Negations wrap at the field's width.
void F_8005cd38(void) { ENTRY(8005cd38);
    uint32_t sp = frame_open(MIRROR_FRAME);
    frame_save(sp, MIRROR_SAVED_RA, 31);
    uint32_t m = sp + MIRROR_MATRIX, image = sp + MIRROR_IMAGE, q = sp + MIRROR_QUATERNION;
    for (uint32_t slot = 0; slot < TRACK_GRID_SLOTS; slot++) {
        uint32_t data = track_data();
        uint32_t position = data + TRACK_GRID_POSITION + TRACK_GRID_STEP * slot;
        uint32_t orientation = data + TRACK_GRID_ORIENTATION + TRACK_GRID_STEP * slot;
        SW(position, 0 - LW(position));
        for (uint32_t i = 0; i < 4; i++) R[4 + i] = GET(QUATERNION_COMPONENT, orientation, i);
        SW(sp + 16, m);
        CHARGE(12);
        CALL(8006abe4);
        uint32_t u[3], v[3], w[3];
        for (uint32_t r = 0; r < 3; r++) {
            u[r] = GET(MATRIX_ELEMENT, m, 3 * r + 1);
            v[r] = GET(MATRIX_ELEMENT, m, 3 * r + 2);
        }
        u[0] = 0 - u[0];
        v[0] = 0 - v[0];
        w[0] = fixed_mul(u[1], v[2]) - fixed_mul(v[1], u[2]);
        w[1] = fixed_mul(v[0], u[2]) - fixed_mul(u[0], v[2]);
        w[2] = fixed_mul(u[0], v[1]) - fixed_mul(v[0], u[1]);
        for (uint32_t r = 0; r < 3; r++) {
            PUT(MATRIX_ELEMENT, image, 3 * r, w[r]);
            PUT(MATRIX_ELEMENT, image, 3 * r + 1, u[r]);
            PUT(MATRIX_ELEMENT, image, 3 * r + 2, v[r]);
        }
        R[4] = q;
        R[5] = image;
        CHARGE(50);
        CALL(8006a5bc);
        orientation = track_data() + TRACK_GRID_ORIENTATION + TRACK_GRID_STEP * slot;
        for (uint32_t i = 0; i < 4; i++) PUT(QUATERNION_COMPONENT, orientation, i, GET(QUATERNION_COMPONENT, q, i));
        BACKEDGE(10);
    }
    for (uint32_t i = 0; i < GET(TRACK_CELL_COUNT, track_data()); i++) {
        uint32_t cell = GET(TRACK_CELLS, track_data()) + TRACK_CELL_SIZE * i;
        PUT(CELL_ORIGIN, cell, 0, 0 - GET(CELL_ORIGIN, cell, 0));
        CHARGE(8);
        if ((GET(CELL_FLAGS, cell) & CELL_FEEDBACK) != 0) PUT(CELL_SURFACE, cell, BYTE_TOP - GET(CELL_SURFACE, cell));
        BACKEDGE(4);
    }
    for (uint32_t i = 0; i < GET(TRACK_SECTION_COUNT, track_data()); i++) {
        uint32_t section = GET(TRACK_SECTIONS, track_data()) + TRACK_SECTION_SIZE * i;
        for (uint32_t p = 0; p < SECTION_POINTS; p++)
            PUT(SECTION_COORDINATE, section, 3 * p, 0 - GET(SECTION_COORDINATE, section, 3 * p));
        BACKEDGE(20);
    }
    for (uint32_t i = 0; i < GET(TRACK_PLANE_COUNT, track_data()); i++) {
        uint32_t plane = GET(TRACK_PLANES, track_data()) + TRACK_PLANE_SIZE * i;
        PUT(PLANE_NORMAL, plane, 0, 0 - GET(PLANE_NORMAL, plane, 0));
        BACKEDGE(10);
    }
    for (uint32_t i = 0; i < GET(TRACK_PANEL_COUNT, track_data()); i++) {
        uint32_t panel = GET(TRACK_PANELS, track_data()) + TRACK_PANEL_SIZE * i;
        PUT(PANEL_POINT, panel, 0, 0 - GET(PANEL_POINT, panel, 0));
        PUT(PANEL_DIRECTION, panel, 0, 0 - GET(PANEL_DIRECTION, panel, 0));
        PUT(PANEL_NORMAL, panel, 0, 0 - GET(PANEL_NORMAL, panel, 0));
        BACKEDGE(16);
    }
    frame_restore(sp, MIRROR_SAVED_RA, 31);
    frame_close(sp, MIRROR_FRAME);
    CHARGE(3);
}
