// The controller driver's calls for the game: a port's state, information about the
// controller on a port by query kind, the actuator data to send with every exchange, and a
// request to send an actuator mapping. Each finds the port's record through the operation
// word pad_op_port_record; a port id names port 2 when bits 4 to 7 are non-zero.
#include "recomp/lib/pad/records.h"
#include "runtime/guest/guest.h"

namespace {

// A state the driver never writes; the query maps it like 2.
constexpr uint32_t STATE_UNUSED = 3;

// Query kinds.
constexpr int32_t KIND_TYPE = 1;
constexpr int32_t KIND_MODE_ID = 2;
constexpr int32_t KIND_MODE_INDEX = 3;
constexpr int32_t KIND_MODES = 4;
constexpr int32_t KIND_MISSES = 100;

// The information query's frame: s0 (the kind), s1 (the index) and ra; its five byte
// entries leave through the same ending.
constexpr uint32_t INFO_FRAME = 32;
constexpr uint32_t INFO_SAVED_S0 = 16;
constexpr uint32_t INFO_SAVED_S1 = 20;
constexpr uint32_t INFO_SAVED_RA = 24;
constexpr uint32_t INFO = 0x800A7F10u;
constexpr uint32_t INFO_BYTE_0 = 0x800A8088u;
constexpr uint32_t INFO_BYTE_1 = 0x800A8094u;
constexpr uint32_t INFO_BYTE_2 = 0x800A80A0u;
constexpr uint32_t INFO_BYTE_3 = 0x800A80ACu;
constexpr uint32_t INFO_BYTE_4 = 0x800A80B8u;

// The mapping request's frame: s0 (the table) and ra.
constexpr uint32_t MAPPING_FRAME = 24;
constexpr uint32_t MAPPING_SAVED_S0 = 16;
constexpr uint32_t MAPPING_SAVED_RA = 20;

// The actuator call's frame: s0 (the data), s1 (the length) and ra.
constexpr uint32_t DATA_FRAME = 32;
constexpr uint32_t DATA_SAVED_S0 = 16;
constexpr uint32_t DATA_SAVED_S1 = 20;
constexpr uint32_t DATA_SAVED_RA = 24;

} // namespace

// The state of port id a0: its port_state while it is settled (no configuration command
// pending or just taken, a reply in the caller's buffer); while unsettled a port with
// complete tables reports 4 and one that finished without modes 1.
void F_800a7e44(void) { ENTRY(800a7e44);
    CHARGE(2);
    CALL_AT(PAD_OP_PORT_RECORD);
    const auto rec = guest_view_at<76>(R[2]);
    uint32_t s = GET(PAD_PORT_STATE, rec);
    bool unsettled = GET(PAD_PENDING_COMMAND, rec) != 0 || GET(PAD_LAST_COMMAND, rec) != 0 ||
                     (GET(PAD_SELF_LINK, rec) != rec && GET(PAD_LINK_BUSY, rec) != 0) ||
                     LBU(GET(PAD_RECEIVE_BUFFER, rec)) != 0;
    CHARGE(18);
    if (!unsettled) RETURN(s, 2);
    CHARGE(4);
    if (s == PAD_STATE_NO_MODES || s == STATE_UNUSED) RETURN(PAD_STATE_DETECTING, 2);
    CHARGE(2);
    if (s == PAD_STATE_COMPLETE) RETURN(PAD_STATE_READING, 2);
    RETURN(s, 2);
}

// The information query and its five entries: one body whose entries load v0 with the byte
// at v1 + k and leave through the query's ending, in its frame.
static void info_body(uint32_t entry) {
    constexpr uint32_t sk_self = INFO;
    uint32_t sp, rec, k;
    int32_t kind, index;
    switch (entry) {
    case INFO_BYTE_0: k = 0; goto byte_at_v1;
    case INFO_BYTE_1: k = 1; goto byte_at_v1;
    case INFO_BYTE_2: k = 2; goto byte_at_v1;
    case INFO_BYTE_3: k = 3; goto byte_at_v1;
    case INFO_BYTE_4: k = 4; goto byte_at_v1;
    default: break;
    }
    sp = frame_open(INFO_FRAME);
    frame_save(sp, INFO_SAVED_S0, 16);
    frame_save(sp, INFO_SAVED_S1, 17);
    frame_save(sp, INFO_SAVED_RA, 31);
    R[16] = R[5]; // the kind and the index survive the call in s0 and s1
    R[17] = R[6];
    CHARGE(7);
    CALL_AT(PAD_OP_PORT_RECORD);
    rec = R[2];
    kind = (int32_t)R[16];
    index = (int32_t)R[17];
    CHARGE(3);
    if (kind == KIND_MODE_INDEX) {
        R[3] = rec + PAD_MODE_INDEX.off;
        k = 0;
        CHARGE(3);
        goto byte_at_v1;
    }
    CHARGE(2);
    if (kind > KIND_MODE_INDEX) {
        CHARGE(2);
        if (kind == KIND_MODES) {
            int32_t modes = (int32_t)GET(PAD_MODE_COUNT, rec);
            CHARGE(4);
            if (index < 0)
                R[2] = (uint32_t)modes;
            else if (index < modes)
                R[2] = LHU(GET(PAD_MODE_TABLE, rec) + 2 * (uint32_t)index);
            else
                R[2] = 0;
            CHARGE(4);
            goto leave;
        }
        CHARGE(2);
        R[2] = kind == KIND_MISSES ? GET(PAD_MISS_COUNT, rec) : 0;
        CHARGE(2);
        goto leave;
    }
    CHARGE(2);
    if (kind == KIND_TYPE) {
        R[3] = rec + PAD_CONTROLLER_TYPE.off;
        k = 0;
        CHARGE(3);
        goto byte_at_v1;
    }
    CHARGE(2);
    R[2] = kind == KIND_MODE_ID ? GET(PAD_MODE_ID, rec) : 0;
    CHARGE(2);
    goto leave;

byte_at_v1:
    R[2] = LBU(R[3] + k);
    CHARGE(2);

leave:
    sp = R[29];
    frame_restore(sp, INFO_SAVED_S0, 16);
    frame_restore(sp, INFO_SAVED_S1, 17);
    frame_restore(sp, INFO_SAVED_RA, 31);
    frame_close(sp, INFO_FRAME);
    CHARGE(5);
}

// Information about the controller on port id a0 by kind a1 (signed): 1 its type, 2 its
// current mode's identity, 3 that mode's index, 4 with index a2 the number of modes (a2 < 0)
// or mode a2's identity, 100 the exchanges without a reply since init; 0 for anything else.
void F_800a7f10(void) { ENTRY(800a7f10); info_body(INFO); }

// Entries of the information query: v0 = the byte at v1 + 0 .. v1 + 4, then its ending.
void F_800a8088(void) { ENTRY(800a8088); info_body(INFO_BYTE_0); }
void F_800a8094(void) { ENTRY(800a8094); info_body(INFO_BYTE_1); }
void F_800a80a0(void) { ENTRY(800a80a0); info_body(INFO_BYTE_2); }
void F_800a80ac(void) { ENTRY(800a80ac); info_body(INFO_BYTE_3); }
void F_800a80b8(void) { ENTRY(800a80b8); info_body(INFO_BYTE_4); }

// Asks port id a0 to take the 6-byte actuator mapping at a1; v0 = 1 when it will be sent, 0
// when the port's configuration is busy or the controller has no configurable modes.
void F_800a80dc(void) { ENTRY(800a80dc);
    uint32_t sp = frame_open(MAPPING_FRAME);
    frame_save(sp, MAPPING_SAVED_S0, 16);
    frame_save(sp, MAPPING_SAVED_RA, 31);
    R[16] = R[5];
    CHARGE(5);
    CALL_AT(PAD_OP_PORT_RECORD);
    R[4] = R[2];
    R[5] = R[16];
    CHARGE(3);
    CALL(800b1ebc);
    frame_restore(sp, MAPPING_SAVED_S0, 16);
    frame_restore(sp, MAPPING_SAVED_RA, 31);
    frame_close(sp, MAPPING_FRAME);
    CHARGE(5);
}

// Hands port id a0 the caller's actuator data: a2 bytes (its low byte) at a1, read at every
// exchange from the next one on.
void F_800a8114(void) { ENTRY(800a8114);
    uint32_t sp = frame_open(DATA_FRAME);
    frame_save(sp, DATA_SAVED_S0, 16);
    frame_save(sp, DATA_SAVED_S1, 17);
    frame_save(sp, DATA_SAVED_RA, 31);
    R[16] = R[5];
    R[17] = R[6];
    CHARGE(7);
    CALL_AT(PAD_OP_PORT_RECORD);
    R[4] = R[2];
    R[5] = R[16];
    R[6] = R[17];
    CHARGE(4);
    CALL(800b1610);
    frame_restore(sp, DATA_SAVED_S0, 16);
    frame_restore(sp, DATA_SAVED_S1, 17);
    frame_restore(sp, DATA_SAVED_RA, 31);
    frame_close(sp, DATA_FRAME);
    CHARGE(6);
}
