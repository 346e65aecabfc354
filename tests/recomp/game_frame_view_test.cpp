// Views on the real geometry coprocessor and the libraries' environment routines: the screen
// environments for both widths, the view slot table, the projection distance from the
// field-of-view angle, the view triangle and the anchor store; the view and light matrices
// after a camera reset and a set view against a slow model, the object view, the aspect by
// screen mode, the projection set-up, the next view, the pause and the small entries.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/seams/track_precision.h"
#include "runtime/guest/gte.h"
#include "tests/recomp/game_frame_support.h"
#include "tests/support/machine_state.h"

using namespace frame_test;

namespace {

// Calls the game's view and frame routines by guest address in a sandboxed machine, plants their
// inputs in guest memory and registers, and checks the words and coprocessor registers they leave.
// Matrices go in and out through put_matrix and get_matrix and are compared as text; expected
// values are constants or come from model_set_view, which repeats the composition in 64-bit
// integers. Two of the later tests run a routine twice from one saved state, once at once and once
// along its written path through counting doubles, and require the same machine after both. Those
// doubles have to go in after functable_restore, because they save whatever callee is in the slot
// at that moment.
constexpr uint32_t CAMERA_RESET = 0x80015584u, SET_VIEW = 0x80014E5Cu, OBJECT_VIEW = 0x80015128u;
constexpr uint32_t SCREEN_MODE_SET = 0x8001549Cu, ASPECT_SET = 0x80015458u, PROJECTION_SET = 0x800152DCu;
constexpr uint32_t NEXT_VIEW = 0x800154D4u, DEBUG_PRINT = 0x8001555Cu, LOAD_VIEW_LIGHT = 0x80014DD4u;
constexpr uint32_t LOAD_VIEW = 0x80014E18u, CAMERA_COPY = 0x80014E50u, NOTHING = 0x80015120u;
constexpr uint32_t VIEW_INDEX_GET = 0x80014D38u, UNREAD_ENTRY = 0x80014D44u, FRAME_DONE = 0x80014D64u;
constexpr uint32_t SCREEN_W = 0x80014DB0u, SCREEN_H = 0x80014DCCu;
constexpr uint32_t PAUSE_ON = 0x80014CD0u, PAUSE_OFF = 0x80014D00u;
constexpr uint32_t VIBRATION_OFF = 0x8001D6E8u, VIBRATION_BACK = 0x8001D850u;
constexpr uint32_t PAUSE_MENU_OPEN = 0x8009CB1Cu, PAUSE_MENU_CLOSE = 0x8009CB4Cu;
constexpr uint32_t DEBUG_PRINTF = 0x800A31F0u;
constexpr uint32_t M = 0x80140000u; // a matrix of the test's

using mat = std::array<std::array<int64_t, 3>, 3>;
// Elements are 4.12 fixed point, so 4096 is one. They are held in 64 bits so that the models can
// sum three products of a 16-bit element and a 32-bit translation without overflow.
struct transform {
    mat r;
    std::array<int64_t, 3> t;
};

// Writes the 32-byte guest layout: nine halfwords by rows from offset 0, a pad halfword at 18,
// three translation words from 20. Negative values go through uint32_t and keep their low bits, so
// -2048 is stored as 0xF800.
void put_matrix(uint32_t at, const transform& m) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) SH(at + 6 * i + 2 * j, (uint32_t)m.r[i][j]);
    // The pad is cleared so that a matrix has the same 32 bytes whatever lay there before; a test
    // that cares about the pad sets it afterwards.
    SH(at + 18, 0);
    for (int i = 0; i < 3; i++) SW(at + 20 + 4 * i, (uint32_t)m.t[i]);
}
// Inverse of put_matrix, except that the pad is not read. LHU gives an unsigned halfword, so the
// cast to int16_t is what turns 0xF800 back into -2048.
transform get_matrix(uint32_t at) {
    transform m{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m.r[i][j] = (int16_t)LHU(at + 6 * i + 2 * j);
    for (int i = 0; i < 3; i++) m.t[i] = (int32_t)LW(at + 20 + 4 * i);
    return m;
}
// Comparing matrices as one string makes a failed expectation print all twelve numbers of both
// sides at once.
std::string show(const transform& m) {
    std::string s;
    for (int i = 0; i < 3; i++)
        s += std::to_string(m.r[i][0]) + " " + std::to_string(m.r[i][1]) + " " + std::to_string(m.r[i][2]) + " | ";
    return s + std::to_string(m.t[0]) + " " + std::to_string(m.t[1]) + " " + std::to_string(m.t[2]);
}
// Clamps to a signed halfword, as the coprocessor does with its 16-bit results.
int64_t sat16(int64_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// The slow model of the set view: V = A x C (elements >> 12), V.t = (A x C.t >> 12 + A.t) >> 12,
// light row i = V^T x L_i >> 12.
struct view_model {
    transform view, light;
};
// a is the aspect matrix, c the camera, and each row of lights one light direction. The caller
// reads a back from guest memory, so the model checks the composition and not the aspect's own
// values.
view_model model_set_view(const transform& a, const transform& c, const std::array<std::array<int64_t, 3>, 3>& lights) {
    view_model out{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            int64_t sum = 0;
            for (int k = 0; k < 3; k++) sum += a.r[i][k] * c.r[k][j];
            // The shift comes before the clamp and rounds toward minus infinity: -2048 x 32767 =
            // -67106816 gives -16384, where a division would give -16383.
            out.view.r[i][j] = sat16(sum >> 12);
        }
    for (int i = 0; i < 3; i++) {
        int64_t sum = 0;
        for (int k = 0; k < 3; k++) sum += a.r[i][k] * c.t[k];
        // The first shift removes the matrix scale, the second brings the translation to whole
        // units, and both round down. With a first row of (4096, 0, 0) and a camera x of -(12 <<
        // 12) - 5 = -49157, the sum shifts to -49157 and then to -13. The translation is cut to 32
        // bits, not clamped to 16.
        out.view.t[i] = (int32_t)(((int32_t)(sum >> 12) + (int32_t)a.t[i])) >> 12;
    }
    for (int l = 0; l < 3; l++)
        for (int j = 0; j < 3; j++) {
            // The view is read down its columns, r[k][j], which is the transpose. It uses the
            // elements already clamped above, so saturation in the view carries on into the light.
            int64_t sum = 0;
            for (int k = 0; k < 3; k++) sum += out.view.r[k][j] * lights[l][k];
            out.light.r[l][j] = sat16(sum >> 12);
        }
    return out;
}

// Gives each test a freshly reset sandbox with the root table and the sine in place, and the view
// hooks at their defaults. Tests replace further routines with sandbox_fake as they need.
class Views : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_root_table();
        fake_sine();
        // The system core's word copy, as its description gives it.
        sandbox_fake(WORD_COPY, [](const sandbox_args& a) {
            // The third argument counts words, not bytes: a 32-byte matrix takes a count of 8.
            for (uint32_t i = 0; i < a.a[2]; i++) SW(a.a[0] + 4 * i, LW(a.a[1] + 4 * i));
        });
        track_view_hooks_set_defaults();
    }
    void TearDown() override {
        // The hooks are globals, so one that a test has planted would go on running in the tests
        // after it unless it is taken out here.
        track_view_hooks_set_defaults();
        track_precision_hooks_set_defaults();
    }
    static int16_t env16(uint32_t at, uint32_t off) { return (int16_t)LHU(at + off); }
};

// ---------------------------------------------------------------------------
// Screen environments, view slots, projection, view triangle, anchor

TEST_F(Views, ScreenEnvironmentsForBothWidthsAndSlotZeroAsTheWholeScreen) {
    struct width_case {
        uint32_t mode, width;
    };
    // The modes 0x100 and 7 show the rule: only the low byte counts, and a nonzero one means the
    // wide screen. 0x100 has a low byte of 0 and gives 384, 7 gives 640.
    for (const width_case c : {width_case{1, 640}, {0, 384}, {0x100, 384}, {7, 640}}) {
        SCOPED_TRACE(c.mode);
        // A value that no slot uses, so that the 8 expected below can only come from the call
        // having made slot 0 current.
        SW(VIEW_BASE, 77);
        call(SCREEN_ENVS, c.mode);
        const int16_t w = (int16_t)c.width;
        for (uint32_t e = 0; e < 2; e++) {
            SCOPED_TRACE(e);
            // Two environments of each kind lie one after the other, 20 bytes for a display
            // environment and 92 for a drawing one.
            const uint32_t disp = DISPLAY_ENVS + 20 * e, draw = DRAW_ENVS + 92 * e;
            EXPECT_EQ(env16(disp, 0), 0);
            EXPECT_EQ(env16(disp, 2), e == 0 ? 240 : 0) << "environment 0 shows lines 240..479";
            EXPECT_EQ(env16(disp, 4), w);
            EXPECT_EQ(env16(disp, 6), 240);
            EXPECT_EQ(env16(draw, 0), 0);
            EXPECT_EQ(env16(draw, 2), e == 0 ? 0 : 240);
            EXPECT_EQ(env16(draw, 4), w);
            EXPECT_EQ(env16(draw, 6), 240);
            EXPECT_EQ(env16(draw, 10), e == 0 ? 0 : 240) << "the drawing offset";
            EXPECT_EQ(LBU(draw + 23), 0u) << "not drawn on the displayed area";
        }
        EXPECT_EQ(LHU(SCREEN_WIDTH), c.width);
        EXPECT_EQ(LW(SLOT_BASE), 8u);
        EXPECT_EQ(LW(SLOT_LIMIT), 1013u);
        EXPECT_EQ(LW(SLOT_CX), c.width / 2);
        EXPECT_EQ(LW(SLOT_CY), 120u);
        EXPECT_EQ(LW(VIEW_BASE), 8u);
        EXPECT_EQ(LW(CENTRE_X), c.width / 2);
        // The coprocessor's screen offsets are 16.16 fixed point, so a centre of 320 is held as
        // 320 << 16.
        EXPECT_EQ(gte_cfc2(GTE_OFX), (c.width / 2) << 16);
        EXPECT_EQ(gte_cfc2(GTE_OFY), 120u << 16);
    }
}

TEST_F(Views, ViewSlotsKeepTheirRangesAndCentres) {
    struct slot_case {
        uint32_t slot, width, height, base, limit, cx, cy;
    };
    // The order of the cases matters: slot 3 expects the range 1 and 5 that slot 2 has just made
    // current. Sizes count by their low halfword and centres are halves rounded down: 0x10040 is a
    // width of 64 with centre 32, 383 has centre 191, and 119 has centre 59.
    const slot_case cases[] = {
        {1, 384, 119, 1024, 1013, 192, 59}, {0, 383, 240, 8, 1013, 191, 120}, {2, 0x10040, 0x20030, 1, 5, 32, 24},
        {3, 640, 480, 1, 5, 320, 240}, // slot 3 keeps the range current when it is defined
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        // The corner arguments are arbitrary, since none of the words checked here depends on
        // them. The slot number is the fifth argument.
        call_args(DEFINE_SLOT, {0x1234, 0x5678, c.width, c.height, c.slot});
        EXPECT_EQ(LBU(VIEW_SLOT), c.slot);
        EXPECT_EQ(LW(VIEW_BASE), c.base);
        EXPECT_EQ(LW(DEPTH_LIMIT), c.limit);
        EXPECT_EQ(LW(CENTRE_X), c.cx);
        EXPECT_EQ(LW(CENTRE_Y), c.cy);
        EXPECT_EQ(LW(SLOT_BASE + 4 * c.slot), c.base);
        EXPECT_EQ(LW(SLOT_LIMIT + 4 * c.slot), c.limit);
        EXPECT_EQ(LW(SLOT_CX + 4 * c.slot), c.cx);
        EXPECT_EQ(LW(SLOT_CY + 4 * c.slot), c.cy);
        EXPECT_EQ(gte_cfc2(GTE_OFX), c.cx << 16);
        EXPECT_EQ(gte_cfc2(GTE_OFY), c.cy << 16);
    }
    EXPECT_EQ(LW(ANCHOR), 240u) << "slot 3's centre y lies on the anchor store's first word";
    // Selecting loads the range and the centre from the slot's table entries, which the definition
    // of slot 1 left at the start of the loop, and sets the coprocessor's offsets from them.
    call(SELECT_SLOT, 1);
    EXPECT_EQ(LW(VIEW_BASE), 1024u);
    EXPECT_EQ(LW(DEPTH_LIMIT), 1013u);
    EXPECT_EQ(LW(CENTRE_X), 192u);
    EXPECT_EQ(LW(CENTRE_Y), 59u);
    EXPECT_EQ(LBU(VIEW_SLOT), 3u) << "selecting keeps the slot byte";
    EXPECT_EQ(gte_cfc2(GTE_OFY), 59u << 16);
}

// The angle is in radians with 12 fraction bits: 4289 / 4096 is about 1.047, or 60 degrees. For a
// centre of 192 this gives 192 / tan(30 degrees), about 332.5, and the routine stores close to
// 332.
TEST_F(Views, TheProjectionDistanceIsTheCentreOverTheHalfAngleTangent) {
    struct projection_case {
        uint32_t cx, angle;
    };
    for (const projection_case c : {projection_case{192, 4289}, {320, 4289}, {160, 4289}, {192, 3000},
                                    {192, 6000}, {100, 5000}, {40, 2000}, {1, 4289}}) {
        SCOPED_TRACE(::testing::Message() << "cx " << c.cx << " angle " << c.angle);
        SW(CENTRE_X, c.cx);
        SW(CENTRE_Y, 77);
        // The first two arguments are filler here. The near and far words come out as 100 and 5400
        // for these values all the same.
        call(PROJECTION_SETUP, 0x11111111u, 0x22222222u, c.angle);
        const double model = c.cx / std::tan(c.angle / 4096.0 / 2.0);
        const int32_t h = (int32_t)LW(PROJECTION);
        // The result is an integer found in fixed point, so one per cent is allowed. The floor of
        // 2 is for small centres: with cx 1 the model is only about 1.7.
        EXPECT_NEAR(h, model, std::max(2.0, model * 0.01));
        EXPECT_EQ((int32_t)gte_cfc2(GTE_H), h);
        EXPECT_EQ(gte_cfc2(GTE_OFX), c.cx << 16);
        EXPECT_EQ(gte_cfc2(GTE_OFY), 77u << 16);
        EXPECT_EQ(LW(FAR), 5400u);
        EXPECT_EQ(LW(NEAR), 100u);
    }
    SW(CENTRE_X, 192);
    call(PROJECTION_SETUP, 0, 0, 4289);
    EXPECT_NEAR((int32_t)LW(PROJECTION), 332, 1);
    SW(CENTRE_X, 320);
    call(PROJECTION_SETUP, 0, 0, 4289);
    EXPECT_NEAR((int32_t)LW(PROJECTION), 554, 1);
}

TEST_F(Views, TheViewTriangleSpansTheFarPlaneAtTheShownWidth) {
    // A turn of 45 degrees about x, 2896 being 4096 x cos 45. The y translation has a negative
    // fraction, so it has to round down to -51 units and not to -50.
    const transform m = {{{{4096, 0, 0}, {0, 2896, -2896}, {0, 2896, 2896}}}, {100 << 12, -(50 << 12) - 7, 3 << 12}};
    struct triangle_case {
        const char* what;
        bool widened;
    };
    for (const triangle_case c : {triangle_case{"native", false}, {"widened by the renderer", true}}) {
        SCOPED_TRACE(c.what);
        // Static, because a lambda without captures can reach it only so. It is cleared on each
        // pass, so a value left by an earlier one cannot satisfy the check.
        static uint32_t asked;
        asked = 0;
        if (c.widened)
            track_view_hooks.original_view_width = [](uint32_t half) {
                asked = half;
                return (half * 16 + 8) / 9; // a 16:9 picture of a 4:3 half width, rounded up
            };
        put_matrix(M, m);
        SW(CENTRE_X, 192);
        SW(PROJECTION, 332);
        const uint32_t OUT = 0x80141000u;
        // The three corners go to vectors 16 bytes apart, and the call answers the far distance.
        EXPECT_EQ(call(VIEW_TRIANGLE, M, OUT, OUT + 16, OUT + 32), 5400u);
        EXPECT_EQ(show(get_matrix(M)), show(m)) << "the matrix is left as it was";
        // The model uses the same rounding as the hook: (192 x 16 + 8) / 9 = 3080 / 9 = 342.
        const int64_t w = c.widened ? (192 * 16 + 8) / 9 : 192;
        if (c.widened) {
            EXPECT_EQ(asked, 192u) << "the renderer is asked with the native half width";
        }
        // Half the width of the triangle at the far plane. Natively 192 x 5400 / 332 = 3122,
        // halved to 1561; widened, 342 x 5400 / 332 = 5562, halved to 2781. Both the division and
        // the shift drop their fractions, so their order matters.
        const int64_t e = ((uint32_t)(w * 5400) / 332u) >> 1;
        const int64_t points[3][3] = {{0, 0, 0}, {-e, 0, -5400}, {e, 0, -5400}};
        for (int p = 0; p < 3; p++)
            for (int i = 0; i < 3; i++) {
                // The translation is reduced to whole units before it joins the sum. For point 1,
                // row 1, this is -51 x 4096 + 2896 x 5400 = 15429504, which shifts down to 3766.
                int64_t sum = (m.t[i] >> 12) * 4096;
                for (int k = 0; k < 3; k++) sum += m.r[i][k] * points[p][k];
                EXPECT_EQ((int32_t)LW(OUT + 16 * p + 4 * i), (int32_t)(sum >> 12)) << "point " << p << " row " << i;
            }
    }
}

// Coordinates lose their 12 fraction bits by an arithmetic shift: -(5 << 12) - 1 becomes -6 and
// 0x7FFFFFFF becomes 0x7FFFF. The squared radius keeps only its low 32 bits: 70000 squared is
// 4900000000, stored as 605032704.
TEST_F(Views, TheAnchorStoreKeepsWholeUnitsAndTheRadiusSquared) {
    SW(M, (uint32_t)(-(5 << 12) - 1));
    SW(M + 4, 7 << 12);
    SW(M + 8, 0x7FFFFFFFu);
    call(ANCHOR_STORE, M, 70000);
    EXPECT_EQ((int32_t)LW(ANCHOR), -6);
    EXPECT_EQ((int32_t)LW(ANCHOR + 4), 7);
    EXPECT_EQ((int32_t)LW(ANCHOR + 8), 0x7FFFF);
    EXPECT_EQ(LW(ANCHOR_RADIUS), (uint32_t)(70000ull * 70000ull));
}

// ---------------------------------------------------------------------------
// Matrices

transform identity(void) { return {{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}}, {0, 0, 0}}; }

TEST_F(Views, TheCameraResetAndAnIdentityCameraGiveTheAspectViewAndItsLight) {
    // Both matrices and the lights are first filled with other values, so that the reset has to
    // write every element checked below, the zeros included.
    put_matrix(VIEW_MATRIX, {{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, {1, 2, 3}});
    put_matrix(ASPECT_MATRIX, {{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, {1, 2, 3}});
    // Twelve halfwords cover three lights of four: x, y, z and a spare one.
    for (uint32_t i = 0; i < 12; i++) SH(LIGHTS + 2 * i, 0x1111);
    call(CAMERA_RESET);
    EXPECT_EQ((int16_t)LHU(LIGHTS), 0);
    EXPECT_EQ((int16_t)LHU(LIGHTS + 2), -4096);
    EXPECT_EQ((int16_t)LHU(LIGHTS + 4), -7094);
    for (uint32_t l = 1; l < 3; l++)
        for (uint32_t j = 0; j < 3; j++) EXPECT_EQ(LHU(LIGHTS + 8 * l + 2 * j), 0u);
    EXPECT_EQ(show(get_matrix(VIEW_MATRIX)), show(identity()));
    EXPECT_EQ(show(get_matrix(ASPECT_MATRIX)), show({{{{4096, 0, 0}, {0, -2048, 0}, {0, 0, -4096}}}, {0, 0, 0}}));
    EXPECT_EQ(LBU(SCREEN_MODE), 1u);
    EXPECT_EQ(LHU(SCREEN_WIDTH), 640u) << "the environments of the wide screen";

    static uint32_t hooked, camera_word_at_hook;
    hooked = 0;
    track_view_hooks.view = [](uint32_t matrix) {
        hooked = matrix;
        camera_word_at_hook = LW(CAMERA_MATRIX);
    };
    // Marks the camera copy, so that the hook can tell whether the routine has already written it
    // when the hook runs.
    SW(CAMERA_MATRIX, 0xDEADBEEFu);
    put_matrix(M, identity());
    call(SET_VIEW, M);
    EXPECT_EQ(hooked, M);
    EXPECT_EQ(camera_word_at_hook, 0xDEADBEEFu) << "the hook runs before anything else";
    EXPECT_EQ(show(get_matrix(CAMERA_MATRIX)), show(identity()));
    EXPECT_EQ(show(get_matrix(VIEW_MATRIX)), show({{{{4096, 0, 0}, {0, -2048, 0}, {0, 0, -4096}}}, {0, 0, 0}}));
    // The light is turned by the transposed view: y is -2048 x -4096 >> 12 = 2048 and z is -4096 x
    // -7094 >> 12 = 7094. The two zero lights stay zero.
    EXPECT_EQ(show(get_matrix(LIGHT_MATRIX)), show({{{{0, 2048, 7094}, {0, 0, 0}, {0, 0, 0}}}, {0, 0, 0}}));
    // Loaded: the view's rotation and translation, and the light matrix.
    EXPECT_EQ(gte_cfc2(GTE_R11R12), 4096u);
    // A control register packs two elements, the first in the low half. Here R22 is -2048 and R23
    // is 0, which reads as 0x0000F800; the cast through uint16_t keeps the sign from spilling into
    // the upper half.
    EXPECT_EQ(gte_cfc2(GTE_R22R23), (uint32_t)(uint16_t)-2048);
    EXPECT_EQ(gte_cfc2(GTE_L11L12), 2048u << 16);
    EXPECT_EQ(gte_cfc2(GTE_L13L21), 7094u);
}

TEST_F(Views, SetViewFollowsTheSlowModelInBothScreenModes) {
    // The cameras cover a plain shift in depth, a turn of 30 degrees, a compound turn with large
    // translations of both signs, and small odd elements with fractions that show a wrong
    // rounding.
    const transform cameras[] = {
        {{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}}, {0, 0, 4096 * 100}},
        {{{{3547, -2048, 0}, {2048, 3547, 0}, {0, 0, 4096}}}, {-(12 << 12) - 5, 700 << 12, 33 << 12}},
        {{{{2896, 0, -2896}, {-1448, 3547, -1448}, {2508, 2048, 2508}}}, {0x12345678, -0x01234567, 0x00ABCDEF}},
        {{{{-4096, 5, -7}, {11, 4000, -900}, {3, 900, 4000}}}, {-1, 1, 4095}},
    };
    const std::array<std::array<int64_t, 3>, 3> lights = {{{0, -4096, -7094}, {1000, 2000, -3000}, {-2500, 0, 2500}}};
    for (uint32_t mode : {1u, 0u}) {
        // The reset comes first because it also writes the screen mode and the lights; done later
        // it would undo the mode and the light directions planted below.
        call(CAMERA_RESET);
        call(SCREEN_MODE_SET, mode);
        for (uint32_t l = 0; l < 3; l++)
            for (uint32_t j = 0; j < 3; j++) SH(LIGHTS + 8 * l + 2 * j, (uint32_t)lights[l][j]);
        const transform a = get_matrix(ASPECT_MATRIX);
        EXPECT_EQ(a.r[1][1], mode ? -2048 : -3413);
        for (size_t c = 0; c < sizeof cameras / sizeof cameras[0]; c++) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " camera " << c);
            put_matrix(M, cameras[c]);
            call(SET_VIEW, M);
            const view_model want = model_set_view(a, cameras[c], lights);
            EXPECT_EQ(show(get_matrix(VIEW_MATRIX)), show(want.view));
            EXPECT_EQ(show(get_matrix(LIGHT_MATRIX)), show(want.light));
            EXPECT_EQ(show(get_matrix(CAMERA_MATRIX)), show(cameras[c]));
            EXPECT_EQ((int32_t)gte_cfc2(GTE_TRZ), (int32_t)want.view.t[2]);
        }
    }
    // A camera translation of (0, 0, 100 units) is (0, 0, -100) in view space.
    call(CAMERA_RESET);
    put_matrix(M, cameras[0]);
    call(SET_VIEW, M);
    // The z row of the aspect matrix is -4096, so 100 << 12 becomes -(100 << 12) and the last
    // shift gives -100.
    EXPECT_EQ((int32_t)LW(VIEW_MATRIX + 28), -100);
}

TEST_F(Views, TheObjectViewLeavesTheLightAndTheCameraCopy) {
    call(CAMERA_RESET);
    put_matrix(M, identity());
    call(SET_VIEW, M);
    // Taken after a full set view, so the light matrix, the camera copy and the light registers
    // hold real results that the object view could spoil.
    const transform light = get_matrix(LIGHT_MATRIX), camera = get_matrix(CAMERA_MATRIX);
    const uint32_t light_regs = gte_cfc2(GTE_L11L12);
    static uint32_t hooked;
    track_view_hooks.view = [](uint32_t matrix) { hooked = matrix; };
    const transform object = {{{{3547, -2048, 0}, {2048, 3547, 0}, {0, 0, 4096}}}, {5 << 12, 6 << 12, 7 << 12}};
    put_matrix(M + 0x40, object);
    call(OBJECT_VIEW, M + 0x40);
    EXPECT_EQ(hooked, M + 0x40);
    // With no lights given, the model's light part is all zeros and is dropped; only the view is
    // compared.
    const transform want = model_set_view(get_matrix(ASPECT_MATRIX), object, {}).view;
    EXPECT_EQ(show(get_matrix(VIEW_MATRIX)), show(want));
    EXPECT_EQ(show(get_matrix(LIGHT_MATRIX)), show(light));
    EXPECT_EQ(show(get_matrix(CAMERA_MATRIX)), show(camera));
    EXPECT_EQ(gte_cfc2(GTE_L11L12), light_regs) << "only the view is loaded";
    EXPECT_EQ((int32_t)gte_cfc2(GTE_TRY), (int32_t)want.t[1]);
    EXPECT_EQ(gte_cfc2(GTE_R11R12), (uint32_t)(uint16_t)want.r[0][0] | (uint32_t)(uint16_t)want.r[0][1] << 16);
}

TEST_F(Views, TheAspectFollowsTheScreenModeAndKeepsItsOtherElements) {
    // Every element gets a value of its own, so the comparison shows that only the three diagonal
    // ones are rewritten.
    put_matrix(ASPECT_MATRIX, {{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, {10, 11, 12}});
    call(SCREEN_MODE_SET, 0);
    EXPECT_EQ(show(get_matrix(ASPECT_MATRIX)), show({{{{4096, 2, 3}, {4, -3413, 6}, {7, 8, -4096}}}, {10, 11, 12}}));
    EXPECT_EQ(LHU(SCREEN_WIDTH), 384u);
    EXPECT_EQ(call(SCREEN_W), 384u);
    // Only the low byte is taken as the mode: 0x201 stores 1 and selects the wide screen.
    call(SCREEN_MODE_SET, 0x201);
    EXPECT_EQ(LBU(SCREEN_MODE), 1u);
    EXPECT_EQ((int16_t)LHU(ASPECT_MATRIX + 8), -2048);
    EXPECT_EQ(LHU(SCREEN_WIDTH), 640u);
    EXPECT_EQ(call(SCREEN_W), 640u);
    // The byte is set directly to show that the aspect routine reads the stored mode and takes no
    // argument for it.
    SB(SCREEN_MODE, 0);
    call(ASPECT_SET);
    EXPECT_EQ((int16_t)LHU(ASPECT_MATRIX + 8), -3413);
    EXPECT_EQ(call(SCREEN_H), 240u);
}

TEST_F(Views, TheProjectionSetUpKeepsTheViewsExtentsAndPassesTheAngleOn) {
    // With the projection routine faked, the test sees the arguments handed to it and none of its
    // own effects.
    sandbox_fake(PROJECTION_SETUP);
    struct setup_case {
        int32_t d, n;
        int64_t q;
    };
    // q is n x 4096 / d with the fraction dropped. For n = 20480000 that product is 83886080000,
    // too big for 32 bits, so the routine has to work in parts. 20480000 / 12288 is 1666 and a
    // remainder, which gives 6826666; 0x100000 as the divisor gives 80000.
    const setup_case cases[] = {
        {12288, 5000 * 4096, 6826666},         // the front end's: (n / d) x 4096 + remainder part
        {40960, 20480000, 2048000},            // the race's divisor
        {12288, -5000 * 4096, -6826666},       // truncated toward zero
        {0x100000, 5000 * 4096, 80000},        // a large divisor: shifted down first
        {-0x100000, 5000 * 4096, -80000},
        {0x80000, 4096 * 3, 96},               // 0x80000 is still the small way
    };
    SW(VIEW_WIDTH, 384);
    SW(VIEW_HEIGHT, 119);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        call(PROJECTION_SET, (uint32_t)c.d, (uint32_t)c.n, 4289);
        EXPECT_EQ(LW(PROJECTION_WORDS), (uint32_t)c.n);
        // Extents are the view's size times the quotient, kept to 32 bits: 384 x 6826666 =
        // 2621439744 still fits a word, but only as an unsigned one.
        EXPECT_EQ(LW(PROJECTION_WORDS + 4), (uint32_t)(384 * c.q));
        EXPECT_EQ(LW(PROJECTION_WORDS + 8), (uint32_t)(119 * c.q));
        const auto& a = sandbox_fake_calls(PROJECTION_SETUP).back();
        // The distances are passed on without their 12 fraction bits: 12288 becomes 3 and 20480000
        // becomes 5000.
        EXPECT_EQ((int32_t)a.a[0], c.d >> 12);
        EXPECT_EQ((int32_t)a.a[1], c.n >> 12);
        EXPECT_EQ(a.a[2], 4289u);
    }
}

TEST_F(Views, NextViewsAreCountedUpFromTheBottom) {
    struct next_case {
        uint32_t x, y, w, h;
        uint32_t corner_x, corner_y;
    };
    // The vertical corner is 240 - y - h: y 121 and h 119 give 0, y 0 and h 119 give 121. The last
    // case has stray upper halves. They are dropped, so h is 0xF0 = 240, while the x of 0xFFFF is
    // extended by its sign to -1.
    const next_case cases[] = {
        {0, 121, 384, 119, 0, 0},
        {0, 0, 384, 119, 0, 121},
        {0xFFFF, 0x10000, 0x30180, 0x200F0, 0xFFFFFFFFu, 0},
    };
    sandbox_fake(DEFINE_SLOT);
    SW(VIEW_INDEX, 0);
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        call(NEXT_VIEW, c.x, c.y, c.w, c.h);
        const auto& a = sandbox_fake_calls(DEFINE_SLOT).back();
        EXPECT_EQ(a.a[0], c.corner_x);
        EXPECT_EQ(a.a[1], c.corner_y);
        EXPECT_EQ(a.a[2], c.w & 0xFFFF);
        EXPECT_EQ(a.a[3], c.h & 0xFFFF);
        EXPECT_EQ(a.stack(0), i) << "the slot is the view index";
        EXPECT_EQ(LW(VIEW_WIDTH), c.w & 0xFFFF);
        EXPECT_EQ(LW(VIEW_HEIGHT), c.h & 0xFFFF);
        // Each call moves the index on by one, so successive calls fill successive slots until
        // something sets it back to 0.
        EXPECT_EQ(LW(VIEW_INDEX), i + 1);
        EXPECT_EQ(call(VIEW_INDEX_GET), i + 1);
    }
    // On the real slot definition both race views centre at (192, 59).
    functable_restore();
    SW(VIEW_INDEX, 0);
    call(NEXT_VIEW, 0, 121, 384, 119);
    call(NEXT_VIEW, 0, 0, 384, 119);
    for (uint32_t s = 0; s < 2; s++) {
        EXPECT_EQ(LW(SLOT_CX + 4 * s), 192u);
        EXPECT_EQ(LW(SLOT_CY + 4 * s), 59u);
    }
    EXPECT_EQ(LW(SLOT_BASE + 4), 1024u);
}

TEST_F(Views, AFrameDoneCountsFramesAndTheAnimationOutsideThePauseMenu) {
    for (uint8_t state : {0, 1, 2}) {
        SCOPED_TRACE((int)state);
        SW(VIEW_INDEX, 2);
        SW(VIEW_FRAMES, 10);
        SW(ANIMATION_FRAMES, 20);
        SB(RACE_STATE, state);
        // State 1 is the one that holds the animation count at 20. The view frame count moves on
        // in every state tested, and the view index returns to 0 for the next frame.
        EXPECT_EQ(call(FRAME_DONE), 1u);
        EXPECT_EQ(LW(VIEW_INDEX), 0u);
        EXPECT_EQ(LW(VIEW_FRAMES), 11u);
        EXPECT_EQ(LW(ANIMATION_FRAMES), state == 1 ? 20u : 21u);
    }
}

TEST_F(Views, TheSmallEntriesAnswerTheirWords) {
    EXPECT_EQ(call(CAMERA_COPY), CAMERA_MATRIX);
    // The argument and result registers get different values, so a routine that answered its
    // argument, or zero, would be caught.
    R[4] = 0x1234;
    R[2] = 0x5678;
    EXPECT_EQ(sandbox_call(NOTHING), 0x5678u) << "does nothing";
    call(UNREAD_ENTRY);
    EXPECT_EQ(LBU(UNREAD), 1u);
    sandbox_fake(DEBUG_PRINTF, [](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], DEBUG_FORMAT);
        EXPECT_EQ(a.a[1], 0x4242u);
        EXPECT_LE(a.sp + 16, SANDBOX_SP - 8) << "home slots of its own for the variable arguments";
    });
    call(DEBUG_PRINT, 0x4242);
    EXPECT_EQ(sandbox_fake_calls(DEBUG_PRINTF).size(), 1u);
    // The two loaders.
    put_matrix(VIEW_MATRIX, {{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, {10, 11, 12}});
    put_matrix(LIGHT_MATRIX, {{{{21, 22, 23}, {24, 25, 26}, {27, 28, 29}}}, {0, 0, 0}});
    call(LOAD_VIEW);
    EXPECT_EQ(gte_cfc2(GTE_R11R12), 1u | 2u << 16);
    EXPECT_EQ(gte_cfc2(GTE_TRZ), 12u);
    // The light matrix in memory already holds 21 and 22 here, so finding them in the registers
    // would mean that LOAD_VIEW had loaded the light too.
    EXPECT_NE(gte_cfc2(GTE_L11L12), 21u | 22u << 16);
    call(LOAD_VIEW_LIGHT);
    EXPECT_EQ(gte_cfc2(GTE_L11L12), 21u | 22u << 16);
    EXPECT_EQ(gte_cfc2(GTE_L33), 29u);
}

// The fakes record their order and look at the pause byte as they run: it is set before the
// vibration stops and cleared only after the vibration is back.
TEST_F(Views, PauseOnAndOffBracketTheMenuAndTheVibration) {
    static std::vector<std::string> order;
    order.clear();
    sandbox_fake(VIBRATION_OFF, [](const sandbox_args&) {
        order.push_back("vibration off");
        EXPECT_EQ(LBU(PAUSE_BYTE), 1u);
    });
    sandbox_fake(PAUSE_MENU_OPEN, [](const sandbox_args&) { order.push_back("menu open"); });
    sandbox_fake(PAUSE_MENU_CLOSE, [](const sandbox_args& a) { order.push_back("menu close " + std::to_string(a.a[0])); });
    sandbox_fake(VIBRATION_BACK, [](const sandbox_args& a) {
        order.push_back("vibration back " + std::to_string((int32_t)a.a[0]));
        EXPECT_EQ(LBU(PAUSE_BYTE), 1u);
    });
    call(PAUSE_ON);
    EXPECT_EQ(LBU(PAUSE_BYTE), 1u);
    // One argument reaches two callees differently: the menu gets 1, without the upper bits, while
    // the vibration gets the whole word, 0xFFFFFF01, which is -255.
    call(PAUSE_OFF, 0xFFFFFF01u);
    EXPECT_EQ(LBU(PAUSE_BYTE), 0u);
    EXPECT_EQ(order, (std::vector<std::string>{"vibration off", "menu open", "menu close 1", "vibration back -255"}));
}

// ---------------------------------------------------------------------------
// The set view at once against its written path

// The callees of the set view and of the object view, whose profiler counts the machine's
// state keeps (tests/support/machine_state.h).
const std::vector<uint32_t> VIEW_CALLEES = {WORD_COPY, 0x800A35FCu, 0x800A2BA8u, 0x800A6378u,
                                            LOAD_VIEW_LIGHT, 0x800A35BCu, 0x800A2D68u, LOAD_VIEW};
// Has to equal the number of addresses in VIEW_CALLEES, which is indexed up to this count. It is a
// constant of its own because it sizes arrays.
constexpr int VIEW_CALLEE_COUNT = 8;

// Doubles that pass every call on to the callee and count it.
void (*real_callee[VIEW_CALLEE_COUNT])(void);
uint32_t callee_calls;
// A slot holds a plain function pointer, which cannot carry an index. The template parameter gives
// each slot a function that knows its own callee.
template <int I> void pass_on(void) {
    callee_calls++;
    real_callee[I]();
}
// Expects the real callees in the slots. If a double were already there it would be saved as the
// real callee and would then call itself without end.
void pass_on_in_every_slot(void) {
    void (*const doubles[VIEW_CALLEE_COUNT])(void) = {pass_on<0>, pass_on<1>, pass_on<2>, pass_on<3>,
                                                      pass_on<4>, pass_on<5>, pass_on<6>, pass_on<7>};
    for (int i = 0; i < VIEW_CALLEE_COUNT; i++) {
        real_callee[i] = *psx_slot(VIEW_CALLEES[i]);
        functable_override(VIEW_CALLEES[i], doubles[i]);
    }
}

// A precision hook that replaces the translation's product, as a custom track's repair does.
void repair_begin(track_precision_record* record, uint32_t, uint32_t, uint32_t out) {
    *record = {out, {0x1234567u, 0xFEDCBA98u, 77u}, 1};
}
// Besides storing the words, it leaves them in R[8] to R[10], the temporaries t0 to t2, so both
// ways of running have to agree on those registers as well.
void repair_finish(const track_precision_record* record) {
    for (uint32_t i = 0; i < 3; i++) {
        SW(record->out + 4 * i, record->result[i]);
        R[8 + i] = record->result[i];
    }
}

struct at_once_case {
    const char* what;
    transform camera;
    uint32_t camera_at; // 0: the test's matrix M
    uint32_t sp;        // 0: the sandbox's stack
    uint32_t mode;
    bool repair;
    std::array<std::array<int64_t, 3>, 3> lights;
};

// Each view routine with its callees' calls (in VIEW_CALLEES' order) and its whole charge.
struct view_routine {
    const char* name;
    uint32_t addr;
    std::vector<uint32_t> calls;
    uint64_t halves;
};
// The calls add up to 10 for the set view and 5 for the object view, the totals the doubles should
// count. The last number is the charge in half cycles, 405 and 192, on which the event test places
// its limits.
const view_routine VIEW_ROUTINES[] = {{"set view", SET_VIEW, {1, 2, 1, 3, 1, 1, 1, 0}, 405},
                                      {"object view", OBJECT_VIEW, {0, 2, 1, 0, 0, 1, 0, 1}, 192}};
uint32_t total_calls(const view_routine& v) {
    uint32_t n = 0;
    for (uint32_t c : v.calls) n += c;
    return n;
}

TEST_F(Views, TheViewsAtOnceLeaveTheMachineAsTheirWrittenPaths) {
    const std::array<std::array<int64_t, 3>, 3> lights = {{{0, -4096, -7094}, {1000, 2000, -3000}, {-2500, 0, 2500}}};
    const std::array<std::array<int64_t, 3>, 3> strong = {{{32767, 32767, 32767}, {-32768, -32768, -32768}, {32767, -32768, 1}}};
    const transform turned = {{{{3547, -2048, 0}, {2048, 3547, 0}, {0, 0, 4096}}}, {-(12 << 12) - 5, 700 << 12, 33 << 12}};
    // Drives results over the halfword range: the z row of the aspect, -4096, turns the element
    // -32768 into 32768, which has to clamp to 32767. The translations are the two ends of the
    // word range and -1.
    const transform extreme = {{{{-32768, 32767, -32768}, {32767, 32767, 32767}, {-32768, -32768, 5}}},
                               {0x7FFFFFFF, (int64_t)INT32_MIN, -1}};
    const at_once_case cases[] = {
        {"a turned camera, wide screen", turned, 0, 0, 1, false, lights},
        {"a turned camera, narrow screen", turned, 0, 0, 0, false, lights},
        {"saturating elements and lights", extreme, 0, 0, 1, false, strong},
        {"large translations of both signs", {{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}}, {0x40000000, -0x40000001, 0x12345678}}, 0, 0, 0, false, lights},
        {"the frame on the scratchpad", turned, 0, 0x1F800300u, 1, false, lights},
        {"the camera on the scratchpad", turned, 0x1F800100u, 0, 1, false, lights},
        {"the camera copy handed in itself", turned, CAMERA_MATRIX, 0, 1, false, lights},
        {"the view matrix handed in itself", turned, VIEW_MATRIX, 0, 1, false, lights},
        {"the custom track's repair of the translation", extreme, 0, 0, 1, true, lights},
    };
    for (const view_routine& routine : VIEW_ROUTINES)
    for (const at_once_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << routine.name << ": " << c.what);
        // The object view composes into the view matrix: handed that, it runs as written.
        const bool at_once_expected = !(routine.addr == OBJECT_VIEW && c.camera_at == VIEW_MATRIX);
        // Takes out the doubles of the previous pass, so that pass_on_in_every_slot saves the real
        // callees again.
        functable_restore();
        call(CAMERA_RESET);
        call(SCREEN_MODE_SET, c.mode);
        for (uint32_t l = 0; l < 3; l++)
            for (uint32_t j = 0; j < 3; j++) SH(LIGHTS + 8 * l + 2 * j, (uint32_t)c.lights[l][j]);
        const uint32_t camera = c.camera_at ? c.camera_at : M;
        // Written after the reset, which puts an identity in the view matrix and would wipe out a
        // camera that lies there.
        put_matrix(camera, c.camera);
        SH(camera + 18, 0xA5A5); // the pad travels with the copy and into the coprocessor
        const uint32_t sp = c.sp ? c.sp : SANDBOX_SP;
        for (uint32_t a = sp - 128; a < sp; a += 4) SW(a, 0x5A5A0000u + a); // the frame's spare bytes stay
        // Each coprocessor register gets a value of its own, so a register that only one of the
        // two paths writes shows up in the comparison.
        for (int i = 0; i < 64; i++) gte_regs.r[i] = 0xC0DE0000u + (uint32_t)i;
        if (c.repair) {
            track_precision_hooks.begin = repair_begin;
            track_precision_hooks.finish = repair_finish;
        }
        pass_on_in_every_slot();
        const uint32_t r29 = R[29];
        // Stack pointer and argument are set before the state is taken, so putting that state back
        // also gives the second run the same registers.
        R[29] = sp;
        R[4] = camera;
        const machine_state before = machine_take(VIEW_CALLEES);

        psx_slots_doubled = 0; // as in the product: the doubles only count calls
        callee_calls = 0;
        sandbox_call(routine.addr);
        EXPECT_EQ(callee_calls, at_once_expected ? 0u : total_calls(routine)) << "at once: no callee runs";
        const machine_state at_once = machine_take(VIEW_CALLEES);

        // Without this the written path would start from the results of the first run, and a
        // missing write could go unnoticed because the right value was already there.
        machine_put(before); // the profiler counts too
        callee_calls = 0;
        psx_slots_doubled = 1;
        sandbox_call(routine.addr);
        psx_slots_doubled = 0;
        EXPECT_EQ(callee_calls, total_calls(routine)) << "the written path calls every callee";
        const machine_state written = machine_take(VIEW_CALLEES);
        std::vector<uint32_t> counted;
        // The counters were put back to their earlier values before this run, so the difference is
        // the written path's calls alone.
        for (size_t i = 0; i < before.counts.size(); i++) counted.push_back(written.counts[i] - before.counts[i]);
        EXPECT_EQ(counted, routine.calls) << "the calls the written path counts";
        EXPECT_EQ(machine_difference(at_once, written), "") << "the run at once counts the same calls";
        R[29] = r29;
        // The repair applies to one case. Left in, it would carry over from the set view's last
        // case into the object view's first ones.
        track_precision_hooks_set_defaults();
    }
}

// Set views one after another from one machine, as the particle pass makes them: between two
// runs one input changes (the camera's translation alone, an element of its rotation, of the
// aspect matrix or of a light direction, a light's spare halfword), and each run at once
// leaves the machine as the written path from the same state.
TEST_F(Views, SetViewsInTurnEachLeaveTheMachineAsTheWrittenPath) {
    struct step {
        const char* what;
        uint32_t at; // the halfword or word changed (0: none)
        uint32_t value;
        bool word;
    };
    // Changes add up, since nothing is reset between steps. The last step stores 0x0DDB, which is
    // 3547, the first element's starting value, while the other inputs keep their changes; a
    // result kept from an earlier run with that element would show as a difference.
    const step steps[] = {
        {"the first run", 0, 0, false},
        {"the same inputs", 0, 0, false},
        {"the camera's translation alone", M + 20, 0x00123456u, true},
        {"the camera's translation again", M + 28, 0xFFF00001u, true},
        {"the camera's last rotation element", M + 16, 0x0801u, false},
        {"the camera's first rotation element", M + 0, 0xF000u, false},
        {"the aspect's middle element", ASPECT_MATRIX + 8, 0x1234u, false},
        {"the aspect's last element", ASPECT_MATRIX + 16, 0x0FFFu, false},
        {"a light direction's depth", LIGHTS + 4, 0x0C00u, false},
        {"the last light's x", LIGHTS + 16, 0x8000u, false},
        {"a light's spare halfword", LIGHTS + 14, 0x5555u, false},
        {"the first element back as it was", M + 0, 0x0DDBu, false},
    };
    functable_restore();
    call(CAMERA_RESET);
    call(SCREEN_MODE_SET, 1);
    const transform turned = {{{{3547, -2048, 0}, {2048, 3547, 0}, {0, 0, 4096}}}, {-(12 << 12) - 5, 700 << 12, 33 << 12}};
    put_matrix(M, turned);
    const std::array<std::array<int64_t, 3>, 3> lights = {{{0, -4096, -7094}, {1000, 2000, -3000}, {-2500, 0, 2500}}};
    for (uint32_t l = 0; l < 3; l++)
        for (uint32_t j = 0; j < 3; j++) SH(LIGHTS + 8 * l + 2 * j, (uint32_t)lights[l][j]);
    pass_on_in_every_slot();
    const uint32_t r29 = R[29];
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.at != 0) {
            if (s.word) SW(s.at, s.value);
            else SH(s.at, s.value);
        }
        R[29] = SANDBOX_SP;
        R[4] = M;
        // Holds the changed input together with everything the previous step's written path left,
        // so both runs of a step begin from the state a real series of calls would meet.
        const machine_state before = machine_take(VIEW_CALLEES);
        psx_slots_doubled = 0;
        callee_calls = 0;
        sandbox_call(SET_VIEW);
        EXPECT_EQ(callee_calls, 0u) << "at once";
        const machine_state at_once = machine_take(VIEW_CALLEES);
        machine_put(before);
        psx_slots_doubled = 1;
        sandbox_call(SET_VIEW);
        psx_slots_doubled = 0;
        EXPECT_EQ(machine_difference(at_once, machine_take(VIEW_CALLEES)), "");
    }
    R[29] = r29;
}

// With an event due before a view routine's whole charge ends, the written path runs, so the
// event is taken at the check where it falls.
TEST_F(Views, TheViewsRunAsWrittenWhenAnEventFallsWithinThem) {
    functable_restore();
    call(CAMERA_RESET);
    put_matrix(M, identity());
    pass_on_in_every_slot();
    // Doubled slots alone would force the written path. With the flag off, only the distance of
    // the event decides.
    psx_slots_doubled = 0;
    const psx_event_count next = psx_next_event;
    for (const view_routine& routine : VIEW_ROUTINES)
        for (uint64_t ahead : {2u, 150u, 192u, 193u, 405u, 406u, 1000u}) {
            SCOPED_TRACE(::testing::Message() << routine.name << ", the event " << ahead << " half cycles ahead");
            callee_calls = 0;
            // The distances sit on both sides of each charge: 192 and 193 for the object view, 405
            // and 406 for the set view.
            psx_next_event.halves = psx_cycles.halves + ahead; // after the entry's own check
            R[4] = M;
            sandbox_call(routine.addr);
            // An event exactly at the end of the charge still counts as within it. At 192 both
            // routines run as written; at 193 the object view runs at once with no callee calls,
            // while the set view still makes its 10.
            EXPECT_EQ(callee_calls, ahead <= routine.halves ? total_calls(routine) : 0u)
                << "the written path exactly while the event falls within the whole charge";
            psx_next_event = next;
        }
}

} // namespace
