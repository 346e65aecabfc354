// The controller driver's frame: init and start, the interrupt-chain entry and its first
// handler, and the seven operations that init installs in the operation table (next port,
// reset, latch, transmit byte, actuator enable under the shared power budget, port id and
// port record). The driver's routines call each other through the operation words, so the
// words decide which routine runs.
#include "recomp/lib/pad/records.h"
#include "runtime/guest/guest.h"

namespace {

// The chain entry's words.
constexpr uint32_t ENTRY_LINK = 0;
constexpr uint32_t ENTRY_SECOND = 4;
constexpr uint32_t ENTRY_FIRST = 8;
constexpr uint32_t ENTRY_SPARE = 12;
constexpr uint32_t PAD_CHAIN = 2;

// The kernel's interrupt-chain calls, made inline by the start.
constexpr uint32_t KERNEL_CHAIN_REMOVE = 0x03;
constexpr uint32_t KERNEL_CHAIN_INSERT = 0x02;
constexpr uint32_t VBLANK_COUNTER = 3; // C0:0Ah's counter number for the vertical blank

// pad_op_next_port's result codes.
constexpr uint32_t CODE_COMPLETE = 0;
constexpr uint32_t CODE_NO_BOOKKEEPING = 0xFFFFFFF7u; // -9
constexpr uint32_t CODE_PREPARE_FAILED = 0xFFFF;

// Actuators: a budget of power units shared by both ports in one vertical blank, port 1
// served first.
constexpr int32_t POWER_LIMIT = 60;
constexpr uint32_t FALLBACK_POWER = 10; // the two bytes of a plain vibrating pad
constexpr uint32_t ACTUATOR_BYTES = 6;
constexpr uint32_t DESCRIPTOR_SIZE = 5;
constexpr uint32_t DESCRIPTOR_RULE = 2;  // non-zero: any non-zero byte drives it, else bit 0
constexpr uint32_t DESCRIPTOR_POWER = 3; // power units it takes
constexpr uint32_t NO_ACTUATOR = 0xFF;

constexpr uint32_t PORT_ID_1 = 0x10, PORT_ID_2 = 0x20, PORT_ID_NONE = 0xFF;
constexpr uint32_t PORT_ID_BITS = 0xF0;

} // namespace

// Init: a0 and a1 are the callers' receive buffers of port 1 and port 2. Installs the
// operations, clears both records and sets them up, marks both buffers empty and fills the
// chain entry (not registered yet); v0 = 1.
void F_800a77c4(void) { ENTRY(800a77c4);
    uint32_t buffer1 = R[4], buffer2 = R[5];
    PUT(PAD_RUNNING, 0);
    PUT(PAD_ADAPTER_REQUEST, 0);
    CHARGE(6);
    CALL(800b1120);
    PUT(PAD_OP_NEXT_PORT, 0x800A798Cu);
    PUT(PAD_OP_RESET, 0x800A7924u);
    PUT(PAD_OP_TX_BYTE, 0x800A7A90u);
    PUT(PAD_OP_ACTUATOR_ENABLE, 0x800A7B4Cu);
    PUT(PAD_OP_PORT_ID, 0x800A7DC8u);
    PUT(PAD_OP_PORT_RECORD, 0x800A7E00u);
    PUT(PAD_OP_LATCH_COMMAND, 0x800A7A80u);
    PUT(PAD_PORT_BASE, PAD_PORT_RECORDS);
    R[4] = PAD_PORT_RECORDS;
    R[5] = PAD_RECORDS_SIZE;
    CHARGE(20);
    CALL(800b15e0);
    PUT(PAD_RECEIVE_BUFFER, PAD_PORT_RECORDS, buffer1);
    PUT(PAD_RECEIVE_BUFFER, PAD_PORT2_RECORD, buffer2);
    CHARGE(4);
    for (uint32_t n = 0; n < 2; n++) {
        uint32_t rec = PAD_PORT_RECORDS + PAD_RECORD_SIZE * n;
        uint32_t buffer = GET(PAD_RECEIVE_BUFFER, rec);
        PUT(PAD_ADAPTER_PORTS, rec, 0);
        PUT(PAD_SELF_LINK, rec, rec);
        SB(buffer + 0, PAD_NO_CONTROLLER);
        SB(buffer + 1, 0);
        PUT(PAD_RX_AREA, rec, PAD_RX_AREAS + PAD_AREA_SIZE * n);
        PUT(PAD_TX_AREA, rec, PAD_TX_AREAS + PAD_AREA_SIZE * n);
        CHARGE(14);
        for (uint32_t k = 0; k < ACTUATOR_BYTES; k++) {
            PUT(PAD_ACTUATOR_MAP, rec, k, NO_ACTUATOR);
            BACKEDGE(4);
        }
        BACKEDGE(3);
    }
    CHARGE(2);
    CALL(800b04c0);
    PUT(PAD_RUNNING, 1);
    RETURN(1, 5);
}

// pad_op_reset (a0 = record): a port with something known forgets its configuration and its
// tables (state, step, mode, handlers, counts, table addresses; no actuator mapped). The
// controller type, the failure counts, the pending command, the actuator data and the
// buffer stay. A port in state 0 is left exactly as it is.
void F_800a7924(void) { ENTRY(800a7924);
    uint32_t rec = R[4];
    CHARGE(3);
    if (GET(PAD_PORT_STATE, rec) == 0) {
        CHARGE(2);
        return;
    }
    PUT(PAD_PORT_STATE, rec, 0);
    PUT(PAD_CONFIG_STEP, rec, 0);
    PUT(PAD_MODE_ID, rec, 0);
    PUT(PAD_STEP_HANDLER, rec, 0);
    PUT(PAD_REPLY_HANDLER, rec, 0);
    PUT(PAD_MODE_COUNT, rec, 0);
    PUT(PAD_MODE_INDEX, rec, 0);
    PUT(PAD_ACTUATOR_COUNT, rec, 0);
    PUT(PAD_COMBO_COUNT, rec, 0);
    PUT(PAD_MODE_TABLE, rec, 0);
    PUT(PAD_ACTUATOR_TABLE, rec, 0);
    PUT(PAD_COMBO_TABLE, rec, 0);
    CHARGE(13);
    for (uint32_t k = 0; k < ACTUATOR_BYTES; k++) {
        PUT(PAD_ACTUATOR_MAP, rec, k, NO_ACTUATOR);
        BACKEDGE(4);
    }
    CHARGE(2);
}

// pad_op_next_port (a0 = result code of the exchange that just ended: 0 complete, -9 no
// bookkeeping, anything else a failure). Records the result on the current port, deselects
// it and prepares the next port of the poll; a port whose preparation fails counts as failed
// in turn. v0 = 1 when the last polled port is done, else the preparation's non-zero result.
void F_800a798c(void) { ENTRY(800a798c);
    uint32_t code = R[4];
top:
    uint32_t rec = PAD_PORT_RECORDS + PAD_RECORD_SIZE * GET(PAD_CURRENT_PORT);
    CHARGE(6);
    if (code == CODE_COMPLETE) {
        PUT(PAD_REPLY_PENDING, GET(PAD_CURRENT_PORT), 0); // taken at the next preparation
        CHARGE(4);
    } else if (code != CODE_NO_BOOKKEEPING) {
        R[4] = rec;
        CHARGE(3);
        CALL(800b14c8); // an exchange without a reply
        R[4] = rec;
        CHARGE(3);
        CALL_AT(PAD_OP_LATCH_COMMAND);
    }
    SH(GET(PAD_SIO_REGS_2) + SIO_CONTROL, 0); // deselect
    PUT(PAD_EXCHANGE_STEP, 0);
    PUT(PAD_CURRENT_PORT, GET(PAD_CURRENT_PORT) + 1);
    CHARGE(9);
    if ((int32_t)GET(PAD_CURRENT_PORT) > (int32_t)GET(PAD_LAST_PORT)) RETURN(1, 3);
    R[4] = PAD_PORT_RECORDS + PAD_RECORD_SIZE * GET(PAD_CURRENT_PORT);
    CHARGE(4);
    CALL(800b07b0);
    CHARGE(2);
    if (R[2] != 0) {
        CHARGE(2);
        return;
    }
    code = CODE_PREPARE_FAILED;
    BACKEDGE(1);
    goto top;
}

// pad_op_latch_command (a0 = record): the pending command becomes the last command and
// nothing is pending any more; v0 = the command moved.
void F_800a7a80(void) { ENTRY(800a7a80);
    uint32_t rec = R[4];
    uint32_t v = GET(PAD_PENDING_COMMAND, rec);
    PUT(PAD_PENDING_COMMAND, rec, 0);
    PUT(PAD_LAST_COMMAND, rec, v);
    RETURN(v, 5);
}

// pad_op_tx_byte (a0 = record): v0 = the byte to send as byte tx_index of the exchange.
// Bytes 0 to 2 are the address, the command and the third byte, so data byte k is
// tx_index - 3. A configuration command sends its parameter bytes, then 0xFF for the
// mapping command and 0x00 for the others; a read sends the actuator data, bytes 0 to 5
// only where the actuator enable allows them, and 0x00 past the data.
void F_800a7a90(void) { ENTRY(800a7a90);
    const auto rec = guest_view_at<96>(R[4]);
    int32_t k = (int32_t)GET(PAD_TX_INDEX, rec) - 3;
    uint32_t command = GET(PAD_PENDING_COMMAND, rec);
    CHARGE(5);
    if (command != 0) {
        CHARGE(3);
        if (k < (int32_t)GET(PAD_COMMAND_DATA_LENGTH, rec))
            RETURN(LBU(GET(PAD_COMMAND_DATA, rec) + (uint32_t)k), 4);
        RETURN(command == PAD_CMD_MAPPING ? 0xFFu : 0x00u, 4);
    }
    CHARGE(2);
    if (k <= (int32_t)(ACTUATOR_BYTES - 1) && GET(PAD_ACTUATOR_ENABLE, rec, (uint32_t)k) == 0) RETURN(0, 4);
    CHARGE(3);
    if (k < (int32_t)GET(PAD_ACTUATOR_DATA_LENGTH, rec)) RETURN(LBU(GET(PAD_ACTUATOR_DATA, rec) + (uint32_t)k), 4);
    RETURN(0, 2);
}

// pad_op_actuator_enable (a0 = record): decides, before the first data byte of every
// exchange, which of actuator data bytes 0 to 5 may go out. With tables and actuator data
// each wanted actuator is granted in order while the vertical blank's power budget allows
// its units; without tables a plain vibrating pad gets its two bytes for 10 units, a type-3
// controller byte 0, and any other controller without modes all six bytes.
void F_800a7b4c(void) { ENTRY(800a7b4c);
    const auto rec = guest_view_at<236>(R[4]);
    R[4] = rec + PAD_ACTUATOR_ENABLE.off;
    R[5] = ACTUATOR_BYTES;
    CHARGE(5);
    CALL(800b15e0);
    uint32_t mode_id = GET(PAD_MODE_ID, rec);
    uint32_t data = GET(PAD_ACTUATOR_DATA, rec);
    CHARGE(5);
    if (mode_id != 0 && data != 0) {
        uint32_t n = GET(PAD_ACTUATOR_DATA_LENGTH, rec);
        if (n > ACTUATOR_BYTES) n = ACTUATOR_BYTES;
        uint32_t count = GET(PAD_ACTUATOR_COUNT, rec);
        CHARGE(6);
        for (uint32_t a = 0; a < count; a++) {
            uint32_t d = GET(PAD_ACTUATOR_TABLE, rec) + DESCRIPTOR_SIZE * a;
            uint32_t mask = LBU(d + DESCRIPTOR_RULE) != 0 ? 0xFFu : 0x01u;
            bool wanted = false;
            CHARGE(7);
            for (uint32_t k = 0; k < n; k++) {
                if (GET(PAD_ACTUATOR_MAP, rec, k) == a && (LBU(data + k) & mask) != 0) wanted = true;
                BACKEDGE(8);
            }
            uint32_t power = LBU(d + DESCRIPTOR_POWER);
            CHARGE(4);
            if (wanted && (int32_t)(GET(PAD_POWER_USED) + power) <= POWER_LIMIT) {
                PUT(PAD_POWER_USED, GET(PAD_POWER_USED) + power);
                CHARGE(4);
                for (uint32_t k = 0; k < n; k++) {
                    if (GET(PAD_ACTUATOR_MAP, rec, k) == a) PUT(PAD_ACTUATOR_ENABLE, rec, k, 1);
                    BACKEDGE(5);
                }
            }
            BACKEDGE(2);
        }
        CHARGE(2);
        return;
    }
    uint32_t type = GET(PAD_CONTROLLER_TYPE, rec);
    CHARGE(4);
    if ((type == 4 || type == 5 || type == 7) && mode_id == 0 && GET(PAD_ACTUATOR_DATA_LENGTH, rec) >= 2) {
        CHARGE(6);
        if ((LBU(data + 0) & 0xC0u) == 0x40u && (LBU(data + 1) & 0x01u) != 0 &&
            (int32_t)(GET(PAD_POWER_USED) + FALLBACK_POWER) <= POWER_LIMIT) {
            PUT(PAD_ACTUATOR_ENABLE, rec, 1, 1);
            PUT(PAD_ACTUATOR_ENABLE, rec, 0, 1);
            PUT(PAD_POWER_USED, GET(PAD_POWER_USED) + FALLBACK_POWER);
            CHARGE(5);
        }
        CHARGE(2);
        return;
    }
    CHARGE(2);
    if (type == 3) {
        PUT(PAD_ACTUATOR_ENABLE, rec, 0, 1);
        CHARGE(4);
        return;
    }
    CHARGE(2);
    if (mode_id == 0) {
        for (uint32_t k = 0; k < ACTUATOR_BYTES; k++) {
            PUT(PAD_ACTUATOR_ENABLE, rec, k, 1);
            BACKEDGE(3);
        }
    }
    CHARGE(2);
}

// pad_op_port_id (a0 = address): v0 = 0x10 for port 1's record, 0x20 for port 2's, 0xFF for
// anything else.
void F_800a7dc8(void) { ENTRY(800a7dc8);
    uint32_t a = R[4];
    CHARGE(3);
    if (a == PAD_PORT_RECORDS) RETURN(PORT_ID_1, 2);
    CHARGE(3);
    if (a == PAD_PORT2_RECORD) RETURN(PORT_ID_2, 2);
    RETURN(PORT_ID_NONE, 3);
}

// pad_op_port_record (a0 = port id): v0 = port 2's record when bits 4 to 7 are non-zero,
// else port 1's.
void F_800a7e00(void) { ENTRY(800a7e00);
    RETURN((R[4] & PORT_ID_BITS) != 0 ? PAD_PORT2_RECORD : PAD_PORT_RECORDS, 6);
}

// Start: v0 = the result of the start proper.
void F_800a7e24(void) { ENTRY(800a7e24);
    CHARGE(3);
    CALL(800b06e4);
    CHARGE(4);
}

// Fills the driver's chain entry: the poll as second handler, the vertical-blank test as
// first handler, no link.
void F_800b04c0(void) { ENTRY(800b04c0);
    PUT(PAD_IRQ_ENTRY, ENTRY_SECOND / 4, 0x800B0554u);
    PUT(PAD_IRQ_ENTRY, ENTRY_FIRST / 4, 0x800B04ECu);
    PUT(PAD_IRQ_ENTRY, ENTRY_LINK / 4, 0);
    PUT(PAD_IRQ_ENTRY, ENTRY_SPARE / 4, 0);
    CHARGE(10);
}

// The chain entry's first handler, called at every interrupt the kernel serves: v0 = 1 when
// the vertical blank is enabled and pending (the kernel then runs the poll), else 0. Calls
// the vertical-blank hook when one is set; acknowledges nothing.
void F_800b04ec(void) { ENTRY(800b04ec);
    uint32_t irq = GET(PAD_IRQ_REGS);
    CHARGE(4);
    if ((LW(irq + IRQ_MASK_OFFSET) & IRQ_VBLANK) == 0) RETURN(0, 2);
    CHARGE(4);
    if ((LW(irq) & IRQ_VBLANK) == 0) RETURN(0, 2);
    CHARGE(3);
    if (GET(PAD_VBLANK_HOOK) != 0) {
        CHARGE(2);
        CALL_AT(PAD_VBLANK_HOOK);
    }
    RETURN(1, 3);
}

// Start proper: puts the chain entry at the head of chain 2 (taking it out first, so a second
// start leaves it there once), acknowledges a pending vertical blank, enables its interrupt
// and tells the kernel not to acknowledge it, all in a critical section; then resets both
// ports and the idle counters and lets the poll run. v0 = 1.
void F_800b06e4(void) { ENTRY(800b06e4);
    PUT(PAD_RUNNING, 0);
    CHARGE(4);
    CALL(800a45b8);
    R[4] = PAD_CHAIN;
    R[5] = PAD_IRQ_ENTRY;
    CHARGE(3);
    KERNEL_CALL(KERNEL_C0, KERNEL_CHAIN_REMOVE);
    R[4] = PAD_CHAIN;
    R[5] = PAD_IRQ_ENTRY;
    CHARGE(3);
    KERNEL_CALL(KERNEL_C0, KERNEL_CHAIN_INSERT);
    uint32_t irq = GET(PAD_IRQ_REGS);
    SW(irq, IRQ_CLEAR_VBLANK);
    SW(irq + IRQ_MASK_OFFSET, LW(irq + IRQ_MASK_OFFSET) | IRQ_VBLANK);
    R[4] = VBLANK_COUNTER;
    R[5] = 0;
    CHARGE(12);
    CALL(800aa45c); // C0:0Ah
    CHARGE(2);
    CALL(800a45a8);
    R[4] = PAD_PORT_RECORDS;
    CHARGE(3);
    CALL_AT(PAD_OP_RESET);
    R[4] = PAD_PORT2_RECORD;
    CHARGE(3);
    CALL_AT(PAD_OP_RESET);
    PUT(PAD_IDLE_FRAMES_1, 0);
    PUT(PAD_IDLE_FRAMES_2, 0);
    PUT(PAD_RUNNING, 1);
    RETURN(1, 9);
}
