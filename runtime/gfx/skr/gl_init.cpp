// Renderer start-up: the OpenGL entry points, the four programs, the VRAM mirror ring, the
// vertex arrays, the frame buffer names and the HD font atlas; compile, link, set_blend and
// the texture helpers the HD art and the converted pictures use.
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/gfx/png_image.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/post.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/platform/env.h"
#include "runtime/settings/settings_model.h"

// Builds the OpenGL 3.3 objects the renderer draws with and holds the shader, blend and texture
// helpers used around them. skr_init runs first, with the context current: it drops the names of
// an earlier context, checks the version, links the programs, and only then looks up their
// uniforms, since locations exist only in a linked program. What it makes is kept in skr_gl, where
// the drawing and presenting code finds it. Shader text passes through skr_gl_compile_parts to
// skr_gl_link_shaders, with 0 handed along as the failure value. Two sorts of program are built
// later, on first use: the variants of skr_prog_variant_for and the mesh program of
// skr_mesh_shader.
skr_gl_objects skr_gl = {};
// The frame size in pixels. skr_present sets it and skr_present_forget zeroes it, so the first
// present after skr_init sees a changed size and gives the frame texture its storage.
int skr_fw = 0, skr_fh = 0;
// Indexed by the converted picture's kind; 0 means that no texture has been made for it in this
// context.
uint32_t skr_converted_texture_name[2] = {0, 0};

namespace {
// The entry points the renderer needs beyond OpenGL 1.1, in the order they are asked for,
// with the core version that brings each. libepoxy resolves them; a context older than an
// entry's version does not have it.
struct gl_entry {
    const char* name;
    // The same form epoxy_gl_version returns (30 for 3.0), so skr_init compares the two numbers
    // directly.
    int version; // major * 10 + minor
};
// The order decides which name is reported, because skr_init stops at the first entry newer than
// the context. With 2.1 (21) the ten entries at 20 and glDeleteBuffers at 15 pass, and
// glDeleteVertexArrays at 30 is the one named.
constexpr gl_entry gl_entries[] = {
    {"glCreateShader", 20},
    {"glShaderSource", 20},
    {"glCompileShader", 20},
    {"glGetShaderiv", 20},
    {"glGetShaderInfoLog", 20},
    {"glCreateProgram", 20},
    {"glAttachShader", 20},
    {"glLinkProgram", 20},
    {"glGetProgramiv", 20},
    {"glGetProgramInfoLog", 20},
    {"glDeleteBuffers", 15},
    {"glDeleteVertexArrays", 30},
    {"glUseProgram", 20},
    {"glGetUniformLocation", 20},
    {"glUniform1i", 20},
    {"glUniform1f", 20},
    {"glUniform3f", 20},
    {"glUniform4f", 20},
    {"glGenVertexArrays", 30},
    {"glBindVertexArray", 30},
    {"glGenBuffers", 15},
    {"glBindBuffer", 15},
    {"glBufferData", 15},
    {"glVertexAttribPointer", 20},
    {"glVertexAttribIPointer", 30},
    {"glEnableVertexAttribArray", 20},
    {"glGenFramebuffers", 30},
    {"glBindFramebuffer", 30},
    {"glFramebufferTexture2D", 30},
    {"glCheckFramebufferStatus", 30},
    {"glBlitFramebuffer", 30},
    {"glBlendColor", 14},
    {"glBlendEquation", 14},
    {"glActiveTexture", 13},
    {"glDeleteProgram", 20},
};
// Pins the length of the table: adding or removing an entry means changing this number too.
static_assert(sizeof gl_entries / sizeof gl_entries[0] == 35);
// Dual-source blending (the console's semi-transparency in one pass) is core in 3.3.
constexpr int GL_VERSION_NEEDED = 33;

// Bytes for a driver log including its closing zero; a longer log is cut, not overrun.
constexpr int GL_LOG_MAX = 2048;
constexpr const char* FONT_ATLAS_PATH = "resources/fonts/DejaVu_HD.png";

// The context's version, 0 without a current desktop context.
int context_version(void) {
    // glGetString gives null without a current context, so this test has to come before the epoxy
    // queries, which need one.
    if (!glGetString(GL_VERSION)) return 0;
    // OpenGL ES numbers its versions separately; an ES context counts as 0 here and so fails on
    // the first table entry.
    if (!epoxy_is_desktop_gl()) return 0;
    return epoxy_gl_version();
}

void set_sampler(uint32_t program, const char* name, int unit) {
    // glUniform1i writes to the program in use, so the program is made current first and stays
    // current on return. A caller that draws next must select its own program.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, name), unit);
}

// All textures of the ring get the same format and size up front, and vramtex names the one in
// use. The VRAM unit is still the active one on return.
void make_vram_ring(void) {
    glActiveTexture(GL_TEXTURE0 + SKR_UNIT_VRAM);
    glGenTextures(SKR_VRAM_RING, skr_gl.vramring);
    for (uint32_t t : skr_gl.vramring) {
        glBindTexture(GL_TEXTURE_2D, t);
        // Each texel keeps the console's 16-bit word as an unsigned integer, which the shaders can
        // take apart bit by bit. The null pointer reserves storage only; skr_gl_vram_upload fills
        // it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, 0, GL_RED_INTEGER,
                     GL_UNSIGNED_SHORT, nullptr);
        // Integer textures cannot be filtered, and the default minifying filter wants mipmaps;
        // without GL_NEAREST the texture would be incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    skr_gl.vramtex = skr_gl.vramring[0];
    glBindTexture(GL_TEXTURE_2D, skr_gl.vramtex);
}

// The renderer vertex (36 bytes) as six attributes.
void declare_vertex_layout(void) {
    // The offsets below are written by hand and must follow skr_vertex: 8 + 4 + 8 + 8 + 4 + 4 = 36
    // bytes. The calls record into whichever vertex array and array buffer are bound, so both must
    // be bound before this runs.
    const GLsizei stride = sizeof(skr_vertex);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, (const void*)0);
    // GL_TRUE scales the four bytes to 0..1, so 255 arrives in the shader as 1.0.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (const void*)8);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, (const void*)12);
    glVertexAttribIPointer(3, 4, GL_UNSIGNED_SHORT, stride, (const void*)20);
    glVertexAttribIPointer(4, 4, GL_UNSIGNED_BYTE, stride, (const void*)28);
    glVertexAttribPointer(5, 1, GL_FLOAT, GL_FALSE, stride, (const void*)32);
    for (GLuint i = 0; i < 6; i++) glEnableVertexAttribArray(i);
}

// The HD font atlas: exactly 1024 x 864 and within the card's texture size.
void load_font_atlas(void) {
    int w = 0, h = 0;
    uint8_t* px = png_image_load(FONT_ATLAS_PATH, &w, &h);
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // The width is the larger side of the atlas, so testing it against the card's limit covers the
    // height as well.
    if (px && w == SKR_FONT_ATLAS_W && h == SKR_FONT_ATLAS_H && max_size >= SKR_FONT_ATLAS_W) {
        skr_gl.hd_font_texture = skr_gl_texture(px, w, h, SKR_UNIT_FONT, 0, 0);
        std::fprintf(stderr, "ui-font: original PS1 font atlas ready (%dx%d)\n", w, h);
    } else {
        // 0 marks the atlas as absent; soften_sides tests the same value before it binds the
        // texture again.
        skr_gl.hd_font_texture = 0;
        std::fprintf(stderr, "ui-font: HD PNG unavailable; built-in bitmap retained\n");
    }
    // glTexImage2D has copied the pixels by now, and free accepts the null of a failed load.
    std::free(px);
    std::fprintf(stderr, "ui-items: original game icons restored\n");
}
} // namespace

// Compiles the parts as one text in the order given, so a #version line has to be in the first
// part. Returns the shader's name, or 0 after printing the log and deleting the shader; a non-zero
// result belongs to the caller, who normally passes it to skr_gl_link_shaders.
uint32_t skr_gl_compile_parts(uint32_t type, const char* const* parts, int count) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, count, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok) return s;
    char log[GL_LOG_MAX] = {};
    glGetShaderInfoLog(s, GL_LOG_MAX, nullptr, log);
    std::fprintf(stderr, "skr: shader: %s\n", log);
    glDeleteShader(s);
    return 0;
}

uint32_t skr_gl_compile(uint32_t type, const char* source) {
    return skr_gl_compile_parts(type, &source, 1);
}

// Takes ownership of both shaders and deletes them on every path, so callers must not use them
// afterwards. A 0 from a failed compile is accepted: the other shader is deleted and 0 is
// returned.
uint32_t skr_gl_link_shaders(uint32_t vertex_shader, uint32_t fragment_shader) {
    if (!vertex_shader || !fragment_shader) {
        if (vertex_shader) glDeleteShader(vertex_shader);
        if (fragment_shader) glDeleteShader(fragment_shader);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vertex_shader);
    glAttachShader(p, fragment_shader);
    glLinkProgram(p);
    // A shader still attached is only marked for deletion; detaching first lets the deletes below
    // free it at once. The linked program keeps its own code.
    glDetachShader(p, vertex_shader);
    glDetachShader(p, fragment_shader);
    glDeleteShader(vertex_shader);
    glDeleteShader(fragment_shader);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok) return p;
    char log[GL_LOG_MAX] = {};
    glGetProgramInfoLog(p, GL_LOG_MAX, nullptr, log);
    std::fprintf(stderr, "skr: link: %s\n", log);
    glDeleteProgram(p);
    return 0;
}

namespace {
// The version line and the kind numbers, before the drawing program's text.
const char* prog_header(void) {
    static char text[320];
    // Filled on the first call and reused after that. The kinds are printed from the C++
    // constants, so the shader's K_ numbers cannot drift from what skr_prog_kind returns.
    if (!text[0])
        std::snprintf(text, sizeof text,
                      "#version 330 core\n#define K_ANY %d\n#define K_LOADING %d\n"
                      "#define K_HD_ART %d\n#define K_EXTERNAL_RAW %d\n#define K_EXTERNAL %d\n"
                      "#define K_UNTEXTURED %d\n#define K_TEX4 %d\n#define K_TEX8 %d\n"
                      "#define K_TEX15 %d\n",
                      SKR_KIND_ANY, SKR_KIND_LOADING, SKR_KIND_HD_ART, SKR_KIND_EXTERNAL_RAW,
                      SKR_KIND_EXTERNAL, SKR_KIND_UNTEXTURED, SKR_KIND_TEX4, SKR_KIND_TEX8,
                      SKR_KIND_TEX15);
    return text;
}

// The drawing program with the given switches text (empty for the general program).
uint32_t link_prog(const char* switches) {
    // The order matters: #version must lead, and the switches have to be defined before the
    // program text that tests them.
    const char* parts[3] = {prog_header(), switches, skr_prog_fs};
    const GLuint vs = skr_gl_compile(GL_VERTEX_SHADER, skr_prog_vs);
    // When the vertex shader fails, the fragment shader is not compiled; the two zeros make
    // skr_gl_link_shaders return 0.
    const GLuint fs = vs ? skr_gl_compile_parts(GL_FRAGMENT_SHADER, parts, 3) : 0;
    return skr_gl_link_shaders(vs, fs);
}

// Sampler units are part of each program's own state, so every new variant needs them set once.
// Leaves that program current.
void set_prog_samplers(uint32_t program) {
    set_sampler(program, "vram", SKR_UNIT_VRAM);
    set_sampler(program, "native_tex", SKR_UNIT_NATIVE);
    set_sampler(program, "font_tex", SKR_UNIT_FONT);
    set_sampler(program, "items_tex", SKR_UNIT_ITEMS);
    set_sampler(program, "loading_tex", SKR_UNIT_LOADING);
    set_sampler(program, "builtin_tex", SKR_UNIT_BUILTIN);
}
} // namespace

// Reduces a triangle's mode bits to one kind. The tests run in order of precedence: a mode with
// both the loading and the textured bit is SKR_KIND_LOADING, and the depth field is read only when
// no picture or external bit is set.
int skr_prog_kind(uint16_t mode) {
    if (mode & SKR_MODE_LOADING) return SKR_KIND_LOADING;
    if (mode & (SKR_MODE_ART | SKR_MODE_ITEM | SKR_MODE_FONT)) return SKR_KIND_HD_ART;
    if (mode & SKR_MODE_EXTERNAL_RAW) return SKR_KIND_EXTERNAL_RAW;
    if (mode & SKR_MODE_EXTERNAL) return SKR_KIND_EXTERNAL;
    if (!(mode & SKR_MODE_TEXTURED)) return SKR_KIND_UNTEXTURED;
    const int depth = (mode >> SKR_MODE_DEPTH_SHIFT) & 3;
    // The field has two bits: 0 gives TEX4, 1 gives TEX8, and both 2 and 3 give TEX15.
    return depth == 0 ? SKR_KIND_TEX4 : depth == 1 ? SKR_KIND_TEX8 : SKR_KIND_TEX15;
}

// Returns the specialised program for one combination of switches, building it on first use, or
// null when the caller has to draw with the general program. The pointer leads into
// skr_gl.variants, so it holds until skr_init clears skr_gl. A call that builds a variant also
// leaves it as the program in use.
skr_prog_variant* skr_prog_variant_for(int kind, int pass, int filt, int dith) {
    // the pictures and external textures take none of the switches, untextured pixels no
    // filter
    const bool console = kind == SKR_KIND_UNTEXTURED || kind >= SKR_KIND_TEX4;
    // Switches without effect are folded to 0, so that such calls share one slot and one compile.
    if (!console) pass = filt = dith = 0;
    if (kind == SKR_KIND_UNTEXTURED) filt = 0;
    if (kind <= SKR_KIND_ANY || kind >= SKR_KINDS || pass < 0 || pass > 3) return nullptr;
    if (skr_gl.variant_failed) return nullptr; // from then on the general program draws
    // The index is kind * 16 + pass * 4 + filt * 2 + dith: pass 2 with the filter and without
    // dithering lands on kind * 16 + 10. Testing against 0 first brings any non-zero switch down
    // to 1.
    skr_prog_variant& v = skr_gl.variants[((kind * 4 + pass) * 2 + (filt != 0)) * 2 + (dith != 0)];
    if (!v.program) {
        char switches[160];
        std::snprintf(switches, sizeof switches,
                      "#define PROG_VARIANT 1\n#define PROG_KIND %d\n#define PROG_PASS %d\n"
                      "#define PROG_FILT %d\n#define PROG_DITH %d\n",
                      kind, pass, filt != 0, dith != 0);
        const GLuint p = link_prog(switches);
        if (!p) {
            // One failure switches off all variants until the next skr_init, including those
            // already built; otherwise each later request would compile and fail again.
            skr_gl.variant_failed = 1;
            std::fprintf(stderr, "skr: variant %d/%d/%d/%d does not compile: the general "
                                 "program draws its triangles\n",
                         kind, pass, filt != 0, dith != 0);
            return nullptr;
        }
        set_prog_samplers(p);
        v = skr_prog_variant{};
        v.program = p;
        v.u_area = glGetUniformLocation(p, "area");
        v.u_sabr = glGetUniformLocation(p, "sabr");
    }
    return &v;
}

// Gives the texture storage of this size and attaches it to fbo as its colour. It works on the
// active texture unit and replaces the binding there, so callers choose the unit first; fbo stays
// bound. The old contents are lost and the new ones undefined until cleared or drawn.
void skr_gl_color_target(uint32_t fbo, uint32_t texture, int width, int height) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

uint32_t skr_gl_link(const char* vertex_source, const char* fragment_source) {
    const GLuint vs = skr_gl_compile(GL_VERTEX_SHADER, vertex_source);
    const GLuint fs = vs ? skr_gl_compile(GL_FRAGMENT_SHADER, fragment_source) : 0;
    return skr_gl_link_shaders(vs, fs);
}

// Sets how the source F mixes with the destination B. For B = 100 and F = 60, mode 0 gives 80,
// mode 1 gives 160, mode 2 gives 40 and any other mode 115. Enabling GL_BLEND is left to the
// caller.
void skr_set_blend(int mode) {
    switch (mode) {
    case 0: // B/2 + F/2
        glBlendEquation(GL_FUNC_ADD);
        glBlendColor(0.5f, 0.5f, 0.5f, 0.5f);
        glBlendFunc(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR);
        break;
    case 1: // B + F
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    case 2: // B - F
        // The reverse form computes destination minus source; the plain subtract would give F - B.
        // Results below 0 are clamped in an RGBA8 target.
        glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    default: // B + F/4
        glBlendEquation(GL_FUNC_ADD);
        glBlendColor(0.25f, 0.25f, 0.25f, 0.25f);
        glBlendFunc(GL_CONSTANT_COLOR, GL_ONE);
        break;
    }
}

// Builds the mesh program on first need and returns 1 once it exists. After a failure mesh_program
// stays 0, so the next call tries again, and skr_gl_draw_mesh draws nothing meanwhile.
int skr_mesh_shader(void) {
    if (skr_gl.mesh_program) return 1;
    GLuint p = skr_gl_link(skr_mesh_vs, skr_mesh_fs);
    if (!p) return 0;
    skr_gl.mesh_program = p;
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "native_tex"), SKR_UNIT_NATIVE);
    skr_gl.m_area = glGetUniformLocation(p, "area");
    skr_gl.m_projection = glGetUniformLocation(p, "projection");
    skr_gl.m_dith = glGetUniformLocation(p, "dith");
    skr_gl.m_row0 = glGetUniformLocation(p, "row0");
    skr_gl.m_row1 = glGetUniformLocation(p, "row1");
    skr_gl.m_row2 = glGetUniformLocation(p, "row2");
    skr_gl.m_textured = glGetUniformLocation(p, "textured");
    skr_gl.m_unlit = glGetUniformLocation(p, "unlit");
    skr_gl.m_roughness = glGetUniformLocation(p, "roughness");
    skr_gl.m_metallic = glGetUniformLocation(p, "metallic");
    skr_gl.m_emissive = glGetUniformLocation(p, "emissive");
    skr_gl.m_light_dir_cam = glGetUniformLocation(p, "light_dir_cam");
    skr_gl.m_light_color = glGetUniformLocation(p, "light_color");
    skr_gl.m_ambient_color = glGetUniformLocation(p, "ambient_color");
    // Setting the sampler made the mesh program current; the rest of the renderer expects the
    // general one.
    glUseProgram(skr_gl.prog);
    return 1;
}

// Makes a texture from tightly packed RGBA bytes and returns its name, which the caller then owns,
// or 0 for missing pixels or an empty size. The texture stays bound on the given unit, and unit 0
// is active afterwards.
uint32_t skr_gl_texture(const uint8_t* rgba, int32_t width, int32_t height, int unit, int linear,
                        int repeat) {
    if (!rgba || width <= 0 || height <= 0) return 0;
    GLuint t = 0;
    glActiveTexture(GL_TEXTURE0 + unit);
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glActiveTexture(GL_TEXTURE0);
    return t;
}

// Changes the filter of an existing texture without sending its pixels again. It also leaves the
// texture bound on that unit; a name of 0 is ignored.
void skr_gl_texture_filter(uint32_t texture, int unit, int linear) {
    if (!texture) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glActiveTexture(GL_TEXTURE0);
}

int32_t skr_gl_max_texture_size(void) {
    GLint n = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &n);
    return n;
}

// Sends the whole VRAM to the ring texture that vramtex names at this moment, so a caller that
// moves along the ring must change vramtex first. The VRAM unit remains active.
void skr_gl_vram_upload(const uint16_t* vram) {
    glActiveTexture(GL_TEXTURE0 + SKR_UNIT_VRAM);
    glBindTexture(GL_TEXTURE_2D, skr_gl.vramtex);
    // Rows of 16-bit words are packed without padding; an alignment of 2 holds for any width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, GL_RED_INTEGER,
                    GL_UNSIGNED_SHORT, vram);
}

// A converted picture (original-assets mode): the loading picture on unit 6, the built-in
// one on unit 9, filtered by the filter setting; the texture is made once and re-filled.
void skr_gl_upload_converted(int kind, const uint8_t* rgba, int32_t width, int32_t height) {
    if (kind != SKR_CONVERTED_LOADING && kind != SKR_CONVERTED_ART) return;
    if (!rgba || width <= 0 || height <= 0) return;
    const int unit = kind == SKR_CONVERTED_LOADING ? SKR_UNIT_LOADING : SKR_UNIT_BUILTIN;
    // The kind serves as the index, which is why other values are turned away above.
    uint32_t& t = skr_converted_texture_name[kind];
    glActiveTexture(GL_TEXTURE0 + unit);
    if (!t) glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Storage is specified anew each time, so a picture may differ in size from the one before it
    // under the same name.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // The setting is read at upload time; a later change needs skr_gl_texture_filter or another
    // upload.
    const GLint filter = cfg.filter ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE0);
}

int skr_init(void) {
    // A new context: object names kept from an earlier one name nothing here (or another
    // object that happens to get the same name), so every part drops them first.
    skr_draw_forget();
    skr_present_forget();
    skr_post_forget();
    skr_gl = {};
    skr_converted_texture_name[0] = skr_converted_texture_name[1] = 0;
    // 1. precise vertex positions
    skr_precise_3d = platform_env_on("SK_PRECISE_3D", true);

    // 2. the entry points
    const int have = context_version();
    for (const gl_entry& e : gl_entries) {
        if (e.version > have) {
            std::fprintf(stderr, "skr: falta %s\n", e.name);
            return -1;
        }
    }
    // A 3.0 to 3.2 context gets through the table, whose highest entry is 30, and is stopped here;
    // the message names a 3.3 function.
    if (have < GL_VERSION_NEEDED) {
        std::fprintf(stderr, "skr: falta %s\n", "glBindFragDataLocationIndexed");
        return -1;
    }

    // 3. the programs
    skr_gl.prog = link_prog("");
    if (!skr_gl.prog) return -1;
    // The background and overlay programs share one vertex shader and differ only in the fragment
    // stage.
    skr_gl.bgprog = skr_gl_link(skr_bg_vs, skr_bg_fs);
    if (!skr_gl.bgprog) return -1;
    skr_gl.ovprog = skr_gl_link(skr_bg_vs, skr_ov_fs);
    if (!skr_gl.ovprog) return -1;

    // 4. the overlay
    skr_gl.u_filt = glGetUniformLocation(skr_gl.prog, "filt");
    skr_gl.u_dith = glGetUniformLocation(skr_gl.prog, "dith");
    set_sampler(skr_gl.ovprog, "ov", SKR_UNIT_OVERLAY);
    glActiveTexture(GL_TEXTURE0 + SKR_UNIT_OVERLAY);
    glGenTextures(1, &skr_gl.ovtex);
    glBindTexture(GL_TEXTURE_2D, skr_gl.ovtex);
    // Only storage is made here; the pixels arrive when draw_overlay has something to show.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SKR_OVERLAY_W, SKR_OVERLAY_H, 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE0);

    // 5. uniforms
    skr_gl.u_area = glGetUniformLocation(skr_gl.prog, "area");
    skr_gl.u_pass = glGetUniformLocation(skr_gl.prog, "pass");
    skr_gl.u_sabr = glGetUniformLocation(skr_gl.prog, "sabr");
    skr_gl.bg_area = glGetUniformLocation(skr_gl.bgprog, "area");
    skr_gl.bg_d24 = glGetUniformLocation(skr_gl.bgprog, "d24");

    // 6. samplers and the HD art
    const int32_t max_size = skr_gl_max_texture_size();
    set_sampler(skr_gl.prog, "vram", SKR_UNIT_VRAM);
    set_sampler(skr_gl.prog, "native_tex", SKR_UNIT_NATIVE);
    set_sampler(skr_gl.prog, "font_tex", SKR_UNIT_FONT);
    set_sampler(skr_gl.prog, "items_tex", SKR_UNIT_ITEMS);
    set_sampler(skr_gl.prog, "loading_tex", SKR_UNIT_LOADING);
    skr_gl_loading_textures(max_size);
    glActiveTexture(GL_TEXTURE0);
    set_sampler(skr_gl.prog, "builtin_tex", SKR_UNIT_BUILTIN);
    skr_gl_builtin_art_textures(max_size);
    glActiveTexture(GL_TEXTURE0);
    // Converted pictures reach OpenGL through this pointer.
    skr_pictures.upload_converted = skr_gl_upload_converted;

    // 7. the HD font atlas
    load_font_atlas();

    // 8. the VRAM mirror
    set_sampler(skr_gl.bgprog, "vram", SKR_UNIT_VRAM);
    make_vram_ring();

    // 9. renderer vertices
    glGenVertexArrays(1, &skr_gl.vao);
    glGenBuffers(1, &skr_gl.vbo);
    // The array must be bound before the layout is declared, since it is what records the
    // attributes and their buffer.
    glBindVertexArray(skr_gl.vao);
    glBindBuffer(GL_ARRAY_BUFFER, skr_gl.vbo);
    declare_vertex_layout();

    // 10. the full-screen strip and the frame buffer
    glGenVertexArrays(1, &skr_gl.bgvao);
    glGenFramebuffers(1, &skr_gl.fbo);
    // A name only; resize_frame gives it storage once the frame size is known.
    glGenTextures(1, &skr_gl.fbotex);

    glUseProgram(skr_gl.prog);
    // Set last, after each step that can fail, so it is not raised by an initialisation that
    // returned -1.
    skr_active = 1;
    return 0;
}
