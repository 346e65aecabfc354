// The layout operations the screens call: register the models of a layout's 3D objects,
// release every showcase slot, lay a layout out on entering, set it up for leaving,
// re-measure its text items; and the toolkit's start and stop, two state callbacks.
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr uint32_t SHOWCASE_SLOTS = 32;

void on_layout(uint32_t sk_self, void (**routine)(void), uint32_t layout) {
    R[4] = layout;
    R[31] = sk_self;
    CHARGE(3);
    (*routine)();
}

// Re-measures every text item of the layout, each then given its slide-in start when asked.
void remeasure(uint32_t sk_self, uint32_t layout, bool slide_in) {
    for (uint32_t i = 0; (i & 0xFF) < GET(LAYOUT_ITEM_COUNT, layout); i++) {
        uint32_t item = text_item_at(layout, i & 0xFF);
        R[4] = item;
        CHARGE(6);
        CALL(80081540);
        if (slide_in) {
            R[4] = item;
            CHARGE(2);
            CALL(80081bec);
        }
        BACKEDGE(3);
    }
    CHARGE(2);
}

} // namespace

// Registers and binds the model of every 3D object of the layout a0.
void F_800830c4(void) { ENTRY(800830c4);
    uint32_t layout = R[4];
    for (uint32_t i = 0; (i & 0xFF) < GET(LAYOUT_OBJECT_COUNT, layout); i++) {
        R[4] = GET(OBJECT_NAME, object_entry_at(layout, i & 0xFF));
        CHARGE(8);
        CALL(800813b0);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Releases showcase slots 0..31 through system service +176, then empties the registry.
void F_80083130(void) { ENTRY(80083130);
    for (uint32_t slot = 0; slot < SHOWCASE_SLOTS; slot++) {
        system_service(sk_self, SERVICE_SHOWCASE_RELEASE, slot);
        BACKEDGE(3);
    }
    CHARGE(2);
    CALL(80081360);
    CHARGE(2);
}

// Lays the layout a0 out for entering: texts measured, placed and at their slide-in starts,
// then the 3D objects placed.
void F_8008318c(void) { ENTRY(8008318c);
    uint32_t layout = R[4];
    on_layout(sk_self, &psx_fn_800822c4, layout);
    on_layout(sk_self, &psx_fn_80082590, layout);
    CHARGE(2);
}

// Sets the layout a0 up for leaving: the texts' and the 3D objects' leaving targets.
void F_800831bc(void) { ENTRY(800831bc);
    uint32_t layout = R[4];
    on_layout(sk_self, &psx_fn_800823c4, layout);
    on_layout(sk_self, &psx_fn_800827b8, layout);
    CHARGE(2);
}

// Re-measures every text item of the layout a0 and puts it back at its slide-in start.
void F_800831ec(void) { ENTRY(800831ec);
    remeasure(sk_self, R[4], true);
}

// Re-measures every text item of the layout a0 and leaves it at its target.
void F_80083278(void) { ENTRY(80083278);
    remeasure(sk_self, R[4], false);
}

// Toolkit start: the menu font loaded and built, every text of all 30 layouts placed, every
// label and option at its slide-in start, and the 30 transition stamps cleared.
void F_800832f0(void) { ENTRY(800832f0);
    CHARGE(2);
    CALL(800877a0);
    CHARGE(2);
    CALL(80081ab0);
    CHARGE(2);
    CALL(800824a0);
    for (uint32_t k = 0; k < MENU_LAYOUT_COUNT; k++) {
        PUT(MENU_TRANSITION_CLOCK, k, 0);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Toolkit stop: the menu font released.
void F_80083350(void) { ENTRY(80083350);
    CHARGE(2);
    CALL(800877d8);
    CHARGE(2);
}
