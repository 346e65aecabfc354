// The generic state machine every screen and the race run in: start, tick and event post,
// and two small routines that lie beside them. A state has enter, update and leave handler
// lists and a transition list; an event that the current state lists waits in the machine
// until the end of the next update tick, which follows its transition.
#include "recomp/game/records/state_machine.h"
#include "recomp/game/system/system_core.h"

namespace {

// The descriptor of state `index` of the machine's table.
uint32_t state_at(uint32_t machine, uint32_t index) {
    CHARGE(4);
    return LW(GET(MACHINE_STATE_TABLE, machine) + 4 * index);
}

// Calls every handler of one list of the current state. The current state and the list's
// count are read again after every call, so a handler that switches the state (a start of
// the machine, say) switches the list the loop goes on in. a0 holds the machine for the
// list's first handler.
template <typename Count>
void run_handlers(uint32_t sk_self, uint32_t machine, field<uint32_t> list, field<Count> count) {
    R[4] = machine;
    CHARGE(2);
    for (int32_t i = 0;; i++) {
        uint32_t state = GET(MACHINE_CURRENT, machine);
        CHARGE(5);
        if (i >= (int32_t)GET(count, state)) break;
        uint32_t handler = LW(GET(list, state) + HANDLER_SIZE * (uint32_t)i);
        R[31] = sk_self;
        CHARGE(5);
        psx_call(handler);
        EVENT_CHECK();
    }
}

// The state that was current has been left: the final state finishes the machine, any other
// hands over to the next one, entered at its enter handlers or, without any, at its update.
void hand_over(uint32_t machine, uint32_t left) {
    CHARGE(4);
    if (left == GET(MACHINE_FINAL, machine)) {
        PUT(MACHINE_PHASE, machine, PHASE_FINISHED);
        CHARGE(2);
        return;
    }
    uint32_t next = GET(MACHINE_NEXT, machine);
    PUT(MACHINE_CURRENT, machine, next);
    state_machine_entered(machine, next);
    int32_t enters = (int32_t)GET(STATE_ENTER_COUNT, next);
    PUT(MACHINE_PHASE, machine, enters > 0 ? PHASE_ENTER : PHASE_UPDATE);
    CHARGE(7);
}

} // namespace

// a1 (unsigned) above 3 gives 4, anything else 0. Nothing in the game calls it.
void F_8006ba48(void) { ENTRY(8006ba48);
    RETURN(R[5] > 3 ? 4u : 0u, 4);
}

// Returns at once; v0 stays as it was. Nothing in the game calls it.
void F_8006ba58(void) { ENTRY(8006ba58);
    CHARGE(2);
}

// Start, a0 = the machine: current = the initial state, final = the final state, no event
// pending, phase enter. May reset a running machine.
void F_8006ba60(void) { ENTRY(8006ba60);
    uint32_t machine = R[4];
    PUT(MACHINE_CURRENT, machine, state_at(machine, GET(MACHINE_INITIAL_INDEX, machine)));
    state_machine_entered(machine, GET(MACHINE_CURRENT, machine));
    PUT(MACHINE_FINAL, machine, state_at(machine, GET(MACHINE_FINAL_INDEX, machine)));
    PUT(MACHINE_PENDING_EVENT, machine, NO_EVENT);
    PUT(MACHINE_PHASE, machine, PHASE_ENTER);
    PUT(MACHINE_NEXT, machine, 0);
    CHARGE(10);
}

// Post, a0 = the machine, a1 = the event id; v0 = 0. The main-menu hook sees the post first
// and may replace the id or take the event. The event waits when the current state lists it
// and nothing else is waiting; otherwise it is dropped.
void F_8006baac(void) { ENTRY(8006baac);
    uint32_t machine = R[4];
    CHARGE(2);
    if (main_menu_event() != 0) {
        CHARGE(2);
        return; // the hook took the event and set v0
    }
    uint32_t event = R[5];
    CHARGE(4);
    if (GET(MACHINE_PENDING_EVENT, machine) != NO_EVENT) RETURN(0, 2);
    for (int32_t i = 0;; i++) {
        uint32_t state = GET(MACHINE_CURRENT, machine);
        CHARGE(5);
        if (i >= (int32_t)GET(STATE_TRANSITION_COUNT, state)) break;
        uint32_t transition = GET(STATE_TRANSITIONS, state) + TRANSITION_SIZE * (uint32_t)i;
        CHARGE(5);
        if (GET(TRANSITION_EVENT, transition) == event) {
            PUT(MACHINE_PENDING_EVENT, machine, event);
            RETURN(0, 3);
        }
        EVENT_CHECK();
    }
    RETURN(0, 2);
}

// Tick, a0 = the machine: one step of its phase. Enter runs the enter handlers, update the
// update handlers and then the transition of a pending event (the final state goes to leave
// instead), leave the leave handlers and the hand-over. v0 = 2 once the machine has finished,
// else 0.
void F_8006bb18(void) { ENTRY(8006bb18);
    const auto machine = guest_view_at<24>(R[4]);
    uint32_t phase = GET(MACHINE_PHASE, machine);
    CHARGE(4);
    switch (phase) {
    case PHASE_ENTER:
        run_handlers(sk_self, machine, STATE_ENTER_LIST, STATE_ENTER_COUNT);
        PUT(MACHINE_PHASE, machine, PHASE_UPDATE);
        CHARGE(2);
        break;
    case PHASE_UPDATE: {
        run_handlers(sk_self, machine, STATE_UPDATE_LIST, STATE_UPDATE_COUNT);
        uint32_t state = GET(MACHINE_CURRENT, machine);
        CHARGE(5);
        if (state == GET(MACHINE_FINAL, machine)) {
            PUT(MACHINE_PHASE, machine, PHASE_LEAVE); // a pending event stays where it is
            CHARGE(2);
            break;
        }
        CHARGE(3);
        if (GET(MACHINE_PENDING_EVENT, machine) == NO_EVENT) break;
        // The walk does not stop at a match: it goes on in whatever list is then current,
        // comparing with the cleared pending field.
        for (int32_t i = 0;; i++) {
            uint32_t current = GET(MACHINE_CURRENT, machine);
            CHARGE(5);
            if (i >= (int32_t)GET(STATE_TRANSITION_COUNT, current)) break;
            uint32_t transition = GET(STATE_TRANSITIONS, current) + TRANSITION_SIZE * (uint32_t)i;
            CHARGE(6);
            if (GET(TRANSITION_EVENT, transition) == GET(MACHINE_PENDING_EVENT, machine)) {
                PUT(MACHINE_NEXT, machine, state_at(machine, GET(TRANSITION_TARGET, transition)));
                PUT(MACHINE_PHASE, machine, PHASE_LEAVE);
                PUT(MACHINE_PENDING_EVENT, machine, NO_EVENT);
                CHARGE(6);
                if ((int32_t)GET(STATE_LEAVE_COUNT, current) <= 0) hand_over(machine, current);
            }
            EVENT_CHECK();
        }
        break;
    }
    case PHASE_LEAVE:
        run_handlers(sk_self, machine, STATE_LEAVE_LIST, STATE_LEAVE_COUNT);
        hand_over(machine, GET(MACHINE_CURRENT, machine));
        break;
    case PHASE_FINISHED:
        break;
    default:
        RETURN(0, 2); // an unknown phase leaves the machine alone
    }
    RETURN(GET(MACHINE_PHASE, machine) == PHASE_FINISHED ? 2u : 0u, 5);
}
