// The lobby script, a test switch (SK_LOBBY_SCRIPT): its steps read and run one a tick.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/platform/env.h"
#include "runtime/shell/multiplayer_lobby_parts.h"

using namespace lobby;

namespace {
// The lobby script. Scripted pads count vblanks, which a lobby waiting on the network cannot;
// and a pad script starts again at every restart, where this one is done once the program
// has taken it.
enum class step_kind : uint8_t { press, type, wait_ticks, wait_room, wait_ready, wait_track };
struct lobby_step {
    step_kind kind;
    uint16_t bits;
    uint32_t ticks;
    char text[MP_JOIN_TEXT_SIZE];
};
constexpr int LOBBY_SCRIPT_MAX = 64;
lobby_step script_steps[LOBBY_SCRIPT_MAX];
int script_count, script_at;
uint32_t script_phase;
bool script_read;

struct step_name {
    const char* name;
    uint16_t bits;
};
constexpr step_name STEP_BUTTONS[] = {{"up", MP_PAD_UP},     {"down", MP_PAD_DOWN}, {"left", MP_PAD_LEFT},
                                      {"right", MP_PAD_RIGHT}, {"x", MP_PAD_CROSS},  {"o", MP_PAD_CIRCLE},
                                      {"l1", MP_PAD_L1},     {"r1", MP_PAD_R1},     {"start", MP_PAD_START}};

// One step's text (length n) into *out; false when it is none.
bool parse_step(const char* t, size_t n, lobby_step* out) {
    *out = lobby_step{};
    auto is = [&](const char* word) { return std::strlen(word) == n && std::strncmp(t, word, n) == 0; };
    for (const step_name& b : STEP_BUTTONS)
        if (is(b.name)) {
            out->kind = step_kind::press;
            out->bits = b.bits;
            return true;
        }
    if (is("room") || is("ready")) {
        out->kind = is("room") ? step_kind::wait_room : step_kind::wait_ready;
        return true;
    }
    if (n > 5 && std::strncmp(t, "type=", 5) == 0 && n - 5 < sizeof out->text) {
        out->kind = step_kind::type;
        std::memcpy(out->text, t + 5, n - 5);
        return true;
    }
    // "wait=N" and "track=N": a number of at most 5 digits after the name.
    for (const step_kind kind : {step_kind::wait_ticks, step_kind::wait_track}) {
        const char* name = kind == step_kind::wait_ticks ? "wait=" : "track=";
        const size_t at = std::strlen(name);
        if (n <= at || n > at + 5 || std::strncmp(t, name, at) != 0) continue;
        uint32_t v = 0;
        for (size_t i = at; i < n; i++) {
            if (t[i] < '0' || t[i] > '9') return false;
            v = v * 10 + (uint32_t)(t[i] - '0');
        }
        out->kind = kind;
        out->ticks = v;
        return true;
    }
    return false;
}

// This tick's scripted buttons (the step's action taken).
} // namespace

uint32_t lobby::lobby_script_tick(void) {
    if (!script_read) multiplayer_lobby_script(platform_env_get("SK_LOBBY_SCRIPT"));
    while (script_at < script_count) {
        const lobby_step& s = script_steps[script_at];
        switch (s.kind) {
        case step_kind::press:
            if (script_phase++ == 0) return s.bits;
            break; // let go: the next press is a new one
        case step_kind::type:
            join_type(s.text);
            break;
        case step_kind::wait_ticks:
            if (script_phase++ < s.ticks) return 0;
            break;
        case step_kind::wait_room:
            if (!(m.connected && m.remote.options_revision != 0)) return 0;
            script_at++;
            continue; // a wait that holds takes no tick
        case step_kind::wait_ready:
            if (!(m.connected && m.remote.ready && m.remote.options_revision == m.options_revision)) return 0;
            script_at++;
            continue;
        case step_kind::wait_track:
            if (m.track != s.ticks) return 0;
            script_at++;
            continue;
        }
        script_at++;
        script_phase = 0;
        return 0;
    }
    return 0;
}

// A player record's address: some bit of 0x1F0000 set (so it is not a null or low pointer)

int multiplayer_lobby_script(const char* text) {
    script_read = true;
    script_count = script_at = 0;
    script_phase = 0;
    if (!text) return 1;
    for (const char* t = text; *t;) {
        const char* end = std::strchr(t, ',');
        const size_t n = end ? (size_t)(end - t) : std::strlen(t);
        if (script_count == LOBBY_SCRIPT_MAX || !parse_step(t, n, &script_steps[script_count])) {
            std::fprintf(stderr, "multiplayer: SK_LOBBY_SCRIPT stops at step %d (\"%.*s\")\n", script_count + 1,
                         (int)(n < 40 ? n : 40), t);
            return 0;
        }
        script_count++;
        t = end ? end + 1 : t + n;
    }
    return 1;
}
