// The post-process chain of a presented frame: the user shader list of "shaders/" and the
// remembered choice, the watch on the chosen file, the bloom (bright pass, three blurs,
// combine) and the plain copy into the window box.
#include "runtime/gfx/skr/post.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/shader_text.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"
#include "runtime/settings/settings_model.h"

namespace {

constexpr int SHADER_MAX = 64;
constexpr int NAME_CAP = 64; // 63 characters and the zero
constexpr size_t NAME_MIN = 6, NAME_MAX = 63;
constexpr int64_t SHADER_FILE_MAX = 1 << 20; // a user shader is read whole, up to 1 MiB
constexpr int CHECK_EVERY = 30;              // presentations between two looks at the file
constexpr int UNIT_SOURCE = 2, UNIT_BLOOM = 3;
constexpr int BLOOM_W = 320, BLOOM_H_MIN = 60;

constexpr const char* SHADER_FOLDER = "shaders";
constexpr const char* CURRENT_PATH = "shaders/current.txt";
constexpr const char* BLOOM_PATH = "shaders/bloom.txt";

constexpr float bloom_threshold[4] = {0.0f, 0.8f, 0.7f, 0.6f};
constexpr float bloom_strength[4] = {0.0f, 0.4f, 0.7f, 1.0f};
constexpr const char* bloom_names[4] = {"Off", "Low", "Medium", "High"};

// What a user shader sees; "#line 1" makes the compiler count the file's own lines.
constexpr char user_header[] =
    "#version 330 core\n"
    "in vec2 uv; out vec4 fragColor;\n"
    "uniform sampler2D Source; uniform vec4 SourceSize; uniform vec4 OutputSize; uniform vec4 "
    "Params;\n"
    "#line 1\n";
static_assert(sizeof user_header - 1 == 155);

constexpr char bloom_header[] =
    "#version 330 core\n"
    "in vec2 uv; out vec4 fragColor; uniform sampler2D Source; uniform sampler2D Bloom; uniform "
    "vec4 P;\n";
static_assert(sizeof bloom_header - 1 == 117);

// P = (threshold, 0, half a bloom texel across, half a bloom texel up).
constexpr const char* bright_fs = R"(void main() {
    vec4 c = 0.25 * (texture(Source, uv + vec2(P.z, P.w)) + texture(Source, uv + vec2(-P.z, P.w)) +
                     texture(Source, uv + vec2(P.z, -P.w)) + texture(Source, uv - P.zw));
    float l = max(c.r, max(c.g, c.b));
    fragColor = c * smoothstep(P.x, P.x + 0.25, l);
}
)";
// P.xy = the step between taps.
constexpr const char* blur_fs = R"(void main() {
    const float w[4] = float[4](0.1945946, 0.1216216, 0.054054, 0.016216);
    vec4 c = 0.227027 * texture(Source, uv);
    for (int k = 1; k <= 4; k++) {
        vec2 d = float(k) * P.xy;
        c += w[k - 1] * (texture(Source, uv + d) + texture(Source, uv - d));
    }
    fragColor = c;
}
)";
// P.x = strength; a screen blend of the frame and the scaled bloom.
constexpr const char* combine_fs = R"(void main() {
    vec3 c = texture(Source, uv).rgb;
    vec3 b = texture(Bloom, uv).rgb;
    fragColor = vec4(1.0 - (1.0 - c) * (1.0 - clamp(b * P.x, 0.0, 1.0)), 1.0);
}
)";
constexpr const char* bloom_bodies[3] = {bright_fs, blur_fs, combine_fs};

struct shader_state {
    char names[SHADER_MAX][NAME_CAP] = {};
    int count = 0;
    int selected = -1;
    int pending = 1; // a reload is due
    int scanned = 0;
    int error = 0; // the last load failed
    uint32_t program = 0;
    int32_t u_source_size = -1, u_output_size = -1, u_params = -1;
    int64_t mtime = 0;
    int check_counter = 0;
    uint32_t frame_counter = 0;
};

struct bloom_state {
    int level = -1; // not read yet
    int failed = 0; // a program did not build: off for the process
    uint32_t programs[3] = {};
    int32_t u_p[3] = {-1, -1, -1};
    uint32_t fbo[2] = {}, tex[2] = {};
    int hb = 0;
    uint32_t comp_fbo = 0, comp_tex = 0;
    int comp_w = 0, comp_h = 0;
};

shader_state sh;
bloom_state bl;
uint32_t copy_fbo = 0; // reads the frame texture for the plain copy
uint32_t strip_vao = 0;

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b) { return sh_cmp(a, b) == 0; }

bool ends_with_ignoring_case(const char* name, size_t n, const char* tail) {
    const size_t t = std::strlen(tail);
    return n >= t && same_ignoring_case(name + n - t, tail);
}

// The list order: case ignored, then the bytes, so that equal-looking names still sort the
// same way on every run.
int list_order(const char* a, const char* b) {
    const int c = sh_cmp(a, b);
    return c ? c : std::strcmp(a, b);
}

// Takes one folder entry into the sorted list; of more than 64 shaders the first 64 in list
// order are kept, whatever order the folder gives them in.
void take_entry(const char* name, void* context) {
    auto* s = static_cast<shader_state*>(context);
    const size_t n = std::strlen(name);
    if (n < NAME_MIN || n > NAME_MAX) return;
    if (!ends_with_ignoring_case(name, n, ".glsl") && !ends_with_ignoring_case(name, n, ".frag"))
        return;
    if (std::strchr(name, '/') || std::strchr(name, '\\')) return; // only names inside the folder
    int at = s->count;
    while (at > 0 && list_order(name, s->names[at - 1]) < 0) at--;
    if (at >= SHADER_MAX) return;
    const int last = s->count < SHADER_MAX ? s->count : SHADER_MAX - 1;
    std::memmove(s->names[at + 1], s->names[at], (size_t)(last - at) * NAME_CAP);
    std::memcpy(s->names[at], name, n + 1);
    if (s->count < SHADER_MAX) s->count++;
}

// The first line of "shaders/current.txt" without trailing line feeds, carriage returns and
// spaces; empty when the file is missing or the line is longer than a listed name can be.
void read_current(char out[NAME_CAP]) {
    out[0] = 0;
    char buf[2 * NAME_CAP];
    size_t got = 0;
    if (platform_files_read(CURRENT_PATH, buf, sizeof buf - 1, &got) != PLATFORM_FILE_OK) return;
    buf[got] = 0;
    size_t n = 0;
    while (n < got && buf[n] != '\n') n++;
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == ' ' || buf[n - 1] == '\n')) n--;
    if (n > NAME_MAX) return;
    std::memcpy(out, buf, n);
    out[n] = 0;
}

void save_choice(void) {
    char text[NAME_CAP + 2];
    const int n =
        std::snprintf(text, sizeof text, "%s\n", sh.selected >= 0 ? sh.names[sh.selected] : "off");
    platform_files_replace(CURRENT_PATH, text, (size_t)n); // not writable: holds for this run
}

const char* selected_name(void) { return sh.selected >= 0 ? sh.names[sh.selected] : ""; }

// "0".."3" with optional surrounding white space, else 0.
int read_bloom_level(void) {
    char buf[64];
    size_t got = 0;
    if (platform_files_read(BLOOM_PATH, buf, sizeof buf - 1, &got) != PLATFORM_FILE_OK) return 0;
    if (got == sizeof buf - 1) return 0; // far more than a level
    buf[got] = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const char* p = buf;
    while (space(*p)) p++;
    if (*p < '0' || *p > '3') return 0;
    const int level = *p++ - '0';
    while (space(*p)) p++;
    return *p ? 0 : level;
}

int bloom_level(void) {
    if (bl.level < 0) bl.level = read_bloom_level();
    return bl.level;
}

void save_bloom(void) {
    char text[8];
    const int n = std::snprintf(text, sizeof text, "%d\n", bl.level);
    platform_files_replace(BLOOM_PATH, text, (size_t)n);
}

// ---------------------------------------------------------------------------
// Programs

// A program of the full-screen strip and the fragment text made of the parts; 0 (with the
// compiler's or linker's messages logged) on failure. Nothing is left behind either way.
uint32_t link_strip_program(const char* const* parts, int count) {
    const GLuint vs = skr_gl_compile_parts(GL_VERTEX_SHADER, &skr_strip_vs, 1);
    const GLuint fs = vs ? skr_gl_compile_parts(GL_FRAGMENT_SHADER, parts, count) : 0;
    return skr_gl_link_shaders(vs, fs);
}

void shader_path(char* out, size_t cap) { std::snprintf(out, cap, "shaders/%s", selected_name()); }

// Reads and builds the selected shader (or drops the program when nothing is selected).
void reload(void) {
    sh.pending = 0;
    sh.error = 0;
    sh.check_counter = 0;
    if (sh.program) glDeleteProgram(sh.program);
    sh.program = 0;
    if (sh.selected < 0) return;
    const char* name = selected_name();
    char path[NAME_CAP + 16];
    shader_path(path, sizeof path);
    int64_t mtime = 0, size = 0;
    if (platform_file_info(path, &mtime, &size) != 0) {
        std::fprintf(stderr, "skr: shader %s cannot be read: the picture is shown without a shader\n", name);
        sh.error = 1;
        return;
    }
    sh.mtime = mtime;
    if (size > SHADER_FILE_MAX) {
        std::fprintf(stderr,
                     "skr: shader %s is %lld bytes (at most %lld): the picture is shown without a "
                     "shader\n",
                     name, (long long)size, (long long)SHADER_FILE_MAX);
        sh.error = 1;
        return;
    }
    if (size < 0) size = 0;
    char* text = static_cast<char*>(std::malloc((size_t)size + 1));
    if (!text) {
        sh.error = 1;
        return;
    }
    size_t got = 0;
    if (platform_files_read(path, text, (size_t)size, &got) != PLATFORM_FILE_OK) {
        std::free(text);
        std::fprintf(stderr, "skr: shader %s cannot be read: the picture is shown without a shader\n", name);
        sh.error = 1;
        return;
    }
    text[got] = 0;
    char asked[96];
    if (!skr_shader_take_version(text, asked, sizeof asked)) {
        std::free(text);
        std::fprintf(stderr,
                     "skr: shader %s asks for #version %s: shaders are built as GLSL 330 core with the "
                     "program's inputs (remove the line, or make it #version 330 core); the picture is "
                     "shown without a shader\n",
                     name, asked);
        sh.error = 1;
        return;
    }
    const char* parts[2] = {user_header, text};
    const GLuint p = link_strip_program(parts, 2);
    std::free(text);
    if (!p) {
        sh.error = 1;
        std::fprintf(stderr,
                     "skr: el shader %s no compila (mensajes arriba): se muestra la imagen sin "
                     "shader\n",
                     name);
        return;
    }
    sh.program = p;
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "Source"), UNIT_SOURCE);
    sh.u_source_size = glGetUniformLocation(p, "SourceSize");
    sh.u_output_size = glGetUniformLocation(p, "OutputSize");
    sh.u_params = glGetUniformLocation(p, "Params");
    std::fprintf(stderr, "skr: shader %s activo\n", name);
}

void reload_check(void) {
    if (!sh.scanned) skr_shader_rescan();
    if (sh.pending) {
        reload();
        return;
    }
    if (sh.selected < 0) return;
    if (++sh.check_counter < CHECK_EVERY) return;
    sh.check_counter = 0;
    char path[NAME_CAP + 16];
    shader_path(path, sizeof path);
    int64_t mtime = 0, size = 0;
    if (platform_file_info(path, &mtime, &size) == 0 && mtime != sh.mtime) reload();
}

// The three bloom programs, built once; false (and bloom off for the process) when one
// does not build.
bool bloom_programs(void) {
    for (int i = 0; i < 3; i++) {
        if (bl.programs[i]) continue;
        const char* parts[2] = {bloom_header, bloom_bodies[i]};
        const GLuint p = link_strip_program(parts, 2);
        if (!p) {
            std::fprintf(stderr, "skr: bloom: no compila el paso %d\n", i);
            bl.failed = 1;
            return false;
        }
        bl.programs[i] = p;
        glUseProgram(p);
        glUniform1i(glGetUniformLocation(p, "Source"), UNIT_SOURCE);
        glUniform1i(glGetUniformLocation(p, "Bloom"), UNIT_BLOOM);
        bl.u_p[i] = glGetUniformLocation(p, "P");
    }
    return true;
}

void bind_source(int unit, uint32_t texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE0);
}

// One bloom pass: program i reads source (and the bloom target on its unit for the combine)
// into the frame buffer fbo over the viewport.
void bloom_pass(int i, uint32_t source, uint32_t fbo, int x, int y, int w, int h, float p0,
                float p1, float p2, float p3) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(x, y, w, h);
    bind_source(UNIT_SOURCE, source);
    glUseProgram(bl.programs[i]);
    glUniform4f(bl.u_p[i], p0, p1, p2, p3);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Bright pass, blurs and combine; the result goes into the composite target when a user
// shader follows, else into the box. The texture the user shader then reads, 0 for none.
uint32_t run_bloom(uint32_t frame_texture, int fw, int fh, const int32_t box[4]) {
    const int hb_calc = (int)((double)fh * BLOOM_W / fw + 0.5);
    const int hb = hb_calc > BLOOM_H_MIN ? hb_calc : BLOOM_H_MIN;
    if (hb != bl.hb) {
        bl_target(&bl.fbo[0], &bl.tex[0], BLOOM_W, hb);
        bl_target(&bl.fbo[1], &bl.tex[1], BLOOM_W, hb);
        bl.hb = hb;
    }
    const bool composite = sh.program != 0;
    if (composite && (fw != bl.comp_w || fh != bl.comp_h)) {
        bl_target(&bl.comp_fbo, &bl.comp_tex, fw, fh);
        bl.comp_w = fw;
        bl.comp_h = fh;
    }
    // no target texture stays on the bloom unit while targets are drawn into
    glActiveTexture(GL_TEXTURE0 + UNIT_BLOOM);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);

    const int level = bl.level;
    bloom_pass(0, frame_texture, bl.fbo[0], 0, 0, BLOOM_W, hb, bloom_threshold[level], 0.0f,
               0.5f / BLOOM_W, 0.5f / (float)hb);
    for (int i = 1; i <= 3; i++) {
        bloom_pass(1, bl.tex[0], bl.fbo[1], 0, 0, BLOOM_W, hb, (float)i / BLOOM_W, 0, 0, 0);
        bloom_pass(1, bl.tex[1], bl.fbo[0], 0, 0, BLOOM_W, hb, 0, (float)i / (float)hb, 0, 0);
    }
    bind_source(UNIT_BLOOM, bl.tex[0]);
    if (composite)
        bloom_pass(2, frame_texture, bl.comp_fbo, 0, 0, fw, fh, bloom_strength[level], 0, 0, 0);
    else
        bloom_pass(2, frame_texture, 0, box[0], box[1], box[2], box[3], bloom_strength[level], 0, 0,
                   0);
    glActiveTexture(GL_TEXTURE0 + UNIT_BLOOM);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    return composite ? bl.comp_tex : 0;
}

// Seconds within the hour of the millisecond clock.
float clock_seconds(void) {
    const uint64_t c = platform_counter(), f = platform_counter_frequency();
    const uint64_t ms = c / f * 1000 + c % f * 1000 / f;
    return (float)(ms % 3600000u) / 1000.0f;
}

void run_user_shader(uint32_t source, int fw, int fh, const int32_t box[4]) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(box[0], box[1], box[2], box[3]);
    bind_source(UNIT_SOURCE, source);
    glUseProgram(sh.program);
    glUniform4f(sh.u_source_size, (float)fw, (float)fh, 1.0f / (float)fw, 1.0f / (float)fh);
    glUniform4f(sh.u_output_size, (float)box[2], (float)box[3], 1.0f / (float)box[2],
                1.0f / (float)box[3]);
    glUniform4f(sh.u_params, clock_seconds(), (float)sh.frame_counter, 0.0f, 0.0f);
    sh.frame_counter++;
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void plain_copy(uint32_t frame_texture, int fw, int fh, const int32_t box[4], int smooth) {
    if (!copy_fbo) glGenFramebuffers(1, &copy_fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, copy_fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame_texture,
                           0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, fw, fh, box[0], box[1], box[0] + box[2], box[1] + box[3],
                      GL_COLOR_BUFFER_BIT, smooth ? GL_LINEAR : GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
}

} // namespace

// ---------------------------------------------------------------------------

int sh_cmp(const char* a, const char* b) {
    for (;; a++, b++) {
        const unsigned char x = (unsigned char)lower(*a), y = (unsigned char)lower(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

void skr_shader_rescan(void) {
    char wanted[NAME_CAP] = "";
    char before[NAME_CAP];
    std::snprintf(before, sizeof before, "%s", selected_name());
    if (sh.selected >= 0)
        std::snprintf(wanted, sizeof wanted, "%s", before);
    else if (!sh.scanned)
        read_current(wanted);
    sh.count = 0;
    sh.selected = -1;
    platform_folder_files(SHADER_FOLDER, take_entry, &sh); // a missing folder: an empty list
    sh.scanned = 1;
    // The name as it was saved, else one that differs only in case (a choice written by
    // hand); of two files whose names differ only in case the saved one stays chosen.
    for (int i = 0; i < sh.count && wanted[0] && sh.selected < 0; i++)
        if (std::strcmp(sh.names[i], wanted) == 0) sh.selected = i;
    for (int i = 0; i < sh.count && wanted[0] && sh.selected < 0; i++)
        if (same_ignoring_case(sh.names[i], wanted)) sh.selected = i;
    if (std::strcmp(before, selected_name()) != 0) sh.pending = 1;
}

void skr_shader_cycle(int direction) {
    if (!sh.scanned) skr_shader_rescan();
    if (sh.count == 0) return;
    int i = sh.selected + (direction >= 0 ? 1 : -1);
    if (i <= -2)
        i = sh.count - 1;
    else if (i >= sh.count)
        i = -1;
    sh.selected = i;
    sh.pending = 1;
    save_choice();
}

void skr_shader_disable(void) {
    if (!sh.scanned) skr_shader_rescan(); // the remembered choice is read before it is replaced
    sh.selected = -1;
    sh.pending = 1;
    save_choice();
}

void skr_shader_label(char* buffer, int size) {
    if (!buffer || size <= 0) return;
    if (!sh.scanned) skr_shader_rescan();
    if (sh.count == 0) {
        std::snprintf(buffer, (size_t)size, "none found (shaders folder)");
        return;
    }
    if (sh.selected < 0) {
        std::snprintf(buffer, (size_t)size, "Off");
        return;
    }
    const char* name = sh.names[sh.selected];
    const char* dot = std::strrchr(name, '.');
    const int stem = dot ? (int)(dot - name) : (int)std::strlen(name);
    std::snprintf(buffer, (size_t)size, "%.*s%s", stem < 40 ? stem : 40, name,
                  sh.error ? " (error - see log)" : "");
}

void skr_bloom_cycle(int direction) {
    const int level = bloom_level();
    bl.level = direction >= 0 ? (level + 1) % 4 : (level + 3) % 4;
    save_bloom();
}

void skr_bloom_set(int level) {
    bl.level = level < 0 ? 0 : level > 3 ? 3 : level;
    save_bloom();
}

const char* skr_bloom_label(void) {
    if (bl.failed) return "Off (error - see log)";
    return bloom_names[bloom_level()];
}

void bl_target(uint32_t* fbo, uint32_t* texture, int width, int height) {
    if (!*fbo) glGenFramebuffers(1, fbo);
    if (!*texture) glGenTextures(1, texture);
    glActiveTexture(GL_TEXTURE0 + UNIT_BLOOM);
    skr_gl_color_target(*fbo, *texture, width, height);
    glActiveTexture(GL_TEXTURE0);
}

void skr_post_present(uint32_t frame_texture, int fw, int fh, const int32_t box[4], int smooth) {
    reload_check();
    if (!frame_texture || fw <= 0 || fh <= 0 || box[2] <= 0 || box[3] <= 0) return;

    GLint program = 0, vao = 0, viewport[4] = {};
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLenum states[4] = {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_CULL_FACE};
    GLboolean was_on[4];
    for (int i = 0; i < 4; i++) {
        was_on[i] = glIsEnabled(states[i]);
        glDisable(states[i]);
    }
    if (!strip_vao) glGenVertexArrays(1, &strip_vao);
    glBindVertexArray(strip_vao);

    const bool bloom = bloom_level() > 0 && !bl.failed && bloom_programs();
    uint32_t source = frame_texture;
    if (bloom) {
        const uint32_t composite = run_bloom(frame_texture, fw, fh, box);
        if (composite) source = composite;
    }
    if (sh.program)
        run_user_shader(source, fw, fh, box);
    else if (!bloom)
        plain_copy(frame_texture, fw, fh, box, smooth);

    glActiveTexture(GL_TEXTURE0 + UNIT_SOURCE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int i = 0; i < 4; i++)
        if (was_on[i]) glEnable(states[i]);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glBindVertexArray((GLuint)vao);
    glUseProgram((GLuint)program);
}

int skr_post_fills_box(void) {
    if (!sh.scanned) skr_shader_rescan();
    return sh.selected < 0 && bloom_level() == 0;
}

void skr_post_forget(void) {
    // Names are forgotten, not deleted: a test's new context never owned them.
    copy_fbo = strip_vao = 0;
    sh = shader_state{};
    bl = bloom_state{};
}
