// Screenshots of the frame image and the render diagnostic (the F8 key): the shown list's
// triangles as CSV, a summary, the live VRAM and the frame, in the working directory.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/gfx/skr/present.h"

namespace {
// Reads a GL frame buffer back into a BMP, and dumps one triangle list with the state around it to
// files that share a base name. The dump writes the CSV, the summary, the VRAM bytes and the
// picture in that order and carries on past a failed one, so a bad file doesn't cost the rest. The
// data files report through out_file into one flag, the picture into another, and the closing hook
// gets 1 only when both hold. The serial kept here separates dumps made within the same second.
uint32_t diag_serial = 0;

constexpr uint32_t DEPTH_TEST_BITS = 0x3FFFFFF0u; // class bits 4-29
constexpr uint32_t FAR_PLANE = 5400;

// Frame buffer fbo (w x h) as a 32-bit BMP at path, rows top to bottom.
int save_from(uint32_t fbo, int w, int h, const char* path) {
    if (!path || w <= 0 || h <= 0) return -1;
    const size_t pixels = (size_t)w * (size_t)h;
    uint32_t* up = (uint32_t*)std::malloc(pixels * 4);
    uint32_t* down = (uint32_t*)std::malloc(pixels * 4);
    // One allocation may succeed without the other; free accepts null, so both are released
    // untested.
    if (!up || !down) {
        std::free(up);
        std::free(down);
        std::fprintf(stderr, "skr: no memory for the screenshot %s\n", path);
        return -1;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // Rows are w * 4 bytes, so an alignment of 4 adds no padding and the buffer size is exact.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, up);
    // GL returns the bottom row first: with h = 480, output row 0 is taken from row 479.
    for (int y = 0; y < h; y++)
        std::memcpy(down + (size_t)y * w, up + (size_t)(h - 1 - y) * w, (size_t)w * 4);
    std::free(up);
    int rc = -1;
    // The surface borrows the pixels instead of copying them, so the buffer must outlive
    // SDL_FreeSurface.
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormatFrom(down, w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    if (s) {
        rc = SDL_SaveBMP(s, path) == 0 ? 0 : -1;
        SDL_FreeSurface(s);
    }
    std::free(down);
    if (rc != 0) std::fprintf(stderr, "skr: the screenshot %s could not be written\n", path);
    return rc;
}

// Every write of one file counted: false once any fails.
struct out_file {
    FILE* f;
    bool ok;
    // A failed open makes ok false at once; print and write then do nothing, and close reports the
    // failure.
    explicit out_file(const char* path) : f(std::fopen(path, "wb")), ok(f != nullptr) {}
    void print(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!f) return;
        va_list ap;
        va_start(ap, fmt);
        if (std::vfprintf(f, fmt, ap) < 0) ok = false;
        va_end(ap);
    }
    void write(const void* data, size_t bytes) {
        if (f && std::fwrite(data, 1, bytes, f) != bytes) ok = false;
    }
    // fclose flushes buffered data, so a full disk may show only here. Clearing f lets the
    // destructor call this again without closing twice.
    bool close(void) {
        if (f && std::fclose(f) != 0) ok = false;
        f = nullptr;
        return ok;
    }
    ~out_file() { close(); }
};

// A nonzero mesh is enough by itself; with mesh 0, class 0x10 counts but 0x0F doesn't, as the mask
// drops the low four bits.
bool depth_tagged(const skr_key& k) { return k.mesh != 0 || (k.cls & DEPTH_TEST_BITS) != 0; }
bool overlay_row(const skr_key& k) { return (k.cls & SKR_CLASS_OVERLAY) != 0; }
} // namespace

int save_fbo(const char* path) { return save_from(skr_cur_fbo, skr_fw, skr_fh, path); }

int skr_save_window(const char* path, int w, int h) { return save_from(0, w, h, path); }

void skr_render_diag(const skr_command_list* list, const gpu_display& d) {
    char base[64];
    std::snprintf(base, sizeof base, "render_diag_%lld_%03u", (long long)std::time(nullptr),
                  ++diag_serial);
    char path[96];
    // Without a list the loop is skipped: the CSV holds just its header and the summary says
    // absent.
    const int32_t n = list ? list->count : 0;

    std::snprintf(path, sizeof path, "%s.csv", base);
    out_file csv(path);
    csv.print("triangle,mesh,key,depth_test,overlay,semi,clut,tpage,mode,flags,clip_x1,clip_y1,"
              "clip_x2,clip_y2");
    for (int v = 0; v < 3; v++)
        csv.print(",x%d,y%d,z%d,u%d,v%d,r%d,g%d,b%d,a%d", v, v, v, v, v, v, v, v, v);
    csv.print("\n");
    int terrain = 0, tagged = 0, overlay = 0, untracked = 0, semi = 0;
    for (int32_t i = 0; i < n; i++) {
        const skr_key& k = list->keys[i];
        const skr_triangle& t = list->tris[i];
        const bool dt = depth_tagged(k), ov = overlay_row(k);
        const uint32_t s = k.cls & SKR_CLASS_SEMI_MASK;
        terrain += (t.v[0].flags & SKR_FLAG_TERRAIN) ? 1 : 0;
        tagged += dt;
        overlay += ov;
        // A row can be both tagged and overlay, so these three counts needn't add up to the number
        // of triangles.
        untracked += !dt && !ov;
        semi += s != 0;
        csv.print("%d,%u,%08x,%d,%d,%u,%u,%u,%u,%u,%d,%d,%d,%d", i, k.mesh, k.cls, dt ? 1 : 0,
                  ov ? 1 : 0, s, t.v[0].clut, t.v[0].tpage, t.v[0].mode, t.v[0].flags, k.x0, k.y0,
                  k.x1, k.y1);
        for (const skr_vertex& v : t.v)
            csv.print(",%.9g,%.9g,%.9g,%.9g,%.9g,%u,%u,%u,%u", v.x, v.y, v.camera_z, v.u, v.v, v.r,
                      v.g, v.b, v.a);
        csv.print("\n");
    }
    bool saved = csv.close();

    std::snprintf(path, sizeof path, "%s.txt", base);
    out_file txt(path);
    txt.print("render diagnostic 07\ndisplay=%d,%d,%d,%d output=%d,%d\n", d.x, d.y, d.width,
              d.height, skr_fw, skr_fh);
    txt.print("terrain_mode=%s far=%u terrain_markers=%d\n", "original", FAR_PLANE, terrain);
    txt.print("list=%s triangles=%d generation=%u cpu_fallback=%d last_world=%d\n",
              list ? "present" : "absent", n, list ? list->generation : 0u, list ? list->cpu : 0,
              -1);
    txt.print("depth_tagged=%d overlay_classified=%d untracked=%d semi=%d\n", tagged, overlay,
              untracked, semi);
    txt.print("CSV coordinates are original draw/VRAM coordinates. Mesh rows are command markers, "
              "not triangles.\n");
    txt.print("semi: 0=opaque,1=average,2=add,3=subtract,4=quarter-add. Texture per-pixel STP "
              "still applies.\n");
    txt.print("Overlay is the current renderer classification, not proof the object is HUD.\n");
    txt.print("VRAM binary: 1024x512 uint16 pixels, little-endian on this build.\n");
    // close stands first so that it runs even after an earlier failure; the other way round, &&
    // would skip it.
    saved = txt.close() && saved;

    std::snprintf(path, sizeof path, "%s_vram.bin", base);
    out_file bin(path);
    bin.write(gpu_vram, sizeof gpu_vram);
    saved = bin.close() && saved;

    std::snprintf(path, sizeof path, "%s.bmp", base);
    const bool shot = save_fbo(path) == 0;
    std::fprintf(stderr, "render-diag: %s data=%s; screenshot requested: %s\n", base,
                 saved ? "saved" : "write-error", path);
    if (!shot) std::fprintf(stderr, "render-diag: %s screenshot not written\n", base);
    skr_present_hooks.diag_written(base, saved && shot ? 1 : 0);
}

// The next dump is numbered 001 again, because the serial is raised before use.
void skr_diag_forget(void) { diag_serial = 0; }
