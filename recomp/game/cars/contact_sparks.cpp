// Engine service +228, the contact sparks: a fast body scraping or hitting something throws
// a spark from the contact point, or from a random point of the box face the contact pushes
// on, flying with the body's velocity less its push into the normal, kicked off along it.
#include "recomp/game/cars/cars_shared.h"
#include "recomp/game/records/actor_record.h"
#include "recomp/game/records/collision_body.h"
#include "recomp/game/records/collision_contacts.h"

namespace {

constexpr uint32_t NO_SPARKS = 1; // a contact on a surface of kind 1 throws no sparks
constexpr uint32_t SPARK_SPEED = 409600;        // 100.0
constexpr int32_t FACE = 3686;                  // about 0.9
constexpr uint32_t KICK_SIDE = 40960, KICK_UP = 245760; // 10.0 and 60.0 along the normal
constexpr uint32_t SPREAD_RANGE = 2000;

// The frame: home slots, the start point P, the spark vector W, the face offset O, ra.
constexpr uint32_t SPARK_FRAME = 72;
constexpr uint32_t SPARK_P = 16, SPARK_W = 32, SPARK_O = 48, SPARK_SAVED_RA = 64;

// A random factor of -1.0 up to just under 1.0 through engine service +4.
uint32_t spread(uint32_t sk_self) {
    uint32_t k = engine_random_below(sk_self, SPREAD_RANGE);
    CHARGE(5);
    return (uint32_t)((int32_t)(k * 4096) / 1000 - 4096);
}

inline bool dominates(uint32_t l) { return (int32_t)l > FACE || (int32_t)l < -FACE; }

} // namespace

// a0 = a contact record of the physics step.
void F_8002e9f8(void) { ENTRY(8002e9f8);
    const auto contact = guest_view_at<40>(R[4]);
    uint32_t sp = frame_open(SPARK_FRAME);
    frame_save(sp, SPARK_SAVED_RA, 31);
    uint32_t p = sp + SPARK_P, w = sp + SPARK_W, o = sp + SPARK_O;
    uint32_t body = GET(TRACK_CONTACT_BODY, contact);
    uint32_t state = GET(BODY_MOTION, body);
    const auto actor = guest_view_at<352>(state - ACTOR_BODY_STATE);
    uint32_t velocity = ACTOR_VELOCITY.at(actor, 0);
    CHARGE(8);
    if (GET(TRACK_CONTACT_SURFACE, contact) == NO_SPARKS) goto leave;
    system_call_with(sk_self, &psx_fn_80026650, velocity);
    CHARGE(3);
    if (R[2] <= SPARK_SPEED) goto leave;
    {
        uint32_t n[3], v[3], l[3];
        for (uint32_t k = 0; k < 3; k++) {
            n[k] = GET(TRACK_CONTACT_NORMAL, contact, k);
            v[k] = GET(ACTOR_VELOCITY, actor, k);
        }
        uint32_t d = fx(v[0], n[0]) + fx(v[1], n[1]) + fx(v[2], n[2]);
        for (uint32_t k = 0; k < 3; k++) SW(w + 4 * k, v[k] - fx(n[k], d) + fx(k == 2 ? KICK_UP : KICK_SIDE, n[k]));
        SW(w + 12, GET(ACTOR_VELOCITY, actor, 3));
        // The normal in the body's own axes: the orientation transposed.
        for (uint32_t k = 0; k < 3; k++) {
            l[k] = 0;
            for (uint32_t j = 0; j < 3; j++) l[k] += fx(GET(ACTOR_ORIENTATION, actor, 3 * j + k), n[j]);
        }
        CHARGE(60);
        uint32_t face = dominates(l[0]) ? 0 : dominates(l[1]) ? 1 : dominates(l[2]) ? 2 : 3;
        if (face == 3) {
            for (uint32_t k = 0; k < 4; k++) SW(p + 4 * k, GET(TRACK_CONTACT_POINT, contact, k));
            CHARGE(8);
        } else {
            uint32_t r1 = spread(sk_self), r2 = spread(sk_self);
            for (uint32_t k = 0, drawn = 0; k < 3; k++) {
                uint32_t h = (uint32_t)GET(BOX_HALF_EXTENT, body + BODY_BOX, k);
                if (k == face) SW(o + 4 * k, (int32_t)l[k] > 0 ? 0u - h : h);
                else SW(o + 4 * k, fx(h, drawn++ == 0 ? r1 : r2));
            }
            if (face == 2) {
                long_product(sk_self, ACTOR_ORIENTATION.at(actor, 0), o, p);
                for (uint32_t k = 0; k < 3; k++)
                    SW(p + 4 * k, LW(p + 4 * k) + GET(ACTOR_ORIENTATION_TRANSLATION, actor, k) + GET(ACTOR_POSITION, actor, k));
            } else {
                for (uint32_t k = 0; k < 3; k++) {
                    uint32_t sum = 0;
                    for (uint32_t j = 0; j < 3; j++) sum += fx(GET(ACTOR_ORIENTATION, actor, 3 * k + j), LW(o + 4 * j));
                    SW(p + 4 * k, sum + GET(ACTOR_POSITION, actor, k));
                }
            }
            CHARGE(40);
        }
    }
    call2(sk_self, &psx_fn_8002c32c, p, w);
leave:
    frame_restore(sp, SPARK_SAVED_RA, 31);
    frame_close(sp, SPARK_FRAME);
    CHARGE(4);
}
