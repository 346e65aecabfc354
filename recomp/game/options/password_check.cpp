// The password check: the text typed on the grid in password mode decoded into the acting
// player's profile, and its outcome shown as a message over the dimmed grid.
#include "recomp/game/options/options_shared.h"

using namespace options;

namespace {

constexpr uint32_t EVENT_ACCEPTED = 131, EVENT_REFUSED = 132;
constexpr uint32_t PASSWORD_ROOM = 32;

// The check's frame: home slots, then the text the encoder writes.
constexpr uint32_t CHECK_FRAME = 16 + PASSWORD_ROOM;
constexpr uint32_t CHECK_TEXT = 16;

} // namespace

// Leave: the fade down starts.
void F_80098c8c(void) { ENTRY(80098c8c);
    CHARGE(2);
    CALL(8008ad90);
}

// Decodes the typed password into the acting player's profile: accepted, the profile's
// password re-encoded into the player's password text and 131; refused, the warning sound
// and 132.
void F_80098cac(void) { ENTRY(80098cac);
    uint32_t p = acting_player();
    uint32_t profile = profile_of(p);
    CHARGE(2);
    if (profile == 0) {
        // The console decoded into address 0.
        psx_log("options: player %u has no profile; the password is refused\n", p + 1);
        front_end_sound(sk_self, SOUND_WARNING);
        post_event(sk_self, EVENT_REFUSED);
        return;
    }
    R[4] = NAME_BUFFER;
    R[5] = profile;
    CHARGE(4);
    CALL(8006a160);
    CHARGE(3);
    if ((R[2] & 0xFF) != 0) {
        front_end_sound(sk_self, SOUND_WARNING);
        post_event(sk_self, EVENT_REFUSED);
        return;
    }
    uint32_t sp = frame_open(CHECK_FRAME);
    SB(sp + CHECK_TEXT, 0);
    R[4] = profile;
    R[5] = sp + CHECK_TEXT;
    CHARGE(5);
    CALL(8006a140);
    // The console copied the encoder's text with the unbounded string copy into the player's
    // 32-byte password text, the other player's text after it.
    SB(sp + CHECK_TEXT + PASSWORD_ROOM - 1, 0);
    copy_cut(sk_self, PASSWORD_TEXTS + PASSWORD_ROOM * p, sp + CHECK_TEXT, PASSWORD_ROOM - 1);
    frame_close(sp, CHECK_FRAME);
    post_event(sk_self, EVENT_ACCEPTED);
}

// The message's input: confirm and back.
void F_80098d74(void) { ENTRY(80098d74);
    CHARGE(2);
    translate(sk_self, acting_player(), MASK_CONFIRM | MASK_BACK);
}

// The message's enter: the fade to half and its layout.
void F_80098dac(void) { ENTRY(80098dac);
    CHARGE(2);
    CALL(8008ada8);
    R[4] = layout_at(SCREEN_PASSWORD_MESSAGE);
    CHARGE(3);
    CALL(8008318c);
}

// The message's draw: the frame, the fade, the grid without its texts, the message over it,
// the frame's end.
void F_80098ddc(void) { ENTRY(80098ddc);
    CHARGE(2);
    CALL(800838fc);
    CHARGE(2);
    CALL(8008adc0);
    draw_layout(sk_self, layout_at(SCREEN_GRID), NONE, NONE, 1);
    draw_layout(sk_self, layout_at(SCREEN_PASSWORD_MESSAGE), NONE, NONE, 0);
    CHARGE(2);
    CALL(800839f8);
}
