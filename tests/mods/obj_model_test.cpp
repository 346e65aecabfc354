// The OBJ model reader on test-made OBJ and MTL files: faces as fans with positive and
// negative references, texture coordinates, every refusal with its message and line, wheel
// parts by name and by quarter, the part bounds, the MTL libraries' colours and textures and
// the path rule of both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "generated/test_paths.h"
#include "runtime/mods/external_models.h"
#include "runtime/mods/obj_model.h"
#include "tests/support/param_print.h"
#include "tests/support/tempdir.h"

namespace {

struct loaded {
    int ok;
    std::string error;
    obj_model model;
};

loaded load(const std::string& path) {
    loaded r;
    std::memset(&r.model, 0xA5, sizeof r.model); // untouched on failure
    char error[1024] = "unchanged";
    r.ok = obj_load(path.c_str(), &r.model, error, sizeof error);
    r.error = error;
    return r;
}

struct ObjFiles : ::testing::Test {
    temp_dir dir;
    std::string put(const std::string& name, const std::string& text) { return dir.put(name, text); }
    loaded load_text(const std::string& obj, const std::vector<std::pair<std::string, std::string>>& more = {}) {
        for (const auto& f : more) put(f.first, f.second);
        return load(put("car.obj", obj));
    }
    void TearDown() override {}
};

// The corners of each triangle as position triples.
std::vector<std::vector<float>> corners(const obj_model& m) {
    std::vector<std::vector<float>> out;
    for (uint32_t i = 0; i < m.triangle_count; i++) {
        std::vector<float> t;
        for (const obj_corner& c : m.triangles[i].c) t.insert(t.end(), {c.x, c.y, c.z});
        out.push_back(t);
    }
    return out;
}

const char* SQUARE = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// ---------------------------------------------------------------------------
// Accepted files

TEST_F(ObjFiles, FacesBecomeFansInTheFileOrderWithNegativeReferencesCountedBack) {
    loaded r = load_text(std::string(SQUARE) + "f 1 2 3 4\nv 5 5 5\nf -5 -4 -1\n");
    ASSERT_EQ(r.ok, 1) << r.error;
    EXPECT_EQ(corners(r.model), (std::vector<std::vector<float>>{
                                    {0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 5, 5, 5}}));
    ASSERT_EQ(r.model.material_count, 1u);
    EXPECT_STREQ(r.model.materials[0].name, "default");
    EXPECT_EQ(r.model.materials[0].diffuse_r, 1.0f);
    for (uint32_t i = 0; i < r.model.triangle_count; i++) {
        EXPECT_EQ(r.model.triangles[i].material, 0);
        EXPECT_EQ(r.model.triangles[i].part, 0);
    }
    obj_free(&r.model);
    EXPECT_EQ(r.model.triangle_count, 0u);
    EXPECT_EQ(r.model.triangles, nullptr);
    obj_free(&r.model); // a cleared record may be freed again
}

// Blender's positions with vertex colours ("v x y z r g b"), and a fourth number (a weight):
// the position is the first three, the rest is passed over.
TEST_F(ObjFiles, PositionsWithVertexColoursAreTakenAsTheirFirstThreeNumbers) {
    loaded r = load_text("v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 1 1 0 0 0 1\nv 0 1 0 1.0\nf 1 2 3 4\n");
    ASSERT_EQ(r.ok, 1) << r.error;
    loaded plain = load_text(std::string(SQUARE) + "f 1 2 3 4\n");
    ASSERT_EQ(plain.ok, 1) << plain.error;
    EXPECT_EQ(corners(r.model), corners(plain.model));
    EXPECT_EQ(r.model.triangle_count, 2u);
    obj_free(&r.model);
    obj_free(&plain.model);
}

// Texture coordinates as read (v is flipped by the readers), 0, 0 without one; the normal of
// v//vn only checked; comments, blank-only and unknown lines change nothing.
TEST_F(ObjFiles, CornersTakeTheirTextureCoordinatesAndTheNormalsOnlyValidate) {
    loaded r = load_text(std::string("# a car\n") + SQUARE +
                         "vt 0.25 0.75 9\nvt 0.5 1\nvn 0 0 1\ns 1\nl 1 2\n   \n"
                         "f 1/1 2/2 3/1/1\nf 1//1 3//1 4//1 # the second half\n");
    ASSERT_EQ(r.ok, 1) << r.error;
    ASSERT_EQ(r.model.triangle_count, 2u);
    const obj_triangle& a = r.model.triangles[0];
    EXPECT_EQ(a.c[0].u, 0.25f);
    EXPECT_EQ(a.c[0].v, 0.75f);
    EXPECT_EQ(a.c[1].u, 0.5f);
    EXPECT_EQ(a.c[1].v, 1.0f);
    EXPECT_EQ(a.c[2].u, 0.25f);
    const obj_triangle& b = r.model.triangles[1];
    for (const obj_corner& c : b.c) {
        EXPECT_EQ(c.u, 0.0f);
        EXPECT_EQ(c.v, 0.0f);
    }
    obj_free(&r.model);
}

// Parts by object and group names: a group starts from the last object's part; wheel1..6
// and wheelN_anything name wheels, other spellings keep the candidate.
struct part_case {
    const char* what;
    std::string lines; // each followed by one triangle
    std::vector<int> parts;
};
SK_PRINT_CASE(part_case, what)

struct ObjParts : ObjFiles, ::testing::WithParamInterface<part_case> {};

TEST_P(ObjParts, ObjectAndGroupNamesChooseTheParts) {
    std::string text = SQUARE;
    std::string lines = GetParam().lines;
    size_t at = 0;
    text += "f 1 2 3\n"; // before any o or g line: the body
    while (at < lines.size()) {
        size_t nl = lines.find('\n', at);
        text += lines.substr(at, nl - at) + "\nf 1 2 3\n";
        at = nl + 1;
    }
    loaded r = load_text(text);
    ASSERT_EQ(r.ok, 1) << r.error;
    std::vector<int> parts;
    for (uint32_t i = 1; i < r.model.triangle_count; i++) parts.push_back(r.model.triangles[i].part);
    EXPECT_EQ(parts, GetParam().parts);
    EXPECT_EQ(r.model.triangles[0].part, 0);
    obj_free(&r.model);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ObjParts,
    ::testing::Values(part_case{"group wheel2_tire then paint inside body", "o body\ng wheel2_tire\ng paint\n", {0, 2, 0}},
                      part_case{"group under an object wheel4", "o wheel4\ng hub\n", {4, 4}},
                      part_case{"names that are no wheel keep the candidate", "o wheel3\ng wheel7\ng Wheel1\ng wheel12\ng wheel\n", {3, 3, 3, 3, 3}},
                      part_case{"every wheel number and tab separators", "g wheel1\no\twheel6\ng wheel5_x\ng   wheel2   \n", {1, 6, 5, 2}},
                      part_case{"a comment cuts the name", "o wheel1#body\ng wheel3 # tyre\n", {1, 3}},
                      part_case{"o and g without a name", "o wheel2\ng\ng \n", {2, 2, 2}}));

// "tires" and "wheels" geometry is split into quarters: in front (z above the middle of
// their z range) parts 1 and 2, behind 3 and 4, the first of each pair at positive x.
TEST_F(ObjFiles, TiresAndWheelsAreSplitIntoQuartersAroundTheirMiddle) {
    std::string text;
    // Triangles around (x, z) = (+-1, 10 or 0), a small body triangle far away in z.
    const int xs[4] = {1, -1, 1, -1}, zs[4] = {10, 10, 0, 0};
    for (int k = 0; k < 4; k++)
        for (int c = 0; c < 3; c++)
            text += "v " + std::to_string(xs[k] + (c == 1 ? 0.5 : 0.0)) + " " + std::to_string(c == 2 ? 1 : 0) + " " +
                    std::to_string(zs[k]) + "\n";
    text += "v 0 0 100\nv 1 0 100\nv 0 1 100\n";
    text += "o tires\nf 1 2 3\nf 4 5 6\ng x\nf 7 8 9\no wheels\nf 10 11 12\no body\nf 13 14 15\n";
    // A tyre whose centre lies exactly on x = 0 goes with the negative side.
    text += "v -0.5 0 10\nv 0.5 0 10\nv 0 1 10\no tires\nf 16 17 18\n";
    loaded r = load_text(text);
    ASSERT_EQ(r.ok, 1) << r.error;
    std::vector<int> parts;
    for (uint32_t i = 0; i < r.model.triangle_count; i++) parts.push_back(r.model.triangles[i].part);
    EXPECT_EQ(parts, (std::vector<int>{1, 2, 3, 4, 0, 2}));
    // Bounds per part; parts without triangles stay +inf / -inf.
    EXPECT_EQ(r.model.part_min[0][2], 100.0f);
    EXPECT_EQ(r.model.part_max[0][0], 1.0f);
    EXPECT_EQ(r.model.part_min[1][0], 1.0f);
    EXPECT_EQ(r.model.part_max[1][0], 1.5f);
    EXPECT_EQ(r.model.part_min[2][0], -1.0f);
    EXPECT_EQ(r.model.part_max[2][0], 0.5f);
    for (int p = 5; p <= 6; p++) {
        EXPECT_TRUE(std::isinf(r.model.part_min[p][0]) && r.model.part_min[p][0] > 0) << p;
        EXPECT_TRUE(std::isinf(r.model.part_max[p][2]) && r.model.part_max[p][2] < 0) << p;
    }
    obj_free(&r.model);
}

// Materials: "default" first; Kd before any newmtl colours it; Kd values clamped; map_Kd
// resolved against the library's folder; a '#' cuts a usemtl name while MTL lines keep it;
// a name repeated in another library is the same material.
TEST_F(ObjFiles, MaterialsComeFromTheLibrariesWithClampedColoursAndResolvedTextures) {
    put("mat/paint.mtl", "Kd 0.5 0.25 1\nnewmtl red#1\nKd 2 -1 0.5\n  map_Kd  tex\\red.png  \nnewmtl  plain  \n");
    put("second.mtl", "newmtl plain\nKd 0 1 0\nillum 2\n");
    ::testing::internal::CaptureStderr();
    loaded r = load_text(std::string(SQUARE) +
                         "mtllib mat/paint.mtl\nmtllib second.mtl\nf 1 2 3\nusemtl red#1\nf 1 3 4\nusemtl plain # c\nf 2 3 4\n"
                         "usemtl  new one\nf 1 2 4\nusemtl red\n");
    // The two names no library has are taken, and said once each, at their first usemtl.
    const std::string obj = dir.path + "/car.obj";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "external: " + obj + " line 8: usemtl \"red\": no MTL library of the model has that material (no "
              "newmtl of that name); its faces are drawn white, without a texture\n"
              "external: " + obj + " line 12: usemtl \"new one\": no MTL library of the model has that material (no "
              "newmtl of that name); its faces are drawn white, without a texture\n");
    ASSERT_EQ(r.ok, 1) << r.error;
    ASSERT_EQ(r.model.material_count, 5u);
    const obj_material* m = r.model.materials;
    EXPECT_STREQ(m[0].name, "default");
    EXPECT_EQ(m[0].diffuse_r, 0.5f);
    EXPECT_EQ(m[0].diffuse_g, 0.25f);
    EXPECT_EQ(m[0].diffuse_b, 1.0f);
    EXPECT_STREQ(m[1].name, "red#1");
    EXPECT_EQ(m[1].diffuse_r, 1.0f);
    EXPECT_EQ(m[1].diffuse_g, 0.0f);
    EXPECT_EQ(m[1].diffuse_b, 0.5f);
    EXPECT_EQ(std::string(m[1].texture), dir.path + "/mat/tex/red.png");
    EXPECT_STREQ(m[2].name, "plain");
    EXPECT_EQ(m[2].diffuse_g, 1.0f) << "the second library colours it";
    EXPECT_EQ(m[2].diffuse_r, 0.0f);
    EXPECT_STREQ(m[2].texture, "");
    EXPECT_STREQ(m[3].name, "red") << "the OBJ line is cut at its '#'";
    EXPECT_EQ(m[3].diffuse_g, 1.0f);
    EXPECT_STREQ(m[4].name, "new one");
    std::vector<int> mats;
    for (uint32_t i = 0; i < r.model.triangle_count; i++) mats.push_back(r.model.triangles[i].material);
    EXPECT_EQ(mats, (std::vector<int>{0, 3, 2, 4}));
    obj_free(&r.model);
}

// A car Blender 3.4 exported with its OBJ exporter's defaults (Forward -Z, Up Y) and Path Mode
// Copy (tests/mods/fixtures/blender_car: make_car.py made it, `blender -b -P make_car.py`,
// then exported again with path_mode='COPY'): a body 2 wide, 1 high and 4 long with its front
// towards Blender's -Y, a nose at the front, four wheels named wheel1..wheel4 (wheel1 at the
// front on the car's left, Blender's +X), a textured material. It loads with no line in the
// log; its front is the file's +Z, which the drawing maps to the game car's forward (+y), and
// the car's left is +X, the game car's -x: the orientation docs/mods.md gives.
TEST(ObjBlender, ADefaultBlenderExportFacesPlusZWithYUpAndLoadsAsIs) {
    const std::string dir = SK_SOURCE_DIR "/tests/mods/fixtures/blender_car";
    ::testing::internal::CaptureStderr();
    loaded r = load(dir + "/car.obj");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(r.ok, 1) << r.error;
    const obj_model& m = r.model;
    ASSERT_EQ(m.material_count, 2u);
    EXPECT_STREQ(m.materials[1].name, "paint");
    EXPECT_EQ(std::string(m.materials[1].texture), dir + "/paint.png");
    // The body and the nose are part 0: 2 wide (x), 1 high (y, from 0), 4 long (z) and the
    // nose 0.4 beyond the body's front at +z.
    EXPECT_FLOAT_EQ(m.part_min[0][0], -1.0f);
    EXPECT_FLOAT_EQ(m.part_max[0][0], 1.0f);
    EXPECT_FLOAT_EQ(m.part_min[0][1], 0.0f);
    EXPECT_FLOAT_EQ(m.part_max[0][1], 1.0f);
    EXPECT_FLOAT_EQ(m.part_min[0][2], -2.0f);
    EXPECT_FLOAT_EQ(m.part_max[0][2], 2.4f);
    // Wheels 1 and 2 at the front (z 1.5), 1 and 3 on the car's left (x 1.1).
    const float want[4][2] = {{1.1f, 1.5f}, {-1.1f, 1.5f}, {1.1f, -1.5f}, {-1.1f, -1.5f}};
    for (int w = 1; w <= 4; w++) {
        EXPECT_NEAR(0.5f * (m.part_min[w][0] + m.part_max[w][0]), want[w - 1][0], 1e-5f) << "wheel" << w;
        EXPECT_NEAR(0.5f * (m.part_min[w][2] + m.part_max[w][2]), want[w - 1][1], 1e-5f) << "wheel" << w;
    }
    EXPECT_FALSE(std::isfinite(m.part_min[5][0])) << "no fifth wheel";
    // In the game car's space (x right, y forward, z up) the nose is ahead, wheel 1 on the left.
    const float origin[3] = {0, 0, 0};
    float nose[3], wheel1[3];
    external_models_map(1.0f, origin, 0.0f, 0.3f, 2.4f, nose);
    external_models_map(1.0f, origin, 1.1f, 0.4f, 1.5f, wheel1);
    EXPECT_GT(nose[1], 0.0f) << "forward";
    EXPECT_GT(nose[2], 0.0f) << "up";
    EXPECT_LT(wheel1[0], 0.0f) << "left";
    obj_free(&r.model);
}

// A material name longer than 127 characters is cut, and the cut name is the one looked up.
TEST_F(ObjFiles, LongMaterialNamesAreCutAndFoundByTheirCutName) {
    std::string long_name(200, 'q');
    loaded r = load_text(std::string(SQUARE) + "usemtl " + long_name + "\nf 1 2 3\nusemtl " + long_name.substr(0, 127) +
                         "zzz\nf 1 3 4\n");
    ASSERT_EQ(r.ok, 1) << r.error;
    ASSERT_EQ(r.model.material_count, 2u);
    EXPECT_EQ(std::string(r.model.materials[1].name), long_name.substr(0, 127));
    EXPECT_EQ(r.model.triangles[1].material, 1);
    obj_free(&r.model);
}

// A line may hold 65,534 characters; one more is refused.
TEST_F(ObjFiles, LinesUpToTheBufferAreReadAndLongerOnesRefused) {
    std::string tail = std::string(SQUARE) + "f 1 2 3\n";
    std::string fits = "#" + std::string(OBJ_LINE_BYTES - 3, 'c') + "\n";
    loaded ok = load_text(fits + tail);
    EXPECT_EQ(ok.ok, 1) << ok.error;
    obj_free(&ok.model);
    std::string too_long = "#" + std::string(OBJ_LINE_BYTES - 2, 'c') + "\n";
    loaded bad = load_text(tail + too_long + tail);
    EXPECT_EQ(bad.ok, 0);
    EXPECT_EQ(bad.error, "invalid/unsupported OBJ or MTL at line 6: " + dir.path + "/car.obj: a line longer than 65535 bytes");
}

// A face may have 256 corners; 257 are refused.
TEST_F(ObjFiles, AFaceTakesUpTo256Corners) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
    std::string face = "f";
    for (int i = 0; i < 256; i++) face += " " + std::to_string(i % 3 + 1);
    loaded ok = load_text(text + face + "\n");
    ASSERT_EQ(ok.ok, 1) << ok.error;
    EXPECT_EQ(ok.model.triangle_count, 254u);
    obj_free(&ok.model);
    loaded bad = load_text(text + face + " 1\n");
    EXPECT_EQ(bad.ok, 0);
    EXPECT_NE(bad.error.find("at line 4: " + dir.path + "/car.obj: a face has more than 256 corners"), std::string::npos)
        << bad.error;
}

// ---------------------------------------------------------------------------
// Refusals: the whole model is refused on the first line it does not accept; the message
// names the line (the OBJ line that named a library for the library's own faults) and what is
// wrong (for a library's fault: the library and its own line). "@" stands for the folder.

struct refusal {
    const char* what;
    std::string obj;
    std::vector<std::pair<std::string, std::string>> files;
    unsigned line;
    std::string why;
};
SK_PRINT_CASE(refusal, what)

struct ObjRefusals : ObjFiles, ::testing::WithParamInterface<refusal> {};

TEST_P(ObjRefusals, TheFileIsRefusedAtItsFirstFault) {
    const refusal& c = GetParam();
    loaded r = load_text(c.obj, c.files);
    EXPECT_EQ(r.ok, 0);
    std::string why = c.why;
    for (size_t at; (at = why.find('@')) != std::string::npos;) why.replace(at, 1, dir.path);
    EXPECT_EQ(r.error,
              "invalid/unsupported OBJ or MTL at line " + std::to_string(c.line) + ": " + dir.path + "/car.obj: " + why);
    // The model is untouched.
    obj_model poison;
    std::memset(&poison, 0xA5, sizeof poison);
    EXPECT_EQ(std::memcmp(&r.model, &poison, sizeof poison), 0);
}

const std::string V3 = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, ObjRefusals,
    ::testing::Values(
        refusal{"reference 0", V3 + "f 0 1 2\n", {}, 4, "a face refers to position 0 (they are counted from 1)"},
        refusal{"reference past the positions", V3 + "f 1 2 4\n", {}, 4,
                "a face refers to position 4, but 3 come before it"},
        refusal{"negative reference past the first", V3 + "f -1 -2 -4\n", {}, 4,
                "a face refers to position -4, but 3 come before it"},
        refusal{"a reference beyond 32 bits", V3 + "f 1 2 99999999999999\n", {}, 4,
                "a face refers to position 9999999999..., but 3 come before it"},
        refusal{"texture coordinate without any vt", V3 + "f 1/1 2/1 3/1\n", {}, 4,
                "a face refers to texture coordinate 1, but none comes before it"},
        refusal{"normal without any vn", V3 + "f 1//1 2//1 3//1\n", {}, 4,
                "a face refers to normal 1, but none comes before it"},
        refusal{"text right after a reference", V3 + "f 1 2 3x\n", {}, 4,
                "the face corner \"3x\" is none of v, v/vt, v/vt/vn and v//vn"},
        refusal{"a fourth slash field", V3 + "vt 0 0\nvn 0 0 1\nf 1/1/1/1 2 3\n", {}, 6,
                "the face corner \"1/1/1/1\" is none of v, v/vt, v/vt/vn and v//vn"},
        refusal{"an empty index", V3 + "f 1/ 2 3\n", {}, 4, "a face corner's texture coordinate is not a number"},
        refusal{"a face of two corners", V3 + "f 1 2\n", {}, 4, "a face has fewer than three corners"},
        refusal{"a position of two numbers", "v 1 2\n", {}, 1,
                "a position takes three numbers, each finite and at most 1e9 in size"},
        refusal{"a texture coordinate of one number", V3 + "vt 0.5\n", {}, 4,
                "a texture coordinate takes two or three numbers, each finite and at most 1e9 in size"},
        refusal{"a normal of two numbers", V3 + "vn 0 1\n", {}, 4,
                "a normal takes three numbers, each finite and at most 1e9 in size"},
        refusal{"a value that is not finite", V3 + "v nan 0 0\n", {}, 4,
                "a position takes three numbers, each finite and at most 1e9 in size"},
        refusal{"a value beyond 1e9", V3 + "v 0 2e9 0\n", {}, 4,
                "a position takes three numbers, each finite and at most 1e9 in size"},
        refusal{"an infinite unused third texture value", V3 + "vt 0 0 inf\n", {}, 4,
                "a texture coordinate takes two or three numbers, each finite and at most 1e9 in size"},
        refusal{"no triangle at all: the line count", "# nothing\nv 0 0 0\n\n", {}, 3,
                "no faces of three or more corners: the model has no triangles"},
        refusal{"an empty file", "", {}, 0, "no faces of three or more corners: the model has no triangles"},
        refusal{"only faces of two corners", V3 + "f 1 2\nf 2 3\n", {}, 4, "a face has fewer than three corners"},
        refusal{"mtllib climbing out with ..", V3 + "mtllib ../x.mtl\n", {{"x.mtl", "Kd 1 1 1\n"}}, 4,
                "the MTL library \"../x.mtl\" climbs out of the folder with \"..\""},
        refusal{"mtllib with a drive letter", V3 + "mtllib c:x.mtl\n", {}, 4,
                "the MTL library \"c:x.mtl\" is an absolute path or holds ':'; name it by a path beside the file "
                "that names it"},
        refusal{"mtllib absolute", V3 + "mtllib /etc/x.mtl\n", {}, 4,
                "the MTL library \"/etc/x.mtl\" is an absolute path or holds ':'; name it by a path beside the "
                "file that names it"},
        refusal{"mtllib absolute with a backslash", V3 + "mtllib \\x.mtl\n", {}, 4,
                "the MTL library \"\\x.mtl\" is an absolute path or holds ':'; name it by a path beside the file "
                "that names it"},
        refusal{"mtllib that does not open", V3 + "f 1 2 3\nmtllib none.mtl\n", {}, 5,
                "MTL file not found: @/none.mtl"},
        refusal{"mtllib in a sub-folder that does not open", V3 + "mtllib sub\\car.mtl\n", {{"sub/other", ""}}, 4,
                "MTL file not found: @/sub/car.mtl"},
        refusal{"mtllib naming a folder", V3 + "mtllib sub\n", {{"sub/other", ""}}, 4,
                "the MTL library @/sub is not a file"},
        refusal{"mtllib of a path too long", V3 + "mtllib " + std::string(600, 'm') + "\n", {}, 4,
                "the MTL library \"" + std::string(80, 'm') + "...\" makes a path longer than 599 characters"},
        refusal{"Kd of two numbers", V3 + "mtllib m.mtl\n", {{"m.mtl", "newmtl a\nKd 1 1\n"}}, 4,
                "MTL file @/m.mtl line 2: Kd takes exactly three finite numbers"},
        refusal{"Kd of four numbers", V3 + "mtllib m.mtl\n", {{"m.mtl", "Kd 1 1 1 1\n"}}, 4,
                "MTL file @/m.mtl line 1: Kd takes exactly three finite numbers"},
        refusal{"Kd not finite", V3 + "mtllib m.mtl\n", {{"m.mtl", "\n# c\nKd 1 inf 1\n"}}, 4,
                "MTL file @/m.mtl line 3: Kd takes exactly three finite numbers"},
        refusal{"the MTL line after a long one", V3 + "mtllib m.mtl\n",
                {{"m.mtl", "# " + std::string(OBJ_MTL_LINE_BYTES * 2, 'c') + "\nKd 1\n"}}, 4,
                "MTL file @/m.mtl line 2: Kd takes exactly three finite numbers"},
        refusal{"more than 256 materials in a library", V3 + "mtllib m.mtl\n",
                {{"m.mtl", [] {
                      std::string t;
                      for (int i = 0; i < 256; i++) t += "newmtl m" + std::to_string(i) + "\n";
                      return t;
                  }()}},
                4, "MTL file @/m.mtl line 256: more than 256 materials"},
        refusal{"map_Kd with options", V3 + "mtllib m.mtl\n", {{"m.mtl", "map_Kd -clamp on t.png\n"}}, 4,
                "MTL file @/m.mtl line 1: texture options (map_Kd -...) are not supported"},
        refusal{"map_Kd absolute", V3 + "mtllib m.mtl\n", {{"m.mtl", "map_Kd /t.png\n"}}, 4,
                "MTL file @/m.mtl line 1: the texture \"/t.png\" is an absolute path or holds ':'; name it by a "
                "path beside the file that names it"},
        refusal{"map_Kd with ..", V3 + "mtllib m.mtl\n", {{"m.mtl", "map_Kd a/../../t.png\n"}}, 4,
                "MTL file @/m.mtl line 1: the texture \"a/../../t.png\" climbs out of the folder with \"..\""},
        refusal{"map_Kd with a colon", V3 + "mtllib m.mtl\n", {{"m.mtl", "map_Kd c:t.png\n"}}, 4,
                "MTL file @/m.mtl line 1: the texture \"c:t.png\" is an absolute path or holds ':'; name it by a "
                "path beside the file that names it"},
        // A map_Kd line of blanks only is, trimmed, no map_Kd line: the refusal is the model's.
        refusal{"map_Kd empty", V3 + "mtllib m.mtl\n", {{"m.mtl", "map_Kd  \n"}}, 4,
                "no faces of three or more corners: the model has no triangles"}));

// Of many materials that no library has, the first eight are named, then counted; a model
// whose libraries have every material it uses says nothing.
TEST_F(ObjFiles, MaterialsNoLibraryHasAreNamedUpToEightThenCounted) {
    std::string text = std::string(SQUARE) + "mtllib paint.mtl\nusemtl known\nf 1 2 3\n";
    put("paint.mtl", "newmtl known\nKd 1 0 0\n");
    ::testing::internal::CaptureStderr();
    loaded quiet = load_text(text);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(quiet.ok, 1) << quiet.error;
    obj_free(&quiet.model);
    for (int i = 1; i <= 10; i++) text += "usemtl m" + std::to_string(i) + "\nf 1 2 3\n";
    ::testing::internal::CaptureStderr();
    loaded r = load_text(text);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.ok, 1) << r.error;
    EXPECT_EQ(r.model.material_count, 12u);
    obj_free(&r.model);
    EXPECT_NE(log.find(" line 8: usemtl \"m1\": "), std::string::npos) << log;
    EXPECT_NE(log.find(" line 22: usemtl \"m8\": "), std::string::npos) << log;
    EXPECT_EQ(log.find("\"m9\""), std::string::npos) << log;
    EXPECT_NE(log.find("external: " + dir.path + "/car.obj: 2 more materials no MTL library has\n"), std::string::npos)
        << log;
    size_t lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_EQ(lines, 9u) << log;
}

TEST_F(ObjFiles, MoreThan256MaterialsAreRefused) {
    std::string text = V3;
    for (int i = 1; i < 256; i++) text += "usemtl m" + std::to_string(i) + "\nf 1 2 3\n";
    loaded ok = load_text(text);
    ASSERT_EQ(ok.ok, 1) << ok.error;
    EXPECT_EQ(ok.model.material_count, 256u);
    obj_free(&ok.model);
    loaded bad = load_text(text + "usemtl one_more\nf 1 2 3\n");
    EXPECT_EQ(bad.ok, 0);
    EXPECT_NE(bad.error.find("at line 514: " + dir.path + "/car.obj: more than 256 materials"), std::string::npos)
        << bad.error;
}

TEST_F(ObjFiles, AFileThatDoesNotOpenIsNamedInItsMessage) {
    loaded r = load(dir.file("missing.obj"));
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, "cannot open OBJ: " + dir.file("missing.obj"));
    // A folder in the file's place does not open either.
    put("folder.obj/x", "");
    EXPECT_EQ(load(dir.file("folder.obj")).error, "cannot open OBJ: " + dir.file("folder.obj"));
}

// ---------------------------------------------------------------------------
// The path rule

struct relative_case {
    const char* base;
    const char* name;
    const char* result; // null: refused
};
SK_PRINT_CASE(relative_case, name)

struct ObjRelative : ::testing::TestWithParam<relative_case> {};

TEST_P(ObjRelative, NamesResolveInsideTheBaseFolder) {
    char out[OBJ_PATH_BYTES];
    int ok = obj_relative(GetParam().base, GetParam().name, out, sizeof out);
    if (!GetParam().result) {
        EXPECT_EQ(ok, 0);
        return;
    }
    ASSERT_EQ(ok, 1);
    EXPECT_STREQ(out, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Paths, ObjRelative,
                         ::testing::Values(relative_case{"mods/a/external/car.obj", "car.mtl", "mods/a/external/car.mtl"},
                                           relative_case{"car.obj", "sub\\t.png", "sub/t.png"},
                                           relative_case{"mods/a/x.obj", "./t.png", "mods/a/./t.png"},
                                           relative_case{"mods/a/x.obj", "..", nullptr},
                                           relative_case{"mods/a/x.obj", "a\\..\\b", nullptr},
                                           relative_case{"mods/a/x.obj", "..b/c..", "mods/a/..b/c.."}));

TEST(ObjRelativeLength, AResultOf600BytesWithItsTerminatorIsTheLimit) {
    std::string base = "d/";
    char out[OBJ_PATH_BYTES];
    EXPECT_EQ(obj_relative(base.c_str(), std::string(597, 'n').c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::strlen(out), 599u);
    EXPECT_EQ(obj_relative(base.c_str(), std::string(598, 'n').c_str(), out, sizeof out), 0);
}

} // namespace
