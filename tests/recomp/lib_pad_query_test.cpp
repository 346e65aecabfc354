// The controller driver's calls for the game: the state query with its unsettled mapping,
// information by kind (and the five entries of that routine, which nothing calls, resumed in
// its frame), the actuator data and the mapping request. Each finds the record through the
// port-record operation word.
#include <gtest/gtest.h>

#include <vector>

#include "tests/recomp/lib_pad_support.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

using namespace pad;

namespace {

using bytes = std::vector<uint8_t>;

class PadQuery : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_driver_data();
        call(INIT, BUFFER[0], BUFFER[1]);
    }
};

// ---------------------------------------------------------------------------
// State

struct state_case {
    const char* what;
    uint8_t port_state, pending, last;
    bool foreign_link;
    uint8_t link_busy, buffer0;
    uint32_t result;
};

TEST_F(PadQuery, StateIsReportedAsItStandsOnlyWhileThePortIsSettled) {
    const state_case cases[] = {
        {"settled 6", 6, 0, 0, false, 0, 0x00, 6},
        {"settled 2", 2, 0, 0, false, 0, 0x00, 2},
        {"settled 4", 4, 0, 0, false, 0, 0x00, 4},
        {"a command pending: 6 as 4", 6, 0x4D, 0, false, 0, 0x00, 4},
        {"a command just taken: 2 as 1", 2, 0, 0x43, false, 0, 0x00, 1},
        {"no reply in the buffer: 3 as 1", 3, 0, 0, false, 0, 0xFF, 1},
        {"no reply: 0 stays 0", 0, 0, 0, false, 0, 0xFF, 0},
        {"unsettled 1 stays 1", 1, 0x43, 0, false, 0, 0x00, 1},
        {"unsettled 4 stays 4", 4, 0x4C, 0, false, 0, 0x00, 4},
        {"a busy foreign link", 6, 0, 0, true, 1, 0x00, 4},
        {"a foreign link that is not busy", 6, 0, 0, true, 0, 0x00, 6},
        {"busy flag on the record's own link", 6, 0, 0, false, 1, 0x00, 6},
    };
    for (int port = 0; port < 2; port++) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << " port " << port);
            const uint32_t r = RECORD[port];
            SB(r + rec::PORT_STATE, c.port_state);
            SB(r + rec::PENDING_COMMAND, c.pending);
            SB(r + rec::LAST_COMMAND, c.last);
            SW(r + rec::SELF_LINK, c.foreign_link ? RECORD[1 - port] : r);
            SB(r + rec::LINK_BUSY, c.link_busy);
            SB(BUFFER[port], c.buffer0);
            EXPECT_EQ(call(STATE_QUERY, port ? 0x10 : 0x00), c.result);
        }
    }
}

// ---------------------------------------------------------------------------
// Information

struct info_case {
    int32_t kind, index;
    uint32_t result;
};

// A record with type 7, mode 0x0201 (index 1) of three, modes 0x0100, 0x0201, 0x0302 and 9
// missed exchanges.
TEST_F(PadQuery, InformationByKindAndIndex) {
    const info_case cases[] = {
        {1, 0, 7},      {2, 0, 0x0201}, {3, 0, 1},      {4, -1, 3},     {4, -100, 3},   {4, 0, 0x0100},
        {4, 2, 0x0302}, {4, 3, 0},      {4, 200, 0},    {100, 0, 9},    {0, 0, 0},      {5, 0, 0},
        {99, 0, 0},     {101, 0, 0},    {-1, 0, 0},     {-4, 0, 0},
    };
    const uint32_t r = RECORD[1];
    SB(r + rec::CONTROLLER_TYPE, 7);
    SH(r + rec::MODE_ID, 0x0201);
    SB(r + rec::MODE_INDEX, 1);
    SB(r + rec::MODE_COUNT, 3);
    SW(r + rec::MODE_TABLE, r + 100);
    guest_write_words(r + 100, {0x02010100u, 0x00000302u});
    SW(r + rec::MISS_COUNT, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " index " << c.index);
        EXPECT_EQ(call(INFO_QUERY, 0x10, (uint32_t)c.kind, (uint32_t)c.index), c.result);
    }
    // A controller without tables: every index of 0 or more gives 0, without a table address.
    SB(RECORD[0] + rec::MODE_COUNT, 0);
    EXPECT_EQ(call(INFO_QUERY, 0x00, 4, 0), 0u);
    EXPECT_EQ(call(INFO_QUERY, 0x00, 4, 0xFFFFFFFFu), 0u);
}

// The query keeps the kind and the index in s0 and s1 across its call of the port-record
// operation, in its 32-byte frame with s0, s1 and ra at +16, +20 and +24.
TEST_F(PadQuery, InformationKeepsItsArgumentsInTheStatedFrame) {
    uint32_t seen_sp = 0, seen_s0 = 0, seen_s1 = 0, saved_s0 = 0, saved_s1 = 0, saved_ra = 0;
    sandbox_fake(OP_PORT_RECORD, [&](const sandbox_args& a) {
        seen_sp = a.sp;
        seen_s0 = R[16];
        seen_s1 = R[17];
        saved_s0 = LW(a.sp + 16);
        saved_s1 = LW(a.sp + 20);
        saved_ra = LW(a.sp + 24);
        R[2] = RECORD[0];
    });
    SB(RECORD[0] + rec::MODE_INDEX, 2);
    EXPECT_EQ(call(INFO_QUERY, 0x00, 3, 77), 2u);
    EXPECT_EQ(R[31], 0u) << "ra restored from the frame (the sandbox enters with 0)";
    EXPECT_EQ(seen_sp, SANDBOX_SP - 32);
    EXPECT_EQ(seen_s0, 3u);
    EXPECT_EQ(seen_s1, 77u);
    EXPECT_EQ(saved_s0, 0xC0DE0000u + 16 * 0x111u) << "the caller's s0";
    EXPECT_EQ(saved_s1, 0xC0DE0000u + 17 * 0x111u);
    EXPECT_EQ(saved_ra, 0u) << "the caller's ra";
}

// Each of the five entries loads the byte at v1 + k and leaves through the query's ending:
// resumed in the query's frame, it returns that byte with the frame closed and s0, s1 and ra
// restored.
TEST_F(PadQuery, EntriesLoadTheByteAtV1AndLeaveThroughTheQuerysFrame) {
    taken_state taken;
    sandbox_fake(OP_PORT_RECORD, [&](const sandbox_args&) {
        taken = take_state();
        R[2] = RECORD[0];
    });
    call(INFO_QUERY, 0x00, 1, 0);
    constexpr uint32_t BYTES = 0x80150000u;
    guest_write(BYTES, bytes{0x11, 0x92, 0x33, 0xF4, 0x55, 0x66}.data(), 6);
    const uint8_t want[5] = {0x11, 0x92, 0x33, 0xF4, 0x55};
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(resume_entry(taken, INFO_ENTRIES[k], [] { R[3] = BYTES; }), (uint32_t)want[k]);
    }
}

// ---------------------------------------------------------------------------
// Actuator data and the mapping request

TEST_F(PadQuery, ActuatorDataIsStoredWithTheLowByteOfItsLength) {
    call(ACTUATOR_CALL, 0x20, 0x80150000u, 0x102);
    EXPECT_EQ(field32(1, rec::ACTUATOR_DATA), 0x80150000u);
    EXPECT_EQ(field8(1, rec::ACTUATOR_DATA_LENGTH), 2u);
    call(ACTUATOR_CALL, 0x0F, 0x80150010u, 6);
    EXPECT_EQ(field32(0, rec::ACTUATOR_DATA), 0x80150010u);
    EXPECT_EQ(field8(0, rec::ACTUATOR_DATA_LENGTH), 6u);
    call(SET_ACTUATOR_DATA, RECORD[0], 0, 0);
    EXPECT_EQ(field32(0, rec::ACTUATOR_DATA), 0u);
    EXPECT_EQ(field8(0, rec::ACTUATOR_DATA_LENGTH), 0u);
}

TEST_F(PadQuery, MappingRequestIsTakenOnlyWhenTheConfigurationMayStart) {
    struct row {
        const char* what;
        uint16_t mode_id;
        uint8_t step;
        uint32_t result;
    };
    const row rows[] = {{"accepted", 0x0201, 255, 1}, {"no modes", 0, 255, 0}, {"busy", 0x0201, 3, 0}, {"leaving", 0x0201, 254, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        SB(RECORD[1] + rec::PORT_STATE, 6);
        SH(RECORD[1] + rec::MODE_ID, r.mode_id);
        SB(RECORD[1] + rec::CONFIG_STEP, r.step);
        bytes before = guest_read(RECORD[1], rec::SIZE);
        EXPECT_EQ(call(MAPPING_REQUEST, 0x10, 0x80150000u), r.result);
        if (r.result) {
            EXPECT_EQ(field8(1, rec::CONFIG_STEP), 1u);
            EXPECT_EQ(field32(1, rec::STEP_HANDLER), MAPPING_STEP);
            EXPECT_EQ(field32(1, rec::REPLY_HANDLER), MAPPING_REPLY);
            EXPECT_EQ(field32(1, rec::COMMAND_SOURCE), 0x80150000u);
            EXPECT_EQ(field8(1, rec::PORT_STATE), 6u) << "the state and the tables stay";
        } else {
            EXPECT_EQ(guest_read(RECORD[1], rec::SIZE), before) << "nothing changes";
        }
    }
}

// The calls find the record through the operation word: a planted routine that answers
// another address makes every call use that record.
constexpr uint32_t OTHER_RECORD = 0x80151000u;
void T_other_record(void) { T_ENTRY(807f0500); R[2] = OTHER_RECORD; }

TEST_F(PadQuery, CallsFollowThePortRecordOperationWord) {
    functable_add(0x807F0500u, T_other_record);
    SW(W_PORT_RECORD, 0x807F0500u);
    SB(OTHER_RECORD + rec::PORT_STATE, 6);
    SW(OTHER_RECORD + rec::SELF_LINK, OTHER_RECORD);
    SW(OTHER_RECORD + rec::RECEIVE_BUFFER, 0x80151100u);
    SB(0x80151100u, 0x00);
    SB(OTHER_RECORD + rec::CONTROLLER_TYPE, 5);
    EXPECT_EQ(call(STATE_QUERY, 0x00), 6u);
    EXPECT_EQ(call(INFO_QUERY, 0x00, 1, 0), 5u);
    call(ACTUATOR_CALL, 0x00, 0x80150000u, 3);
    EXPECT_EQ(LW(OTHER_RECORD + rec::ACTUATOR_DATA), 0x80150000u);
    EXPECT_EQ(field32(0, rec::ACTUATOR_DATA), 0u);
}

} // namespace
