// Stunt scoring and the stunt names. A landing car's air time and its turns about its three
// axes become stunts: an air-time stunt, a single or two-way turn per axis, and a
// combination stunt for turns about two or three axes at once, chosen through the
// executable's combination table, whose fifteen cases are entries of the scoring routine.
// The score and bonus of every stunt found add up; one stunt id names the jump, and the HUD
// shows one of its wordings, drawn at random.
#include "generated/recomp/game/hud/game_hud.h"
#include "generated/recomp/game/widgets/game_widgets.h"
#include "recomp/game/race/race_shared.h"

namespace {

constexpr uint32_t STUNT_SCORING = 0x80080148u;
constexpr uint32_t NO_COMBINATION = 0x80080D00u;
// The combination cases: their entries and the stunts they name.
struct combination_case {
    uint32_t entry, stunt;
};
constexpr combination_case COMBINATIONS[14] = {
    {0x800809CCu, 35}, {0x80080A2Cu, 36}, {0x800809FCu, 37}, {0x80080A5Cu, 38}, {0x80080A8Cu, 39},
    {0x80080ABCu, 40}, {0x80080AECu, 41}, {0x80080B1Cu, 42}, {0x80080B4Cu, 43}, {0x80080BACu, 44},
    {0x80080B7Cu, 45}, {0x80080BDCu, 46}, {0x80080C0Cu, 47}, {0x80080C3Cu, 48},
};
constexpr int32_t NOT_A_CASE = -2, NO_STUNT = -1;

// The stunt a case of the body names, NO_STUNT for the none case, NOT_A_CASE for a word that
// names none of the body's cases.
int32_t case_stunt(uint32_t entry) {
    if (entry == NO_COMBINATION) return NO_STUNT;
    for (const combination_case& c : COMBINATIONS)
        if (c.entry == entry) return (int32_t)c.stunt;
    return NOT_A_CASE;
}

// The scoring's frame: home slots, the four stunt slots (signed halfwords, -1 empty), the
// three axis levels, then the registers that carry the score and bonus sums into the cases.
constexpr uint32_t STUNT_FRAME = 40;
constexpr uint32_t STUNT_SLOTS = 16, STUNT_LEVELS = 24;
constexpr uint32_t STUNT_SAVED_S0 = 28, STUNT_SAVED_S1 = 32, STUNT_SAVED_RA = 36;
constexpr int REG_SCORE = 16, REG_BONUS = 17;
constexpr uint32_t LEVEL_BYTES = 3;
// The caller's stack arguments 5 to 10: axis 3's two amounts, the air time, and where the
// bonus byte, the stunt id and the score go.
constexpr uint32_t ARG_AXIS3_FIRST = 16, ARG_AXIS3_SECOND = 20, ARG_AIR_TIME = 24;
constexpr uint32_t ARG_BONUS_OUT = 28, ARG_STUNT_OUT = 32, ARG_SCORE_OUT = 36;

constexpr uint32_t AIR_SECOND = 1000;          // ms
constexpr uint32_t AIR_PER_SECOND_STUNT = 3;   // 4 s and more: scored per whole second
constexpr int32_t TOLERANCE = 45;              // degrees added away from zero
constexpr int32_t TURN = 360, TWO_TURNS = 720, STEP = 360, HALF_STEP = 180;
constexpr uint32_t AXIS3_STEPS = 14;           // ids 13..27: beyond 360 + 180 k degrees
constexpr uint32_t MAX_COMBINED_LEVEL = 2;
constexpr uint32_t MAX_BONUS = 10;

inline uint32_t slot_at(uint32_t sp, uint32_t s) { return sp + STUNT_SLOTS + 2 * s; }
inline uint32_t level_at(uint32_t sp, uint32_t axis) { return sp + STUNT_LEVELS + axis - 1; }
inline int32_t slot_value(uint32_t sp, uint32_t s) { return (int16_t)LHU(slot_at(sp, s)); }

// An amount moved 45 degrees away from zero (0 counts as positive).
inline int32_t tolerant(uint32_t x) { return (int32_t)x >= 0 ? (int32_t)(x + TOLERANCE) : (int32_t)(x - TOLERANCE); }
inline int32_t magnitude(int32_t x) { return x < 0 ? (int32_t)(0u - (uint32_t)x) : x; }

struct stunt_found {
    int32_t stunt;  // NO_STUNT: none
    uint32_t level;
};

// The single stunt of an axis for value v: axis 1 by its signed value, axes 2 and 3 by
// magnitude; every bound is strict.
stunt_found single_stunt(uint32_t axis, int32_t v) {
    CHARGE(8);
    if (axis == 1) {
        for (uint32_t level = 4; level >= 1; level--) {
            int32_t bound = TURN * (int32_t)level;
            if (v > bound) return {7 + (int32_t)level, level};
            if (v < -bound) return {3 + (int32_t)level, level};
        }
        return {NO_STUNT, 0};
    }
    if (axis == 2) {
        for (uint32_t level = 4; level >= 1; level--)
            if (v > TURN * (int32_t)level) return {29 + (int32_t)level, level};
        return {NO_STUNT, 0};
    }
    for (int32_t k = AXIS3_STEPS; k >= 0; k--)
        if (v > STEP + HALF_STEP * k) return {13 + k, (uint32_t)k / 2 + 1};
    return {NO_STUNT, 0};
}

// Judges one axis from its two amounts: a two-way turn or the larger amount's single stunt;
// the stunt goes into the axis's slot and level, and its score and bonus into the sums.
void judge_axis(uint32_t sp, uint32_t axis, uint32_t first_amount, uint32_t second_amount) {
    uint32_t& score = R[REG_SCORE];
    uint32_t& bonus = R[REG_BONUS];
    int32_t first = tolerant(first_amount), second = tolerant(second_amount);
    int32_t m1 = magnitude(first), m2 = magnitude(second);
    bool opposite = (first < 0) != (second < 0);
    bool two_way = false;
    int32_t v;
    CHARGE(12);
    if (opposite) {
        int32_t id = NO_STUNT;
        if (axis == 3 && m1 >= TWO_TURNS && m2 >= TWO_TURNS) id = 29;
        else if (m1 >= TURN && m2 >= TURN) id = axis == 1 ? 12 : axis == 2 ? 34 : 28;
        CHARGE(8);
        if (id != NO_STUNT) {
            SH(slot_at(sp, axis), (uint32_t)id);
            two_way = true;
            score += GET(STUNT_SCORE_TABLE, (uint32_t)id);
            bonus += GET(STUNT_BONUS_TABLE, (uint32_t)id);
            CHARGE(6);
        }
    }
    if (two_way) {
        v = (int32_t)((uint32_t)m1 + (uint32_t)m2);
    } else {
        int32_t larger = m2 > m1 ? second : first;
        v = axis == 1 ? larger : magnitude(larger);
    }
    stunt_found s = single_stunt(axis, v);
    CHARGE(4);
    if (s.stunt == NO_STUNT) return;
    // A two-way axis keeps its slot and level 0, but its stunt is added once more here: a
    // two-way turn counts twice its table values.
    if (!two_way) {
        SH(slot_at(sp, axis), (uint32_t)s.stunt);
        SB(level_at(sp, axis), s.level);
    }
    uint32_t id = (uint32_t)slot_value(sp, axis);
    score += GET(STUNT_SCORE_TABLE, id);
    bonus += GET(STUNT_BONUS_TABLE, id);
    CHARGE(8);
}

// The scoring routine and its fifteen combination cases: one body. A case runs in the
// head's frame, with the sums in s0 and s1, and leaves through the shared ending.
void stunt_body(uint32_t entry) {
    constexpr uint32_t sk_self = STUNT_SCORING;
    uint32_t& score = R[REG_SCORE];
    uint32_t& bonus = R[REG_BONUS];
    uint32_t sp, caller, a0, a1, a2, a3, air, l[3], nonzero, target, bonus_out;
    int32_t stunt, best;
    stunt = entry == STUNT_SCORING ? NOT_A_CASE : case_stunt(entry);
    if (stunt >= 0) goto combination;
    if (stunt == NO_STUNT) goto none;

    a0 = R[4];
    a1 = R[5];
    a2 = R[6];
    a3 = R[7];
    sp = frame_open(STUNT_FRAME);
    frame_save(sp, STUNT_SAVED_S0, REG_SCORE);
    frame_save(sp, STUNT_SAVED_S1, REG_BONUS);
    frame_save(sp, STUNT_SAVED_RA, 31);
    caller = sp + STUNT_FRAME;
    for (uint32_t s = 0; s < 4; s++) SH(slot_at(sp, s), GET(STUNT_SLOT_TEMPLATE, s));
    R[4] = level_at(sp, 1);
    R[5] = 0;
    R[6] = LEVEL_BYTES;
    CHARGE(20);
    CALL(800a435c);
    score = 0;
    bonus = 0;

    // Air time: a stunt per band of whole seconds; from 4 s the score counts each second.
    air = LW(caller + ARG_AIR_TIME);
    CHARGE(5);
    if (air >= AIR_SECOND) {
        uint32_t id = air / AIR_SECOND - 1;
        if (id > AIR_PER_SECOND_STUNT) id = AIR_PER_SECOND_STUNT;
        SH(slot_at(sp, 0), id);
        score = GET(STUNT_SCORE_TABLE, id);
        if (id == AIR_PER_SECOND_STUNT) score *= air / AIR_SECOND;
        bonus = GET(STUNT_BONUS_TABLE, id);
        CHARGE(12);
    }
    judge_axis(sp, 1, a0, a1);
    judge_axis(sp, 2, a2, a3);
    judge_axis(sp, 3, LW(caller + ARG_AXIS3_FIRST), LW(caller + ARG_AXIS3_SECOND));

    nonzero = 0;
    for (uint32_t axis = 1; axis <= 3; axis++) {
        l[axis - 1] = LBU(level_at(sp, axis));
        if (l[axis - 1] != 0) nonzero++;
    }
    CHARGE(12);
    if (nonzero >= 2) {
        for (uint32_t axis = 1; axis <= 3; axis++) {
            if (l[axis - 1] > MAX_COMBINED_LEVEL) l[axis - 1] = MAX_COMBINED_LEVEL;
            SB(level_at(sp, axis), l[axis - 1]);
        }
        target = GET(STUNT_COMBINATION_TABLE, l[0] + 3 * l[1] + 9 * l[2]);
        CHARGE(16);
        stunt = case_stunt(target);
        if (stunt >= 0) goto combination;
        if (stunt == NO_STUNT) goto none;
        psx_jump(target); // a foreign case runs in this frame and leaves through it
        return;
    }

    // The best single stunt: slot 0 first, a later slot only with a strictly higher rank.
    best = slot_value(sp, 0);
    for (uint32_t s = 1; s < 4; s++) {
        int32_t id = slot_value(sp, s);
        if (id == NO_STUNT) continue;
        if (best == NO_STUNT || GET(STUNT_PRIORITY_TABLE, (uint32_t)id) > GET(STUNT_PRIORITY_TABLE, (uint32_t)best))
            best = id;
        CHARGE(8);
    }
    CHARGE(3);
    if (best == NO_STUNT) goto none;
    sp = R[29];
    caller = sp + STUNT_FRAME;
    SW(LW(caller + ARG_SCORE_OUT), score);
    SB(LW(caller + ARG_BONUS_OUT), bonus);
    SH(LW(caller + ARG_STUNT_OUT), (uint32_t)best);
    CHARGE(9);
    goto ending;

combination:
    sp = R[29];
    caller = sp + STUNT_FRAME;
    SW(LW(caller + ARG_SCORE_OUT), GET(STUNT_SCORE_TABLE, (uint32_t)stunt) + score);
    SB(LW(caller + ARG_BONUS_OUT), GET(STUNT_BONUS_TABLE, (uint32_t)stunt) + bonus);
    SH(LW(caller + ARG_STUNT_OUT), (uint32_t)stunt);
    CHARGE(12);
    goto ending;

none:
    sp = R[29];
    caller = sp + STUNT_FRAME;
    SW(LW(caller + ARG_SCORE_OUT), 0);
    SB(LW(caller + ARG_BONUS_OUT), 0);
    CHARGE(6);

ending:
    bonus_out = LW(caller + ARG_BONUS_OUT);
    if (LBU(bonus_out) > MAX_BONUS) SB(bonus_out, MAX_BONUS);
    frame_restore(sp, STUNT_SAVED_S0, REG_SCORE);
    frame_restore(sp, STUNT_SAVED_S1, REG_BONUS);
    frame_restore(sp, STUNT_SAVED_RA, 31);
    frame_close(sp, STUNT_FRAME);
    CHARGE(12);
}

// The stunt names.
constexpr uint32_t LAST_STUNT = 48;
constexpr uint32_t TEXT_ENTRY_SIZE = 14;
constexpr uint32_t TEXT_LINES = 2;       // six line numbers from +2
constexpr uint32_t MAX_WORDINGS = 6;
constexpr uint32_t HUD_RECORD_SIZE = 240;
constexpr uint32_t HUD_TEXT_ROOM = 238;  // the record's flag bytes follow
// The name's frame: home slots, the line cut to the room, the formatted text, ra.
constexpr uint32_t NAME_FRAME = 776;
constexpr uint32_t NAME_LINE = 16, NAME_TEXT = 256, NAME_TEXT_ROOM = 512, NAME_SAVED_RA = 772;

// Bytes from `dest` to the flag bytes of the HUD message record it lies in; a destination
// outside the HUD's records gets a record's text room.
uint32_t hud_room(uint32_t dest) {
    uint32_t d = (dest & 0x1FFFFFFFu) - (HUD_MESSAGE_RECORDS.addr & 0x1FFFFFFFu);
    if (d >= HUD_MESSAGE_RECORDS.count) return HUD_TEXT_ROOM;
    uint32_t in = d % HUD_RECORD_SIZE;
    return in < HUD_TEXT_ROOM ? HUD_TEXT_ROOM - in : 0;
}

// Copies at most room - 1 characters of the text at `from` to `to`, ended; the characters
// copied.
uint32_t copy_cut(uint32_t to, uint32_t from, uint32_t room) {
    uint32_t n = 0;
    for (; n + 1 < room; n++) {
        uint32_t c = LBU(from + n);
        if (c == 0) break;
        SB(to + n, c);
        BACKEDGE(5);
    }
    SB(to + n, 0);
    CHARGE(2);
    return n;
}

} // namespace

// Stunt scoring of a landing: a0, a1 = axis 1's turn up to and since its last change of
// direction, a2, a3 = axis 2's, the caller's sp+16, +20 = axis 3's (whole degrees), +24 = the
// air time (ms), +28, +32, +36 = where the bonus byte (at most 10), the stunt id and the score
// go. The stunt id is written only when a stunt names the jump.
void F_80080148(void) { ENTRY(80080148); stunt_body(STUNT_SCORING); }

// The combination cases: stunts 35 to 48, and none.
void F_800809cc(void) { ENTRY(800809cc); stunt_body(0x800809CCu); }
void F_800809fc(void) { ENTRY(800809fc); stunt_body(0x800809FCu); }
void F_80080a2c(void) { ENTRY(80080a2c); stunt_body(0x80080A2Cu); }
void F_80080a5c(void) { ENTRY(80080a5c); stunt_body(0x80080A5Cu); }
void F_80080a8c(void) { ENTRY(80080a8c); stunt_body(0x80080A8Cu); }
void F_80080abc(void) { ENTRY(80080abc); stunt_body(0x80080ABCu); }
void F_80080aec(void) { ENTRY(80080aec); stunt_body(0x80080AECu); }
void F_80080b1c(void) { ENTRY(80080b1c); stunt_body(0x80080B1Cu); }
void F_80080b4c(void) { ENTRY(80080b4c); stunt_body(0x80080B4Cu); }
void F_80080b7c(void) { ENTRY(80080b7c); stunt_body(0x80080B7Cu); }
void F_80080bac(void) { ENTRY(80080bac); stunt_body(0x80080BACu); }
void F_80080bdc(void) { ENTRY(80080bdc); stunt_body(0x80080BDCu); }
void F_80080c0c(void) { ENTRY(80080c0c); stunt_body(0x80080C0Cu); }
void F_80080c3c(void) { ENTRY(80080c3c); stunt_body(0x80080C3Cu); }
void F_80080d00(void) { ENTRY(80080d00); stunt_body(NO_COMBINATION); }

// Stunt name, a0 = stunt id (low 16 bits), a1 = the HUD's text field: one of the stunt's
// wordings, drawn at random, printed through the stunt text format. v0 = the characters
// written, 0 (nothing written) for an id above 48.
void F_80080d6c(void) { ENTRY(80080d6c);
    uint32_t stunt = R[4] & 0xFFFF, dest = R[5];
    CHARGE(4);
    if (stunt > LAST_STUNT) RETURN(0, 2);
    uint32_t entry = STUNT_TEXT_TABLE + TEXT_ENTRY_SIZE * stunt;
    uint32_t wordings = LBU(entry);
    CHARGE(4);
    // The console routine drew from any count: 0 gave the random service's raw value, above 6
    // a line number past the entry. Such an entry names nothing, before any draw.
    if (wordings == 0 || wordings > MAX_WORDINGS) {
        psx_log("stunt: stunt %u has %u wordings; no name shown\n", stunt, wordings);
        RETURN(0, 2);
    }
    R[4] = wordings;
    CHARGE(2);
    CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_RANDOM_BELOW);
    uint32_t line = LHU(entry + TEXT_LINES + 2 * (R[2] & 0xFF));
    CHARGE(5);
    // A line number past the line index, or a line the text loader did not fill, names
    // nothing; the console routine read past the index and printed from any address.
    if (line >= MENU_TEXT_LINES.count || GET(MENU_TEXT_LINES, line) == 0) {
        psx_log("stunt: text line %u of stunt %u is not loaded; no name shown\n", line, stunt);
        RETURN(0, 2);
    }
    uint32_t text = GET(MENU_TEXT_LINES, line);
    uint32_t room = hud_room(dest);
    CHARGE(4);
    if (room == 0) RETURN(0, 2);
    // The console routine printed the whole line into the HUD record, over its flag bytes and
    // the next record for a long line. The line is cut to the room left before the record's
    // flag bytes, formatted in this routine's frame, and the result cut to that room again.
    uint32_t sp = frame_open(NAME_FRAME);
    frame_save(sp, NAME_SAVED_RA, 31);
    uint32_t kept = copy_cut(sp + NAME_LINE, text, room);
    R[4] = sp + NAME_TEXT;
    R[5] = STUNT_TEXT_FORMAT;
    R[6] = sp + NAME_LINE;
    CHARGE(6);
    CALL(800a3adc);
    uint32_t formatted = R[2];
    uint32_t written = copy_cut(dest, sp + NAME_TEXT, room < NAME_TEXT_ROOM ? room : NAME_TEXT_ROOM);
    if (written < formatted || LBU(text + kept) != 0)
        psx_log("stunt: the name of stunt %u is cut to %u characters\n", stunt, written);
    R[2] = written;
    frame_restore(sp, NAME_SAVED_RA, 31);
    frame_close(sp, NAME_FRAME);
    CHARGE(5);
}
