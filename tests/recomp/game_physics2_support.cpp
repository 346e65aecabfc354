/*
 * Builds fixtures in guest memory for the physics tests and reads the results back as host values.
 * Tracks are made as a plain specification that the caller plants, while bodies are written word
 * by word at fixed slots and can then be entered into the world by the guest's own routine.
 * Afterwards contact records, positions, neighbours' calls and stderr are collected for
 * comparison.
 */
#include "tests/recomp/game_physics2_support.h"

#include <sstream>

#include "tests/support/sandbox.h"

namespace physics2_test {

track_spec box_track(const std::vector<box_cell>& cells) {
    track_spec t;
    for (size_t c = 0; c < cells.size(); c++) {
        const box_cell& b = cells[c];
        cell_spec cell;
        for (int i = 0; i < 3; i++) cell.origin[i] = b.origin[i];
        cell.planes = 6;
        cell.first_plane = (uint16_t)(6 * c);
        cell.flags = b.flags;
        cell.parameter = b.parameter;
        cell.progress = b.progress;
        cell.surface = b.surface;
        t.cells.push_back(cell);
        // -x: x >= 0; +x: x <= size; the same for y and z (floor and roof).
        for (int axis = 0; axis < 3; axis++) {
            // Normals point inward with 4096 as 1.0, so a point is inside while normal x point +
            // distance >= 0. For size 256 the high plane gives -x + 256 >= 0, that is x <= 256.
            int16_t low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
            low[axis] = 4096;
            high[axis] = -4096;
            t.planes.push_back({{low[0], low[1], low[2]}, 0, b.neighbours[2 * axis], b.kinds[2 * axis]});
            t.planes.push_back({{high[0], high[1], high[2]}, b.size[axis], b.neighbours[2 * axis + 1], b.kinds[2 * axis + 1]});
        }
    }
    return t;
}

std::vector<contact_seen> contacts(void) {
    std::vector<contact_seen> out;
    // Stops at 16 records even if the guest's count is larger.
    for (uint32_t i = 0; i < LHU(TRACK_CONTACTS) && i < 16; i++) {
        uint32_t r = CONTACT_TABLE + 40 * i;
        contact_seen c;
        c.body = LW(r);
        for (uint32_t k = 0; k < 3; k++) {
            c.point[k] = (int32_t)LW(r + 4 + 4 * k);
            c.normal[k] = (int32_t)LW(r + 20 + 4 * k);
        }
        c.point_pad = LW(r + 16);
        c.normal_pad = LW(r + 32);
        c.kind = (uint8_t)LBU(r + 36);
        out.push_back(c);
    }
    return out;
}

bool operator==(const contact_seen& a, const contact_seen& b) {
    // The fourth words count too, so a stray write to either padding word makes two records
    // differ.
    return a.body == b.body && a.point[0] == b.point[0] && a.point[1] == b.point[1] && a.point[2] == b.point[2] &&
           a.point_pad == b.point_pad && a.normal[0] == b.normal[0] && a.normal[1] == b.normal[1] &&
           a.normal[2] == b.normal[2] && a.normal_pad == b.normal_pad && a.kind == b.kind;
}
std::ostream& operator<<(std::ostream& os, const contact_seen& c) {
    // In hexadecimal a negative coordinate prints as its two's complement, -1 as ffffffff. The
    // kind is widened because a uint8_t would print as a character.
    return os << std::hex << "{body " << c.body << " point " << c.point[0] << " " << c.point[1] << " " << c.point[2] << " pad "
              << c.point_pad << " normal " << c.normal[0] << " " << c.normal[1] << " " << c.normal[2] << " pad "
              << c.normal_pad << " kind " << (int)c.kind << "}" << std::dec;
}

uint32_t body_at(uint32_t i) { return BODIES + 144 * i; }
uint32_t state_of(uint32_t body) { return LW(body + 100); }

uint32_t make_body(uint32_t i, const body_spec& s, bool enter) {
    // Each body has 512 bytes of tables: points of 16 bytes from 0, cells of 2 bytes from 384,
    // corners from 448. More than 24 points would run into the cells, and an index above 31 into
    // STATES.
    uint32_t b = body_at(i), tables = BODY_TABLES + 512 * i;
    std::vector<uint8_t> zero(144, 0);
    guest_write(b, zero.data(), 144);
    SW(b + 4, s.flags);
    SB(b + 96, s.kind);
    SW(b + 104, s.actor);
    for (uint32_t k = 0; k < 3; k++) {
        SW(b + 12 + 4 * k, (uint32_t)s.centre[k]);
        SW(b + 28 + 4 * k, (uint32_t)s.half[k]);
    }
    for (uint32_t e = 0; e < 9; e++) SH(b + 44 + 2 * e, (uint16_t)s.m[e]);
    SW(b + 92, (uint32_t)s.radius);
    SB(b + 76, (uint32_t)s.points.size());
    SW(b + 80, tables + 448); // a body-space corner table: only its address matters here
    SW(b + 84, tables);
    SW(b + 88, tables + 384);
    for (uint32_t p = 0; p < s.points.size(); p++) {
        for (uint32_t k = 0; k < 3; k++) SW(tables + 16 * p + 4 * k, (uint32_t)s.points[p][k]);
        // A nonzero fourth word, different for each point, can be told from a cleared one.
        SW(tables + 16 * p + 12, 0xD0D0D000u + p);
        SH(tables + 384 + 2 * p, p < s.cells.size() ? s.cells[p] : 0);
    }
    // A car's rigid body lies inside its actor at +48, so matrix element 8 (state + 288) is actor
    // + 336.
    uint32_t state = s.actor != 0 ? s.actor + 48 : s.state ? STATES + 488 * i : 0;
    SW(b + 100, state);
    // Only a separate rigid body is cleared; for a car this would wipe fields already set in the
    // actor.
    if (state != 0 && s.actor == 0) {
        std::vector<uint8_t> z(488, 0);
        guest_write(state, z.data(), 488);
    }
    if (state != 0) {
        SW(state + 180, 4096);
        for (uint32_t k = 0; k < 3; k++) SW(state + 220 + 4 * k, (uint32_t)s.centre[k]);
        for (uint32_t e = 0; e < 9; e++) SH(state + 272 + 2 * e, (uint16_t)s.m[e]);
    }
    // Comes last, so the world add finds a complete record.
    if (enter) call(BODY_ADD, b);
    return b;
}

// Needs a nonzero state. The body's own centre is not moved, and leaving out the spin sets it to
// zero.
void set_motion(uint32_t state, std::array<int32_t, 3> position, std::array<int32_t, 3> velocity,
                std::array<int32_t, 3> spin) {
    for (uint32_t k = 0; k < 3; k++) {
        SW(state + 220 + 4 * k, (uint32_t)position[k]);
        SW(state + 252 + 4 * k, (uint32_t)velocity[k]);
        SW(state + 416 + 4 * k, (uint32_t)spin[k]);
    }
}

std::array<int32_t, 3> position_of(uint32_t state) {
    return {(int32_t)LW(state + 220), (int32_t)LW(state + 224), (int32_t)LW(state + 228)};
}

void record_calls(uint32_t addr, const std::string& name, std::vector<std::string>& log, int args) {
    // The log is held by reference and must outlive the fake; the name is copied.
    sandbox_fake(addr, [name, &log, args](const sandbox_args& a) {
        std::ostringstream s;
        s << name << std::hex;
        for (int i = 0; i < args; i++) s << " " << a.a[i];
        log.push_back(s.str());
    });
}

// Captures cannot nest, so f must not call this itself.
std::string logged(std::function<void()> f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

} // namespace physics2_test
