// The mesh store fed directly with small OBJ parts and GLB tracks: vertex conversion and
// sharing, material draws, GLB grouping by key, skybox scaling and colour clamps, reference
// counts shared with the command lists, and the GL seam.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"

namespace {

obj_material material(float r, float g, float b) {
    obj_material m;
    std::memset(&m, 0, sizeof m);
    m.diffuse_r = r;
    m.diffuse_g = g;
    m.diffuse_b = b;
    return m;
}

// A triangle whose corners carry u = x and v = y.
obj_triangle obj_tri(std::vector<float> p, int32_t mat = 0, uint8_t part = 0) {
    obj_triangle t;
    std::memset(&t, 0, sizeof t);
    for (int k = 0; k < 3; k++)
        t.c[k] = {p[3 * k], p[3 * k + 1], p[3 * k + 2], p[3 * k], p[3 * k + 1]};
    t.material = mat;
    t.part = part;
    return t;
}

struct obj_fixture {
    std::vector<obj_triangle> tris;
    std::vector<obj_material> mats;
    obj_model model() const {
        return {tris.data(), (uint32_t)tris.size(), mats.data(), (uint32_t)mats.size(), {}, {}};
    }
};

const float ORIGIN[3] = {0, 0, 0};

int32_t create(const obj_fixture& f, uint32_t part = 0, const float* pivot = ORIGIN,
               float scale = 1.0f, const int32_t* slots = nullptr) {
    const obj_model m = f.model();
    return skr_mesh_create(&m, part, pivot, scale, slots);
}

glb_triangle glb_tri(int32_t tex, int32_t mat, int32_t sky, float base = 0) {
    glb_triangle t;
    std::memset(&t, 0, sizeof t);
    for (int k = 0; k < 3; k++) {
        glb_corner& c = t.c[k];
        c.x = base + (float)k;
        c.y = base + 10.0f * (float)k;
        c.z = base + 100.0f * (float)k;
        c.u = 0.25f * (float)k;
        c.v = 0.5f;
        c.r = c.g = c.b = c.a = 1.0f;
        c.nx = 0;
        c.ny = 1;
        c.nz = 0;
    }
    t.texture_slot = tex;
    t.material = mat;
    t.skybox = sky;
    t.roughness = 0.1f * (float)(mat + 1);
    return t;
}

glb_track track_of(const std::vector<glb_triangle>& t) {
    glb_track g;
    std::memset(&g, 0, sizeof g);
    g.triangles = const_cast<glb_triangle*>(t.data());
    g.triangle_count = (uint32_t)t.size();
    return g;
}

std::vector<uint32_t> indices_of(int32_t id) {
    const skr_mesh_record* r = skr_mesh_get(id);
    return r ? std::vector<uint32_t>(r->indices, r->indices + r->index_count)
             : std::vector<uint32_t>();
}

// The GL side's fake: names handed out, uploads and deletions counted.
int uploads = 0, deletes = 0;
bool upload_fails = false;
int fake_upload(skr_mesh_record* r, uint32_t, uint32_t) {
    uploads++;
    if (upload_fails) return 0;
    r->vertex_array = 100 + (uint32_t)uploads;
    r->vertex_buffer = 200 + (uint32_t)uploads;
    r->index_buffer = 300 + (uint32_t)uploads;
    return 1;
}
void fake_delete(skr_mesh_record*) { deletes++; }

class SkrMeshStore : public ::testing::Test {
  protected:
    void SetUp() override {
        skr_mesh_gl_set_defaults();
        skr_mesh_store_clear();
        skr_mesh_refs_set_defaults();
        skr_capture_reset();
        skr_mesh_install();
        skr_active = 1;
        uploads = deletes = 0;
        upload_fails = false;
        testing::internal::CaptureStderr(); // the obj-gpu lines
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        skr_active = 0;
        skr_capture_reset();
        skr_mesh_store_clear();
        skr_mesh_gl_set_defaults();
        skr_mesh_refs_set_defaults();
    }
    std::string log(void) {
        std::string s = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return s;
    }
};

// A unit square in the OBJ's x-y plane, as two triangles with the same winding.
obj_fixture square(bool folded = false) {
    obj_fixture f;
    f.mats = {material(1, 1, 1)};
    f.tris = {obj_tri({0, 0, 0, 1, 0, 0, 0, 1, 0}),
              obj_tri({1, 0, 0, 1, 1, folded ? 1.0f : 0.0f, 0, 1, 0})};
    return f;
}

TEST_F(SkrMeshStore, CornersSharedByEqualVerticesAreStoredOnce) {
    const int32_t id = create(square());
    ASSERT_GE(id, 1);
    const skr_mesh_record* r = skr_mesh_get(id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->vertex_count, 4u);
    EXPECT_EQ(r->index_count, 6u);
    // Corners in triangle order: (0,0) (1,0) (0,1) new, then (1,0) again, (1,1) new, (0,1).
    // The mirrored x of the corners at x = 0 is -0, and the normals have zero parts of
    // either sign: still equal vertices.
    EXPECT_EQ(indices_of(id), (std::vector<uint32_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(log(),
              "obj-gpu: part=0 2 triangles, 4 indexed vertices, 1 material draws; uploaded once\n");

    // Lifting one corner changes the second triangle's normal: nothing is shared.
    const int32_t folded = create(square(true));
    ASSERT_GE(folded, 1);
    EXPECT_EQ(skr_mesh_get(folded)->vertex_count, 6u);
    EXPECT_EQ(indices_of(folded), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(SkrMeshStore, ObjCornersBecomeRendererVertices) {
    // Pivot (1, 2, 3), scale 2: (x, y, z) -> (-(x - 1) * 2, (z - 3) * 2, (y - 2) * 2).
    // Corners (1,2,3) (2,2,3) (1,2,4) -> (0,0,0) (-2,0,0) (0,2,0); the cross product of the
    // edges (-2,0,0) x (0,2,0) = (0, 0, -4): the unit normal (0, 0, -1).
    obj_fixture f;
    f.mats = {material(0.5f, 1.0f, 0.999f), material(1.5f, -0.2f, 0.0f)};
    f.tris = {obj_tri({1, 2, 3, 2, 2, 3, 1, 2, 4}), obj_tri({4, 6, 9, 4, 6, 9, 4, 6, 9}, 1)};
    f.tris[0].c[0].u = 0.25f;
    f.tris[0].c[0].v = 0.75f;
    const float pivot[3] = {1, 2, 3};
    const int32_t id = create(f, 0, pivot, 2.0f);
    ASSERT_GE(id, 1);
    const skr_mesh_record& r = *skr_mesh_get(id);
    ASSERT_EQ(r.vertex_count, 4u); // the collinear triangle's three equal corners are one
    const skr_mesh_vertex& a = r.vertices[0];
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(a.z, 0.0f);
    EXPECT_EQ(a.u, 0.25f);
    EXPECT_EQ(a.v, 0.25f); // 1 - v
    // 0.5 * 255 = 127.5 -> 127; 0.999 * 255 = 254.7 -> 254
    EXPECT_EQ(a.r, 127);
    EXPECT_EQ(a.g, 255);
    EXPECT_EQ(a.b, 254);
    EXPECT_EQ(a.a, 255);
    EXPECT_EQ(a.nx, 0.0f);
    EXPECT_EQ(a.ny, 0.0f);
    EXPECT_EQ(a.nz, -1.0f);
    EXPECT_EQ(r.vertices[1].x, -2.0f);
    EXPECT_EQ(r.vertices[2].y, 2.0f);
    // (4,6,9) -> (-6, 12, 8); a triangle without area has the normal (0, 0, 1); colours
    // outside 0..1 are held to 0..255.
    const skr_mesh_vertex& d = r.vertices[3];
    EXPECT_EQ(d.x, -6.0f);
    EXPECT_EQ(d.y, 12.0f);
    EXPECT_EQ(d.z, 8.0f);
    EXPECT_EQ(d.nx, 0.0f);
    EXPECT_EQ(d.nz, 1.0f);
    EXPECT_EQ(d.r, 255);
    EXPECT_EQ(d.g, 0);
}

TEST_F(SkrMeshStore, ObjDrawsFollowMaterialOrderWithinThePart) {
    obj_fixture f;
    f.mats = {material(1, 0, 0), material(0, 1, 0), material(0, 0, 1)};
    f.tris = {obj_tri({0, 0, 0, 1, 0, 0, 0, 1, 0}, 2), obj_tri({2, 0, 0, 3, 0, 0, 2, 1, 0}, 0),
              obj_tri({4, 0, 0, 5, 0, 0, 4, 1, 0}, 1, 3), obj_tri({6, 0, 0, 7, 0, 0, 6, 1, 0}, 2),
              obj_tri({8, 0, 0, 9, 0, 0, 8, 1, 0}, 7)}; // material 7 does not exist
    const int32_t slots[3] = {5, 6, 7};
    const int32_t id = create(f, 0, ORIGIN, 1.0f, slots);
    ASSERT_GE(id, 1);
    const skr_mesh_record& r = *skr_mesh_get(id);
    // Part 0 has materials 0 (one triangle) and 2 (two); material 1 is only in part 3.
    ASSERT_EQ(r.draw_count, 2u);
    const skr_mesh_draw& d0 = r.draws[0];
    EXPECT_EQ(d0.first, 0);
    EXPECT_EQ(d0.count, 3);
    EXPECT_EQ(d0.texture, 5);
    EXPECT_EQ(d0.roughness, 0.35f);
    EXPECT_EQ(d0.metallic, 0.5f);
    EXPECT_EQ(d0.emissive_r, 0.0f);
    EXPECT_EQ(d0.unlit, 0);
    EXPECT_EQ(d0.skybox, 0);
    EXPECT_EQ(r.draws[1].first, 3);
    EXPECT_EQ(r.draws[1].count, 6);
    EXPECT_EQ(r.draws[1].texture, 7);
    // Vertices in triangle order (0..2 material 2, 3..5 material 0, 6..8 material 2);
    // indices by material run.
    EXPECT_EQ(indices_of(id), (std::vector<uint32_t>{3, 4, 5, 0, 1, 2, 6, 7, 8}));
    EXPECT_EQ(r.vertices[3].r, 255);
    EXPECT_EQ(r.vertices[0].b, 255);

    const int32_t wheel = create(f, 3);
    ASSERT_GE(wheel, 1);
    EXPECT_EQ(skr_mesh_get(wheel)->draws[0].texture, -1); // no slots given
    EXPECT_EQ(create(f, 4), -1);                          // no triangle in part 4
}

TEST_F(SkrMeshStore, NothingIsMadeWithoutTheRendererOrFromBadInput) {
    obj_fixture f = square();
    skr_active = 0;
    EXPECT_EQ(create(f), 0);
    std::vector<glb_triangle> t = {glb_tri(0, 0, 0)};
    glb_track g = track_of(t);
    EXPECT_EQ(skr_mesh_create_glb(&g), 0);
    skr_active = 1;
    obj_fixture many = square();
    many.mats.resize(OBJ_MATERIALS_MAX + 1, material(1, 1, 1));
    EXPECT_EQ(create(many), 0);
    EXPECT_EQ(skr_mesh_create(nullptr, 0, ORIGIN, 1, nullptr), 0);
    EXPECT_EQ(mesh_slots, 0);
}

TEST_F(SkrMeshStore, AMeshIsSharedByItsCommandsAndFreedOnItsLastReference) {
    const int32_t id = create(square());
    ASSERT_EQ(id, 1);
    // The owner's reference, then two mesh commands in a list: three in all.
    skr_mesh_placement p = {};
    skr_external_mesh(id, p, 0, 0, 319, 239, 0, 0);
    skr_external_mesh(id, p, 0, 0, 319, 239, 0, 0);
    EXPECT_EQ(mesh_store[0].refs, 3);
    skr_mesh_release(id); // the owner drops it: still on screen
    ASSERT_NE(skr_mesh_get(id), nullptr);
    EXPECT_EQ(skr_mesh_get(id)->vertex_count, 4u);
    skr_list_reset(skr_current(), 0, 0, 319, 239); // the list lets both commands go
    EXPECT_EQ(skr_mesh_get(id), nullptr);
    EXPECT_EQ(mesh_store[0].refs, 0);
    EXPECT_EQ(mesh_store[0].vertices, nullptr);
    // Releases past zero and unknown ids are ignored; the free record is used again.
    skr_mesh_release(id);
    skr_mesh_release(0);
    skr_mesh_release(-1);
    skr_mesh_release(mesh_slots + 1);
    skr_mesh_retain(id); // a free record takes no reference
    EXPECT_EQ(mesh_store[0].refs, 0);
    const int32_t again = create(square(true));
    EXPECT_EQ(again, id);
    EXPECT_EQ(skr_mesh_get(again)->vertex_count, 6u);
    EXPECT_EQ(mesh_slots, 1);
    const int32_t second = create(square());
    EXPECT_EQ(second, 2);
}

TEST_F(SkrMeshStore, TheGlSideUploadsOnceAndDeletesOnRelease) {
    skr_mesh_gl.mesh_upload = fake_upload;
    skr_mesh_gl.mesh_delete = fake_delete;
    const int32_t id = create(square());
    ASSERT_GE(id, 1);
    const skr_mesh_record& r = *skr_mesh_get(id);
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(r.vertex_array, 101u);
    EXPECT_EQ(r.index_buffer, 301u);
    EXPECT_EQ(r.vertices, nullptr); // the CPU copies go once uploaded
    EXPECT_EQ(r.indices, nullptr);
    EXPECT_EQ(r.index_count, 6u);
    skr_mesh_release(id);
    EXPECT_EQ(deletes, 1);
    // A failed upload gives 0 and leaves a free record.
    upload_fails = true;
    log();
    EXPECT_EQ(create(square()), 0);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(mesh_store[0].refs, 0);
    EXPECT_EQ(deletes, 1);
}

// ---------------------------------------------------------------------------
// GLB tracks

TEST_F(SkrMeshStore, GlbKeysCompareUnsigned) {
    struct Case {
        uint64_t a, b;
        int want;
    };
    const Case cases[] = {
        {0, 1, -1},
        {1, 0, 1},
        {7, 7, 0},
        {0x8000000000000000ull, 1, 1},
        {0xFFFFFFFFFFFFFFFFull, 0x0100000000000000ull, 1},
        {0x0000000100000000ull, 0x00000000FFFFFFFFull, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(glb_key_compare(&c.a, &c.b), c.want) << c.a << " " << c.b;
}

TEST_F(SkrMeshStore, GlbTrianglesGroupIntoDrawsInOrderOfFirstAppearance) {
    // Keys: A (texture 3, material 1, ground) for t0 and t2, B (none, material 0, sky) for
    // t1 and t4, C (texture 3, material 1, sky) for t3. Sorted they are B < C < A; the
    // draws come in appearance order A, B, C.
    std::vector<glb_triangle> t = {glb_tri(3, 1, 0, 0), glb_tri(-1, 0, 1, 10), glb_tri(3, 1, 0, 20),
                                   glb_tri(3, 1, 1, 30), glb_tri(-1, 0, 1, 40)};
    t[2].roughness = 0.9f; // a later triangle of A: its draw keeps t0's
    t[0].metallic = 0.25f;
    t[0].emissive_g = 0.5f;
    t[0].unlit = 1;
    glb_track g = track_of(t);
    const int32_t id = skr_mesh_create_glb(&g);
    ASSERT_GE(id, 1);
    const skr_mesh_record& r = *skr_mesh_get(id);
    ASSERT_EQ(r.draw_count, 3u);
    struct want_draw {
        int32_t first, count, texture, skybox;
    };
    const want_draw want[3] = {{0, 6, 3, 0}, {6, 6, -1, 1}, {12, 3, 3, 1}};
    for (int d = 0; d < 3; d++) {
        EXPECT_EQ(r.draws[d].first, want[d].first) << d;
        EXPECT_EQ(r.draws[d].count, want[d].count) << d;
        EXPECT_EQ(r.draws[d].texture, want[d].texture) << d;
        EXPECT_EQ(r.draws[d].skybox, want[d].skybox) << d;
    }
    EXPECT_EQ(r.draws[0].roughness, 0.2f);
    EXPECT_EQ(r.draws[0].metallic, 0.25f);
    EXPECT_EQ(r.draws[0].emissive_g, 0.5f);
    EXPECT_EQ(r.draws[0].unlit, 1);
    EXPECT_EQ(r.draws[1].roughness, 0.1f);
    // Every corner its own vertex, in triangle order; indices by draw.
    EXPECT_EQ(r.vertex_count, 15u);
    EXPECT_EQ(indices_of(id),
              (std::vector<uint32_t>{0, 1, 2, 6, 7, 8, 3, 4, 5, 12, 13, 14, 9, 10, 11}));
    EXPECT_EQ(
        log(),
        "obj-gpu: part=0 5 triangles, 15 indexed vertices, 3 material draws; uploaded once\n");
}

// The skybox flag is a field of its own: a skybox triangle whose material number is 2^24
// above a ground triangle's never joins the ground draw (nor the other way round).
TEST_F(SkrMeshStore, GlbSkyboxTrianglesStayApartFromMaterialsAbove2To24) {
    const int32_t high = 5 + (1 << 24);
    std::vector<glb_triangle> t = {glb_tri(0, 5, 0, 0), glb_tri(0, high, 1, 10),
                                   glb_tri(0, high, 0, 20), glb_tri(0, 5, 1, 30)};
    glb_track g = track_of(t);
    const int32_t id = skr_mesh_create_glb(&g);
    ASSERT_GE(id, 1);
    const skr_mesh_record& r = *skr_mesh_get(id);
    ASSERT_EQ(r.draw_count, 4u);
    for (uint32_t d = 0; d < 4; d++) {
        EXPECT_EQ(r.draws[d].count, 3) << d;
        EXPECT_EQ(r.draws[d].skybox, t[d].skybox) << d;
    }
}

TEST_F(SkrMeshStore, GlbMaterialNumberAndTextureBothSeparateGroups) {
    std::vector<glb_triangle> t = {glb_tri(0, 0, 0), glb_tri(0, 1, 0), glb_tri(1, 0, 0),
                                   glb_tri(0, 0, 0)};
    glb_track g = track_of(t);
    const int32_t id = skr_mesh_create_glb(&g);
    ASSERT_GE(id, 1);
    EXPECT_EQ(skr_mesh_get(id)->draw_count, 3u);
    EXPECT_EQ(skr_mesh_get(id)->draws[0].count, 6);
}

TEST_F(SkrMeshStore, GlbSkyboxIsCentredAndScaledAndColoursDoubled) {
    struct Case {
        float radius, k;
    };
    // k = 20000 / radius for 1 < radius < 20000, else 1.
    const Case cases[] = {
        {0.5f, 1.0f}, {1.0f, 1.0f}, {2.0f, 10000.0f}, {1000.0f, 20.0f}, {20000.0f, 1.0f}};
    for (const Case& c : cases) {
        std::vector<glb_triangle> t = {glb_tri(-1, 0, 1), glb_tri(-1, 0, 0)};
        t[0].c[1].x = 11;
        t[0].c[1].y = 22;
        t[0].c[1].z = 33;
        t[1].c[1].x = 11;
        glb_track g = track_of(t);
        g.skybox_x = 10;
        g.skybox_y = 20;
        g.skybox_z = 30;
        g.skybox_radius = c.radius;
        const int32_t id = skr_mesh_create_glb(&g);
        ASSERT_GE(id, 1);
        const skr_mesh_record& r = *skr_mesh_get(id);
        EXPECT_EQ(r.vertices[1].x, 1.0f * c.k) << c.radius;
        EXPECT_EQ(r.vertices[1].y, 2.0f * c.k) << c.radius;
        EXPECT_EQ(r.vertices[1].z, 3.0f * c.k) << c.radius;
        EXPECT_EQ(r.vertices[4].x, 11.0f) << "ground keeps its position";
        EXPECT_EQ(r.skybox_radius, c.radius);
        EXPECT_EQ(r.skybox_y, 20.0f);
        skr_mesh_release(id);
    }

    // r, g, b = colour * 510 held to 0..255, a = alpha * 255; truncated.
    struct Colour {
        float in;
        uint8_t rgb, a;
    };
    const Colour colours[] = {{0.5f, 255, 127}, {0.25f, 127, 63}, {0.0f, 0, 0},
                              {-1.0f, 0, 0},    {2.0f, 255, 255}, {1.0f, 255, 255}};
    for (const Colour& c : colours) {
        std::vector<glb_triangle> t = {glb_tri(-1, 0, 0)};
        t[0].c[2].r = t[0].c[2].g = t[0].c[2].b = t[0].c[2].a = c.in;
        t[0].c[2].nx = 0.6f;
        t[0].c[2].nz = 0.8f;
        glb_track g = track_of(t);
        const int32_t id = skr_mesh_create_glb(&g);
        ASSERT_GE(id, 1);
        const skr_mesh_vertex& v = skr_mesh_get(id)->vertices[2];
        EXPECT_EQ(v.r, c.rgb) << c.in;
        EXPECT_EQ(v.b, c.rgb) << c.in;
        EXPECT_EQ(v.a, c.a) << c.in;
        EXPECT_EQ(v.nx, 0.6f);
        EXPECT_EQ(v.nz, 0.8f);
        EXPECT_EQ(v.u, 0.5f);
        EXPECT_EQ(v.v, 0.5f);
        skr_mesh_release(id);
    }
}

TEST_F(SkrMeshStore, GlbTrackKeepsItsLightingAndRefusesBadCounts) {
    std::vector<glb_triangle> t = {glb_tri(2, 0, 0)};
    glb_track g = track_of(t);
    g.lighting.own_light = 1;
    for (int i = 0; i < GLB_LIGHT_VALUES; i++) g.lighting.values[i] = 0.5f + (float)i;
    const int32_t id = skr_mesh_create_glb(&g);
    ASSERT_GE(id, 1);
    const skr_mesh_record& r = *skr_mesh_get(id);
    EXPECT_EQ(r.lighting.own_light, 1);
    EXPECT_EQ(r.lighting.values[GLB_LIGHT_VALUES - 1], 0.5f + (float)(GLB_LIGHT_VALUES - 1));
    // An OBJ part has no lighting.
    EXPECT_EQ(skr_mesh_get(create(square()))->lighting.own_light, 0);

    const std::vector<glb_triangle> no_triangles;
    glb_track none = track_of(no_triangles);
    EXPECT_EQ(skr_mesh_create_glb(&none), -1);
    // 1,431,655,766 triangles would need more than 2^32 indices: refused before any is read.
    g.triangle_count = 1431655766u;
    EXPECT_EQ(skr_mesh_create_glb(&g), 0);
    EXPECT_EQ(skr_mesh_create_glb(nullptr), 0);
}

} // namespace
