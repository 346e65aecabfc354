// The HUD's digit font: a formatted number rewritten in place so that each character from
// space to colon becomes the code of its glyph in race font 1 (codes 14..26 and 28). The
// routine dispatches on each character through the executable's table of its fifteen cases;
// each case is an entry of its own that resumes the conversion loop in the head's frame.
#include "recomp/game/hud/hud_shared.h"

namespace {

constexpr uint32_t DIGIT_HEAD = 0x80062100u;
constexpr uint32_t FIRST_CHARACTER = 32; // space; the table covers 32..58
constexpr uint32_t LAST_CASE = 26;

// The head's frame: home slots, s0..s3 and ra.
constexpr uint32_t DIGIT_FRAME = 40;
constexpr uint32_t DF_SAVED_S0 = 16, DF_SAVED_S1 = 20, DF_SAVED_S2 = 24, DF_SAVED_S3 = 28, DF_SAVED_RA = 32;
// The registers the loop keeps: s0 the character, s1 its index, s2 the string, s3 the table.
constexpr int REG_POINTER = 16, REG_INDEX = 17, REG_TEXT = 18, REG_TABLE = 19;

// The fifteen cases and the glyph code each writes; the last leaves the character alone.
constexpr uint32_t KEEP = 0;
struct digit_case {
    uint32_t entry, code;
};
constexpr digit_case CASES[15] = {
    {0x8006216Cu, 14}, {0x80062174u, 15}, {0x8006217Cu, 16}, {0x80062184u, 17}, {0x8006218Cu, 18},
    {0x80062194u, 19}, {0x8006219Cu, 20}, {0x800621A4u, 21}, {0x800621ACu, 22}, {0x800621B4u, 23},
    {0x800621BCu, 24}, {0x800621C4u, 25}, {0x800621CCu, 26}, {0x800621D4u, 28}, {0x800621DCu, KEEP},
};

// The case of a table word; null for a word that names none of them.
const digit_case* case_of(uint32_t target) {
    for (const digit_case& c : CASES)
        if (c.entry == target) return &c;
    return nullptr;
}

// The head (entry DIGIT_HEAD) opens its frame and starts the loop; every case entry resumes
// the loop at its length test with the head's registers and frame, as the table's targets
// hold the loop's code from there to the return.
void digit_body(uint32_t entry) {
    constexpr uint32_t sk_self = DIGIT_HEAD;
    uint32_t& pointer = R[REG_POINTER];
    uint32_t& index = R[REG_INDEX];
    uint32_t& text = R[REG_TEXT];
    uint32_t& table = R[REG_TABLE];
    uint32_t sp, length, c, k, target;
    const digit_case* dc;
    if (entry != DIGIT_HEAD) goto loop;
    sp = frame_open(DIGIT_FRAME);
    frame_save(sp, DF_SAVED_S0, REG_POINTER);
    frame_save(sp, DF_SAVED_S1, REG_INDEX);
    frame_save(sp, DF_SAVED_S2, REG_TEXT);
    frame_save(sp, DF_SAVED_S3, REG_TABLE);
    frame_save(sp, DF_SAVED_RA, 31);
    text = R[4];
    index = 0;
    pointer = text;
    table = DIGIT_FONT_TABLE;
    CHARGE(10);
loop:
    // The length is measured anew on every pass.
    R[4] = text;
    CHARGE(1);
    CALL(800a5ec0);
    length = R[2];
    CHARGE(2);
    if (!(index < length)) goto leave;
    c = LBU(pointer);
    k = c - FIRST_CHARACTER;
    CHARGE(4);
    if (k <= LAST_CASE) {
        target = LW(table + 4 * k);
        dc = case_of(target);
        CHARGE(4);
        if (dc == nullptr) {
            psx_jump(target); // a foreign case runs in this frame and leaves through it
            return;
        }
        if (dc->code != KEEP) SB(pointer, dc->code);
        CHARGE(2);
    }
    index += 1;
    pointer += 1;
    BACKEDGE(4);
    goto loop;
leave:
    sp = R[29];
    frame_restore(sp, DF_SAVED_S0, REG_POINTER);
    frame_restore(sp, DF_SAVED_S1, REG_INDEX);
    frame_restore(sp, DF_SAVED_S2, REG_TEXT);
    frame_restore(sp, DF_SAVED_S3, REG_TABLE);
    frame_restore(sp, DF_SAVED_RA, 31);
    frame_close(sp, DIGIT_FRAME);
    CHARGE(8);
}

} // namespace

// Digit conversion, a0 = the string (converted in place).
void F_80062100(void) { ENTRY(80062100); digit_body(0x80062100u); }
// The fifteen cases of the conversion's table: each resumes the loop in the head's frame.
void F_8006216c(void) { ENTRY(8006216c); digit_body(0x8006216Cu); }
void F_80062174(void) { ENTRY(80062174); digit_body(0x80062174u); }
void F_8006217c(void) { ENTRY(8006217c); digit_body(0x8006217Cu); }
void F_80062184(void) { ENTRY(80062184); digit_body(0x80062184u); }
void F_8006218c(void) { ENTRY(8006218c); digit_body(0x8006218Cu); }
void F_80062194(void) { ENTRY(80062194); digit_body(0x80062194u); }
void F_8006219c(void) { ENTRY(8006219c); digit_body(0x8006219Cu); }
void F_800621a4(void) { ENTRY(800621a4); digit_body(0x800621A4u); }
void F_800621ac(void) { ENTRY(800621ac); digit_body(0x800621ACu); }
void F_800621b4(void) { ENTRY(800621b4); digit_body(0x800621B4u); }
void F_800621bc(void) { ENTRY(800621bc); digit_body(0x800621BCu); }
void F_800621c4(void) { ENTRY(800621c4); digit_body(0x800621C4u); }
void F_800621cc(void) { ENTRY(800621cc); digit_body(0x800621CCu); }
void F_800621d4(void) { ENTRY(800621d4); digit_body(0x800621D4u); }
void F_800621dc(void) { ENTRY(800621dc); digit_body(0x800621DCu); }
