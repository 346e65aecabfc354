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

// Every step a script may hold, the one list of them: a name ending in '=' takes what follows
// it, a text (type) or a number of at most 5 digits (the others).
struct step_name {
    const char* name;
    step_kind kind;
    uint16_t bits; // a press's buttons
};
constexpr step_name STEPS[] = {
    // A button, pressed for a tick and let go the next.
    {"up", step_kind::press, MP_PAD_UP},
    {"down", step_kind::press, MP_PAD_DOWN},
    {"left", step_kind::press, MP_PAD_LEFT},
    {"right", step_kind::press, MP_PAD_RIGHT},
    {"x", step_kind::press, MP_PAD_CROSS},
    {"o", step_kind::press, MP_PAD_CIRCLE},
    {"l1", step_kind::press, MP_PAD_L1},
    {"r1", step_kind::press, MP_PAD_R1},
    {"start", step_kind::press, MP_PAD_START},
    {"type=", step_kind::type, 0},       // TEXT typed on the main page
    {"wait=", step_kind::wait_ticks, 0}, // N ticks
    {"room", step_kind::wait_room, 0},   // until the room holds the other player's record
    {"ready", step_kind::wait_ready, 0}, // until the other player is ready with this side's options
    {"track=", step_kind::wait_track, 0}, // until the lobby's track is N
};
constexpr size_t STEP_NUMBER_DIGITS = 5;

// One step's text (length n) into *out; false when it is none.
bool parse_step(const char* t, size_t n, lobby_step* out) {
    *out = lobby_step{};
    for (const step_name& s : STEPS) {
        const size_t at = std::strlen(s.name);
        const bool takes = s.name[at - 1] == '=';
        if (takes ? n <= at || std::strncmp(t, s.name, at) != 0 : n != at || std::strncmp(t, s.name, n) != 0)
            continue;
        out->kind = s.kind;
        out->bits = s.bits;
        if (!takes) return true;
        if (s.kind == step_kind::type) {
            if (n - at >= sizeof out->text) return false;
            std::memcpy(out->text, t + at, n - at);
            return true;
        }
        if (n - at > STEP_NUMBER_DIGITS) return false;
        for (size_t i = at; i < n; i++) {
            if (t[i] < '0' || t[i] > '9') return false;
            out->ticks = out->ticks * 10 + (uint32_t)(t[i] - '0');
        }
        return true;
    }
    return false;
}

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
            if (!(menu.connected && menu.remote.options_revision != 0)) return 0;
            script_at++;
            continue; // a wait that holds takes no tick
        case step_kind::wait_ready:
            if (!(menu.connected && menu.remote.ready && menu.remote.options_revision == menu.options_revision))
                return 0;
            script_at++;
            continue;
        case step_kind::wait_track:
            if (menu.track != s.ticks) return 0;
            script_at++;
            continue;
        }
        script_at++;
        script_phase = 0;
        return 0;
    }
    return 0;
}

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
