// A start-up or fatal message in the program's own window, for when SDL's message box cannot
// be shown (an X desktop without zenity): a player who started the program from an icon still
// sees why it stops. The message is drawn with the UI font (the HD atlas, else the overlay
// font) into the 640 x 480 overlay picture and shown until a key, a click or a closed window.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/shell/pacing.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/shell.h"
#include "runtime/shell/ui_text.h"

namespace {
constexpr uint32_t BACKGROUND = 0xFF0A0A18u, PANEL = 0xFF101028u, BAR = 0xFFE0B020u;
constexpr uint32_t TITLE_COLOUR = 0xFFFFD040u, TEXT_COLOUR = 0xFFE8E8E8u, HINT_COLOUR = 0xFFB0B0B0u;
constexpr int PANEL_X = 32, PANEL_Y = 12, PANEL_W = 576, PANEL_H = 456;
constexpr int TEXT_X = SHELL_MESSAGE_TEXT_X, TEXT_Y = 70, TEXT_W = SHELL_MESSAGE_TEXT_W, LINE_H = 22, GLYPH_H = 18;
constexpr int GLYPH_W = 8;                  // the bitmap font's cell
constexpr int WRAP = TEXT_W / GLYPH_W;      // characters of a line before it is broken
constexpr int LINES_MAX = 16;  // lines of the message shown
constexpr Uint32 TEST_RUN_MS = 2000; // a run with a frame limit (a test) waits no longer

// The byte where the character after the first n of s begins (its size when s is shorter): a
// character is one UTF-8 sequence, or a byte that begins none, as the fonts draw them.
size_t after_chars(const std::string& s, size_t n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.c_str());
    const unsigned char* end = p + s.size();
    for (; n > 0 && p < end; n--) ui_text_next_code(p);
    return p < end ? (size_t)(p - reinterpret_cast<const unsigned char*>(s.c_str())) : s.size();
}

// The message in lines of at most width characters: broken at its line breaks, then at the
// last blank before the limit (a word longer than a line, such as a path, goes on the next
// line), never inside a character.
std::vector<std::string> wrapped(const char* text, int width) {
    std::vector<std::string> lines;
    std::string all = text ? text : "";
    size_t at = 0;
    while (at <= all.size()) {
        size_t nl = all.find('\n', at);
        std::string para = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? all.size() + 1 : nl + 1;
        do {
            const size_t limit = after_chars(para, (size_t)width);
            if (limit >= para.size()) {
                lines.push_back(para);
                break;
            }
            size_t cut = para.rfind(' ', limit);
            if (cut == std::string::npos || cut == 0) cut = limit;
            lines.push_back(para.substr(0, cut));
            para = para.substr(cut + (para[cut] == ' ' ? 1 : 0));
        } while (!para.empty());
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

void fill(uint32_t* px, int x, int y, int w, int h, uint32_t colour) {
    for (int py = y; py < y + h && py < SHELL_OVL_H; py++)
        for (int qx = x; qx < x + w && qx < SHELL_OVL_W; qx++) px[py * SHELL_OVL_W + qx] = colour;
}

// SK_SHOT's picture of the message: read back from the window's renderer where the message
// has a window of its own (what the window shows), else the picture handed to the game's
// presentation.
void write_shot(const uint32_t* px) {
    if (!shot_prefix) return;
    char path[SHELL_PATH_MAX];
    std::snprintf(path, sizeof path, "%s_message.bmp", shot_prefix);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(px), SHELL_OVL_W, SHELL_OVL_H, 32,
                                                        SHELL_OVL_W * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    if (SDL_SaveBMP(s, path) != 0) std::fprintf(stderr, "skarnel: cannot write %s: %s\n", path, SDL_GetError());
    SDL_FreeSurface(s);
}

bool ends_message(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        return true;
    case SDL_WINDOWEVENT:
        return e.window.event == SDL_WINDOWEVENT_CLOSE;
    case SDL_KEYDOWN:
        return !e.key.repeat;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_JOYBUTTONDOWN:
        return true;
    default:
        return false;
    }
}
} // namespace

std::string shell_text_latin1(const char* text, bool* replaced) {
    std::string out;
    bool any = false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        uint32_t c = ui_text_next_code(p);
        if (c > 0xFF) {
            c = '?';
            any = true;
        }
        if (c < 0x80) {
            out += (char)c;
        } else {
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    if (replaced) *replaced = any;
    return out;
}

std::string shell_wrap_text(const char* text, int width) {
    std::string out;
    for (const std::string& line : wrapped(text, width < 1 ? 1 : width)) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

void shell_message_picture(const char* text, uint32_t* px) {
    fill(px, 0, 0, SHELL_OVL_W, SHELL_OVL_H, BACKGROUND);
    fill(px, PANEL_X, PANEL_Y, PANEL_W, PANEL_H, PANEL);
    fill(px, PANEL_X, PANEL_Y, PANEL_W, 2, BAR);
    int fw = 0, fh = 0;
    uint8_t* font = ui_text_atlas_load("message", &fw, &fh);
    const ui_text_target to{px, SHELL_OVL_W, SHELL_OVL_H, font, fw, fh};
    // The title in the atlas (it draws in its own colours, highlighted); the message and its
    // hint in the bitmap font, which has lower-case letters: a message names files, and a
    // file's name keeps its case.
    auto title = [&](const char* s, int y) {
        if (font)
            ui_text_hd(to, s, GLYPH_H, TEXT_X, y, TEXT_W, 1);
        else
            ov_text(px, TEXT_X, y, s, TITLE_COLOUR);
    };
    auto line = [&](const std::string& s, int y, uint32_t colour) { ov_text_as_written(px, TEXT_X, y, s.c_str(), colour); };
    title("SKARNEL DASHRUN", 24);
    // The bitmap font draws Latin-1: beyond it a character is a '?', and the log has the text.
    bool replaced = false;
    shell_text_latin1(text, &replaced);
    std::vector<std::string> lines = wrapped(text, WRAP);
    if (replaced) {
        lines.push_back("");
        for (const std::string& l : wrapped(SHELL_TEXT_WHOLE_IN_LOG, WRAP)) lines.push_back(l);
    }
    if ((int)lines.size() > LINES_MAX) {
        lines.resize(LINES_MAX);
        lines.back() = "... (the whole message is in skarnel.log)";
    }
    for (size_t i = 0; i < lines.size(); i++) line(lines[i], TEXT_Y + (int)i * LINE_H, TEXT_COLOUR);
    line("Press a key or click to close.", PANEL_Y + PANEL_H - 34, HINT_COLOUR);
    std::free(font);
}

int shell_message_window(const char* text) {
    if (headless || !SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    shell_message_picture(text, ovl_px);
    // Before the game window exists (missing game files) a plain window of the picture's size.
    SDL_Window* own = nullptr;
    SDL_Renderer* own_ren = nullptr;
    SDL_Texture* own_tex = nullptr;
    if (!win) {
        own = SDL_CreateWindow(SHELL_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, SHELL_OVL_W,
                               SHELL_OVL_H, 0);
        if (own) own_ren = SDL_CreateRenderer(own, -1, SDL_RENDERER_ACCELERATED);
        if (own && !own_ren) own_ren = SDL_CreateRenderer(own, -1, SDL_RENDERER_SOFTWARE);
        if (own_ren)
            own_tex = SDL_CreateTexture(own_ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SHELL_OVL_W,
                                        SHELL_OVL_H);
        if (!own_tex) {
            if (own_ren) SDL_DestroyRenderer(own_ren);
            if (own) SDL_DestroyWindow(own);
            return 0;
        }
    }
    bool shot = false;
    auto show = [&] {
        if (!own) {
            present_overlay(ovl_px);
            if (!shot) write_shot(ovl_px);
            shot = true;
            return;
        }
        SDL_UpdateTexture(own_tex, nullptr, ovl_px, SHELL_OVL_W * 4);
        SDL_RenderClear(own_ren);
        SDL_RenderCopy(own_ren, own_tex, nullptr, nullptr);
        if (!shot && shot_prefix) {
            std::vector<uint32_t> back((size_t)SHELL_OVL_W * SHELL_OVL_H);
            if (SDL_RenderReadPixels(own_ren, nullptr, SDL_PIXELFORMAT_ARGB8888, back.data(), SHELL_OVL_W * 4) == 0)
                write_shot(back.data());
        }
        shot = true;
        SDL_RenderPresent(own_ren);
    };
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEBUTTONUP); // a key held from before does not close it
    const Uint32 start = SDL_GetTicks();
    for (bool done = false; !done;) {
        show();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (ends_message(e)) done = true;
        if (shell_frame_limited() && SDL_GetTicks() - start >= TEST_RUN_MS) done = true;
        if (!done) SDL_Delay(16);
    }
    if (own) {
        SDL_DestroyTexture(own_tex);
        SDL_DestroyRenderer(own_ren);
        SDL_DestroyWindow(own);
    }
    return 1;
}
