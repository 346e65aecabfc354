// The scene of written GLB files as triangles: node transforms (matrix and TRS), a node under
// two parents, a mirrored node, materials (MASK, BLEND, factors), a PNG texture through the
// cache, a skybox node, collision tags, vertex colours and missing normals; the rules that
// reject a scene; and the faults: huge index counts, shared-child chains and images that
// share a 32-bit hash.
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"
#include "tests/support/fixtures/png.h"
#include "tests/tracks/tracks.h"

using nlohmann::json;

namespace {

constexpr float S = 100; // the scenes' unit scale

struct Scene : TrackFolder {
    void SetUp() override {
        TrackFolder::SetUp();
        skr_active = 1; // the renderer's external textures, CPU side (no GL in these tests)
    }
    void TearDown() override {
        skr_active = 0;
        skr_external_clear();
        TrackFolder::TearDown();
    }
    static glb_writer base() {
        glb_writer w;
        w.track() = {{"start", {0, 0, 0}}, {"forward", {0, 0, -1}}, {"unitScale", S}};
        return w;
    }
};

// One triangle lying flat, counter-clockwise seen from above: glTF (0,0,0), (1,0,0), (0,0,-1),
// in track space (0,0,0), (S,0,0), (0,S,0).
const std::vector<float> FLAT = {0, 0, 0, 1, 0, 0, 0, 0, -1};
// One triangle standing up: glTF (0,0,0), (1,0,0), (0,1,0), in track space (0,0,0), (S,0,0),
// (0,0,S); its face looks along -y.
const std::vector<float> STANDING = {0, 0, 0, 1, 0, 0, 0, 1, 0};

struct want_triangle {
    const char* what;
    uint32_t node;
    float corners[9];
    float normal[3];
    float colour0[4];
    uint32_t collision, backdrop, double_sided;
    int32_t material;
    bool textured;
};

void expect_triangle(const glb_triangle& t, const want_triangle& w) {
    EXPECT_EQ(t.node, w.node) << w.what;
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(t.c[c].x, w.corners[3 * c], 1e-3) << w.what << " corner " << c;
        EXPECT_NEAR(t.c[c].y, w.corners[3 * c + 1], 1e-3) << w.what << " corner " << c;
        EXPECT_NEAR(t.c[c].z, w.corners[3 * c + 2], 1e-3) << w.what << " corner " << c;
        EXPECT_NEAR(t.c[c].nx, w.normal[0], 1e-6) << w.what << " normal " << c;
        EXPECT_NEAR(t.c[c].ny, w.normal[1], 1e-6) << w.what << " normal " << c;
        EXPECT_NEAR(t.c[c].nz, w.normal[2], 1e-6) << w.what << " normal " << c;
    }
    // The winding faces the normal: (c1 - c0) x (c2 - c0) points along it.
    const double e1[3] = {t.c[1].x - t.c[0].x, t.c[1].y - t.c[0].y, t.c[1].z - t.c[0].z};
    const double e2[3] = {t.c[2].x - t.c[0].x, t.c[2].y - t.c[0].y, t.c[2].z - t.c[0].z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    EXPECT_GT(n[0] * w.normal[0] + n[1] * w.normal[1] + n[2] * w.normal[2], 0) << w.what << " winding";
    EXPECT_FLOAT_EQ(t.c[0].r, w.colour0[0]) << w.what;
    EXPECT_FLOAT_EQ(t.c[0].g, w.colour0[1]) << w.what;
    EXPECT_FLOAT_EQ(t.c[0].b, w.colour0[2]) << w.what;
    EXPECT_FLOAT_EQ(t.c[0].a, w.colour0[3]) << w.what;
    EXPECT_EQ(t.collision, w.collision) << w.what;
    EXPECT_EQ((uint32_t)t.skybox, w.backdrop) << w.what;
    EXPECT_EQ((uint32_t)t.unlit, w.backdrop) << w.what; // none of these materials is unlit
    EXPECT_EQ(t.double_sided, w.double_sided) << w.what;
    EXPECT_EQ(t.material, w.material) << w.what;
    EXPECT_EQ(t.texture_slot >= 0, w.textured) << w.what;
}

} // namespace

TEST_F(Scene, NodesMaterialsAndTagsBecomeTheExpectedTriangles) {
    glb_writer w = base();
    const int flat = w.floats(FLAT, "VEC3");
    const int standing = w.floats(STANDING, "VEC3");
    const int colours = w.floats({1, 0, 0, 0, 1, 0, 0, 0, 1}, "VEC3");
    const int normals = w.floats({0, 1, 0, 0, 1, 0, 0, 1, 0}, "VEC3");
    const int uvs = w.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    const int image = w.image(glb_png(2, 2, 0x336699FFu), "sky");
    const int texture = w.texture(image);
    w.material({{"alphaMode", "MASK"}, {"doubleSided", true},
                {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0.5, 0.5, 0.8}}}}});     // 0
    w.material({{"alphaMode", "BLEND"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}}); // 1
    w.material({{"alphaMode", "OPAQUE"}, {"extras", {{"skarnel", {{"collision", "barrier"}}}}}}); // 2
    const int plain = w.mesh({{"attributes", {{"POSITION", flat}}}});
    const int coloured = w.mesh({{"attributes", {{"POSITION", standing}, {"COLOR_0", colours}}},
                                 {"material", 0},
                                 {"extras", {{"skarnel", {{"collision", "barrier"}}}}}});
    const int sky = w.mesh({{"attributes", {{"POSITION", flat}, {"TEXCOORD_0", uvs}}}, {"material", 1}});
    const int lit = w.mesh({{"attributes", {{"POSITION", flat}, {"NORMAL", normals}}}});
    const int tagged = w.mesh(json::array({
        json::object({{"attributes", {{"POSITION", flat}}}, {"extras", {{"skarnel", {{"collision", "road"}}}}}}),
        json::object({{"attributes", {{"POSITION", flat}}}, {"material", 2}}),
        json::object({{"attributes", {{"POSITION", flat}}}}),
    }));
    w.node({{"mesh", plain}, {"translation", {1, 0, 0}}});                                       // 0
    w.node({{"mesh", plain}, {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1}}});      // 1
    w.node({{"translation", {10, 0, 0}}, {"children", {4}}});                                      // 2
    w.node({{"translation", {20, 0, 0}}, {"children", {4}}});                                      // 3
    w.node({{"mesh", coloured}});                                                                  // 4
    w.node({{"mesh", plain}, {"scale", {-1, 1, 1}}});                                              // 5
    w.node({{"mesh", sky}, {"name", "Sky_Dome"}, {"translation", {0, 5, 0}}});                     // 6
    w.node({{"mesh", lit}, {"rotation", {0.70710678, 0, 0, 0.70710678}}});                         // 7
    w.node({{"mesh", tagged}, {"extras", {{"skarnel", {{"collision", false}}}}}});                // 8
    for (int n : {0, 1, 2, 3, 5, 6, 7, 8}) w.root(n);
    const load_result r = load(w);
    ASSERT_EQ(r.ok, 1) << r.log;
    ASSERT_EQ(r.track->triangle_count, 10u);

    const want_triangle want[] = {
        {"TRS translation", 0, {S, 0, 0, 2 * S, 0, 0, S, S, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 1, 0, 0, -1, false},
        {"matrix", 1, {0, 0, 2 * S, S, 0, 2 * S, 0, S, 2 * S}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 1, 0, 0, -1, false},
        {"first parent", 4, {10 * S, 0, 0, 11 * S, 0, 0, 10 * S, 0, S}, {0, -1, 0}, {0.5f, 0, 0, 0.8f}, 2, 0, 1, 0, false},
        {"second parent", 4, {20 * S, 0, 0, 21 * S, 0, 0, 20 * S, 0, S}, {0, -1, 0}, {0.5f, 0, 0, 0.8f}, 2, 0, 1, 0, false},
        {"mirrored: corners 1 and 2 swap", 5, {0, 0, 0, 0, S, 0, -S, 0, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 1, 0, 0, -1, false},
        {"skybox by name", 6, {0, 0, 5 * S, S, 0, 5 * S, 0, S, 5 * S}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 0, 1, 0, 1, true},
        {"rotated normals", 7, {0, 0, 0, S, 0, 0, 0, 0, S}, {0, -1, 0}, {0.5f, 0.5f, 0.5f, 1}, 1, 0, 0, -1, false},
        {"primitive tag before the node's", 8, {0, 0, 0, S, 0, 0, 0, S, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 1, 0, 0, -1, false},
        {"material tag before the node's", 8, {0, 0, 0, S, 0, 0, 0, S, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 2, 0, 0, 2, false},
        {"the node's tag", 8, {0, 0, 0, S, 0, 0, 0, S, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 0, 0, 0, -1, false},
    };
    for (uint32_t i = 0; i < 10; i++) expect_triangle(r.track->triangles[i], want[i]);

    // The coloured corners: vertex colour x base colour x 0.5; alpha x base alpha.
    const glb_triangle& c = r.track->triangles[2];
    EXPECT_FLOAT_EQ(c.c[1].g, 0.25f);
    EXPECT_FLOAT_EQ(c.c[2].b, 0.25f);
    EXPECT_FLOAT_EQ(c.c[2].r, 0);
    EXPECT_FLOAT_EQ(c.c[2].a, 0.8f);
    // The sky's texture: nearest filtering, its coordinates unchanged; the backdrop is unlit.
    const glb_triangle& s = r.track->triangles[5];
    EXPECT_EQ(external_tex[s.texture_slot].linear, 0);
    EXPECT_EQ(external_tex[s.texture_slot].width, 2);
    EXPECT_FLOAT_EQ(s.c[1].u, 1);
    EXPECT_FLOAT_EQ(s.c[2].v, 1);
    EXPECT_EQ(s.quad_id, -1);
    EXPECT_EQ(s.order_bias, 0);
    EXPECT_EQ(s.clut, -1);
    EXPECT_EQ(s.page, -1);
    // The skybox: the box of the backdrop triangles.
    EXPECT_EQ(r.track->skybox_found, 1u);
    EXPECT_FLOAT_EQ(r.track->skybox_x, S / 2);
    EXPECT_FLOAT_EQ(r.track->skybox_z, 5 * S);
    EXPECT_FLOAT_EQ(r.track->skybox_radius, S / 2);
    EXPECT_NE(r.log.find("glb_track: detected custom 3D skybox center=(50.0,50.0,500.0) radius=50.0\n"),
              std::string::npos)
        << r.log;
}

// The collision tag's values, on a node as Blender writes an object's custom property (a
// boolean as 0 or 1): each gives its kind, or refuses the file with the node named.
TEST_F(Scene, CollisionTagValues) {
    struct tag_case {
        const char* what;
        json value;
        int kind; // -1: refused
    } cases[] = {
        {"road", "road", (int)GLB_COLLISION_ROAD},     {"true", true, (int)GLB_COLLISION_ROAD},
        {"1", 1, (int)GLB_COLLISION_ROAD},             {"1.0", 1.0, (int)GLB_COLLISION_ROAD},
        {"barrier", "barrier", (int)GLB_COLLISION_BARRIER},
        {"false", false, (int)GLB_COLLISION_NONE},     {"0", 0, (int)GLB_COLLISION_NONE},
        {"2", 2, -1},                                  {"0.5", 0.5, -1},
        {"\"0\"", "0", -1},                            {"null", nullptr, -1},
    };
    for (const tag_case& c : cases) {
        SCOPED_TRACE(c.what);
        glb_writer w = base();
        const int flat = w.floats(FLAT, "VEC3");
        const int mesh = w.mesh({{"attributes", {{"POSITION", flat}}}});
        w.root(w.node({{"mesh", mesh}, {"name", "Road"}}));
        w.root(w.node({{"mesh", mesh}, {"name", "Tree"}, {"extras", {{"skarnel", {{"collision", c.value}}}}}}));
        const load_result r = load(w);
        if (c.kind < 0) {
            ASSERT_EQ(r.ok, 0) << r.log;
            EXPECT_NE(r.log.find("node 1 \"Tree\", mesh 0, primitive 0: extras.skarnel.collision of its node is " +
                                 c.value.dump() + "; it must be \"road\", \"barrier\", true or false (1 or 0)"),
                      std::string::npos)
                << r.log;
            continue;
        }
        ASSERT_EQ(r.ok, 1) << r.log;
        ASSERT_EQ(r.track->triangle_count, 2u);
        EXPECT_EQ((int)r.track->triangles[1].collision, c.kind);
    }
}

// Material factors: roughness and metallic from pbrMetallicRoughness, the emissive factor
// times its strength (an element that is no number gives 0), unlit from its extension; the
// road image flag from the base colour image's name; the colour scale.
TEST_F(Scene, MaterialFactorsAndColourScale) {
    glb_writer w = base();
    w.track()["colorScale"] = 2;
    const int flat = w.floats(FLAT, "VEC3");
    const int uvs = w.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    const int road = w.texture(w.image(glb_png(1, 1, 0xFFFFFFFFu), "Main_ASPHALT_01"));
    w.material({{"pbrMetallicRoughness", {{"roughnessFactor", 0.25}, {"metallicFactor", 0.75},
                                          {"baseColorTexture", {{"index", road}}}}},
                {"emissiveFactor", {1, 0.5, "x"}},
                {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 2}}},
                                {"KHR_materials_unlit", json::object()}}}});
    w.material({{"emissiveFactor", {1, 1}}});
    const int a = w.mesh({{"attributes", {{"POSITION", flat}, {"TEXCOORD_0", uvs}}}, {"material", 0}});
    const int b = w.mesh({{"attributes", {{"POSITION", flat}}}, {"material", 1}});
    w.root(w.node({{"mesh", a}}));
    w.root(w.node({{"mesh", b}}));
    const load_result r = load(w);
    ASSERT_EQ(r.ok, 1) << r.log;
    const glb_triangle& t = r.track->triangles[0];
    EXPECT_FLOAT_EQ(t.roughness, 0.25f);
    EXPECT_FLOAT_EQ(t.metallic, 0.75f);
    EXPECT_FLOAT_EQ(t.emissive_r, 2);
    EXPECT_FLOAT_EQ(t.emissive_g, 1);
    EXPECT_FLOAT_EQ(t.emissive_b, 0);
    EXPECT_EQ(t.unlit, 1);
    EXPECT_EQ(t.road_image, 1u);
    EXPECT_FLOAT_EQ(t.c[0].r, 1.0f); // 2 x 0.5 x white
    const glb_triangle& u = r.track->triangles[1];
    EXPECT_FLOAT_EQ(u.roughness, 1);
    EXPECT_FLOAT_EQ(u.metallic, 0);
    EXPECT_FLOAT_EQ(u.emissive_r, 0); // an emissive factor of two elements is none
    EXPECT_EQ(u.unlit, 0);
    EXPECT_EQ(u.road_image, 0u);
    EXPECT_EQ(u.texture_slot, -1);
}

// Mode 1 reads no materials: its triangles are double-sided, untextured and white.
TEST_F(Scene, GeometryModeIgnoresMaterials) {
    glb_writer w = base();
    w.material({{"alphaMode", "NOT A MODE"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0, 0, 0, 0}}}}});
    const int m = w.mesh({{"attributes", {{"POSITION", w.floats(FLAT, "VEC3")}}}, {"material", 0}});
    w.root(w.node({{"mesh", m}}));
    const load_result r = load(w, GLB_MODE_GEOMETRY);
    ASSERT_EQ(r.ok, 1) << r.log;
    const glb_triangle& t = r.track->triangles[0];
    EXPECT_EQ(t.double_sided, 1u);
    EXPECT_EQ(t.texture_slot, -1);
    EXPECT_FLOAT_EQ(t.c[0].r, 0.5f);
    EXPECT_EQ(t.material, 0);
    EXPECT_FLOAT_EQ(t.c[1].x, 1000); // scale 1000
    EXPECT_EQ(load(w).ok, 0); // mode 2 reads the material and refuses its alpha mode
}

// The backdrop rules: the track extras' flags and roles, and the names that say sky.
TEST_F(Scene, BackdropNamesAndTags) {
    struct {
        json node_extra;
        int backdrop;
    } cases[] = {
        {{{"name", "Sky_Dome"}}, 1},
        {{{"name", "my sky"}}, 1},
        {{{"name", "sky"}}, 1},
        {{{"name", "SKY2"}}, 1},
        {{{"name", "01.sky-far"}}, 1},
        {{{"name", "skydome"}}, 1},
        {{{"name", "big SkyBox"}}, 1},
        {{{"name", "Cielo azul"}}, 1},
        {{{"name", "atmosphere"}}, 1},
        {{{"name", "Background hills"}}, 1},
        {{{"name", "backdrop"}}, 1},
        {{{"name", "skysphere"}}, 1},
        {{{"name", "Skyline"}}, 0},
        {{{"name", "Husky"}}, 0},
        {{{"name", "skyway"}}, 0},
        {{{"name", ""}}, 0},
        {{{"name", std::string(250, 'a') + " sky"}}, 0}, // longer than 249 characters
        {{{"extras", {{"skarnel", {{"skybox", true}}}}}}, 1},
        {{{"extras", {{"skarnel", {{"skydome", true}}}}}}, 1},
        {{{"extras", {{"skarnel", {{"skybox", false}, {"skydome", true}}}}}}, 0}, // skybox present decides
        {{{"extras", {{"skarnel", {{"skybox", "true"}}}}}}, 0},
        // Blender writes a boolean custom property as 1 or 0.
        {{{"extras", {{"skarnel", {{"skybox", 1}}}}}}, 1},
        {{{"extras", {{"skarnel", {{"skydome", 1}}}}}}, 1},
        {{{"extras", {{"skarnel", {{"skybox", 0}}}}}}, 0},
        {{{"extras", {{"skarnel", {{"skydome", 0}}}}}}, 0},
        {{{"extras", {{"skarnel", {{"skybox", 0}, {"skydome", 1}}}}}}, 0}, // skybox present decides
        {{{"extras", {{"skarnel", {{"skybox", 2}}}}}}, 0},
        {{{"extras", {{"skarnel", {{"role", "sky"}}}}}}, 1},
        {{{"extras", {{"skarnel", {{"type", "backdrop"}}}}}}, 1},
        {{{"extras", {{"skarnel", {{"role", "road"}, {"type", "sky"}}}}}}, 0}, // role present decides
        {{{"extras", {{"skarnel", {{"role", "skydome"}}}}}}, 1},
    };
    for (const auto& c : cases) {
        glb_writer w = base();
        const int m = w.mesh({{"attributes", {{"POSITION", w.floats(FLAT, "VEC3")}}}});
        json node = c.node_extra;
        node["mesh"] = m;
        w.root(w.node(node));
        w.root(w.node({{"mesh", m}})); // road, which a track needs besides its backdrop
        const load_result r = load(w);
        ASSERT_EQ(r.ok, 1) << r.log;
        EXPECT_EQ(r.track->triangles[0].skybox, c.backdrop) << c.node_extra.dump().substr(0, 60);
        EXPECT_EQ(r.track->triangles[0].collision, c.backdrop ? 0u : 1u);
    }
    // The mesh's and the material's names count too; an absent material ends the extras
    // list before the primitive.
    glb_writer w = base();
    w.material({{"name", "Sky material"}});
    const int flat = w.floats(FLAT, "VEC3");
    const int a = w.mesh({{"attributes", {{"POSITION", flat}}}, {"material", 0}});
    json plain = json::object();
    plain["attributes"]["POSITION"] = flat;
    json tagged = plain;
    tagged["extras"]["skarnel"]["role"] = "sky";
    w.doc["meshes"].push_back({{"name", "skybox mesh"}, {"primitives", json::array({plain})}});
    w.doc["meshes"].push_back({{"primitives", json::array({tagged})}});
    w.root(w.node({{"mesh", a}}));
    w.root(w.node({{"mesh", 1}}));
    w.root(w.node({{"mesh", 2}}));
    const load_result r = load(w);
    ASSERT_EQ(r.ok, 1) << r.log;
    EXPECT_EQ(r.track->triangles[0].skybox, 1);
    EXPECT_EQ(r.track->triangles[1].skybox, 1);
    EXPECT_EQ(r.track->triangles[2].skybox, 0);
}

// The node transform's rules.
TEST_F(Scene, TransformRules) {
    struct {
        const char* what;
        json node;
        int ok;
    } cases[] = {
        {"identity", json::object(), 1},
        {"a matrix", {{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}}}, 1},
        {"a matrix of 15", {{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7}}}, 0},
        {"0.5 in element 3", {{"matrix", {1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}, 0},
        {"2 in element 15", {{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}}}, 0},
        {"a string in the matrix", {{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, "0", 0, 0, 1}}}, 0},
        {"a quaternion of length 1.004", {{"rotation", {0, 0, 0, 1.004}}}, 1},
        {"a quaternion of length 1.01", {{"rotation", {0, 0, 0, 1.01}}}, 0},
        {"a rotation of 3", {{"rotation", {0, 0, 1}}}, 0},
        {"a scale of 4", {{"scale", {1, 1, 1, 1}}}, 0},
        {"a translation of 2", {{"translation", {1, 1}}}, 0},
        {"a translation too large for a float", {{"translation", {1e39, 0, 0}}}, 0},
        {"a scale as a string", {{"scale", {1, "1", 1}}}, 0},
    };
    for (const auto& c : cases) {
        glb_writer w = base();
        const int m = w.mesh({{"attributes", {{"POSITION", w.floats(FLAT, "VEC3")}}}});
        json node = c.node;
        node["mesh"] = m;
        w.root(w.node(node));
        const load_result r = load(w);
        EXPECT_EQ(r.ok, c.ok) << c.what << r.log;
        if (!c.ok) {
            EXPECT_TRUE(rejected_saying(r.log, {})) << c.what;
        }
    }
}

namespace {

struct scene_case {
    const char* what;
    void (*edit)(glb_writer& w, json& primitive, json& node);
    int ok;
};

} // namespace

// Every rule that rejects a scene, each against the same small file that loads.
TEST_F(Scene, SceneRejections) {
    const scene_case cases[] = {
        {"as written", [](glb_writer&, json&, json&) {}, 1},
        {"a node that is its own child", [](glb_writer&, json&, json& n) { n["children"] = json::array({0}); }, 0},
        {"a node with a skin", [](glb_writer&, json&, json& n) { n["skin"] = 0; }, 0},
        {"a child that does not exist", [](glb_writer&, json&, json& n) { n["children"] = json::array({5}); }, 0},
        {"a mesh that does not exist", [](glb_writer&, json&, json& n) { n["mesh"] = 3; }, 0},
        {"a mesh given as a string", [](glb_writer&, json&, json& n) { n["mesh"] = "0"; }, 0},
        {"mode 1 (lines)", [](glb_writer&, json& p, json&) { p["mode"] = 1; }, 0},
        {"mode 4", [](glb_writer&, json& p, json&) { p["mode"] = 4; }, 1},
        {"mode as a string reads as triangles", [](glb_writer&, json& p, json&) { p["mode"] = "1"; }, 1},
        {"morph targets", [](glb_writer&, json& p, json&) { p["targets"] = json::array(); }, 0},
        {"no POSITION", [](glb_writer&, json& p, json&) { p["attributes"].erase("POSITION"); }, 0},
        {"a material that does not exist", [](glb_writer&, json& p, json&) { p["material"] = 7; }, 0},
        {"an unknown alpha mode",
         [](glb_writer& w, json& p, json&) { p["material"] = w.material({{"alphaMode", "ADD"}}); }, 0},
        {"a base colour above 1",
         [](glb_writer& w, json& p, json&) {
             p["material"] = w.material({{"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1.5, 1}}}}});
         },
         0},
        {"a base colour of 3",
         [](glb_writer& w, json& p, json&) {
             p["material"] = w.material({{"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1}}}}});
         },
         0},
        {"texCoord 1",
         [](glb_writer& w, json& p, json&) {
             const int t = w.texture(w.image(glb_png(1, 1, 0xFFu)));
             p["attributes"]["TEXCOORD_0"] = w.floats({0, 0, 1, 0, 0, 1}, "VEC2");
             p["material"] = w.material(
                 {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", t}, {"texCoord", 1}}}}}});
         },
         0},
        {"a JPEG image",
         [](glb_writer& w, json& p, json&) {
             const int t = w.texture(w.image(glb_png(1, 1, 0xFFu), "", "image/jpeg"));
             p["attributes"]["TEXCOORD_0"] = w.floats({0, 0, 1, 0, 0, 1}, "VEC2");
             p["material"] = w.material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", t}}}}}});
         },
         0},
        {"an image that is no PNG",
         [](glb_writer& w, json& p, json&) {
             std::vector<uint8_t> bytes = glb_png(1, 1, 0xFFu);
             bytes[1] = 'Q';
             const int t = w.texture(w.image(bytes));
             p["attributes"]["TEXCOORD_0"] = w.floats({0, 0, 1, 0, 0, 1}, "VEC2");
             p["material"] = w.material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", t}}}}}});
         },
         0},
        {"a texture without coordinates",
         [](glb_writer& w, json& p, json&) {
             const int t = w.texture(w.image(glb_png(1, 1, 0xFFu)));
             p["material"] = w.material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", t}}}}}});
         },
         0},
        {"a collision tag of another value",
         [](glb_writer&, json& p, json&) { p["extras"]["skarnel"]["collision"] = "wall"; }, 0},
        {"4 indices",
         [](glb_writer& w, json& p, json&) { p["indices"] = w.unsigned_data({0, 1, 2, 0}, GLB_U16, "SCALAR"); }, 0},
        {"no indices",
         [](glb_writer& w, json& p, json&) { p["indices"] = w.unsigned_data({}, GLB_U16, "SCALAR"); }, 0},
        {"signed byte indices",
         [](glb_writer& w, json& p, json&) {
             p["indices"] = w.unsigned_data({0, 1, 2}, GLB_U8, "SCALAR");
             w.doc["accessors"][(int)p["indices"]]["componentType"] = 5120;
         },
         0},
        {"normalised indices",
         [](glb_writer& w, json& p, json&) { p["indices"] = w.unsigned_data({0, 1, 2}, GLB_U8, "SCALAR", true); },
         0},
        {"an index past the positions",
         [](glb_writer& w, json& p, json&) { p["indices"] = w.unsigned_data({0, 1, 3}, GLB_U32, "SCALAR"); }, 0},
        {"indices of three bytes",
         [](glb_writer& w, json& p, json&) { p["indices"] = w.unsigned_data({2, 1, 0}, GLB_U8, "SCALAR"); }, 1},
        {"a coordinate past 1e8",
         [](glb_writer&, json&, json& n) { n["scale"] = {1e7, 1, 1}; }, 0},
        {"an order bias of 32",
         [](glb_writer& w, json& p, json&) { p["attributes"]["_PSX_OT_BIAS"] = w.floats({32, 0, 0}, "SCALAR"); }, 1},
        {"an order bias of 24",
         [](glb_writer& w, json& p, json&) { p["attributes"]["_PSX_OT_BIAS"] = w.floats({24, 0, 0}, "SCALAR"); }, 0},
        {"an order bias of 512",
         [](glb_writer& w, json& p, json&) { p["attributes"]["_PSX_OT_BIAS"] = w.floats({512, 0, 0}, "SCALAR"); }, 0},
        {"an order bias that cannot be read",
         [](glb_writer&, json& p, json&) { p["attributes"]["_PSX_OT_BIAS"] = 40; }, 0},
        {"a quad id of 200000",
         [](glb_writer& w, json& p, json&) { p["attributes"]["_PSX_QUAD_ID"] = w.floats({200000, 0, 0}, "SCALAR"); }, 1},
        {"a quad id of 200001",
         [](glb_writer& w, json& p, json&) { p["attributes"]["_PSX_QUAD_ID"] = w.floats({200001, 0, 0}, "SCALAR"); }, 0},
        {"a quad id of 1.5",
         [](glb_writer& w, json& p, json&) { p["attributes"]["_PSX_QUAD_ID"] = w.floats({1.5, 0, 0}, "SCALAR"); }, 0},
        {"a colour that cannot be read",
         [](glb_writer& w, json& p, json&) { p["attributes"]["COLOR_0"] = w.floats({1, 1, 1, 1, 1, 1}, "VEC2"); }, 0},
        {"a normal that cannot be read is no fault",
         [](glb_writer& w, json& p, json&) { p["attributes"]["NORMAL"] = w.floats({1, 1}, "VEC2"); }, 1},
        {"a mesh with weights",
         [](glb_writer& w, json&, json&) { w.doc["meshes"][0]["weights"] = json::array({0.5}); }, 0},
    };
    for (const scene_case& c : cases) {
        glb_writer w = base();
        json primitive = {{"attributes", {{"POSITION", w.floats(FLAT, "VEC3")}}}};
        json node = json::object();
        w.doc["meshes"].push_back({{"primitives", json::array()}});
        c.edit(w, primitive, node);
        w.doc["meshes"][0]["primitives"].push_back(primitive);
        if (!node.contains("mesh")) node["mesh"] = 0;
        w.root(w.node(node));
        const load_result r = load(w);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_TRUE(rejected_saying(r.log, {})) << c.what;
        }
    }
}

// An index buffer read straight in mode 2 (any unsigned value below the positions' count)
// and through the accessor reader in modes 0 and 1 (at most 1,000,000); the order bias and
// quad id of each triangle's first corner.
TEST_F(Scene, IndicesAndCornerAttributes) {
    glb_writer w = base();
    const int pos = w.floats({0, 0, 0, 1, 0, 0, 0, 0, -1, 1, 0, -1}, "VEC3");
    const int idx = w.unsigned_data({0, 1, 2, 1, 3, 2}, GLB_U16, "SCALAR");
    const int bias = w.floats({16, 0, 0, 496}, "SCALAR");
    const int quad = w.unsigned_data({7, 0, 0, 9}, GLB_U32, "SCALAR");
    const int m = w.mesh({{"attributes", {{"POSITION", pos}, {"_PSX_OT_BIAS", bias}, {"_PSX_QUAD_ID", quad}}},
                          {"indices", idx}});
    w.root(w.node({{"mesh", m}}));
    for (int mode : {GLB_MODE_EXTERNAL, GLB_MODE_GEOMETRY}) {
        const load_result r = load(w, mode);
        ASSERT_EQ(r.ok, 1) << r.log;
        ASSERT_EQ(r.track->triangle_count, 2u);
        const float s = mode == GLB_MODE_EXTERNAL ? S : 1000;
        EXPECT_FLOAT_EQ(r.track->triangles[1].c[0].x, s);
        EXPECT_FLOAT_EQ(r.track->triangles[1].c[1].y, s);
        EXPECT_EQ(r.track->triangles[0].order_bias, 16);
        EXPECT_EQ(r.track->triangles[1].order_bias, 0);
        EXPECT_EQ(r.track->triangles[0].quad_id, 7);
        EXPECT_EQ(r.track->triangles[1].quad_id, 0);
    }
    // Modes 0 and 1 read indices as numbers of at most 1,000,000.
    glb_writer big = base();
    const int p2 = big.floats(FLAT, "VEC3");
    const int i2 = big.unsigned_data({0, 1000001, 2}, GLB_U32, "SCALAR");
    big.root(big.node({{"mesh", big.mesh({{"attributes", {{"POSITION", p2}}}, {"indices", i2}})}}));
    const load_result geometry = load(big, GLB_MODE_GEOMETRY);
    EXPECT_EQ(geometry.ok, 0);
    EXPECT_TRUE(rejected_saying(geometry.log, {}));
}

// Mode 0's live VRAM materials: no texture, coordinates, clut and page required, the colour
// factor 128/255.
TEST_F(Scene, GameModeLiveVram) {
    struct {
        json extras;
        int ok;
    } cases[] = {
        {{{"liveVRAM", true}, {"clut", 32767}, {"page", 255}}, 1},
        {{{"liveVRAM", true}, {"clut", 32768}, {"page", 0}}, 0},
        {{{"liveVRAM", true}, {"page", 0}}, 0},
        {{{"liveVRAM", true}, {"clut", 1}, {"page", 256}}, 0},
        {{{"clut", 70000}, {"page", 3}}, 1},
    };
    for (const auto& c : cases) {
        glb_writer w = base();
        const int t = w.texture(w.image(glb_png(1, 1, 0xFFu)));
        w.material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", t}}}}},
                    {"extras", {{"skarnel", c.extras}}}});
        const int m = w.mesh({{"attributes", {{"POSITION", w.floats(FLAT, "VEC3")},
                                              {"TEXCOORD_0", w.floats({0, 0, 1, 0, 0, 1}, "VEC2")}}},
                              {"material", 0}});
        w.root(w.node({{"mesh", m}}));
        const load_result r = load(w, GLB_MODE_GAME);
        EXPECT_EQ(r.ok, c.ok) << c.extras.dump();
        if (!r.ok) continue;
        const glb_triangle& g = r.track->triangles[0];
        if (c.extras.contains("liveVRAM")) {
            EXPECT_EQ(g.live_vram, 1u);
            EXPECT_EQ(g.texture_slot, -1);
            EXPECT_FLOAT_EQ(g.c[0].r, 128.0f / 255.0f);
            EXPECT_EQ(g.clut, 32767);
            EXPECT_EQ(g.page, 255);
        } else {
            EXPECT_EQ(g.live_vram, 0u);
            EXPECT_EQ(g.clut, (int16_t)(70000 & 0xFFFF));
            EXPECT_EQ(g.page, 3);
        }
    }
}

// Fault: a primitive whose index accessor claims far more indices than its view holds is
// refused before the triangle array is sized by that count, so the load asks for no more
// than the file's size.
TEST_F(Scene, HugeIndexCountRefusedBeforeAnyAllocation) {
    // 786,000 indices, 262,000 triangles within the budget, from a view of 6 bytes: the array
    // would take 55 MB of a 270 KB file.
    for (uint32_t count : {786000u, 6u}) {
        glb_writer w = base();
        const int pos = w.floats(FLAT, "VEC3");
        const int idx = w.unsigned_data({0, 1, 2, 2, 1, 0}, GLB_U8, "SCALAR");
        w.doc["accessors"][idx]["count"] = count;
        const int m = w.mesh({{"attributes", {{"POSITION", pos}}}, {"indices", idx}});
        w.root(w.node({{"mesh", m}}));
        std::vector<uint8_t> padding(256 * 1024, 0);
        w.view(padding.data(), padding.size());
        const glb_bytes bytes = w.build();
        const load_result r = load_bytes(bytes);
        if (count == 6) {
            EXPECT_EQ(r.ok, 1);
            continue;
        }
        EXPECT_EQ(r.ok, 0);
        EXPECT_TRUE(rejected_saying(r.log, {}));
        EXPECT_LT(glb_track_last_peak_bytes, bytes.size());
        EXPECT_GT(glb_track_last_peak_bytes, 0u);
    }
    // The same for a primitive without indices, whose POSITION count is the claim.
    glb_writer w = base();
    const int pos = w.floats(FLAT, "VEC3");
    w.doc["accessors"][pos]["count"] = 786000;
    w.root(w.node({{"mesh", w.mesh({{"attributes", {{"POSITION", pos}}}})}}));
    std::vector<uint8_t> padding(256 * 1024, 0);
    w.view(padding.data(), padding.size());
    const glb_bytes bytes = w.build();
    EXPECT_EQ(load_bytes(bytes).ok, 0);
    EXPECT_LT(glb_track_last_peak_bytes, bytes.size());
}

// Fault: a vertex index whose offset, index x stride, passes 2^32 is outside its view, though
// the offset cut to 32 bits would land inside it.
TEST_F(Scene, WrappingAccessorRefused) {
    auto file = [](uint32_t second) {
        glb_writer w = base();
        std::vector<float> pos = {0, 0, 0, 1, 0, 0, 0, 0, -1};
        const int v = w.view(pos.data(), pos.size() * sizeof(float), 12);
        const int acc = w.accessor(v, GLB_F32, "VEC3", 2147483647u);
        const int idx = w.unsigned_data({0, second, 2}, GLB_U32, "SCALAR");
        w.root(w.node({{"mesh", w.mesh({{"attributes", {{"POSITION", acc}}}, {"indices", idx}})}}));
        return w;
    };
    // 0x15555556 x 12 = 0x100000008: 8 in 32 bits, the second vertex.
    const load_result r = load(file(0x15555556u));
    EXPECT_EQ(r.ok, 0);
    EXPECT_TRUE(rejected_saying(r.log, {}));
    const load_result good = load(file(1));
    ASSERT_EQ(good.ok, 1);
    EXPECT_FLOAT_EQ(good.track->triangles[0].c[1].x, S);
}

// A chain of nodes that each use the next twice would be read 2^40 times: the load is
// refused at a bound on node visits (262,144). Instancing that would multiply a mesh past the
// triangle budget (as many triangles as the file has bytes, at least 262,144) is refused.
TEST_F(Scene, SharedChildChainsAreBounded) {
    glb_writer w = base();
    const int m = w.mesh({{"attributes", {{"POSITION", w.floats(FLAT, "VEC3")}}}});
    for (int i = 0; i < 40; i++) w.node({{"children", {i + 1, i + 1}}});
    w.node({{"mesh", m}});
    w.root(0);
    const load_result r = load(w);
    EXPECT_EQ(r.ok, 0);
    EXPECT_TRUE(rejected_saying(r.log, {}));

    // 2^9 uses of a mesh of 1,000 triangles: 512,000 triangles from a file of 40 KB.
    glb_writer v = base();
    std::vector<float> soup;
    for (int t = 0; t < 1000; t++) soup.insert(soup.end(), FLAT.begin(), FLAT.end());
    const int big = v.mesh({{"attributes", {{"POSITION", v.floats(soup, "VEC3")}}}});
    for (int i = 0; i < 9; i++) v.node({{"children", {i + 1, i + 1}}});
    v.node({{"mesh", big}});
    v.root(0);
    EXPECT_EQ(load(v).ok, 0);
    // 2^6 uses (64,000 triangles) fit.
    for (int i = 0; i < 3; i++) v.doc["nodes"][i]["children"] = json::array({i + 1});
    const load_result fits = load(v);
    EXPECT_EQ(fits.ok, 1);
    EXPECT_EQ(fits.track->triangle_count, 64000u);
}

namespace {

// FNV-1a over bytes from a given state.
uint32_t fnv_from(uint32_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

// A stored (uncompressed) 2 x 2 PNG of one colour, with an ancillary chunk of 8 chosen bytes
// before IEND.
std::vector<uint8_t> stored_png(uint32_t rgba, uint64_t extra) {
    png_spec spec;
    spec.width = spec.height = 2;
    spec.level = 0;
    for (int i = 0; i < 4; i++)
        for (int c = 3; c >= 0; c--) spec.samples.push_back((uint8_t)(rgba >> (8 * c)));
    png_bytes file = png_build(spec);
    png_bytes data(8);
    for (int i = 0; i < 8; i++) data[i] = (uint8_t)(extra >> (8 * i));
    const png_bytes chunk = png_chunk("skCo", data);
    file.insert(file.end() - 12, chunk.begin(), chunk.end());
    return std::vector<uint8_t>(file.begin(), file.end());
}

// Two PNG files of the same length and different pixels with the same 32-bit FNV-1a hash:
// the states after their extra chunks meet (a birthday search over the chunk's 8 bytes).
void colliding_pngs(std::vector<uint8_t>* a, std::vector<uint8_t>* b) {
    const std::vector<uint8_t> a0 = stored_png(0xFF0000FFu, 0), b0 = stored_png(0x0000FFFFu, 0);
    const size_t chunk_at = a0.size() - 12 - 20;
    const uint32_t ha = fnv_from(0x811C9DC5u, a0.data(), chunk_at);
    const uint32_t hb = fnv_from(0x811C9DC5u, b0.data(), chunk_at);
    auto state = [](uint32_t h, uint64_t extra) {
        png_bytes data(8);
        for (int i = 0; i < 8; i++) data[i] = (uint8_t)(extra >> (8 * i));
        const png_bytes chunk = png_chunk("skCo", data);
        return fnv_from(h, chunk.data(), chunk.size());
    };
    std::unordered_map<uint32_t, uint64_t> seen;
    for (uint64_t x = 1; x <= (1u << 18); x++) seen.emplace(state(ha, x), x);
    for (uint64_t y = 1;; y++) {
        const auto hit = seen.find(state(hb, y));
        if (hit == seen.end()) continue;
        *a = stored_png(0xFF0000FFu, hit->second);
        *b = stored_png(0x0000FFFFu, y);
        return;
    }
}

} // namespace

// Fault: the texture cache and its file are keyed by the 32-bit hash, the byte length and a
// 64-bit hash, so two images that share the 32-bit hash keep their own textures (also in the
// renderer's path cache); byte-identical images share one upload.
TEST_F(Scene, TexturesOfOneThirtyTwoBitHashStayApart) {
    std::vector<uint8_t> red, blue;
    colliding_pngs(&red, &blue);
    ASSERT_EQ(red.size(), blue.size());
    ASSERT_EQ(glb_fnv32(red.data(), red.size()), glb_fnv32(blue.data(), blue.size()));
    ASSERT_NE(red, blue);

    glb_writer w = base();
    const int flat = w.floats(FLAT, "VEC3");
    const int uvs = w.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    const int images[3] = {w.image(red), w.image(blue), w.image(red)};
    for (int i = 0; i < 3; i++) {
        w.material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", w.texture(images[i])}}}}}});
        const int m = w.mesh({{"attributes", {{"POSITION", flat}, {"TEXCOORD_0", uvs}}}, {"material", i}});
        w.root(w.node({{"mesh", m}}));
    }
    const load_result r = load(w);
    ASSERT_EQ(r.ok, 1) << r.log;
    const int32_t a = r.track->triangles[0].texture_slot, b = r.track->triangles[1].texture_slot;
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(r.track->triangles[2].texture_slot, a); // the same bytes: one upload
    EXPECT_EQ(external_count, 2);
    EXPECT_EQ(external_tex[a].rgba[0], 0xFF); // red
    EXPECT_EQ(external_tex[a].rgba[2], 0x00);
    EXPECT_EQ(external_tex[b].rgba[0], 0x00); // blue
    EXPECT_EQ(external_tex[b].rgba[2], 0xFF);
    // Their cache files: the hash, the length and the 64-bit hash in the name.
    char name[96];
    glb_texture_cache_path(name, sizeof name, glb_fnv32(red.data(), red.size()), (uint32_t)red.size(),
                           glb_fnv64(red.data(), red.size()));
    EXPECT_EQ(read_file(name), std::string(red.begin(), red.end()));
    EXPECT_NE(std::string(name).find("_" + std::to_string(red.size()) + "_"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("resources/cache"),
                            std::filesystem::directory_iterator()),
              2);

    // A second load of the same file finds both in the cache: no new upload.
    const load_result again = load(w);
    ASSERT_EQ(again.ok, 1);
    EXPECT_EQ(again.track->triangles[1].texture_slot, b);
    EXPECT_EQ(external_count, 2);
}

// Without the renderer a texture cannot be uploaded: the primitive stays untextured, with
// the line, and the track loads.
TEST_F(Scene, TextureUploadFailureKeepsTheBaseMaterial) {
    skr_active = 0;
    glb_writer w = base();
    const std::vector<uint8_t> png = glb_png(1, 1, 0xFFu);
    const int t = w.texture(w.image(png));
    w.material({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", t}}}}}});
    const int m = w.mesh({{"attributes", {{"POSITION", w.floats(FLAT, "VEC3")},
                                          {"TEXCOORD_0", w.floats({0, 0, 1, 0, 0, 1}, "VEC2")}}},
                          {"material", 0}});
    w.root(w.node({{"mesh", m}}));
    const load_result r = load(w);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.track->triangles[0].texture_slot, -1);
    char line[128];
    std::snprintf(line, sizeof line, "glb_track: texture %08x failed to upload to GPU, falling back to base material\n",
                  glb_fnv32(png.data(), png.size()));
    EXPECT_NE(r.log.find(line), std::string::npos) << r.log;
    EXPECT_EQ(glb_texture_cached, 0); // only uploads are remembered
}
