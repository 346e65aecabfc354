// Pick-up effects: a taken pick-up's type changes the car in one step when its effect starts
// (25 handling words scaled, four bytes offset, a push through the car's orientation, flag
// bytes raised, a charge gain, the unlock cars of the local players, the derived handling
// recomputed) and undoes the change in one step when it ends. Between the two the per-player
// update of every race tick only decides whether a timed effect has run out.
//
// A held effect (its type's held byte not 0) is never started: the take lists it as the car's
// held item. The console ended it with the same undo as a started one, dividing the words
// back and clearing the flags of a start that never ran, which spoiled the car's handling for
// the rest of the race. A held effect ends here without the undo; it is still taken off its
// list and freed.
#include "recomp/game/pickups/pickups_shared.h"

namespace {

constexpr uint32_t TOUGHNESS_FACTOR = 40960; // 10.0
constexpr uint32_t CHARGE_MAX = 10;
constexpr uint32_t MS_PER_SECOND = 1000;
constexpr uint32_t INPUT_CALLS = 6, INPUT_FIRST_CODE = 3;

// Single words of the actor's arrays that the scales reach.
constexpr field<int32_t> air_gain(uint32_t i) { return {ACTOR_AIR_GAIN.off + 4 * i}; }
constexpr field<int32_t> ENGINE_WORDS[3] = {ACTOR_SPEED_LIMIT, ACTOR_IDLE_SPEED, ACTOR_PEAK_TORQUE};

// The actor word each handling scale k multiplies: 0..9 the words +1604..+1640 in order,
// 10..12 the air gains about columns 2, 0 and 1 (crossed), 13..20 the suspension words below,
// 21..23 three words of the car's engine block.
constexpr field<int32_t> SUSPENSION_WORDS[8] = {ACTOR_FRONT_SPRING,       ACTOR_FRONT_GRIP,
                                                ACTOR_FRONT_DAMP_COMPRESS, ACTOR_FRONT_DAMP_EXTEND,
                                                ACTOR_REAR_SPRING,        ACTOR_REAR_GRIP,
                                                ACTOR_REAR_DAMP_COMPRESS, ACTOR_REAR_DAMP_EXTEND};
constexpr field<int32_t> scaled_word(uint32_t k) {
    return k < 10   ? field<int32_t>{ACTOR_MASS_PARAMETER.off + 4 * k}
           : k < 13 ? air_gain((k - 8) % 3)
           : k < 21 ? SUSPENSION_WORDS[k - 13]
                    : ENGINE_WORDS[k - 21];
}
static_assert(scaled_word(9).off == 1640 && scaled_word(10).off == 1700 && scaled_word(11).off == 1692 &&
                  scaled_word(12).off == 1696 && scaled_word(20).off == 1684 && scaled_word(22).off == 1388 &&
                  scaled_word(23).off == 1428,
              "the scales' words");

// The flag bytes the start raises and the end clears, in the order both act on them (the
// pair effects A and B are the switches effect_byte_10 and effect_byte_20).
struct flag_byte {
    uint32_t flag;
    field<uint8_t> byte;
};
constexpr flag_byte FLAG_BYTES[5] = {{TYPE_FLAG_EFFECT_08, ACTOR_PICKUP_NO_SURFACE_DRAG},
                                     {TYPE_FLAG_TOUGH, ACTOR_PAIR_EFFECT_A},
                                     {TYPE_FLAG_EFFECT_20, ACTOR_PAIR_EFFECT_B},
                                     {TYPE_FLAG_EFFECT_40, ACTOR_PICKUP_SWITCH_40},
                                     {TYPE_FLAG_BRAKE_DAMPING, ACTOR_PICKUP_BRAKE_DAMPING}};

// The mass parameter becomes the body's mass, with its reciprocal, after the recompute.
void recompute(uint32_t sk_self, uint32_t a) {
    R[4] = a;
    CHARGE(2);
    CALL(8004528c);
    uint32_t mass = GET(ACTOR_MASS_PARAMETER, a);
    PUT(ACTOR_MASS, a, mass);
    PUT(ACTOR_INVERSE_MASS, a, fixed_div(sk_self, ONE, mass));
    CHARGE(8);
}

void pickup_switch(uint32_t sk_self, uint32_t a, uint32_t on) {
    pickups_engine(sk_self, ENGINE_PICKUP_SWITCH, GET(ACTOR_INDEX, a), on);
}

// The end of effect e on actor a: undone when it was started, then off the player's list and
// freed.
void end_effect(uint32_t sk_self, uint32_t p, uint32_t a, uint32_t e) {
    CHARGE(3);
    if (GET(PICKUP_EFFECT_HELD, e) == 0) {
        R[4] = GET(PICKUP_EFFECT_TYPE, e);
        R[5] = a;
        CHARGE(3);
        CALL(80065ecc);
    }
    list_take(sk_self, effect_list(p), e);
    pickups_free(sk_self, e);
}

} // namespace

// Effect start, a0 = pickup_type, a1 = actor_record: for a player-driven car only.
void F_80065520(void) { ENTRY(80065520);
    uint32_t t = R[4], a = R[5];
    CHARGE(4);
    if (GET(ACTOR_DRIVE_MODE, a) != HUMAN_DRIVEN) return;
    // The push: the type's vector times the mass before this effect, turned into the world by
    // the car's orientation, added to the momentum.
    uint32_t mass = GET(ACTOR_MASS, a), v[3];
    for (uint32_t j = 0; j < 3; j++) v[j] = fixed_mul(GET(TYPE_PUSH, t, j), mass);
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t w = 0;
        for (uint32_t j = 0; j < 3; j++) w += fixed_mul(GET(ACTOR_ORIENTATION, a, 3 * i + j), v[j]);
        PUT(ACTOR_MOMENTUM, a, i, GET(ACTOR_MOMENTUM, a, i) + w);
        CHARGE(12);
    }
    PUT(ACTOR_STEERING_SCALE, a, fixed_mul(GET(ACTOR_STEERING_SCALE, a), GET(TYPE_BASE_SCALE, t)));
    for (uint32_t i = 0; i < 4; i++) {
        field<uint8_t> b{ACTOR_FRONT_DRIVE.off + i};
        PUT(b, a, GET(b, a) + GET(TYPE_BYTE_OFFSET, t, i));
    }
    CHARGE(20);
    for (uint32_t k = 0; k < HANDLING_SCALES; k++) {
        PUT(scaled_word(k), a, fixed_mul(GET(scaled_word(k), a), GET(TYPE_HANDLING_SCALE, t, k)));
        BACKEDGE(6);
    }
    uint32_t flags = GET(TYPE_FLAGS, t), index = GET(ACTOR_INDEX, a);
    for (const flag_byte& f : FLAG_BYTES) {
        CHARGE(3);
        if ((flags & f.flag) == 0) continue;
        PUT(f.byte, a, 1);
        if (f.flag == TYPE_FLAG_TOUGH)
            PUT(ACTOR_DIFFICULTY_FACTOR, a, fixed_mul(GET(ACTOR_DIFFICULTY_FACTOR, a), TOUGHNESS_FACTOR));
        CHARGE(4);
    }
    CHARGE(2);
    if (flags & TYPE_FLAG_SLOT_208) pickup_switch(sk_self, a, 1);
    CHARGE(3);
    if ((flags & TYPE_FLAG_CHARGE) != 0 && GET(ACTOR_BOOST_COUNT, a) < CHARGE_MAX) {
        R[4] = index;
        R[5] = 1;
        CHARGE(3);
        CALL(80065398);
        PUT(ACTOR_BOOST_COUNT, a, GET(ACTOR_BOOST_COUNT, a) + 1);
        CHARGE(3);
    }
    CHARGE(3);
    if ((GET(ACTOR_FLAGS, a) & ACTOR_FLAG_HUMAN) != 0) {
        // The unlock cars of players 1 and 2 (car indices 0 and 1).
        CHARGE(3);
        if ((flags & TYPE_FLAG_UNLOCK_A) != 0 && index < 2) PUT(PICKUP_UNLOCK_TAKEN, index, GET(PICKUP_UNLOCK_CAR, 0));
        CHARGE(3);
        if ((flags & TYPE_FLAG_UNLOCK_B) != 0 && index < 2)
            PUT(PICKUP_UNLOCK_TAKEN, 2 + index, GET(PICKUP_UNLOCK_CAR, 1));
        for (uint32_t k = 0; k < INPUT_CALLS; k++) {
            CHARGE(3);
            if ((flags & (TYPE_FLAG_INPUT_FIRST << k)) == 0) continue;
            R[4] = index;
            R[5] = INPUT_FIRST_CODE + k;
            CHARGE(3);
            CALL(80069814);
            EVENT_CHECK();
        }
    }
    recompute(sk_self, a);
    CHARGE(2);
}

// Effect end, a0 = pickup_type, a1 = actor_record: the start's changes divided and subtracted
// back and its flag bytes cleared, for a player-driven car only. The push, the charge, the
// unlock cars and the input module's calls stay.
void F_80065ecc(void) { ENTRY(80065ecc);
    uint32_t t = R[4], a = R[5];
    CHARGE(4);
    if (GET(ACTOR_DRIVE_MODE, a) != HUMAN_DRIVEN) return;
    PUT(ACTOR_STEERING_SCALE, a, fixed_div(sk_self, GET(ACTOR_STEERING_SCALE, a), GET(TYPE_BASE_SCALE, t)));
    for (uint32_t i = 0; i < 4; i++) {
        field<uint8_t> b{ACTOR_FRONT_DRIVE.off + i};
        PUT(b, a, GET(b, a) - GET(TYPE_BYTE_OFFSET, t, i));
    }
    CHARGE(20);
    for (uint32_t k = 0; k < HANDLING_SCALES; k++) {
        PUT(scaled_word(k), a, fixed_div(sk_self, GET(scaled_word(k), a), GET(TYPE_HANDLING_SCALE, t, k)));
        BACKEDGE(8);
    }
    uint32_t flags = GET(TYPE_FLAGS, t);
    for (const flag_byte& f : FLAG_BYTES) {
        CHARGE(3);
        if ((flags & f.flag) == 0) continue;
        PUT(f.byte, a, 0);
        if (f.flag == TYPE_FLAG_TOUGH)
            PUT(ACTOR_DIFFICULTY_FACTOR, a, fixed_div(sk_self, GET(ACTOR_DIFFICULTY_FACTOR, a), TOUGHNESS_FACTOR));
        CHARGE(4);
    }
    CHARGE(2);
    if (flags & TYPE_FLAG_SLOT_208) pickup_switch(sk_self, a, 0);
    recompute(sk_self, a);
    CHARGE(2);
}

// Per-player update, a0 = race clock, a1 = player: a timed effect that has run longer than its
// type's seconds ends; a held one follows the clock. A player without effects has no held
// icon.
void F_800679b0(void) { ENTRY(800679b0);
    uint32_t now = R[4], p = R[5];
    uint32_t a = pickups_actor(sk_self, p & 0xFF);
    uint32_t node = list_first(effect_list(p)), seen = 0;
    CHARGE(3);
    while (node != 0) {
        uint32_t next = GET(LIST_NODE_NEXT, node), e = GET(LIST_NODE_ITEM, node);
        seen++;
        CHARGE(6);
        // The console refreshed only a held byte of 1; any other non-zero byte was never started
        // either, so it is held the same way.
        if (GET(PICKUP_EFFECT_HELD, e) != 0) {
            PUT(PICKUP_EFFECT_START, e, pickups_clock(sk_self));
        } else {
            uint32_t t = GET(PICKUP_EFFECT_TYPE, e);
            CHARGE(6);
            if (now - GET(PICKUP_EFFECT_START, e) > GET(TYPE_DURATION, t) * MS_PER_SECOND)
                end_effect(sk_self, p, a, e);
        }
        node = next;
        BACKEDGE(2);
    }
    CHARGE(2);
    if (seen == 0) PUT(ACTOR_HELD_PICKUP_ICON, a, 0);
}

// Ends every effect of the actor a0 (its index byte's list): each started one undone, all of
// them off the list and freed. The held icon stays until the player's next update.
void F_80067d50(void) { ENTRY(80067d50);
    uint32_t a = R[4], p = GET(ACTOR_INDEX, a);
    uint32_t node = list_first(effect_list(p));
    CHARGE(4);
    while (node != 0) {
        uint32_t next = GET(LIST_NODE_NEXT, node);
        end_effect(sk_self, p, a, GET(LIST_NODE_ITEM, node));
        node = next;
        BACKEDGE(3);
    }
    CHARGE(2);
}
