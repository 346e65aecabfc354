// The model registry: the names of the front end's 3D models, entry i bound to showcase slot
// i. Names are compared by content; the registry keeps the caller's address.
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr uint32_t REGISTRY_CAPACITY = 32;
constexpr uint32_t NONE = 0xFFFFFFFFu; // -1 as the signed byte callers take

inline uint32_t count(void) { return GET(MENU_MODEL_COUNT); }

// The string compare of `name` with entry i: true when equal.
bool same_name(uint32_t sk_self, uint32_t name, uint32_t i) {
    R[4] = name;
    R[5] = GET(MENU_MODEL_NAMES, i);
    CHARGE(4);
    CALL(800a2d98);
    return R[2] == 0;
}

// The index of `name`, or NONE.
uint32_t find(uint32_t sk_self, uint32_t name) {
    for (uint32_t i = 0; (i & 0xFF) < count(); i++) {
        if (same_name(sk_self, name, i & 0xFF)) return i & 0xFF;
        BACKEDGE(4);
    }
    CHARGE(2);
    return NONE;
}

} // namespace

// Adds the name a0 when absent; v0 = its new index, or -1 when it was registered already.
// The registry holds 32 names: the console wrote a 33rd over the transition clock behind the
// table and bound its slot past the showcase list; here a full registry refuses with -1.
void F_80081124(void) { ENTRY(80081124);
    uint32_t name = R[4], n = count();
    CHARGE(3);
    if (find(sk_self, name) != NONE) RETURN(NONE, 2);
    if (n >= REGISTRY_CAPACITY) {
        psx_log("widgets: the model registry is full; a model name is refused\n");
        RETURN(NONE, 2);
    }
    PUT(MENU_MODEL_NAMES, n, name);
    PUT(MENU_MODEL_COUNT, n + 1);
    RETURN(n, 6);
}

// v0 = the index of the name a0, or -1.
void F_800811d0(void) { ENTRY(800811d0);
    RETURN(find(sk_self, R[4]), 2);
}

// Removes the first entry equal to the name a0: the later names move down, the freed last
// entry takes the empty-name sentinel.
void F_8008125c(void) { ENTRY(8008125c);
    uint32_t i = find(sk_self, R[4]);
    CHARGE(2);
    if (i == NONE) return;
    uint32_t n = count();
    for (uint32_t j = i; j + 1 < n; j++) {
        PUT(MENU_MODEL_NAMES, j, GET(MENU_MODEL_NAMES, j + 1));
        BACKEDGE(6);
    }
    PUT(MENU_MODEL_NAMES, n - 1, MENU_MODEL_EMPTY_NAME);
    PUT(MENU_MODEL_COUNT, n - 1);
    CHARGE(6);
}

// Empties the registry: every entry in use takes the sentinel.
void F_80081360(void) { ENTRY(80081360);
    for (uint32_t i = 0; (i & 0xFF) < count(); i++) {
        PUT(MENU_MODEL_NAMES, i & 0xFF, MENU_MODEL_EMPTY_NAME);
        BACKEDGE(5);
    }
    PUT(MENU_MODEL_COUNT, 0);
    CHARGE(3);
}

// Adds the name a0 and, when it was newly added, binds its showcase slot to the model of that
// name through system service +172.
void F_800813b0(void) { ENTRY(800813b0);
    uint32_t name = R[4];
    CHARGE(2);
    CALL(80081124);
    uint32_t slot = R[2] & 0xFF;
    CHARGE(3);
    if (slot & 0x80) return;
    system_service(sk_self, SERVICE_SHOWCASE_BIND, slot, name);
    CHARGE(2);
}
