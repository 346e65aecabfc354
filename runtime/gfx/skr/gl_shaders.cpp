// The GLSL text of the renderer's programs (OpenGL 3.3 core).
#include "runtime/gfx/skr/gl.h"

// Console drawing: renderer vertices in draw (VRAM) coordinates over the region `area`.
const char* const skr_prog_vs = R"(#version 330 core
layout(location = 0) in vec2 pos;
layout(location = 1) in vec4 col;
layout(location = 2) in vec2 uv;
layout(location = 3) in uvec4 info;
layout(location = 4) in uvec4 lim;
layout(location = 5) in float camera_z;
uniform vec4 area;
out vec4 v_col;
out vec2 v_uv;
out vec2 v_pos;
flat out uvec4 v_info;
flat out uvec4 v_lim;
void main() {
    vec2 p = (pos - area.xy) / area.zw;
    vec2 ndc = vec2(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y);
    if (camera_z > 0.0)
        gl_Position = vec4(ndc * camera_z, 2.0 - camera_z, camera_z);
    else
        gl_Position = vec4(ndc, 0.0, 1.0);
    v_col = col;
    v_uv = uv;
    v_pos = pos;
    v_info = info;
    v_lim = lim;
}
)";

// The console's colour path per pixel: palette lookups from the integer VRAM copy, the
// texture window clamp, transparent texel 0, per-texel semi-transparency, dithering; and
// the HD pictures, glyphs and external textures. Two outputs for dual-source blending.
// Compiled as the general program, where pass, filter and dither are uniforms and each
// triangle's mode bits choose its path, or as a variant with PROG_KIND, PROG_PASS,
// PROG_FILT and PROG_DITH fixed: a software rasteriser runs every path of a branch that
// merely depends on a uniform, so a variant keeps only the path its draw takes. Both do the
// same arithmetic for a pixel. The kinds K_... are defined before this text.
const char* const skr_prog_fs = R"(
in vec4 v_col;
in vec2 v_uv;
in vec2 v_pos;
flat in uvec4 v_info;
flat in uvec4 v_lim;
uniform usampler2D vram;
uniform sampler2D native_tex;
uniform sampler2D font_tex;
uniform sampler2D items_tex;
uniform sampler2D loading_tex;
uniform sampler2D builtin_tex;
#ifdef PROG_VARIANT
const int pass = PROG_PASS;
const int filt = PROG_FILT;
const int dith = PROG_DITH;
#define KIND_IS(k, test) (PROG_KIND == k)
#else
#define PROG_KIND K_ANY
uniform int pass;
uniform int filt;
uniform int dith;
#define KIND_IS(k, test) (test)
#endif
uniform int sabr;
layout(location = 0, index = 0) out vec4 o;
layout(location = 0, index = 1) out vec4 o1;

const float dither_matrix[16] = float[16](-4.0, 0.0, -3.0, 1.0,
                                          2.0, -2.0, 3.0, -1.0,
                                          -3.0, 1.0, -4.0, 0.0,
                                          3.0, -1.0, 2.0, -2.0);

void emit(vec3 c, bool st) {
    if (pass == 3 && st) {
        float k = sabr == 0 ? 0.5 : sabr == 1 ? 1.0 : 0.25;
        float g = sabr == 0 ? 0.5 : 1.0;
        o = vec4(c * k, 0.0);
        o1 = vec4(g, g, g, 1.0);
    } else {
        o = vec4(c, 1.0);
        o1 = vec4(0.0);
    }
}

vec3 finish(vec3 c, bool d) {
    if (dith == 0) return c;
    float k = 0.0;
    if (d) {
        int x = int(floor(v_pos.x)) & 3;
        int y = int(floor(v_pos.y)) & 3;
        k = dither_matrix[y * 4 + x];
    }
    return floor(clamp(c * 255.0 + k, 0.0, 255.0) / 8.0) / 31.0;
}

uint vram_at(int x, int y) {
    return texelFetch(vram, ivec2(x & 1023, y & 511), 0).r;
}

uint texel(ivec2 t, int tx, int ty, int cx, int cy, uint depth) {
    int u = clamp(t.x, int(v_lim.x), int(v_lim.z)) & 255;
    int v = clamp(t.y, int(v_lim.y), int(v_lim.w)) & 255;
    if (depth == 0u) {
        uint w = vram_at(tx + u / 4, ty + v);
        uint index = (w >> uint((u & 3) * 4)) & 15u;
        return vram_at(cx + int(index), cy);
    }
    if (depth == 1u) {
        uint w = vram_at(tx + u / 2, ty + v);
        uint index = (w >> uint((u & 1) * 8)) & 255u;
        return vram_at(cx + int(index), cy);
    }
    return vram_at(tx + u, ty + v);
}

vec3 rgb15(uint t) {
    return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)) / 31.0;
}

void main() {
    uint mode = v_info.z;
    bool semi = (mode & 4u) != 0u;
    bool raw = (mode & 2u) != 0u;
    if (KIND_IS(K_LOADING, (mode & 0x1000u) != 0u)) {
        vec4 s = texture(loading_tex, v_uv);
        if (s.a < 0.5) discard;
        vec3 c = s.rgb;
        if (!raw) c *= min(v_col.rgb * (255.0 / 128.0), vec3(1.0));
        emit(c, false);
        return;
    }
    if (KIND_IS(K_HD_ART, (mode & 0x2C00u) != 0u)) {
        vec4 s = (mode & 0x2000u) != 0u ? texture(builtin_tex, v_uv)
               : (mode & 0x0800u) != 0u ? texture(items_tex, v_uv)
               : texture(font_tex, v_uv);
        float a = s.a;
        if (a <= 0.0) discard;
        float m = raw ? 1.0 : 255.0 / 128.0;
        vec3 c = s.rgb * min(v_col.rgb * m, vec3(1.0));
        float f = sabr == 0 ? 0.5 : sabr == 3 ? 0.25 : 1.0;
        float d = sabr < 0 ? 1.0 - a : sabr == 0 ? 1.0 - a * 0.5 : 1.0;
        o = vec4(c * a * f, a);
        o1 = vec4(d, d, d, 1.0 - a);
        return;
    }
    if (KIND_IS(K_EXTERNAL_RAW, (mode & 0x4000u) != 0u)) {
        o = texture(native_tex, v_uv) * v_col;
        o1 = vec4(0.0);
        return;
    }
    if (KIND_IS(K_EXTERNAL, (mode & 0x0100u) != 0u)) {
        vec4 c = texture(native_tex, v_uv) * v_col;
        if ((mode & 0x0200u) != 0u) c.rgb *= 2.0;
        if (c.a < 0.5) discard;
        emit(c.rgb, false);
        return;
    }
    if (KIND_IS(K_UNTEXTURED, (mode & 1u) == 0u)) {
        if (pass == 1 && semi) discard;
        float k = (mode & 0x0200u) != 0u ? 2.0 : 1.0;
        emit(finish(v_col.rgb * k, true), semi);
        return;
    }
    int tx = int(v_info.y & 15u) * 64;
    int ty = int((v_info.y >> 4) & 1u) * 256;
    int cx = int(v_info.x & 63u) * 16;
    int cy = int((v_info.x >> 6) & 511u);
    uint depth = PROG_KIND == K_TEX4 ? 0u
               : PROG_KIND == K_TEX8 ? 1u
               : PROG_KIND == K_TEX15 ? 2u
               : (mode >> 5) & 3u;
    ivec2 at = ivec2(floor(v_uv));
    uint t = texel(at, tx, ty, cx, cy, depth);
    if (t == 0u) discard;
    bool st = semi && (t & 0x8000u) != 0u;
    if (pass == 1 && st) discard;
    if (pass == 2 && !st) discard;
    vec3 c = rgb15(t);
    if (filt != 0) {
        vec2 rate = fwidth(v_uv);
        if (rate.x < 1.15 && rate.y < 1.15) {
            vec2 f = fract(v_uv) - 0.5;
            ivec2 step = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
            vec2 w = abs(f);
            uint s1 = texel(at + ivec2(step.x, 0), tx, ty, cx, cy, depth);
            uint s2 = texel(at + ivec2(0, step.y), tx, ty, cx, cy, depth);
            uint s3 = texel(at + step, tx, ty, cx, cy, depth);
            float w0 = (1.0 - w.x) * (1.0 - w.y);
            float w1 = s1 == 0u ? 0.0 : w.x * (1.0 - w.y);
            float w2 = s2 == 0u ? 0.0 : (1.0 - w.x) * w.y;
            float w3 = s3 == 0u ? 0.0 : w.x * w.y;
            c = (c * w0 + rgb15(s1) * w1 + rgb15(s2) * w2 + rgb15(s3) * w3) /
                (w0 + w1 + w2 + w3);
        }
    }
    if (!raw) c = min(c * v_col.rgb * (255.0 / 128.0), vec3(1.0));
    emit(finish(c, !raw), st);
}
)";

// Full-screen strip from the vertex index: v = 0 at the top of the screen.
const char* const skr_bg_vs = R"(#version 330 core
out vec2 v_st;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    v_st = vec2(p.x, 1.0 - p.y);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// A rectangle of VRAM as a picture: 15-bit pixels, or 24-bit bytes packed across them.
const char* const skr_bg_fs = R"(#version 330 core
in vec2 v_st;
uniform usampler2D vram;
uniform vec4 area;
uniform int d24;
out vec4 o;
uint vram_at(int x, int y) {
    return texelFetch(vram, ivec2(x & 1023, y & 511), 0).r;
}
void main() {
    int px = int(floor(v_st.x * area.z));
    int y = int(area.y) + int(floor(v_st.y * area.w));
    if (d24 == 0) {
        uint c = vram_at(int(area.x) + px, y);
        o = vec4(float(c & 31u), float((c >> 5) & 31u), float((c >> 10) & 31u), 31.0) / 31.0;
        return;
    }
    int b = 2 * int(area.x) + 3 * px;
    vec3 c;
    for (int k = 0; k < 3; k++) {
        int at = b + k;
        c[k] = float((vram_at(at >> 1, y) >> uint(8 * (at & 1))) & 255u);
    }
    o = vec4(c / 255.0, 1.0);
}
)";

// Copies the texture over the strip with its alpha unchanged, so how it mixes with the picture
// below is left to the blend state. The input must be called v_st to link with skr_bg_vs;
// skr_strip_vs writes uv instead. As v_st.y is 0 at the top of the screen, the first row uploaded
// to the texture is shown at the top.
const char* const skr_ov_fs = R"(#version 330 core
in vec2 v_st;
uniform sampler2D ov;
out vec4 o;
void main() {
    o = texture(ov, v_st);
}
)";

// Lit, textured GPU meshes placed in camera space and projected like the console's 3D.
const char* const skr_mesh_vs = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(location = 3) in vec3 normal;
uniform vec4 area;
uniform vec4 projection;
uniform vec4 row0;
uniform vec4 row1;
uniform vec4 row2;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_normal;
out vec3 v_position;
void main() {
    vec4 p = vec4(position, 1.0);
    vec3 camera = vec3(dot(row0, p), dot(row1, p), dot(row2, p));
    float z = camera.z;
    vec2 centre = vec2(2.0 * (projection.z - area.x) / area.z - 1.0,
                       1.0 - 2.0 * (projection.w - area.y) / area.w);
    vec2 projected = vec2(camera.x * projection.x * 2.0 / area.z,
                          -camera.y * projection.y * 2.0 / area.w);
    gl_Position = vec4(centre * z + projected, 2.0 - z, z);
    v_uv = uv;
    v_color = color;
    v_normal = vec3(dot(row0.xyz, normal), dot(row1.xyz, normal), dot(row2.xyz, normal));
    v_position = camera;
}
)";

// Lights in camera space, where the eye is the origin and -v_position points to it. The wrapped
// term keeps 0.28 of the light at and beyond grazing angles and reaches 1.0 head on; the highlight
// is cut where ndl is under 0.005, so it can't shine on the unlit side. Roughness 0 counts as
// 0.04, an exponent of 123.04; roughness 1 gives 4. Dithering reduces to 5 bits as finish() in
// skr_prog_fs does, but by window pixel: 102 with +3 becomes 105 / 8 = 13, with -4 it becomes 98 /
// 8 = 12. A zero o1 matches that program's opaque output.
const char* const skr_mesh_fs = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
in vec3 v_normal;
in vec3 v_position;
uniform sampler2D native_tex;
uniform int dith;
uniform int textured;
uniform int unlit;
uniform float roughness;
uniform float metallic;
uniform vec3 emissive;
uniform vec3 light_dir_cam;
uniform vec3 light_color;
uniform vec3 ambient_color;
layout(location = 0, index = 0) out vec4 o;
layout(location = 0, index = 1) out vec4 o1;

const float dither_matrix[16] = float[16](-4.0, 0.0, -3.0, 1.0,
                                          2.0, -2.0, 3.0, -1.0,
                                          -3.0, 1.0, -4.0, 0.0,
                                          3.0, -1.0, 2.0, -2.0);
void main() {
    vec4 base = v_color;
    if (textured != 0) {
        vec4 s = texture(native_tex, v_uv);
        if (s.a < 0.25) discard;
        base *= s;
    }
    if (base.a < 0.05) discard;
    vec3 rgb;
    if (unlit != 0) {
        rgb = base.rgb + emissive;
    } else {
        vec3 n = length(v_normal) < 0.1 ? vec3(0.0, 0.0, 1.0) : normalize(v_normal);
        vec3 view = normalize(-v_position);
        if (!gl_FrontFacing && dot(n, view) < 0.0) n = -n;
        vec3 l = normalize(light_dir_cam);
        float ndl = max(dot(n, l), 0.0);
        float wrapped = clamp(ndl * 0.72 + 0.28, 0.0, 1.0);
        vec3 diffuse = ambient_color + light_color * wrapped;
        vec3 h = normalize(l + view);
        float r = clamp(roughness, 0.04, 1.0);
        float shininess = mix(128.0, 4.0, r);
        float spec = pow(max(dot(n, h), 0.0), shininess) * (1.0 - 0.85 * r);
        vec3 tint = mix(vec3(1.0), base.rgb, metallic);
        vec3 specular = light_color * tint * spec * (0.15 + 0.85 * metallic);
        if (ndl < 0.005) specular = vec3(0.0);
        rgb = base.rgb * diffuse + specular + emissive;
    }
    if (dith != 0) {
        int x = int(floor(gl_FragCoord.x)) & 3;
        int y = int(floor(gl_FragCoord.y)) & 3;
        rgb = floor(clamp(rgb * 255.0 + dither_matrix[y * 4 + x], 0.0, 255.0) / 8.0) / 31.0;
    }
    o = vec4(clamp(rgb, 0.0, 1.0), base.a);
    o1 = vec4(0.0);
}
)";

// The full-screen strip of the post-process passes and the side blur: uv runs from (0, 0)
// at the bottom left to (1, 1) at the top right.
const char* const skr_strip_vs = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
