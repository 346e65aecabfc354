// The renderer's OpenGL side: start-up and the shader programs, the VRAM mirror, and the
// drawing of a published command list into the frame buffer that presentation has bound.
//
//   gl_init.cpp     skr_init: entry points, programs, VRAM ring, vertex arrays, frame
//                   buffer names, the HD font atlas; compile, link, set_blend, textures
//   gl_shaders.cpp  the GLSL text of the four programs
//   gl_wide.cpp     the derived rectangles and the wide-screen adaptation (no GL)
//   gl_draw.cpp     draw_list: runs, passes, blending, depth, scissor, the low-resolution
//                   split, the track preview, the native captions
//   gl_mesh.cpp     the GL side of the mesh store and mesh commands
//   gl_art.cpp      textures for the HD art and external slots, buffers for the meshes:
//                   the seam the art and mesh store call out through
//
// Depth convention of every program: w = camera depth, stored depth 1 / z, the depth test
// passes when the incoming depth is greater than or equal to the stored one, cleared to 0.
// Main thread only, with the context current.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"

// ---------------------------------------------------------------------------
// Texture units of the programs, fixed for the whole renderer.
constexpr int SKR_UNIT_VRAM = 0;
constexpr int SKR_UNIT_OVERLAY = 1;
constexpr int SKR_UNIT_FONT = 3;
constexpr int SKR_UNIT_NATIVE = 4;
constexpr int SKR_UNIT_ITEMS = 5;
constexpr int SKR_UNIT_LOADING = 6;
constexpr int SKR_UNIT_BUILTIN = 9;

// Vertex bits only the draw side sets.
constexpr uint16_t SKR_MODE_FONT = 0x0400;         // HD font glyph
constexpr uint16_t SKR_MODE_ITEM = 0x0800;         // HD item icon
constexpr uint16_t SKR_MODE_EXTERNAL_RAW = 0x4000; // external texture without alpha test
constexpr uint16_t SKR_FLAG_WIDENED = 0x0002;

constexpr int SKR_VRAM_RING = 3;
constexpr int SKR_OVERLAY_W = 640, SKR_OVERLAY_H = 480;
constexpr int SKR_FONT_ATLAS_W = 1024, SKR_FONT_ATLAS_H = 864;

// Kinds of console-drawing triangles, in the order the drawing program tells them apart
// by the mode bits of a triangle's provoking (last) vertex.
enum : int {
    SKR_KIND_ANY = 0,      // the general program: every kind chosen per triangle
    SKR_KIND_LOADING,      // HD or converted loading picture (mode bit 12)
    SKR_KIND_HD_ART,       // HD built-in art, item icon or font glyph (bits 13, 11, 10)
    SKR_KIND_EXTERNAL_RAW, // external texture without alpha test (bit 14)
    SKR_KIND_EXTERNAL,     // external texture (bit 8)
    SKR_KIND_UNTEXTURED,   // bit 0 clear
    SKR_KIND_TEX4,         // 4-bit palette texels
    SKR_KIND_TEX8,         // 8-bit palette texels
    SKR_KIND_TEX15,        // 15-bit direct texels
    SKR_KINDS
};
// The kind of a triangle whose provoking vertex has these mode bits.
int skr_prog_kind(uint16_t mode);

// A variant of the console-drawing program with its kind, pass (0..3), texture filter and
// dither fixed when it is compiled; the branches a draw does not take are left out.
constexpr int SKR_PROG_VARIANTS = SKR_KINDS * 4 * 2 * 2;
struct skr_prog_variant {
    uint32_t program; // 0 until first used
    int32_t u_area, u_sabr;
    float area[4];    // the uniform values last given (0 as a new program starts)
    int32_t sabr;
};
// The variant for these switches, built on first use (samplers set); null once a variant
// could not be built (logged), and the general program `prog` draws from then on. Switches
// a kind does not use are ignored, so such variants are shared.
skr_prog_variant* skr_prog_variant_for(int kind, int pass, int filt, int dith);

// ---------------------------------------------------------------------------
// Renderer-wide GL objects, created by skr_init and alive for the process.
struct skr_gl_objects {
    uint32_t prog, bgprog, ovprog, mesh_program;
    uint32_t vramring[SKR_VRAM_RING];
    uint32_t vramtex;         // the ring texture in use, bound on unit 0
    uint32_t ovtex;           // 640 x 480 RGBA8 overlay, unit 1
    uint32_t hd_font_texture; // 1024 x 864 atlas on unit 3, 0 when absent
    uint32_t vao, vbo, bgvao;
    uint32_t fbo, fbotex; // the internal-resolution frame, sized by presentation
    // uniforms of prog
    int32_t u_filt, u_dith, u_area, u_pass, u_sabr;
    // the variants of prog, by ((kind x 4 + pass) x 2 + filt) x 2 + dith
    skr_prog_variant variants[SKR_PROG_VARIANTS];
    int variant_failed; // a variant did not build: the general program draws everything
    // uniforms of bgprog
    int32_t bg_area, bg_d24;
    // uniforms of mesh_program
    int32_t m_area, m_projection, m_dith, m_row0, m_row1, m_row2, m_textured, m_unlit, m_roughness,
        m_metallic, m_emissive, m_light_dir_cam, m_light_color, m_ambient_color;
};
extern skr_gl_objects skr_gl;

// The frame size presentation keeps: the frame buffer draw_list draws into is fw x fh.
extern int skr_fw, skr_fh;

// ---------------------------------------------------------------------------
// Start-up and programs

// Brings the renderer up on the current OpenGL 3.3 core context: 0 and skr_active set, or
// -1 (the host then takes the software picture). Once per process.
int skr_init(void);
// A shader of type (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER) from one source, or from the
// parts joined; 0 on failure, with the compiler's messages logged and nothing left behind.
uint32_t skr_gl_compile(uint32_t type, const char* source);
uint32_t skr_gl_compile_parts(uint32_t type, const char* const* parts, int count);
// A program of two compiled shaders, which it deletes either way (a 0 among them gives 0);
// 0 on failure, with the linker's messages logged and nothing left behind.
uint32_t skr_gl_link_shaders(uint32_t vertex_shader, uint32_t fragment_shader);
// A program of the two sources (the vertex one compiled first); 0 on failure.
uint32_t skr_gl_link(const char* vertex_source, const char* fragment_source);
// Makes texture (bound on the active unit) an RGBA8 colour target of width x height,
// bilinear with clamped edges, attached to fbo, which stays bound.
void skr_gl_color_target(uint32_t fbo, uint32_t texture, int width, int height);
// The fixed-function blend of console semi-transparency mode 0..3.
void skr_set_blend(int mode);
// Builds mesh_program on first use: 1, or 0 when it cannot be built (tried again next time).
int skr_mesh_shader(void);

// An RGBA8 texture (rows top to bottom) made on texture unit `unit`, clamped to the edge
// unless repeat; its name, 0 when it could not be made. Unit 0 is active afterwards.
uint32_t skr_gl_texture(const uint8_t* rgba, int32_t width, int32_t height, int unit, int linear,
                        int repeat);
void skr_gl_texture_filter(uint32_t texture, int unit, int linear);
int32_t skr_gl_max_texture_size(void);
// The whole VRAM picture into the ring texture in use.
void skr_gl_vram_upload(const uint16_t* vram);

// The GLSL sources (gl_shaders.cpp).
extern const char* const skr_prog_vs;
// The drawing program's fragment text without its version line: the general program as it
// stands, a variant with PROG_VARIANT, PROG_KIND, PROG_PASS, PROG_FILT, PROG_DITH defined.
extern const char* const skr_prog_fs;
extern const char* const skr_bg_vs; // the full-screen strip of bgprog and ovprog
extern const char* const skr_bg_fs;
extern const char* const skr_ov_fs;
extern const char* const skr_mesh_vs;
extern const char* const skr_mesh_fs;
extern const char* const skr_strip_vs; // uv (0, 0) bottom left .. (1, 1) top right

// ---------------------------------------------------------------------------
// Rectangles of the draw side (floats, draw coordinates)
struct skr_rect {
    float x, y, w, h;
};

// The wide aspect settings: 1 16:9, 2 the window's aspect, 3 21:9 (0 is the original 4:3).
inline bool skr_wide_aspect(int aspect) { return aspect >= 1 && aspect <= 3; }
// The picture shape (width / height) of the aspect setting: 4:3, 16:9, the drawable's own
// (4:3 while it has no height) or 21:9; 4:3 for any other value.
float skr_aspect_ratio(int aspect, int drawable_w, int drawable_h);

// Area A: the part of draw space mapped onto the whole frame buffer, for display D, the
// aspect setting (0 4:3, 1 16:9, 2 the window's aspect, 3 21:9) and the drawable size.
skr_rect skr_area_rect(skr_rect d, int aspect, int drawable_w, int drawable_h);
// The frame pixels beside D when area A fills a frame_w x frame_h frame: the columns left
// and right of D and the rows above and below it (0 on a side where A is empty).
struct skr_side_bands {
    long left, right, top, bottom;
};
skr_side_bands skr_bands_beside(skr_rect d, skr_rect a, int frame_w, int frame_h);
// Art rectangle R, where full-screen HD art is placed.
skr_rect skr_art_rect(skr_rect d, skr_rect a, int original_assets);

// What the wide-screen adaptation depends on besides the triangles.
struct skr_wide_input {
    skr_rect d, a, r;
    int aspect;
    int original_assets;
    int menu_track_preview; // main menu active with a custom track selected (mode M)
    int multiplayer_menu;   // multiplayer menu active
    int main_menu_overlay;  // the main-menu overlay is active
    int custom_track;       // a custom track is in force
    int has_3d;             // the list has 3D content
    int fullscreen_art;     // some triangle is full-screen HD art (S)
};
// 1 when the adaptation runs for these conditions.
int skr_wide_wanted(const skr_wide_input& in);
// Changes triangles (a copy of the list's), one by one, by the adaptation's rules.
void skr_wide_adapt(const skr_wide_input& in, skr_triangle* tris, int32_t count);
// 1 when the triangle is a 2D background that the adaptation widens beyond the 4:3 edge.
int skr_wide_background(const skr_wide_input& in, const skr_triangle& t);

// ---------------------------------------------------------------------------
// Drawing

// Draws one command list for display rectangle d into the bound frame buffer (skr_fw x
// skr_fh); it may draw through its own low-resolution target and rebinds the caller's
// frame buffer before it returns.
void skr_draw_list(const skr_command_list* list, skr_rect d);

// Deletes the multiplayer menu's artwork textures (they are loaded again on use).
void skr_draw_drop_artwork(void);

// Forgets the once-read switches (SK_DBGSEMI, SK_DEPTH_STATS), the warm-up, the preview
// and the artwork, for tests.
void skr_draw_forget(void);

// An HD font glyph: its source box in the 1024 x 864 atlas (left, right columns; top,
// bottom rows), its advance and the centre the atlas was made around.
struct skr_hd_glyph {
    int32_t left, right, top, bottom;
    int32_t advance;
    int32_t centre_x, centre_y;
};

// What the draw side asks components that are not in the renderer. Defaults: no menus, no
// multiplayer menu, no custom track (none selected: -1), no HD glyphs; the drawable size is the current GL
// window's (4 x 3 when there is none).
struct skr_draw_hooks_t {
    int (*main_menu_is_active)(void);
    int (*main_menu_overlay_active)(void);
    int (*pc_options_overlay_active)(void);
    int (*multiplayer_menu_active)(void);
    int (*multiplayer_menu_art)(void);
    int (*track_mods_active)(void);
    int32_t (*track_mods_gpu_mesh)(void);
    int (*track_mods_selected)(void); // the selected custom track's index; -1: none
    const char* (*track_mods_name)(void);
    void (*drawable_size)(int* width, int* height);
    const skr_hd_glyph* (*hd_glyph)(unsigned char c); // null: no glyph
};
extern skr_draw_hooks_t skr_draw_hooks;
void skr_draw_hooks_set_defaults(void);

// Converted pictures (original-assets mode), made by the capture side's upload_converted.
extern uint32_t skr_converted_texture_name[2];
void skr_gl_upload_converted(int kind, const uint8_t* rgba, int32_t width, int32_t height);

// ---------------------------------------------------------------------------
// Meshes: the GL side of the store.

struct skr_gl_mesh_buffers {
    uint32_t vertex_array, vertex_buffer, index_buffer;
};
// Uploads vertices and 32-bit indices (static draw) into a new vertex array with the four
// attributes of mesh_program, then binds the renderer's own array and buffer again. 1 with
// *out filled, or 0 after logging "obj-gpu: upload failed" with nothing left behind.
int skr_gl_mesh_upload(const skr_mesh_vertex* vertices, uint32_t vertex_count,
                       const uint32_t* indices, uint32_t index_count, skr_gl_mesh_buffers* out);
// Deletes the three objects and zeroes them.
void skr_gl_mesh_delete(skr_gl_mesh_buffers* buffers);
// The external slot's texture, 0 for a slot not in use.
uint32_t skr_gl_external_texture(int32_t slot);
// Fills the art's and the mesh store's GL seam (skr_mesh_gl).
void skr_gl_art_install(void);
// The start-up's art steps: the loaders run, and their decoded pictures become textures.
void skr_gl_loading_textures(int32_t max_texture_size);
void skr_gl_builtin_art_textures(int32_t max_texture_size);
// Draws one mesh command (list order, first sweep) for display d and area a into a target
// of target_w x target_h; push: clip edges at D's edges may be pushed out to A's.
void skr_gl_draw_mesh(const skr_mesh_command& command, const skr_key& key, skr_rect d, skr_rect a,
                      int target_w, int target_h, int push);

// The scissor box (x, y, width, height in GL's bottom-up pixels) of the clip edges x0 .. x1,
// y0 .. y1 (draw coordinates, the right and bottom edges exclusive) in a target of tw x th
// that shows area a.
void skr_gl_scissor_box(float x0, float y0, float x1, float y1, skr_rect a, int tw, int th,
                        int32_t box[4]);

// The guest's view-count byte (1 or 2 player views).
constexpr uint32_t SKR_VIEW_COUNT_ADDR = GUEST_VIEW_COUNT;
