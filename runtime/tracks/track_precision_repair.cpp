/*
 * Recomputes transforms in 64 bits or doubles and puts the results over the game's own. The begin
 * and finish calls bracket one matrix routine: the first works out the result into a record, the
 * second writes it out. The view capture fills race_view, which both the camera composition and
 * the car-queue repair need, so those two do nothing until a capture has succeeded.
 */
#include "runtime/tracks/track_precision_repair.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_state.h"

namespace {

struct captured_view {
    uint32_t valid;
    int16_t rotation[9];
    int32_t translation[3];
};
// Shared by the capture, the camera composition and the car-queue repair; its numbers count only
// while valid is 1.
captured_view race_view;
uint32_t reported;
uint32_t reports;

constexpr uint32_t MATRIX_BYTES = 18, VECTOR_BYTES = 12;

bool in_range(int32_t v) { return v >= -TRACK_PRECISION_RANGE && v <= TRACK_PRECISION_RANGE; }

// Floor division by 4096 of a 64-bit value (an arithmetic shift rounds towards minus infinity).
int64_t floor_4096(int64_t v) { return v >> 12; }

} // namespace

namespace {
// The repair's test and products, apart from the entry so that its test of a track in force,
// which the game's transforms make hundreds of times a frame without one, stays a few
// instructions.
[[gnu::noinline]] void repair_begin_in_force(track_precision_record* record, uint32_t matrix, uint32_t vector, uint32_t output) {
    // The common case: three reads and a range test.
    if (vector == 0 || !track_guest_span(vector, VECTOR_BYTES)) return;
    const int32_t v[3] = {(int32_t)LW(vector), (int32_t)LW(vector + 4), (int32_t)LW(vector + 8)};
    if (in_range(v[0]) && in_range(v[1]) && in_range(v[2])) return;
    if (matrix == 0 || !track_guest_span(matrix, MATRIX_BYTES)) return;
    if (output == 0 || !track_guest_span(output, VECTOR_BYTES)) return;
    for (uint32_t i = 0; i < 3; i++) {
        // Matrix rows are three signed halfwords, 6 bytes apart. Each product is at most 2^46 in
        // size, so three of them cannot overflow the sum. A row of 4096, 0, 0 with v[0] =
        // 0x50000000 gives 0x50000000 back.
        int64_t sum = 0;
        for (uint32_t j = 0; j < 3; j++) sum += (int64_t)(int16_t)LHU(matrix + 6 * i + 2 * j) * v[j];
        record->result[i] = (uint32_t)floor_4096(sum);
    }
    // The result is complete before the routine runs, so an output that overlaps the input vector
    // cannot disturb it.
    record->out = output;
    record->active = 1;
}
} // namespace

void track_repair_begin(track_precision_record* record, uint32_t matrix, uint32_t vector, uint32_t output) {
    // Cleared first because the finish call tests only this flag; a record reused from an earlier
    // call would otherwise write its old result again.
    record->active = 0;
    if (track_state_active()) repair_begin_in_force(record, matrix, vector, output);
}

void track_repair_finish(const track_precision_record* record) {
    if (!record->active) return;
    for (uint32_t i = 0; i < 3; i++) {
        // Memory and registers both get the corrected words, so code after the routine sees the
        // same result whichever it reads.
        SW(record->out + 4 * i, record->result[i]);
        R[8 + i] = record->result[i];
    }
    if (!reported && track_stats_on()) {
        std::fprintf(stderr, "track-precision: ApplyMatrixLV high-coordinate correction active\n");
        reported = 1;
    }
}

void track_repair_view_capture(uint32_t address) {
    // Cleared before the tests, so a refused capture leaves no view from an earlier frame in use.
    race_view.valid = 0;
    if (!track_state_active() || address == 0 || !track_guest_span(address, VIEW_BYTES)) return;
    for (uint32_t k = 0; k < 9; k++) race_view.rotation[k] = (int16_t)LHU(address + VIEW_ROTATION + 2 * k);
    for (uint32_t k = 0; k < 3; k++) race_view.translation[k] = (int32_t)LW(address + VIEW_TRANSLATION + 4 * k);
    race_view.valid = 1;
}

void track_precision_view_reset(void) { std::memset(&race_view, 0, sizeof race_view); }

int track_precision_view_read(double matrix[9], double translation[3]) {
    if (!track_state_active() || !race_view.valid || !matrix || !translation) return 0;
    double A[9], a[3];
    for (uint32_t k = 0; k < 9; k++) A[k] = (int16_t)LHU(GAME_CAMERA_MATRIX + 2 * k) / 4096.0;
    for (uint32_t k = 0; k < 3; k++) a[k] = (int32_t)LW(GAME_CAMERA_TRANSLATION + 4 * k);
    for (uint32_t i = 0; i < 3; i++) {
        for (uint32_t j = 0; j < 3; j++) {
            double s = 0;
            // The camera matrix counts 4096 as 1.0, but the race view is divided by 2048, so it
            // enters at double size: a camera entry of 4096 and a rotation entry of 4096
            // contribute 2.0. The race translation below is scaled the same way.
            for (uint32_t k = 0; k < 3; k++) s += A[3 * i + k] * race_view.rotation[3 * k + j] / 2048.0;
            matrix[3 * i + j] = s;
        }
        double t = a[i] / 4096.0;
        for (uint32_t k = 0; k < 3; k++) t += A[3 * i + k] * race_view.translation[k] / 2048.0;
        translation[i] = t;
    }
    return 1;
}

void track_repair_car_queue(uint32_t part, uint32_t view) {
    if (!track_state_active() || !race_view.valid || part == view || part == 0) return;
    if (!track_guest_span(part, VIEW_BYTES) || !track_guest_span(view, VIEW_BYTES)) return;
    // The part must be a car's body mesh.
    bool body = false;
    for (uint32_t k = 0; k < GAME_CAR_OBJECT_WORDS && !body; k++) {
        const uint32_t model = LW(GAME_CAR_OBJECTS + 4 * k);
        if (model == 0 || !track_guest_span(model, 8)) continue;
        body = LW(model + CAR_MODEL_BODY) == part;
    }
    if (!body) return;
    // The view must be the game's product of the race view and the part's rotation.
    int16_t P[9];
    for (uint32_t k = 0; k < 9; k++) P[k] = (int16_t)LHU(part + VIEW_ROTATION + 2 * k);
    for (uint32_t r = 0; r < 3; r++)
        for (uint32_t c = 0; c < 3; c++) {
            // Redoes the product with floor rounding and 16-bit saturation (40000 becomes 32767).
            // One differing entry means the view was not made from this race view, and it is left
            // untouched.
            int64_t s = 0;
            for (uint32_t k = 0; k < 3; k++) s += (int64_t)race_view.rotation[3 * r + k] * P[3 * k + c];
            int64_t e = floor_4096(s);
            e = e < -32768 ? -32768 : e > 32767 ? 32767 : e;
            if ((int16_t)LHU(view + VIEW_ROTATION + 2 * (3 * r + c)) != (int16_t)e) return;
        }
    int32_t old[3], now[3];
    bool moved = false;
    for (uint32_t j = 0; j < 3; j++) {
        // 8192 is twice 4096, the same doubling of the race translation as in the camera
        // composition: a translation of 100 with the part at zero gives 819200, and 200 after the
        // shift.
        int64_t s = 8192 * (int64_t)race_view.translation[j];
        for (uint32_t k = 0; k < 3; k++)
            s += (int64_t)race_view.rotation[3 * j + k] * (int32_t)LW(part + VIEW_TRANSLATION + 4 * k);
        now[j] = (int32_t)floor_4096(s);
        old[j] = (int32_t)LW(view + VIEW_TRANSLATION + 4 * j);
        SW(view + VIEW_TRANSLATION + 4 * j, (uint32_t)now[j]);
        // The new value is already stored; this difference only decides on the log line. 0x8000 is
        // 8.0 in the units the log prints.
        const int64_t d = (int64_t)now[j] - old[j];
        if (d > 0x8000 || d < -0x8000) moved = true;
    }
    if (moved && reports < TRACK_PRECISION_REPORTS && track_stats_on()) {
        reports++;
        std::fprintf(stderr, "track-precision: CAR view repaired part=%08x old=%.3f %.3f %.3f new=%.3f %.3f %.3f\n",
                     part, old[0] / 4096.0, old[1] / 4096.0, old[2] / 4096.0, now[0] / 4096.0, now[1] / 4096.0,
                     now[2] / 4096.0);
    }
}

void track_precision_forget(void) {
    track_precision_view_reset();
    reported = 0;
    reports = 0;
}
