// libFuzzer target of the OBJ model reader: the input is an OBJ file, and after a line "--" an
// MTL library "a.mtl", and after another "--" a library "sub/b.mtl", all written into the
// run's own folder, which also holds a small texture "t.png". A loaded model must keep the
// reader's promises (triangles, parts 0..6 with their bounds, materials and their texture
// paths inside the folder), and its preview is drawn and encoded within its buffers; a refused
// one says what is wrong with it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_rng.h"
#include "runtime/mods/obj_model.h"
#include "runtime/mods/obj_preview.h"
#include "tests/support/fixtures/png.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

std::string base;

void put_text(const std::string& name, const std::string& text) {
    fuzz_files::put(name.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A 2 x 1 RGBA texture, the second texel half transparent.
std::string png(void) {
    png_spec spec;
    spec.width = 2;
    spec.samples = {255, 0, 0, 255, 0, 255, 0, 100};
    png_bytes b = png_build(spec);
    return std::string(b.begin(), b.end());
}

bool terminated(const char* s, size_t n) { return std::memchr(s, 0, n) != nullptr; }

// A resolved texture path lies in the run's folder and climbs out of none of it.
bool inside(const char* path) {
    if (std::strncmp(path, base.c_str(), base.size()) != 0) return false;
    for (const char* c = path + base.size(); *c;) {
        const char* e = c;
        while (*e && *e != '/') e++;
        if (e - c == 2 && c[0] == '.' && c[1] == '.') return false;
        c = *e ? e + 1 : e;
    }
    return std::strchr(path + base.size(), '\\') == nullptr;
}

// A line of the reader's subset, well formed or nearly so.
std::string random_line(fuzz_rng& r, bool mtl) {
    static const char* const names[] = {"body", "wheel1", "wheel2_rim", "wheel6", "wheel7", "Wheel1", "tires",
                                        "wheels", "paint", ""};
    static const char* const numbers[] = {"0", "1", "-1", "0.5", "2e3", "1e10", "nan", "inf", "-0", "3.25"};
    auto num = [&] { return std::string(numbers[r.below(10)]); };
    if (mtl) {
        switch (r.below(6)) {
        case 0: return "newmtl m" + std::to_string(r.below(4)) + "\n";
        case 1: return "Kd " + num() + " " + num() + " " + num() + (r.below(4) ? "" : " 1") + "\n";
        case 2: {
            static const char* const tex[] = {"t.png", "../t.png", "-o 1 t.png", "/t.png", "sub\\..\\t.png",
                                              "c:t.png", "missing.png", ""};
            return std::string("map_Kd ") + tex[r.below(8)] + "\n";
        }
        case 3: return "# a comment\n";
        default: return "illum 2\n";
        }
    }
    switch (r.below(10)) {
    case 0:
    case 1: return "v " + num() + " " + num() + " " + num() + "\n";
    case 2: return "vt " + num() + " " + num() + "\n";
    case 3: return "vn 0 0 1\n";
    case 4: {
        std::string f = "f";
        uint32_t n = 2 + r.below(r.below(8) ? 4 : 300);
        for (uint32_t i = 0; i < n; i++) {
            int32_t v = (int32_t)r.below(12) - 4;
            f += " " + std::to_string(v);
            switch (r.below(4)) {
            case 1: f += "/" + std::to_string((int32_t)r.below(5) - 2); break;
            case 2: f += "//1"; break;
            case 3: f += "/1/1"; break;
            default: break;
            }
        }
        return f + "\n";
    }
    case 5: return std::string(r.below(2) ? "o " : "g ") + names[r.below(10)] + "\n";
    case 6: return "usemtl m" + std::to_string(r.below(5)) + (r.below(3) ? "" : " # note") + "\n";
    case 7: {
        static const char* const libs[] = {"a.mtl", "sub/b.mtl", "../a.mtl", "c:a.mtl", "/a.mtl", "none.mtl"};
        return std::string("mtllib ") + libs[r.below(6)] + "\n";
    }
    case 8: return "s off\n";
    default: return "\n";
    }
}

} // namespace

// Now and then a fresh input of the subset (an OBJ and its two libraries); otherwise a line of
// the subset inserted, or libFuzzer's own byte mutations.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    fuzz_rng r{seed | 1u};
    std::string out;
    uint32_t choice = r.below(8);
    if (choice == 0 || size == 0) {
        for (uint32_t i = 0, n = 4 + r.below(40); i < n; i++) out += random_line(r, false);
        out += "--\n";
        for (uint32_t i = 0, n = r.below(8); i < n; i++) out += random_line(r, true);
        out += "\n--\n";
        for (uint32_t i = 0, n = r.below(4); i < n; i++) out += random_line(r, true);
    } else if (choice < 4) {
        std::string in(reinterpret_cast<const char*>(data), size);
        size_t at = in.find('\n', r.below((uint32_t)size));
        at = at == std::string::npos ? in.size() : at + 1;
        out = in.substr(0, at) + random_line(r, r.below(4) == 0) + in.substr(at);
    } else {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

void fuzz_target_init(void) {
    base = fuzz_files::folder();
    ::mkdir((base + "/sub").c_str(), 0755);
    put_text("t.png", png());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string obj, rest, first, second;
    fuzz_files::split(data, size, &obj, &rest);
    fuzz_files::split(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), &first, &second);
    put_text("car.obj", obj);
    put_text("a.mtl", first);
    put_text("sub/b.mtl", second);
    const std::string path = base + "/car.obj";
    obj_model m;
    std::memset(&m, 0x5A, sizeof m);
    obj_model before = m;
    char error[2048];
    if (!obj_load(path.c_str(), &m, error, sizeof error)) {
        if (std::memcmp(&m, &before, sizeof m) != 0) std::abort(); // untouched on failure
        if (!terminated(error, sizeof error)) std::abort();
        // A refused file says what is wrong with it after its path.
        const std::string said = error, named = path + ": ";
        if (said.rfind("invalid/unsupported OBJ or MTL at line ", 0) == 0) {
            size_t at = said.find(named);
            if (at == std::string::npos || said.size() <= at + named.size()) std::abort();
        }
        return 0;
    }
    if (m.triangle_count < 1 || m.triangle_count > OBJ_TRIANGLES_MAX) std::abort();
    if (m.material_count < 1 || m.material_count > OBJ_MATERIALS_MAX) std::abort();
    if (std::strcmp(m.materials[0].name, "default") != 0) std::abort();
    for (uint32_t i = 0; i < m.material_count; i++) {
        const obj_material& mat = m.materials[i];
        if (!terminated(mat.name, sizeof mat.name) || !terminated(mat.texture, sizeof mat.texture)) std::abort();
        if (mat.texture[0] && !inside(mat.texture)) std::abort();
        for (float c : {mat.diffuse_r, mat.diffuse_g, mat.diffuse_b})
            if (!(c >= 0.0f && c <= 1.0f)) std::abort();
    }
    for (uint32_t i = 0; i < m.triangle_count; i++) {
        const obj_triangle& t = m.triangles[i];
        if (t.part >= OBJ_PARTS || t.material < 0 || (uint32_t)t.material >= m.material_count) std::abort();
        for (const obj_corner& c : t.c) {
            const float v[3] = {c.x, c.y, c.z};
            for (int k = 0; k < 3; k++)
                if (!std::isfinite(v[k]) || v[k] < m.part_min[t.part][k] || v[k] > m.part_max[t.part][k]) std::abort();
        }
    }
    uint16_t image[OBJ_PREVIEW_PIXELS];
    static uint8_t encoded[OBJ_PREVIEW_ENCODED_BYTES];
    if (obj_preview_render(&m, image) && obj_preview_encode(image, encoded) > OBJ_PREVIEW_ENCODED_BYTES) std::abort();
    obj_free(&m);
    if (m.triangles || m.triangle_count) std::abort();
    return 0;
}
