// The controller driver's serial exchange, run at every vertical blank inside the
// interrupt: the poll selects each polled port in turn and clocks its byte sequence out and
// in, one byte at a time, with the controller's acknowledge handshake and time-outs
// measured on root counter 2. The steps of an exchange are routines named by a table of the
// executable's data; every finished reply is handed to the mode-detection layer through the
// operation words.
//
// The waits for a received byte have no limit: the serial port delivers a byte for every
// byte sent, even from an empty port. Every wait keeps its back-edge check, so the
// controller's acknowledges arrive while it spins.
#include "generated/recomp/lib/kernel/lib_kernel.h"
#include "recomp/lib/pad/records.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"
#include "runtime/guest/waits.h"

namespace {

// Time-outs count units of 8 system clocks on root counter 2.
constexpr uint32_t SELECT_DELAY = 145;      // from selecting a port to its address byte (1,160 clocks)
constexpr uint32_t SELECT_DELAY_FAST = 80;  // the same for a type-8 controller (640 clocks)
constexpr uint32_t COMMAND_WAIT = 60;       // before the command byte, unless type 8 (480 clocks)
constexpr uint32_t ACK_LIMIT = 400;         // for the acknowledge after a byte (3,200 clocks)
constexpr uint32_t DATA_ACK_LIMIT = 430;    // the same before a data byte (3,440 clocks)
constexpr uint32_t RELEASE_WAIT = 60;       // for the acknowledge line to be released (480 clocks)
constexpr uint32_t RECOVERY_WAIT = 2000;    // first release wait of the recovery (16,000 clocks)

// Root counter 2 (the driver's time-out clock), from the root counters' base.
constexpr uint32_t COUNTER2 = 2 * 16;
constexpr uint32_t COUNTER_VALUE = 0;
constexpr uint32_t COUNTER_MODE = 4;
constexpr uint32_t COUNTER_TARGET = 8;
constexpr uint32_t COUNTER_CLOCK_DIV8 = 0x0200;
constexpr uint32_t CLOCKS_PER_UNIT_SHIFT = 3;
constexpr uint32_t COUNTER_PERIOD = 0x10000;

// Result codes that end a port.
constexpr uint32_t CODE_NO_ACK = 0xFFFFFFFEu;       // -2: no acknowledge after a byte
constexpr uint32_t CODE_ACK_HELD = 0xFFFFFFFDu;     // -3: the acknowledge line stayed held
constexpr uint32_t CODE_NO_MARKER = 0xFFFFFFFCu;    // -4: neither 0x5A nor 0 after the ID
constexpr uint32_t CODE_NO_DATA_ACK = 0xFFFFFFECu;  // -20: no acknowledge before a data byte
constexpr uint32_t CODE_PREPARE_FAILED = 0xFFFF;
constexpr uint32_t ADDRESS_COMPLEMENT = 0xFFFFFFFEu; // -2: step 0 sends its complement, 0x01

constexpr int32_t IDLE_FRAMES_LAST = 149; // the idle counters stop at 150
constexpr uint32_t ID_FAST_REPLY = 0x80;   // type-8 ID: its third byte is acknowledged at once
constexpr uint32_t FAST_AFTER = 8;         // a type-8 reply goes fast past this many bytes
constexpr uint32_t FULL_REPLY = 32;        // data bytes of an ID with length nibble 0
constexpr uint32_t LAST_STEP = 4;

uint32_t counter2(void) { return GET(ROOT_COUNTER_REGISTERS_WORD) + COUNTER2; }

// Starts a time-out of `limit` units from root counter 2's value now.
void timeout_begin(uint32_t limit) {
    PUT(PAD_TIMEOUT_START, LHU(counter2() + COUNTER_VALUE));
    PUT(PAD_TIMEOUT_LIMIT, limit);
    CHARGE(6);
}

// True once the running time-out has expired: one wrap of the counter is allowed (at its
// target, or at 0x10000 without one), and either clock setting gives units of 8 clocks.
bool timeout_expired(void) {
    uint32_t regs = counter2();
    uint32_t now = LHU(regs + COUNTER_VALUE);
    uint32_t start = GET(PAD_TIMEOUT_START);
    CHARGE(6);
    if (now < start) {
        CHARGE(3);
        if (LHU(regs + COUNTER_TARGET) == 0)
            now += COUNTER_PERIOD;
        else
            now += LHU(regs + COUNTER_TARGET);
        CHARGE(2);
    }
    uint32_t elapsed = now - start;
    CHARGE(4);
    if ((LHU(regs + COUNTER_MODE) & COUNTER_CLOCK_DIV8) == 0) elapsed >>= CLOCKS_PER_UNIT_SHIFT;
    CHARGE(3);
    return elapsed >= GET(PAD_TIMEOUT_LIMIT);
}

// The counts of root counter 2 where the running time-out's check changes its answer or its
// charge, for counts read from 0 upward: the start (below it the check adds the counter's
// period), and where the units elapsed reach the limit above the start, below it, and below
// it where the difference wraps below 0. Those outside the counter's range are left out.
int timeout_change_counts(uint32_t values[5]) {
    const uint32_t regs = counter2();
    const int64_t start = GET(PAD_TIMEOUT_START);
    const uint32_t target = LHU(regs + COUNTER_TARGET);
    const int64_t period = target == 0 ? COUNTER_PERIOD : target;
    const uint32_t shift = (LHU(regs + COUNTER_MODE) & COUNTER_CLOCK_DIV8) == 0 ? CLOCKS_PER_UNIT_SHIFT : 0;
    const uint64_t limit = GET(PAD_TIMEOUT_LIMIT);
    // A limit whose counts pass 32 bits is never reached.
    const int64_t counts = limit > (0xFFFFFFFFull >> shift) ? INT64_C(1) << 40 : (int64_t)(limit << shift);
    const int64_t candidates[5] = {start, start + counts, start - period, start - period + counts,
                                   start - period + counts - (INT64_C(1) << 32)};
    int n = 0;
    for (int64_t c : candidates)
        if (c > 0 && c < (int64_t)COUNTER_PERIOD) values[n++] = (uint32_t)c;
    return n;
}

// The time-out waits charged a stretch at a time (runtime/guest/waits.h). A pass of these waits
// reads the interrupt or serial status (or RAM where a word points there) and root counter 2,
// and writes nothing. Until the next event, the controller's acknowledge (which a status read
// raises) and the counter's next count where the check changes its answer or its charge,
// every pass finds what the pass before found and charges what it charged. So a pass is run in
// full, measured, and the passes after it that end before the first of these are charged at
// once. Not where that is unknown: a recorder or model around the bus, the counter's word off
// the bus, a double in the check's slot (each of its calls is run), or the passes run out one
// by one.
bool check_in_its_slot(void); // the time-out check's slot holds the check (defined after it)

struct timeout_stretch {
    uint64_t began;       // the clock in half cycles at the pass's start
    uint64_t next_event;  // then
    uint64_t quiet_until; // the guest cycle of the first change; 0 for no stretch
};

timeout_stretch stretch_begin(bool check_in_slot) {
    timeout_stretch s{psx_cycles.halves, psx_next_event, 0};
    if (!psx_wait_stretches || (check_in_slot && !check_in_its_slot())) return s;
    const uint32_t count = counter2() + COUNTER_VALUE;
    if (root_counter_reaches_at(count, nullptr, 0) == 0) return s;
    uint32_t values[5];
    const int n = timeout_change_counts(values);
    uint64_t until = root_counter_reaches_at(count, values, n);
    if (pad_acknowledge_at() < until) until = pad_acknowledge_at();
    if (psx_next_event < until) until = psx_next_event;
    s.quiet_until = until;
    return s;
}

// After the pass's back-edge: when the pass ran before the first change and took no event, the
// passes after it that end before the change, charged at once.
void stretch_end(const timeout_stretch& s) {
    if (s.quiet_until == 0 || psx_cycles >= s.quiet_until || psx_next_event != s.next_event) return;
    const uint64_t pass_halves = psx_cycles.halves - s.began;
    charge_passes(pass_halves, passes_ending_before(s.quiet_until, pass_halves));
}

uint32_t port_record(uint32_t port) { return GET(PAD_PORT_BASE) + PAD_RECORD_SIZE * port; }

void set_control_bits(uint32_t sio, uint32_t bits) {
    SH(sio + SIO_CONTROL, LHU(sio + SIO_CONTROL) | bits);
    CHARGE(4);
}

void wait_rx_ready(uint32_t sio) {
    for (;;) {
        uint32_t status = LHU(sio + SIO_STATUS);
        CHARGE(3);
        if (status & SIO_STAT_RX_READY) return;
        BACKEDGE(2);
    }
}

// The baud divider of the coming byte: fast within a type-8 reply past its eighth byte.
uint32_t reply_baud(uint32_t rec) {
    uint32_t id = LBU(GET(PAD_RX_AREA, rec));
    CHARGE(6);
    return (id >> 4) == PAD_TYPE_FAST && GET(PAD_RX_COUNT, rec) > FAST_AFTER ? SIO_BAUD_FAST : SIO_BAUD_NORMAL;
}

// Waits for the controller's acknowledge interrupt (status bit 7) while the running time-out
// lasts; false when it expired first. `sk_self` is the calling routine, for CALL's hint.
bool wait_pad_interrupt(uint32_t sk_self) {
    uint32_t irq = GET(PAD_IRQ_REGS);
    CHARGE(2);
    for (;;) {
        const timeout_stretch s = stretch_begin(true);
        uint32_t status = LW(irq);
        CHARGE(3);
        if (status & IRQ_PAD) return true;
        CALL(800b4284);
        CHARGE(2);
        if (R[2] != 0) return false;
        BACKEDGE(1);
        stretch_end(s);
    }
}

// Waits until the running time-out has expired.
void wait_timeout(uint32_t sk_self) {
    for (;;) {
        const timeout_stretch s = stretch_begin(true);
        CALL(800b4284);
        CHARGE(2);
        if (R[2] != 0) return;
        BACKEDGE(1);
        stretch_end(s);
    }
}

// The release wait after a byte: v0 = 1, or 0 when the line stayed held.
void release_wait(uint32_t sk_self) {
    R[4] = RELEASE_WAIT;
    CHARGE(3);
    CALL(800b4264);
    CALL(800b105c);
}

// One byte of the recovery sequence: sent, the acknowledge line's release awaited for
// `release` units, the reply read and dropped; then, unless it is the last byte, the
// acknowledge interrupt awaited for up to 430 units. False when a wait ran out.
bool recovery_byte(uint32_t sio, uint32_t b, uint32_t release, bool then_ack) {
    constexpr uint32_t sk_self = 0x800B07B0u;
    SB(sio + SIO_DATA, b);
    R[4] = release;
    CHARGE(4);
    CALL(800b4264);
    CALL(800b105c);
    CHARGE(2);
    if (R[2] == 0) return false;
    CALL(800b10ec);
    LBU(sio + SIO_DATA);
    CHARGE(3);
    if (!then_ack) return true;
    R[4] = DATA_ACK_LIMIT;
    CHARGE(2);
    CALL(800b4264);
    return wait_pad_interrupt(sk_self);
}

// Clocks a dummy exchange through a controller that keeps its interrupt request up, storing
// nothing: the address byte, the read command and the address byte again, each with its
// acknowledge handling. Ends the port's preparation as failed whatever happens.
void recovery_sequence(uint32_t sio) {
    constexpr uint32_t sk_self = 0x800B07B0u;
    wait_timeout(sk_self); // the select delay
    if (!recovery_byte(sio, PAD_ADDRESS, RECOVERY_WAIT, true)) return;
    if (!recovery_byte(sio, PAD_CMD_READ, RELEASE_WAIT, true)) return;
    recovery_byte(sio, PAD_ADDRESS, RELEASE_WAIT, false);
}

// The other port's waiting replies, handed over in a gap of the data phase.
void take_reply(uint32_t sk_self, uint32_t rec) {
    R[4] = rec;
    CHARGE(3);
    CALL_AT(PAD_OP_TAKE_REPLY);
}
void take_and_latch(uint32_t sk_self, uint32_t rec) {
    take_reply(sk_self, rec);
    R[4] = rec;
    CHARGE(3);
    CALL_AT(PAD_OP_LATCH_COMMAND);
}

// The data byte to send next, as the transmit operation chooses it.
uint32_t next_tx_byte(uint32_t sk_self, uint32_t rec) {
    R[4] = rec;
    R[5] = 0;
    CHARGE(3);
    CALL_AT(PAD_OP_TX_BYTE);
    CHARGE(1);
    return R[2] & 0xFFu;
}

// Sends the exchange's next data byte; false, with the negative code in v0, when no
// acknowledge came before it.
bool send_data_byte(uint32_t sk_self, uint32_t rec) {
    R[5] = next_tx_byte(sk_self, rec);
    R[4] = rec;
    CHARGE(3);
    CALL(800b0bd4);
    CHARGE(2);
    return (int32_t)R[2] >= 0;
}

} // namespace

// The poll, second handler of the driver's chain entry (a0 = the first handler's result,
// unused): a controller still selected from an earlier exchange is deselected and nothing is
// polled; otherwise the idle counters move and, while the driver runs, ports first..last are
// exchanged in order, each to its end. The baud divider is left at its normal value. v0 = 0.
void F_800b0554(void) { ENTRY(800b0554);
    uint32_t sio = GET(PAD_SIO_REGS);
    CHARGE(4);
    if (LHU(sio + SIO_CONTROL) & SIO_CTRL_SELECT) {
        SH(sio + SIO_CONTROL, 0);
        RETURN(0, 4);
    }
    CHARGE(4);
    if (GET(PAD_FIRST_PORT) != 0 && (int32_t)GET(PAD_IDLE_FRAMES_1) <= IDLE_FRAMES_LAST) {
        PUT(PAD_IDLE_FRAMES_1, GET(PAD_IDLE_FRAMES_1) + 1);
        CHARGE(3);
    }
    CHARGE(4);
    if (GET(PAD_LAST_PORT) == 0 && (int32_t)GET(PAD_IDLE_FRAMES_2) <= IDLE_FRAMES_LAST) {
        PUT(PAD_IDLE_FRAMES_2, GET(PAD_IDLE_FRAMES_2) + 1);
        CHARGE(3);
    }
    CHARGE(5);
    if (GET(PAD_RUNNING) == 0 || (int32_t)GET(PAD_LAST_PORT) < (int32_t)GET(PAD_FIRST_PORT)) RETURN(0, 2);
    PUT(PAD_EXCHANGE_STEP, 0);
    PUT(PAD_CURRENT_PORT, GET(PAD_FIRST_PORT));
    R[4] = port_record(GET(PAD_CURRENT_PORT));
    CHARGE(9);
    CALL(800b07b0);
    CHARGE(2);
    if (R[2] == 0) {
        R[4] = CODE_PREPARE_FAILED;
        CHARGE(2);
        CALL_AT(PAD_OP_NEXT_PORT);
    }
    PUT(PAD_POWER_USED, 0);
    CHARGE(2);
    for (;;) {
        uint32_t port = GET(PAD_CURRENT_PORT);
        CHARGE(4);
        if ((int32_t)port > (int32_t)GET(PAD_LAST_PORT)) break;
        R[4] = port_record(port);
        CHARGE(4);
        CALL(800b0ae4);
        BACKEDGE(1);
    }
    SH(GET(PAD_SIO_REGS) + SIO_BAUD, SIO_BAUD_NORMAL);
    RETURN(0, 5);
}

// Port preparation (a0 = record of the current port): resets the serial port, starts the
// select delay and selects the port; inside the delay hands over what waits for this port
// (adapter replies, then its own last reply, which is latched). An interrupt request left
// standing is acknowledged; one that will not clear runs the recovery sequence. v0 = 1 when
// the port is prepared, 0 after the recovery.
void F_800b07b0(void) { ENTRY(800b07b0);
    uint32_t rec = R[4];
    uint32_t sio = GET(PAD_SIO_REGS);
    SH(sio + SIO_CONTROL, SIO_CTRL_RESET);
    SH(sio + SIO_CONTROL, 0);
    SH(sio + SIO_MODE, SIO_MODE_PAD);
    SH(sio + SIO_BAUD, SIO_BAUD_NORMAL);
    R[4] = GET(PAD_CONTROLLER_TYPE, rec) == PAD_TYPE_FAST ? SELECT_DELAY_FAST : SELECT_DELAY;
    CHARGE(14);
    CALL(800b4264);
    uint32_t port = GET(PAD_CURRENT_PORT);
    SH(sio + SIO_CONTROL, port == 0 ? SIO_SELECT_PORT1 : SIO_SELECT_PORT2);
    CHARGE(6);
    for (;;) {
        int32_t waiting = (int32_t)GET(PAD_REPLY_PENDING, port);
        CHARGE(4);
        if (waiting <= 0) break;
        PUT(PAD_REPLY_PENDING, port, (uint32_t)(waiting - 1));
        CHARGE(6);
        take_reply(sk_self, GET(PAD_ADAPTER_PORTS, rec) + PAD_RECORD_SIZE * (uint32_t)(waiting - 1));
        BACKEDGE(1);
    }
    CHARGE(2);
    if (GET(PAD_REPLY_PENDING, port) == 0) {
        PUT(PAD_REPLY_PENDING, port, 0xFFFFFFFFu);
        CHARGE(3);
        take_and_latch(sk_self, rec);
    }
    CHARGE(4);
    if (LHU(sio + SIO_STATUS) & SIO_STAT_IRQ) {
        set_control_bits(sio, SIO_CTRL_ACK);
        CHARGE(4);
        if (LHU(sio + SIO_STATUS) & SIO_STAT_IRQ) {
            recovery_sequence(sio);
            RETURN(0, 3);
        }
        SW(GET(PAD_IRQ_REGS), IRQ_CLEAR_PAD);
        CHARGE(3);
    }
    RETURN(1, 2);
}

// The step runner (a0 = record of the current port): runs the next exchange step from the
// step table. A negative result ends the port with that code; after a step that sent a byte
// the acknowledge is cleared and the line's release awaited (not after the third byte of a
// type-8 reply with ID 0x80), or the port ends with -3.
void F_800b0ae4(void) { ENTRY(800b0ae4);
    uint32_t rec = R[4];
    uint32_t k = GET(PAD_EXCHANGE_STEP);
    PUT(PAD_EXCHANGE_STEP, k + 1);
    uint32_t step = GET(PAD_EXCHANGE_STEPS, k);
    R[4] = rec;
    R[31] = sk_self;
    CHARGE(9);
    psx_call(step);
    CHARGE(2);
    if ((int32_t)R[2] < 0) {
        R[4] = R[2];
        CHARGE(2);
        CALL_AT(PAD_OP_NEXT_PORT);
        CHARGE(2);
        return;
    }
    CHARGE(3);
    if (GET(PAD_EXCHANGE_STEP) == 0) {
        CHARGE(2);
        return;
    }
    CHARGE(6);
    if (!(GET(PAD_EXCHANGE_STEP) == 3 && LBU(GET(PAD_RX_AREA, rec)) == ID_FAST_REPLY)) {
        release_wait(sk_self);
        CHARGE(2);
        if (R[2] == 0) {
            R[4] = CODE_ACK_HELD;
            CHARGE(2);
            CALL_AT(PAD_OP_NEXT_PORT);
        }
    }
    CHARGE(4);
    if ((int32_t)GET(PAD_EXCHANGE_STEP) > (int32_t)LAST_STEP) {
        PUT(PAD_EXCHANGE_STEP, GET(PAD_EXCHANGE_STEP) - 1);
        CHARGE(3);
    }
    CHARGE(2);
}

// Sends a byte and takes the one that came back (a0 = record, a1 = byte). A negative a1 is
// the complement of the address byte: the stale received byte is read and returned, the
// receive count set before the ID, and the address goes out once the select delay has run
// out. Otherwise the reply to the previous byte is read, the controller's acknowledge awaited
// for up to 430 units (-20 when it does not come), the byte sent and the reply stored.
void F_800b0bd4(void) { ENTRY(800b0bd4);
    uint32_t rec = R[4], out = R[5];
    uint32_t sio = GET(PAD_SIO_REGS);
    CHARGE(5);
    if ((int32_t)out < 0) {
        uint32_t address = ~out & 0xFFu;
        uint32_t stale = LBU(sio + SIO_DATA);
        PUT(PAD_RX_COUNT, rec, 255);
        PUT(PAD_TX_INDEX, rec, 1);
        SB(GET(PAD_TX_AREA, rec), address);
        CHARGE(9);
        for (;;) {
            uint32_t status = LHU(sio + SIO_STATUS);
            CHARGE(3);
            if (status & SIO_STAT_TX_READY) break;
            BACKEDGE(2);
        }
        wait_timeout(sk_self);
        SB(sio + SIO_DATA, address);
        RETURN(stale, 3);
    }
    uint32_t baud = reply_baud(rec);
    timeout_begin(DATA_ACK_LIMIT);
    wait_rx_ready(sio);
    uint32_t b = LBU(sio + SIO_DATA);
    SH(sio + SIO_BAUD, baud);
    CHARGE(3);
    if (!wait_pad_interrupt(sk_self)) RETURN(CODE_NO_DATA_ACK, 3);
    SB(sio + SIO_DATA, out);
    CHARGE(3);
    if (baud == SIO_BAUD_FAST) {
        SW(GET(PAD_IRQ_REGS), IRQ_CLEAR_PAD);
        CHARGE(3);
        set_control_bits(sio, SIO_CTRL_ACK);
    }
    PUT(PAD_TX_INDEX, rec, GET(PAD_TX_INDEX, rec) + 1);
    uint32_t at = GET(PAD_RX_COUNT, rec);
    SB(GET(PAD_RX_AREA, rec) + at, b);
    PUT(PAD_RX_COUNT, rec, at + 1);
    RETURN(b, 10);
}

// Sends a byte of the exchange's head (a0 = record, a1 = byte): waits for the reply to the
// previous byte, starts the 400-unit acknowledge time-out and reads the reply, sets the baud
// divider (fast after a type-8 ID), waits for the acknowledge (-2 when it does not come) and,
// before the command byte of a controller not of type 8, 60 units more; then sends the byte
// and stores the reply, except the one to the address byte.
void F_800b0de4(void) { ENTRY(800b0de4);
    uint32_t rec = R[4], out = R[5];
    uint32_t sio = GET(PAD_SIO_REGS);
    uint32_t baud = reply_baud(rec);
    CHARGE(4);
    wait_rx_ready(sio);
    R[4] = ACK_LIMIT;
    CHARGE(2);
    CALL(800b4264);
    uint32_t b = LBU(sio + SIO_DATA);
    CHARGE(4);
    if (GET(PAD_RX_COUNT, rec) == 0 && (b >> 4) == PAD_TYPE_FAST) baud = SIO_BAUD_FAST;
    SH(sio + SIO_BAUD, baud);
    uint32_t irq = GET(PAD_IRQ_REGS);
    CHARGE(4);
    for (;;) {
        const timeout_stretch s = stretch_begin(false);
        uint32_t status = LW(irq);
        CHARGE(3);
        if (status & IRQ_PAD) break;
        if (timeout_expired()) RETURN(CODE_NO_ACK, 3);
        BACKEDGE(2);
        stretch_end(s);
    }
    CHARGE(5);
    if (GET(PAD_CONTROLLER_TYPE, rec) != PAD_TYPE_FAST && GET(PAD_EXCHANGE_STEP) == 2) {
        R[4] = COMMAND_WAIT;
        CHARGE(2);
        CALL(800b4264);
        wait_timeout(sk_self);
    }
    SB(sio + SIO_DATA, out);
    CHARGE(5);
    if (GET(PAD_EXCHANGE_STEP) == 3 && b == ID_FAST_REPLY) {
        SW(irq, IRQ_CLEAR_PAD);
        CHARGE(2);
        set_control_bits(sio, SIO_CTRL_ACK);
    }
    PUT(PAD_TX_INDEX, rec, GET(PAD_TX_INDEX, rec) + 1);
    uint32_t at = GET(PAD_RX_COUNT, rec);
    CHARGE(6);
    if (at != 255) {
        SB(GET(PAD_RX_AREA, rec) + at, b);
        CHARGE(3);
    }
    PUT(PAD_RX_COUNT, rec, (at + 1) & 0xFFu);
    RETURN(b, 4);
}

// Clears the controller's interrupt bit and waits for the acknowledge line to be released,
// then acknowledges the port: v0 = 1, or 0 when the running time-out expired first.
void F_800b105c(void) { ENTRY(800b105c);
    uint32_t sio = GET(PAD_SIO_REGS);
    SW(GET(PAD_IRQ_REGS), IRQ_CLEAR_PAD);
    CHARGE(5);
    for (;;) {
        const timeout_stretch s = stretch_begin(true);
        uint32_t status = LHU(sio + SIO_STATUS);
        CHARGE(3);
        if ((status & SIO_STAT_ACK_LEVEL) == 0) {
            set_control_bits(sio, SIO_CTRL_ACK);
            RETURN(1, 3);
        }
        CALL(800b4284);
        CHARGE(2);
        if (R[2] != 0) RETURN(0, 2);
        BACKEDGE(1);
        stretch_end(s);
    }
}

// Waits until a received byte waits in the serial port; v0 non-zero.
void F_800b10ec(void) { ENTRY(800b10ec);
    uint32_t sio = GET(PAD_SIO_REGS);
    CHARGE(2);
    for (;;) {
        uint32_t status = LHU(sio + SIO_STATUS);
        CHARGE(3);
        if (status & SIO_STAT_RX_READY) RETURN(status & SIO_STAT_RX_READY, 2);
        BACKEDGE(2);
    }
}

// Installs the mode-detection layer's three operations.
void F_800b1120(void) { ENTRY(800b1120);
    PUT(PAD_OP_PREPARE, 0x800B1154u);
    PUT(PAD_OP_CONFIG_IDLE, 0x800B15A8u);
    PUT(PAD_OP_TAKE_REPLY, 0x800B1264u);
    CHARGE(8);
}

// Starts a time-out of a0 units.
void F_800b4264(void) { ENTRY(800b4264);
    timeout_begin(R[4]);
    CHARGE(2);
}

// v0 = 1 when the running time-out has expired, else 0.
void F_800b4284(void) { ENTRY(800b4284);
    RETURN(timeout_expired() ? 1u : 0u, 2);
}

namespace {
bool check_in_its_slot(void) { return psx_fn_800b4284 == F_800b4284; }
} // namespace

// Exchange step 0: chooses the command of this exchange, marks the receive area empty and
// sends the address byte once the select delay has run out.
void F_800b4324(void) { ENTRY(800b4324);
    uint32_t rec = R[4];
    CHARGE(3);
    CALL_AT(PAD_OP_PREPARE);
    SB(GET(PAD_RX_AREA, rec), 0);
    R[4] = rec;
    R[5] = ADDRESS_COMPLEMENT;
    CHARGE(6);
    CALL(800b0bd4);
    CHARGE(2);
}

// Exchange step 1: the poll hooks at the first polled port when they are enabled, then the
// command byte (the pending configuration command, or the read command); the reply to the
// address byte is dropped.
void F_800b436c(void) { ENTRY(800b436c);
    uint32_t rec = R[4];
    CHARGE(6);
    if (GET(PAD_CURRENT_PORT) == GET(PAD_FIRST_PORT) && GET(PAD_POLL_HOOK_ENABLE) != 0) {
        R[4] = rec;
        CHARGE(3);
        CALL_AT(PAD_POLL_HOOK_A);
        CHARGE(1);
        CALL_AT(PAD_POLL_HOOK_B);
    }
    uint32_t command = GET(PAD_PENDING_COMMAND, rec);
    R[4] = rec;
    R[5] = command != 0 ? command : PAD_CMD_READ;
    CHARGE(6);
    CALL(800b0de4);
    CHARGE(2);
}

// Exchange step 2: sends the third byte 0x00 and takes the ID, whose low nibble gives the
// data bytes to come (16-bit units; 0 means 32 bytes).
void F_800b4444(void) { ENTRY(800b4444);
    R[5] = 0;
    CHARGE(2);
    CALL(800b0de4);
    uint32_t r = R[2];
    CHARGE(3);
    if ((int32_t)r < 0) RETURN(r, 2);
    uint32_t n = (2 * r) & 0x1Eu;
    PUT(PAD_DATA_REMAINING, n != 0 ? n : FULL_REPLY);
    RETURN(0, 6);
}

// Exchange step 3: decides the actuator bytes of this exchange, sends the first data byte and
// takes the marker; a reply other than 0x5A or 0 ends the port with -4.
void F_800b44f0(void) { ENTRY(800b44f0);
    uint32_t rec = R[4];
    CHARGE(3);
    CALL_AT(PAD_OP_ACTUATOR_ENABLE);
    R[5] = next_tx_byte(sk_self, rec);
    R[4] = rec;
    CHARGE(3);
    CALL(800b0de4);
    uint32_t r = R[2];
    CHARGE(4);
    if (r == PAD_MARKER || r == 0 || (int32_t)r < 0) RETURN(r, 2);
    RETURN(CODE_NO_MARKER, 2);
}

// Exchange step 4, the data phase: in the gaps between the first data bytes the other port's
// waiting replies are handed over; each byte but the last is followed by its release wait
// (skipped at the fast baud rate); the last byte is read without an acknowledge and the port
// ends complete.
void F_800b45b4(void) { ENTRY(800b45b4);
    uint32_t rec = R[4];
    uint32_t other = GET(PAD_CURRENT_PORT) == 0 ? 1u : 0u;
    uint32_t other_rec = port_record(other);
    CHARGE(8);
    for (;;) {
        int32_t waiting = (int32_t)GET(PAD_REPLY_PENDING, other);
        CHARGE(6);
        if (!((int32_t)GET(PAD_DATA_REMAINING) > 1 && waiting >= 0)) break;
        uint32_t subports = GET(PAD_ADAPTER_PORTS, other_rec);
        CHARGE(4);
        switch (waiting) {
        case 4:
            PUT(PAD_REPLY_PENDING, other, 3);
            take_reply(sk_self, subports + PAD_RECORD_SIZE * 3);
            break;
        case 3:
            PUT(PAD_REPLY_PENDING, other, 1);
            take_reply(sk_self, subports + PAD_RECORD_SIZE * 2);
            take_reply(sk_self, subports + PAD_RECORD_SIZE * 1);
            break;
        case 2:
            take_reply(sk_self, subports + PAD_RECORD_SIZE * 1); // the count stays at 2
            break;
        case 1:
            PUT(PAD_REPLY_PENDING, other, 0xFFFFFFFFu);
            take_reply(sk_self, subports);
            take_and_latch(sk_self, other_rec);
            break;
        case 0:
            PUT(PAD_REPLY_PENDING, other, 0xFFFFFFFFu);
            take_and_latch(sk_self, other_rec);
            break;
        default: break;
        }
        if (!send_data_byte(sk_self, rec)) return;
        release_wait(sk_self);
        CHARGE(2);
        if (R[2] == 0) RETURN(CODE_ACK_HELD, 2);
        PUT(PAD_DATA_REMAINING, GET(PAD_DATA_REMAINING) - 1);
        BACKEDGE(3);
    }
    PUT(PAD_DATA_REMAINING, GET(PAD_DATA_REMAINING) - 1);
    CHARGE(3);
    for (;;) {
        CHARGE(3);
        if ((int32_t)GET(PAD_DATA_REMAINING) <= 0) break;
        if (!send_data_byte(sk_self, rec)) return;
        CHARGE(4);
        if (LHU(GET(PAD_SIO_DATA) + SIO_BAUD) != SIO_BAUD_FAST) {
            release_wait(sk_self);
            CHARGE(2);
            if (R[2] == 0) RETURN(CODE_ACK_HELD, 2);
        }
        PUT(PAD_DATA_REMAINING, GET(PAD_DATA_REMAINING) - 1);
        BACKEDGE(3);
    }
    CALL(800b10ec);
    uint32_t at = GET(PAD_RX_COUNT, rec);
    SB(GET(PAD_RX_AREA, rec) + at, LBU(GET(PAD_SIO_DATA) + SIO_DATA));
    PUT(PAD_RX_COUNT, rec, at + 1);
    R[4] = 0;
    CHARGE(10);
    CALL_AT(PAD_OP_NEXT_PORT);
    RETURN(0, 3);
}
