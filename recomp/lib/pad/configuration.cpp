// The controller driver's configuration side: before every exchange it chooses the
// configuration command to send, and it takes every complete reply into the caller's
// buffer and a per-port step machine. The machine finds out whether the controller answers
// configuration commands, reads its mode identities, actuator descriptors and combination
// entries into the record's work area, sends an actuator mapping on request and takes the
// controller out of configuration mode again. Every value is accepted only when two
// consecutive replies agree. An exchange without a reply is counted; 11 in a row are
// absorbed once a configuration sequence has begun.
#include "recomp/lib/pad/records.h"
#include "runtime/guest/guest.h"

namespace {

// Configuration steps.
constexpr uint32_t STEP_IDLE = 0;
constexpr uint32_t STEP_ENTER = 1;
constexpr uint32_t STEP_FIRST_HANDLER = 2;
constexpr uint32_t STEP_LAST_HANDLER = 253;
constexpr uint32_t STEP_LEAVE = 254;
constexpr uint32_t STEP_DONE = 255;

constexpr uint32_t MISSES_ABSORBED = 10; // misses beyond this count end the attempt
constexpr uint32_t CHECK_DIFFERED = 0xFFFF;
constexpr int32_t WORK_AREA_BYTES = 128;
constexpr uint32_t ENTRY_SIZE = 8;        // a combination entry: length, 3 bytes, data address
constexpr uint32_t ENTRY_DATA = 4;
constexpr uint32_t DESCRIPTOR_SIZE = 5;
constexpr uint32_t DESCRIPTOR_NEED = 2;   // positions an actuator must be named in (0 counts as 1)
constexpr uint32_t MAPPING_BYTES = 6;
constexpr uint32_t NO_ACTUATOR = 0xFF;

constexpr uint32_t ENTER_MODE = 1, LEAVE_MODE = 0;

// The table handlers and the mapping handlers, installed in a record.
constexpr uint32_t TABLE_STEP_HANDLER = 0x800B1A1Cu;
constexpr uint32_t TABLE_REPLY_HANDLER = 0x800B1AC4u;
constexpr uint32_t MAPPING_STEP_HANDLER = 0x800B1F24u;
constexpr uint32_t MAPPING_REPLY_HANDLER = 0x800B1F40u;

// Byte k of the port's last reply (0 the ID, 1 the marker, 2 to 7 the data bytes).
uint32_t reply_byte(uint32_t rec, uint32_t k) { return LBU(GET(PAD_RX_AREA, rec) + k); }

// The room a table of n elements of `size` bytes takes in the work area, 4-aligned.
uint32_t mode_room(uint32_t modes) { return (2 * modes + 2) & 0xFFFFFFFCu; }
uint32_t actuator_room(uint32_t actuators) { return (DESCRIPTOR_SIZE * actuators + 3) & 0xFFCu; }
uint32_t combo_data_room(uint32_t n) { return (n + 3) & 0x1FCu; }

// Calls pad_op_reset for the record (`sk_self` names the caller for CALL's hint).
void reset_port(uint32_t sk_self, uint32_t rec) {
    R[4] = rec;
    CHARGE(3);
    CALL_AT(PAD_OP_RESET);
}

// The caller's buffer says no controller.
void mark_no_controller(uint32_t rec) {
    uint32_t buffer = GET(PAD_RECEIVE_BUFFER, rec);
    SB(buffer + 0, PAD_NO_CONTROLLER);
    SB(buffer + 1, 0);
    PUT(PAD_CONTROLLER_TYPE, rec, 0);
    PUT(PAD_RECEIVE_LENGTH, rec, 0);
    CHARGE(7);
}

// Builds a one-parameter command.
void build_command(uint32_t rec, uint32_t command, uint32_t param) {
    PUT(PAD_PENDING_COMMAND, rec, command);
    PUT(PAD_COMMAND_PARAMS, rec, 0, param);
    PUT(PAD_COMMAND_DATA, rec, rec + PAD_COMMAND_PARAMS.off);
    PUT(PAD_COMMAND_DATA_LENGTH, rec, 1);
    CHARGE(8);
}

// Builds a command without parameters.
void build_plain_command(uint32_t rec, uint32_t command) {
    PUT(PAD_PENDING_COMMAND, rec, command);
    PUT(PAD_COMMAND_DATA, rec, 0);
    PUT(PAD_COMMAND_DATA_LENGTH, rec, 0);
    CHARGE(6);
}

// Table step 4 of the table reader, on the port's own cursor.
void read_combination(uint32_t rec);

} // namespace

// pad_op_prepare (a0 = record): chooses the configuration command of the coming exchange.
// After a configuration-mode reply a controller that is done (or unknown) is told to leave
// configuration mode; one that gave up on configuration is reset. Then by step: enter at
// step 1, leave at step 254, the step handler's choice at steps 2 to 253. v0 = 0.
void F_800b1154(void) { ENTRY(800b1154);
    const auto rec = guest_view_at<236>(R[4]);
    CHARGE(4);
    if (reply_byte(rec, 0) == PAD_ID_CONFIG) {
        CHARGE(5);
        if (GET(PAD_CONTROLLER_TYPE, rec) == 0 || GET(PAD_CONFIG_STEP, rec) == STEP_DONE) {
            R[4] = rec;
            R[5] = LEAVE_MODE;
            CHARGE(3);
            CALL(800b2008);
            RETURN(0, 3);
        }
        // A port without configurable modes is reset by a configuration-mode reply, so that
        // detection starts again; but not at the leave step. The console routine reset there
        // too, so a controller whose tables do not fit was never sent the leave command: it
        // stayed in configuration mode, its buffer was never updated again and detection ran
        // again and again. Here it leaves configuration mode and is read as one without modes.
        CHARGE(5);
        if (GET(PAD_PORT_STATE, rec) == PAD_STATE_NO_MODES && GET(PAD_CONFIG_STEP, rec) != STEP_LEAVE)
            reset_port(sk_self, rec);
    }
    uint32_t step = GET(PAD_CONFIG_STEP, rec);
    CHARGE(4);
    if (step == STEP_ENTER || step == STEP_LEAVE) {
        R[4] = rec;
        R[5] = step == STEP_ENTER ? ENTER_MODE : LEAVE_MODE;
        CHARGE(4);
        CALL(800b2008);
    } else if (step >= STEP_FIRST_HANDLER && step <= STEP_LAST_HANDLER) {
        uint32_t handler = GET(PAD_STEP_HANDLER, rec);
        R[4] = rec;
        CHARGE(5);
        if (handler != 0) {
            R[31] = sk_self;
            psx_call(handler);
        } else {
            CALL(800b161c);
        }
    }
    RETURN(0, 3);
}

// pad_op_take_reply (a0 = record): takes the port's last complete reply. An ID without a
// type means no controller: the buffer says so and the port is reset. A reply outside
// configuration mode goes to the caller's buffer (ID, then the data bytes). The port is reset
// when the marker is 0 (except while entering detection's configuration mode) or the type
// changed; a reply of a configuration exchange then moves the step machine on.
void F_800b1264(void) { ENTRY(800b1264);
    const auto rec = guest_view_at<236>(R[4]);
    uint32_t rx = GET(PAD_RX_AREA, rec);
    uint32_t id = LBU(rx);
    CHARGE(5);
    if ((id >> 4) == 0) {
        mark_no_controller(rec);
        reset_port(sk_self, rec);
        CHARGE(2);
        return;
    }
    uint32_t old_type = GET(PAD_CONTROLLER_TYPE, rec);
    CHARGE(4);
    if ((id >> 4) != 0xF) {
        uint32_t buffer = GET(PAD_RECEIVE_BUFFER, rec);
        uint32_t count = GET(PAD_RX_COUNT, rec);
        PUT(PAD_CONTROLLER_TYPE, rec, id >> 4);
        SB(buffer + 0, 0);
        SB(buffer + 1, id);
        PUT(PAD_RECEIVE_LENGTH, rec, count);
        CHARGE(10);
        // The console routine copies up to rx_count bytes whatever it holds; an exchange
        // never stores more than the buffer's 34 bytes, and the copy stops at its end.
        if (count > PAD_BUFFER_SIZE) count = PAD_BUFFER_SIZE;
        for (uint32_t i = 2; i < count; i++) {
            SB(buffer + i, LBU(rx + i));
            BACKEDGE(6);
        }
    }
    CHARGE(7);
    if (LBU(rx + 1) == 0 &&
        !(GET(PAD_CONFIG_STEP, rec) == STEP_ENTER && GET(PAD_STEP_HANDLER, rec) == 0) && GET(PAD_ACK_WAIT, rec) == 0) {
        reset_port(sk_self, rec);
    } else if (GET(PAD_CONTROLLER_TYPE, rec) != old_type) {
        CHARGE(3);
        reset_port(sk_self, rec);
    }
    PUT(PAD_FAIL_COUNT, rec, 0);
    uint32_t step = GET(PAD_CONFIG_STEP, rec);
    CHARGE(4);
    if (step == STEP_DONE) {
        CHARGE(2);
        return;
    }
    CHARGE(3);
    if (step != STEP_IDLE && GET(PAD_PENDING_COMMAND, rec) == 0) {
        CHARGE(2);
        return;
    }
    CHARGE(3);
    if (step >= STEP_FIRST_HANDLER && step <= STEP_LAST_HANDLER && id != PAD_ID_CONFIG) {
        reset_port(sk_self, rec);
        CHARGE(2);
        return;
    }
    CHARGE(3);
    if (step == STEP_IDLE) {
        PUT(PAD_PORT_STATE, rec, PAD_STATE_DETECTING);
        PUT(PAD_CONFIG_STEP, rec, STEP_ENTER);
        CHARGE(4);
    } else if (step == STEP_ENTER) {
        PUT(PAD_CONFIG_INDEX, rec, 0);
        PUT(PAD_CONFIG_STEP, rec, STEP_FIRST_HANDLER);
        CHARGE(4);
    } else if (step == STEP_LEAVE) {
        PUT(PAD_CONFIG_STEP, rec, STEP_DONE);
        CHARGE(2);
    } else {
        uint32_t handler = GET(PAD_REPLY_HANDLER, rec);
        R[4] = rec;
        CHARGE(4);
        if (handler != 0) {
            R[31] = sk_self;
            psx_call(handler);
        } else {
            CALL(800b16a0);
        }
        PUT(PAD_CONFIG_STEP, rec, GET(PAD_CONFIG_STEP, rec) + R[2]);
        CHARGE(4);
    }
    CHARGE(2);
}

// An exchange without a reply (a0 = record): counted. Without a configuration sequence the
// buffer says no controller at once; while entering configuration mode the 12th miss in a row
// gives up (no configurable modes); later the 12th resets the port and says no controller.
void F_800b14c8(void) { ENTRY(800b14c8);
    const auto rec = guest_view_at<80>(R[4]);
    PUT(PAD_MISS_COUNT, rec, GET(PAD_MISS_COUNT, rec) + 1);
    uint32_t step = GET(PAD_CONFIG_STEP, rec);
    uint32_t fails = GET(PAD_FAIL_COUNT, rec);
    CHARGE(8);
    if (step == STEP_ENTER) {
        CHARGE(2);
        if (fails > MISSES_ABSORBED) {
            PUT(PAD_PORT_STATE, rec, PAD_STATE_NO_MODES);
            PUT(PAD_CONFIG_STEP, rec, STEP_DONE);
        } else {
            PUT(PAD_FAIL_COUNT, rec, fails + 1);
        }
        CHARGE(4);
        return;
    }
    if (step != STEP_IDLE) {
        CHARGE(2);
        if (fails <= MISSES_ABSORBED) {
            PUT(PAD_FAIL_COUNT, rec, fails + 1);
            CHARGE(3);
            return;
        }
        CHARGE(3);
        if (GET(PAD_PORT_STATE, rec) != 0) reset_port(sk_self, rec);
    }
    CHARGE(4);
    if (reply_byte(rec, 0) != PAD_ID_CONFIG) mark_no_controller(rec);
    CHARGE(2);
}

// Clears a1 bytes (signed) from a0; v0 = a0, or 0 when a0 is 0 or a1 is 0 or less.
void F_800b15e0(void) { ENTRY(800b15e0);
    uint32_t at = R[4];
    int32_t n = (int32_t)R[5];
    CHARGE(4);
    if (at == 0 || n <= 0) RETURN(0, 2);
    for (int32_t i = 0; i < n; i++) {
        SB(at + (uint32_t)i, 0);
        BACKEDGE(4);
    }
    RETURN(at, 2);
}

// pad_op_config_idle (a0 = record): v0 = 0 when a configuration sequence may start (the
// controller has modes and its machine is done), else 1.
void F_800b15a8(void) { ENTRY(800b15a8);
    uint32_t rec = R[4];
    CHARGE(4);
    if (GET(PAD_MODE_ID, rec) != 0 && GET(PAD_CONFIG_STEP, rec) == STEP_DONE) RETURN(0, 3);
    RETURN(1, 3);
}

// Stores the caller's actuator data (a0 = record, a1 = address, a2 = length; its low byte).
void F_800b1610(void) { ENTRY(800b1610);
    PUT(PAD_ACTUATOR_DATA, R[4], R[5]);
    PUT(PAD_ACTUATOR_DATA_LENGTH, R[4], R[6] & 0xFFu);
    CHARGE(4);
}

// Detection's step handler (a0 = record): the status (0x45) at step 2, the current mode's
// identity (0x4C) at step 3, a combination entry's length (0x47) at step 4.
void F_800b161c(void) { ENTRY(800b161c);
    uint32_t rec = R[4];
    uint32_t step = GET(PAD_CONFIG_STEP, rec);
    CHARGE(4);
    if (step == 2) {
        CHARGE(2);
        CALL(800b2028);
    } else if (step == 3) {
        R[5] = GET(PAD_MODE_INDEX, rec);
        CHARGE(4);
        CALL(800b203c);
    } else if (step == 4) {
        R[5] = GET(PAD_CONFIG_INDEX, rec);
        CHARGE(6);
        CALL(800b207c);
    }
    CHARGE(2);
}

// Detection's reply handler (a0 = record): v0 = the step increment. Step 2 takes the counts
// of modes, actuators and combinations and the current mode's index; step 3 the current
// mode's identity; step 4 sums the combinations' sizes over two agreeing passes and then
// lays the tables out when they fit (else no configurable modes) and reading begins.
void F_800b16a0(void) { ENTRY(800b16a0);
    const auto rec = guest_view_at<240>(R[4]);
    uint32_t step = GET(PAD_CONFIG_STEP, rec);
    CHARGE(4);
    if (step == 2) {
        CHARGE(3);
        if (reply_byte(rec, 7) != 0) RETURN(0, 2);
        uint32_t modes = reply_byte(rec, 3), index = reply_byte(rec, 4);
        uint32_t actuators = reply_byte(rec, 5), combos = reply_byte(rec, 6);
        bool same = modes == GET(PAD_MODE_COUNT, rec) && index == GET(PAD_MODE_INDEX, rec) &&
                    actuators == GET(PAD_ACTUATOR_COUNT, rec) && combos == GET(PAD_COMBO_COUNT, rec);
        PUT(PAD_REPLY_CHECK, rec, same ? 0u : CHECK_DIFFERED);
        PUT(PAD_MODE_COUNT, rec, modes);
        PUT(PAD_MODE_INDEX, rec, index);
        PUT(PAD_ACTUATOR_COUNT, rec, actuators);
        PUT(PAD_COMBO_COUNT, rec, combos);
        PUT(PAD_MODE_ID, rec, 0);
        PUT(PAD_COMBO_SIZE, rec, 0);
        CHARGE(30);
        if (GET(PAD_REPLY_CHECK, rec) != 0) RETURN(0, 2);
        PUT(PAD_STEP_FLAG, rec, 0);
        RETURN(1, 3);
    }
    if (step == 3) {
        CHARGE(6);
        if (reply_byte(rec, 2) != 0 || reply_byte(rec, 3) != 0) RETURN(0, 2);
        uint32_t v = reply_byte(rec, 4) * 256 + reply_byte(rec, 5);
        PUT(PAD_MODE_ID, rec, v);
        CHARGE(9);
        if (GET(PAD_REPLY_CHECK, rec) == v) {
            PUT(PAD_REPLY_CHECK, rec, CHECK_DIFFERED);
            PUT(PAD_STEP_FLAG, rec, 0);
            PUT(PAD_CONFIG_INDEX, rec, 0);
            RETURN(1, 7);
        }
        PUT(PAD_REPLY_CHECK, rec, v);
        RETURN(0, 3);
    }
    if (step == 4) {
        CHARGE(6);
        if (reply_byte(rec, 2) != 0 || reply_byte(rec, 3) != 0) RETURN(0, 2);
        PUT(PAD_COMBO_SIZE, rec, GET(PAD_COMBO_SIZE, rec) + combo_data_room(reply_byte(rec, 4)) + ENTRY_SIZE);
        PUT(PAD_CONFIG_INDEX, rec, GET(PAD_CONFIG_INDEX, rec) + 1);
        CHARGE(14);
        if (GET(PAD_CONFIG_INDEX, rec) < GET(PAD_COMBO_COUNT, rec)) RETURN(0, 2);
        CHARGE(2);
        CALL(800b1910);
        CHARGE(2);
        if ((int32_t)R[2] > WORK_AREA_BYTES) {
            // The tables would not fit: no configurable modes, leave configuration mode.
            reset_port(sk_self, rec);
            PUT(PAD_CONFIG_STEP, rec, STEP_LEAVE);
            PUT(PAD_PORT_STATE, rec, PAD_STATE_NO_MODES);
            RETURN(0, 5);
        }
        CHARGE(5);
        if (GET(PAD_REPLY_CHECK, rec) != GET(PAD_COMBO_SIZE, rec)) {
            // The first pass, or two passes that differed: one more.
            PUT(PAD_REPLY_CHECK, rec, GET(PAD_COMBO_SIZE, rec));
            PUT(PAD_CONFIG_INDEX, rec, 0);
            PUT(PAD_COMBO_SIZE, rec, 0);
            RETURN(0, 7);
        }
        PUT(PAD_REPLY_CHECK, rec, 0);
        PUT(PAD_STEP_FLAG, rec, 0);
        PUT(PAD_CONFIG_STEP, rec, STEP_DONE);
        R[4] = rec;
        R[5] = rec + PAD_WORK_AREA;
        CHARGE(10);
        CALL(800b1948);
        PUT(PAD_CONFIG_STEP, rec, STEP_FIRST_HANDLER);
        RETURN(0, 4);
    }
    RETURN(1, 3);
}

// The size the tables take by the size rule (a0 = record): the modes' and the actuators'
// rooms, 4, and the combinations' running size; a multiple of 4.
void F_800b1910(void) { ENTRY(800b1910);
    uint32_t rec = R[4];
    uint32_t s = mode_room(GET(PAD_MODE_COUNT, rec)) + actuator_room(GET(PAD_ACTUATOR_COUNT, rec)) + 4 +
                 GET(PAD_COMBO_SIZE, rec);
    RETURN(s, 14);
}

// Lays the tables out in the work area at a1 (a0 = record) and installs the table handlers:
// v0 = 1, or 0 (nothing changed) without a work area, with tables already laid out, or while
// a configuration sequence may not start.
void F_800b1948(void) { ENTRY(800b1948);
    uint32_t rec = R[4], area = R[5];
    CHARGE(5);
    if (area == 0 || GET(PAD_ACTUATOR_TABLE, rec) != 0) RETURN(0, 2);
    R[4] = rec;
    CHARGE(3);
    CALL_AT(PAD_OP_CONFIG_IDLE);
    CHARGE(2);
    if (R[2] != 0) RETURN(0, 2);
    uint32_t modes = (area + 3) & 0xFFFFFFFCu;
    uint32_t actuators = modes + mode_room(GET(PAD_MODE_COUNT, rec));
    PUT(PAD_PORT_STATE, rec, PAD_STATE_READING);
    PUT(PAD_CONFIG_STEP, rec, STEP_ENTER);
    PUT(PAD_STEP_HANDLER, rec, TABLE_STEP_HANDLER);
    PUT(PAD_REPLY_HANDLER, rec, TABLE_REPLY_HANDLER);
    PUT(PAD_MODE_TABLE, rec, modes);
    PUT(PAD_CONFIG_INDEX, rec, 0);
    PUT(PAD_ACTUATOR_TABLE, rec, actuators);
    PUT(PAD_COMBO_TABLE, rec, actuators + actuator_room(GET(PAD_ACTUATOR_COUNT, rec)));
    RETURN(1, 26);
}

// The table reader's step handler (a0 = record): a mode identity (0x4C) at step 2, an
// actuator descriptor (0x46) at step 3, a combination entry (0x47) or its continuation (0x4B)
// at step 4.
void F_800b1a1c(void) { ENTRY(800b1a1c);
    const auto rec = guest_view_at<76>(R[4]);
    uint32_t step = GET(PAD_CONFIG_STEP, rec);
    CHARGE(4);
    if (step == 2) {
        R[5] = GET(PAD_CONFIG_INDEX, rec);
        CHARGE(4);
        CALL(800b203c);
    } else if (step == 3) {
        R[5] = GET(PAD_CONFIG_INDEX, rec);
        CHARGE(6);
        CALL(800b205c);
    } else if (step == 4) {
        CHARGE(4);
        if (GET(PAD_CONFIG_COUNT, rec) == 0) {
            R[5] = GET(PAD_CONFIG_INDEX, rec);
            CHARGE(2);
            CALL(800b207c);
        } else {
            CHARGE(1);
            CALL(800b209c);
        }
    }
    CHARGE(2);
}

// The table reader's reply handler (a0 = record): v0 = the step increment. Each mode
// identity and actuator descriptor is stored and asked again until two replies agree; each
// combination entry is stored with its data and read again until a reading matches what was
// stored. The last entry completes the tables and the controller leaves configuration mode.
void F_800b1ac4(void) { ENTRY(800b1ac4);
    const auto rec = guest_view_at<240>(R[4]);
    uint32_t step = GET(PAD_CONFIG_STEP, rec);
    CHARGE(4);
    if (step == 2) {
        CHARGE(6);
        if (reply_byte(rec, 2) != 0 || reply_byte(rec, 3) != 0) RETURN(0, 2);
        uint32_t v = reply_byte(rec, 4) * 256 + reply_byte(rec, 5);
        SH(GET(PAD_MODE_TABLE, rec) + 2 * GET(PAD_CONFIG_INDEX, rec), v);
        CHARGE(12);
        if (GET(PAD_REPLY_CHECK, rec) != v) {
            PUT(PAD_REPLY_CHECK, rec, v);
            RETURN(0, 3);
        }
        PUT(PAD_REPLY_CHECK, rec, 0);
        PUT(PAD_STEP_FLAG, rec, 0);
        PUT(PAD_CONFIG_INDEX, rec, GET(PAD_CONFIG_INDEX, rec) + 1);
        CHARGE(9);
        if (GET(PAD_CONFIG_INDEX, rec) < GET(PAD_MODE_COUNT, rec)) RETURN(0, 2);
        PUT(PAD_CONFIG_INDEX, rec, 0);
        RETURN(1, 3);
    }
    if (step == 3) {
        CHARGE(6);
        if (reply_byte(rec, 2) != 0 || reply_byte(rec, 3) != 0) RETURN(0, 2);
        uint32_t d = GET(PAD_ACTUATOR_TABLE, rec) + DESCRIPTOR_SIZE * GET(PAD_CONFIG_INDEX, rec);
        uint32_t b5 = reply_byte(rec, 5);
        uint32_t built[DESCRIPTOR_SIZE] = {reply_byte(rec, 4), b5 & 0x7Fu, reply_byte(rec, 6), reply_byte(rec, 7), b5 >> 7};
        bool same = true;
        CHARGE(16);
        for (uint32_t i = 0; i < DESCRIPTOR_SIZE; i++) {
            if (LBU(d + i) != built[i]) same = false;
            BACKEDGE(5);
        }
        PUT(PAD_REPLY_CHECK, rec, same ? 0u : CHECK_DIFFERED);
        CHARGE(2);
        for (uint32_t i = 0; i < DESCRIPTOR_SIZE; i++) {
            SB(d + i, built[i]);
            BACKEDGE(3);
        }
        CHARGE(3);
        if (GET(PAD_REPLY_CHECK, rec) != 0) RETURN(0, 2); // ask the same actuator again
        PUT(PAD_STEP_FLAG, rec, 0);
        PUT(PAD_CONFIG_INDEX, rec, GET(PAD_CONFIG_INDEX, rec) + 1);
        CHARGE(9);
        if (GET(PAD_CONFIG_INDEX, rec) < GET(PAD_ACTUATOR_COUNT, rec)) RETURN(0, 2);
        PUT(PAD_CONFIG_INDEX, rec, 0);
        PUT(PAD_CONFIG_COUNT, rec, 0);
        RETURN(1, 4);
    }
    if (step == 4) {
        // The console routine keeps the cursor in one word for both ports, so when both read
        // tables in the same vertical blanks a continuation took the cursor the other port
        // left and port 2's bytes landed in port 1's work area. Each record keeps its own
        // cursor here: the word is loaded from the record before the step and saved back
        // after it, which leaves a single port's sequence exactly as it was.
        PUT(PAD_TABLE_CURSOR, GET(PAD_TABLE_CURSOR_SAVE, rec));
        CHARGE(4);
        read_combination(rec);
        PUT(PAD_TABLE_CURSOR_SAVE, rec, GET(PAD_TABLE_CURSOR));
        RETURN(0, 4);
    }
    RETURN(1, 3);
}

// Starts an actuator mapping (a0 = record, a1 = the caller's 6-byte table, which must stay
// readable until it is sent): v0 = 1, or 0 while a configuration sequence may not start.
void F_800b1ebc(void) { ENTRY(800b1ebc);
    uint32_t rec = R[4], table = R[5];
    CHARGE(4);
    CALL_AT(PAD_OP_CONFIG_IDLE);
    CHARGE(2);
    if (R[2] != 0) RETURN(0, 2);
    PUT(PAD_CONFIG_STEP, rec, STEP_ENTER);
    PUT(PAD_STEP_HANDLER, rec, MAPPING_STEP_HANDLER);
    PUT(PAD_COMMAND_SOURCE, rec, table);
    PUT(PAD_REPLY_HANDLER, rec, MAPPING_REPLY_HANDLER);
    RETURN(1, 10);
}

// The mapping's step handler (a0 = record): the mapping command with the caller's 6 bytes.
void F_800b1f24(void) { ENTRY(800b1f24);
    uint32_t rec = R[4];
    PUT(PAD_PENDING_COMMAND, rec, PAD_CMD_MAPPING);
    PUT(PAD_COMMAND_DATA, rec, GET(PAD_COMMAND_SOURCE, rec));
    PUT(PAD_COMMAND_DATA_LENGTH, rec, MAPPING_BYTES);
    CHARGE(8);
}

// The mapping's reply handler (a0 = record): derives which actuator each data byte drives
// from the table sent; an actuator named in fewer positions than its descriptor needs is
// switched off in all of them. Then the controller leaves configuration mode. v0 = 0.
void F_800b1f40(void) { ENTRY(800b1f40);
    uint32_t rec = R[4];
    uint32_t table = GET(PAD_COMMAND_SOURCE, rec);
    uint32_t count = GET(PAD_ACTUATOR_COUNT, rec);
    CHARGE(5);
    for (uint32_t a = 0; a < count; a++) {
        int32_t named = 0;
        CHARGE(2);
        for (uint32_t j = 0; j < MAPPING_BYTES; j++) {
            if (LBU(table + j) == a) named++;
            BACKEDGE(5);
        }
        int32_t need = (int32_t)LBU(GET(PAD_ACTUATOR_TABLE, rec) + DESCRIPTOR_SIZE * a + DESCRIPTOR_NEED);
        if (need == 0) need = 1;
        CHARGE(7);
        for (uint32_t j = 0; j < MAPPING_BYTES; j++) {
            CHARGE(4);
            if (LBU(table + j) == a) {
                if (named < need) {
                    PUT(PAD_ACTUATOR_MAP, rec, j, NO_ACTUATOR);
                    named--;
                } else {
                    PUT(PAD_ACTUATOR_MAP, rec, j, a);
                }
                CHARGE(3);
            }
            BACKEDGE(2);
        }
        BACKEDGE(2);
    }
    PUT(PAD_CONFIG_STEP, rec, STEP_LEAVE);
    RETURN(0, 4);
}

// The seven command builders (a0 = record): the command byte, its parameter bytes and their
// number. Enter (a1 = 1) or leave (a1 = 0) configuration mode.
void F_800b2008(void) { ENTRY(800b2008);
    build_command(R[4], PAD_CMD_CONFIG, R[5]);
}

// The controller's status: counts of modes, actuators and combinations.
void F_800b2028(void) { ENTRY(800b2028);
    build_plain_command(R[4], PAD_CMD_STATUS);
}

// The identity of mode a1.
void F_800b203c(void) { ENTRY(800b203c);
    build_command(R[4], PAD_CMD_MODE, R[5]);
}

// The descriptor of actuator a1.
void F_800b205c(void) { ENTRY(800b205c);
    build_command(R[4], PAD_CMD_ACTUATOR, R[5]);
}

// Combination entry a1: its length and first data bytes.
void F_800b207c(void) { ENTRY(800b207c);
    build_command(R[4], PAD_CMD_COMBO, R[5]);
}

// The continuation of the combination entry being read.
void F_800b209c(void) { ENTRY(800b209c);
    build_plain_command(R[4], PAD_CMD_COMBO_MORE);
}

namespace {

// Stores one data byte of a combination entry at the cursor; false when the cursor has
// reached the end of the work area (the pass starts again from entry 0).
bool take_data_byte(uint32_t rec, uint32_t b) {
    uint32_t cursor = GET(PAD_TABLE_CURSOR);
    CHARGE(5);
    if (cursor >= rec + PAD_WORK_AREA_END) {
        PUT(PAD_CONFIG_INDEX, rec, 0);
        PUT(PAD_CONFIG_COUNT, rec, 0);
        CHARGE(4);
        return false;
    }
    if (LBU(cursor) != b) PUT(PAD_REPLY_CHECK, rec, CHECK_DIFFERED);
    SB(cursor, b);
    PUT(PAD_TABLE_CURSOR, cursor + 1);
    PUT(PAD_CONFIG_COUNT, rec, GET(PAD_CONFIG_COUNT, rec) - 1);
    CHARGE(11);
    return true;
}

// Table step 4: an entry's first reply gives its length, its data address and up to three
// data bytes; each continuation up to five more. A complete entry that differs from what was
// stored is read again.
void read_combination(uint32_t rec) {
    CHARGE(3);
    if (reply_byte(rec, 2) != 0) {
        PUT(PAD_CONFIG_COUNT, rec, 0); // the entry starts again
        CHARGE(2);
        return;
    }
    uint32_t first, last;
    CHARGE(3);
    if (GET(PAD_CONFIG_COUNT, rec) == 0) {
        uint32_t index = GET(PAD_CONFIG_INDEX, rec);
        uint32_t n = reply_byte(rec, 4);
        uint32_t entry = GET(PAD_COMBO_TABLE, rec) + ENTRY_SIZE * index;
        PUT(PAD_CONFIG_COUNT, rec, n);
        SB(entry, n);
        uint32_t data;
        CHARGE(10);
        if (index == 0) {
            data = GET(PAD_COMBO_TABLE, rec) + ENTRY_SIZE * GET(PAD_COMBO_COUNT, rec);
            CHARGE(4);
        } else {
            uint32_t previous = entry - ENTRY_SIZE;
            data = LW(previous + ENTRY_DATA) + combo_data_room(LBU(previous));
            CHARGE(6);
        }
        SW(entry + ENTRY_DATA, data);
        PUT(PAD_TABLE_CURSOR, data);
        first = 5;
        last = 7;
        CHARGE(4);
    } else {
        first = 3;
        last = 7;
        CHARGE(2);
    }
    for (uint32_t k = first; k <= last; k++) {
        CHARGE(3);
        if (GET(PAD_CONFIG_COUNT, rec) == 0) break;
        if (!take_data_byte(rec, reply_byte(rec, k))) return;
        BACKEDGE(2);
    }
    CHARGE(3);
    if (GET(PAD_CONFIG_COUNT, rec) != 0) return; // the next exchange continues the entry
    CHARGE(3);
    if (GET(PAD_REPLY_CHECK, rec) != 0) {
        // It differed from what was stored: read it again and compare.
        PUT(PAD_REPLY_CHECK, rec, 0);
        PUT(PAD_CONFIG_COUNT, rec, 0);
        CHARGE(4);
        return;
    }
    PUT(PAD_CONFIG_INDEX, rec, GET(PAD_CONFIG_INDEX, rec) + 1);
    CHARGE(6);
    if (GET(PAD_CONFIG_INDEX, rec) < GET(PAD_COMBO_COUNT, rec)) {
        PUT(PAD_CONFIG_COUNT, rec, 0);
        CHARGE(2);
    } else {
        PUT(PAD_PORT_STATE, rec, PAD_STATE_COMPLETE);
        PUT(PAD_CONFIG_STEP, rec, STEP_LEAVE);
        CHARGE(4);
    }
    PUT(PAD_STEP_FLAG, rec, 0);
    CHARGE(2);
}

} // namespace
