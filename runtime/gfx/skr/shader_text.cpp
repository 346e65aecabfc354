// A user shader's text before it is built: its own #version line.
#include "runtime/gfx/skr/shader_text.h"

#include <cstdio>
#include <cstring>

bool skr_shader_take_version(char* text, char* asked, size_t cap) {
    char* at = text;
    // A UTF-8 mark, as some editors write, is no GLSL: it goes as the blanks it stands for.
    if ((unsigned char)at[0] == 0xEF && (unsigned char)at[1] == 0xBB && (unsigned char)at[2] == 0xBF)
        at[0] = at[1] = at[2] = ' ';
    while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n') at++;
    if (std::strncmp(at, "#version", 8) != 0) return true;
    char* end = at;
    while (*end && *end != '\n') end++;
    char line[96];
    std::snprintf(line, sizeof line, "%.*s", (int)(end - at), at);
    char number[16] = "", profile[16] = "", more[4] = "";
    const int n = std::sscanf(line + 8, "%15s %15s %3s", number, profile, more);
    const bool ours = std::strcmp(number, "330") == 0 && (n == 1 || (n == 2 && std::strcmp(profile, "core") == 0));
    if (!ours) {
        std::snprintf(asked, cap, "%s", line + 8 + std::strspn(line + 8, " \t"));
        const size_t len = std::strlen(asked);
        if (len && asked[len - 1] == '\r') asked[len - 1] = 0;
        return false;
    }
    for (char* c = at; c < end; c++) *c = ' ';
    return true;
}

