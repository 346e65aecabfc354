// The controller driver's frame: init, start on the real kernel's interrupt chains, the
// chain entry's first handler, and the operations of the operation table (next port, reset,
// latch, transmit byte, actuator enable under the shared power budget, port id and record).
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "tests/recomp/lib_pad_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

using namespace pad;

namespace {

using bytes = std::vector<uint8_t>;

class PadDriver : public ::testing::Test {
protected:
    void SetUp() override { runtime_reset(); }
};

// ---------------------------------------------------------------------------
// Init and start

TEST_F(PadDriver, InitSetsTheRecordsOperationsAndBuffersUpWithoutRegisteringTheEntry) {
    for (uint32_t i = 0; i < 2 * rec::SIZE + 4; i++) SB(RECORD[0] + i, 0xA5); // stale records
    guest_write(BUFFER[0], bytes(4, 0x11).data(), 4);
    guest_write(BUFFER[1], bytes(4, 0x22).data(), 4);
    SW(IRQ_ENTRY, 0x12345678u);
    bus_recorder_start(true);
    EXPECT_EQ(call(INIT, BUFFER[0], BUFFER[1]), 1u);

    const uint32_t ops[10] = {OP_NEXT_PORT, OP_RESET, OP_TX_BYTE, OP_ACTUATOR_ENABLE, OP_PORT_ID,
                              OP_PORT_RECORD, CHOOSE_COMMAND, CONFIG_IDLE, TAKE_REPLY, OP_LATCH};
    for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(LW(OP_WORDS + 4 * i), ops[i]) << i;
    EXPECT_EQ(LW(PORT_BASE), RECORD[0]);
    EXPECT_EQ(LW(RUNNING), 1u);
    EXPECT_EQ(LW(ADAPTER_REQUEST), 0u);
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        bytes r = guest_read(RECORD[p], rec::SIZE);
        for (uint32_t off = 0; off < rec::SIZE; off++) {
            bool set = (off >= rec::SELF_LINK && off < rec::SELF_LINK + 4) ||
                       (off >= rec::RECEIVE_BUFFER && off < rec::RECEIVE_BUFFER + 4) ||
                       (off >= rec::RX_AREA && off < rec::TX_AREA + 4) ||
                       (off >= rec::ACTUATOR_MAP && off < rec::ACTUATOR_MAP + 6);
            if (!set) {
                EXPECT_EQ(r[off], 0u) << "offset " << off;
            }
        }
        EXPECT_EQ(field32(p, rec::SELF_LINK), RECORD[p]);
        EXPECT_EQ(field32(p, rec::RECEIVE_BUFFER), BUFFER[p]);
        EXPECT_EQ(field32(p, rec::RX_AREA), RX_AREA[p]);
        EXPECT_EQ(field32(p, rec::TX_AREA), TX_AREA[p]);
        EXPECT_EQ(guest_read(RECORD[p] + rec::ACTUATOR_MAP, 6), bytes(6, 0xFF));
        EXPECT_EQ(buffer_bytes(p, 4), (bytes{0xFF, 0x00, (uint8_t)(0x11 * (p + 1)), (uint8_t)(0x11 * (p + 1))}));
    }
    EXPECT_EQ(LBU(RECORD[0] + 2 * rec::SIZE), 0xA5u) << "480 bytes cleared, no more";
    EXPECT_EQ(guest_read(IRQ_ENTRY, 16), (bytes{0, 0, 0, 0, 0x54, 0x05, 0x0B, 0x80, 0xEC, 0x04, 0x0B, 0x80, 0, 0, 0, 0}));
    EXPECT_EQ(bios_state.irq_chain[2], 0u) << "not registered";
    EXPECT_TRUE(bus_writes().empty()) << "no register touched";
}

// The kernel's calls of the start, with the interrupt state at each.
std::vector<std::pair<kernel_call, uint32_t>> start_calls;
void recording_kernel(uint32_t vector, uint32_t fn) {
    start_calls.push_back({kernel_call_of(vector, fn, R[4], R[5]), psx_sr() & 0x401u});
    bios_call(vector, fn);
}

// Start puts the entry at the head of chain 2 (once, also after a second start), acknowledges
// a pending vertical blank and enables its line, all with interrupts off; then interrupts
// are on, both ports are reset and the poll runs.
TEST_F(PadDriver, StartRegistersTheEntryOnceAndEnablesTheBlankInACriticalSection) {
    call(INIT, BUFFER[0], BUFFER[1]);
    SB(RECORD[0] + rec::PORT_STATE, 6);
    SB(RECORD[1] + rec::PORT_STATE, 2);
    SW(IDLE_FRAMES_1, 7);
    SW(IDLE_FRAMES_2, 9);
    call(ENTER_CRITICAL); // the caller's state does not matter: the start leaves interrupts on
    sk_istat = 0x81; // a blank and the controller's line pending
    sk_imask = 0x08;
    psx_hooks.bios_call = recording_kernel;
    start_calls.clear();
    EXPECT_EQ(call(START), 1u);
    const uint32_t entry = IRQ_ENTRY;
    std::vector<std::pair<kernel_call, uint32_t>> want = {
        {kernel_call_of(0xC0, 0x03, 2, entry), 0}, {kernel_call_of(0xC0, 0x02, 2, entry), 0},
        {kernel_call_of(0xC0, 0x0A, 3, 0), 0}};
    EXPECT_EQ(start_calls, want);
    EXPECT_EQ(bios_state.irq_chain[2], entry);
    EXPECT_EQ(LW(entry), 0u) << "alone in chain 2";
    EXPECT_EQ(sk_istat, 0x80u) << "the blank acknowledged, the other bits kept";
    EXPECT_EQ(sk_imask, 0x09u);
    EXPECT_EQ(psx_sr() & 0x401u, 0x401u);
    EXPECT_EQ(field8(0, rec::PORT_STATE), 0u);
    EXPECT_EQ(field8(1, rec::PORT_STATE), 0u);
    EXPECT_EQ(LW(IDLE_FRAMES_1), 0u);
    EXPECT_EQ(LW(IDLE_FRAMES_2), 0u);
    EXPECT_EQ(LW(RUNNING), 1u);

    // Another entry registered since: a second start takes ours out and puts it back at the
    // head, so chain 2 holds it once.
    constexpr uint32_t OTHER = 0x80150000u;
    guest_write_words(OTHER, {0, 0, 0, 0});
    bios_chain_insert(2, OTHER);
    EXPECT_EQ(call(START_PROPER), 1u);
    EXPECT_EQ(bios_state.irq_chain[2], entry);
    EXPECT_EQ(LW(entry), OTHER);
    EXPECT_EQ(LW(OTHER), 0u);
}

// ---------------------------------------------------------------------------
// The first handler

std::vector<uint32_t> vblank_hook_calls;
void T_vblank_hook(void) { T_ENTRY(807f0400); vblank_hook_calls.push_back(sk_istat); }

struct first_case {
    uint32_t mask, status;
    uint32_t result;
};
const first_case first_cases[] = {
    {0x01, 0x01, 1}, {0x00, 0x01, 0}, {0x01, 0x80, 0}, {0xFF, 0x80, 0}, {0x81, 0x81, 1}, {0x7FE, 0x7FF, 0},
};

// The first handler answers 1 only for an enabled, pending vertical blank, calls the
// vertical-blank hook then, and acknowledges nothing.
TEST_F(PadDriver, FirstHandlerAnswersOnlyAnEnabledPendingBlank) {
    functable_add(0x807F0400u, T_vblank_hook);
    call(ENTER_CRITICAL); // the lines planted below stay pending
    for (bool hook : {false, true}) {
        guest_data_plant_values("pad_vblank_hook", {hook ? 0x807F0400u : 0u});
        for (const auto& c : first_cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.mask << " " << c.status << (hook ? " hook" : ""));
            vblank_hook_calls.clear();
            sk_imask = c.mask;
            sk_istat = c.status;
            EXPECT_EQ(call(FIRST_HANDLER), c.result);
            EXPECT_EQ(sk_istat, c.status);
            EXPECT_EQ(vblank_hook_calls.size(), hook && c.result ? 1u : 0u);
        }
    }
}

// ---------------------------------------------------------------------------
// Port records and ids

TEST_F(PadDriver, PortIdsAndRecordsMapBothWays) {
    for (uint32_t id : {0x00u, 0x01u, 0x0Fu, 0x100u}) EXPECT_EQ(call(OP_PORT_RECORD, id), RECORD[0]) << id;
    for (uint32_t id : {0x10u, 0x20u, 0xF0u, 0x1Fu, 0xFFu}) EXPECT_EQ(call(OP_PORT_RECORD, id), RECORD[1]) << id;
    EXPECT_EQ(call(OP_PORT_ID, RECORD[0]), 0x10u);
    EXPECT_EQ(call(OP_PORT_ID, RECORD[1]), 0x20u);
    for (uint32_t a : {0u, RECORD[0] + 1, RECORD[1] + rec::SIZE, BUFFER[0]}) EXPECT_EQ(call(OP_PORT_ID, a), 0xFFu) << a;
}

// ---------------------------------------------------------------------------
// The byte to send

constexpr uint32_t PARAMS = 0x80150000u;  // a command's parameter bytes
constexpr uint32_t ACTUATOR = 0x80150100u; // the caller's actuator bytes

struct tx_case {
    const char* what;
    uint8_t command, params_length;
    uint8_t data_length;
    bytes enable;          // actuator_enable[0..5]
    bytes want;            // data bytes 0 onwards
};

// Parameters 0x31.. and actuator bytes 0xC1.. are planted; each case reads data bytes 0 to
// want.size() - 1.
TEST_F(PadDriver, TransmitByteFollowsTheCommandAndTheActuatorEnables) {
    const tx_case cases[] = {
        {"mapping: six parameters, then 0xFF", 0x4D, 6, 0, {}, {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0xFF, 0xFF}},
        {"configuration: one parameter, then 0x00", 0x43, 1, 0, {}, {0x31, 0x00, 0x00}},
        {"status: no parameters", 0x45, 0, 2, {1, 1}, {0x00, 0x00}},
        {"read with two enabled bytes", 0, 0, 2, {1, 1, 1, 1, 1, 1}, {0xC1, 0xC2, 0x00, 0x00}},
        {"read with byte 0 not enabled", 0, 0, 2, {0, 1, 0, 0, 0, 0}, {0x00, 0xC2, 0x00}},
        {"read: bytes 6 on are not gated", 0, 0, 8, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xC7, 0xC8, 0x00}},
        {"read without actuator data", 0, 0, 0, {1, 1, 1, 1, 1, 1}, {0x00, 0x00}},
    };
    for (uint32_t i = 0; i < 8; i++) {
        SB(PARAMS + i, 0x31 + i);
        SB(ACTUATOR + i, 0xC1 + i);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < rec::SIZE; i++) SB(RECORD[0] + i, 0);
        SB(RECORD[0] + rec::PENDING_COMMAND, c.command);
        SW(RECORD[0] + rec::COMMAND_DATA, c.params_length ? PARAMS : 0);
        SB(RECORD[0] + rec::COMMAND_DATA_LENGTH, c.params_length);
        SW(RECORD[0] + rec::ACTUATOR_DATA, ACTUATOR);
        SB(RECORD[0] + rec::ACTUATOR_DATA_LENGTH, c.data_length);
        for (size_t k = 0; k < c.enable.size(); k++) SB(RECORD[0] + rec::ACTUATOR_ENABLE + (uint32_t)k, c.enable[k]);
        bytes got;
        for (size_t k = 0; k < c.want.size(); k++) {
            SB(RECORD[0] + rec::TX_INDEX, (uint32_t)(3 + k));
            got.push_back((uint8_t)call(OP_TX_BYTE, RECORD[0], 0x99));
        }
        EXPECT_EQ(got, c.want);
    }
}

// ---------------------------------------------------------------------------
// Actuator enables

struct enable_case {
    const char* what;
    uint8_t type;
    uint16_t mode_id;
    bool with_data;
    bytes data;                 // the caller's bytes (their number is the length)
    bytes map;                  // actuator_map[0..5]
    std::vector<bytes> descriptors;
    uint32_t power_before;
    bytes want_enable;
    uint32_t power_after;
};

TEST_F(PadDriver, ActuatorEnableGrantsByTheTablesOrTheFallbackUnderTheBudget) {
    const bytes none(6, 0xFF);
    const enable_case cases[] = {
        {"tables: a rule-0 actuator wants bit 0", 4, 0x1234, true, {0x01, 0x02}, {0, 1, 0xFF, 0xFF, 0xFF, 0xFF},
         {{0, 0, 0, 10, 0}, {0, 0, 0, 20, 0}}, 0, {1, 0, 0, 0, 0, 0}, 10},
        {"tables: a rule-1 actuator wants any byte", 4, 0x1234, true, {0x01, 0x02}, {0, 1, 0xFF, 0xFF, 0xFF, 0xFF},
         {{0, 0, 0, 10, 0}, {0, 0, 1, 20, 0}}, 0, {1, 1, 0, 0, 0, 0}, 30},
        {"tables: one actuator drives two bytes", 4, 0x1234, true, {0x00, 0x01, 0x00}, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         {{0, 0, 0, 15, 0}}, 0, {1, 1, 0, 0, 0, 0}, 15},
        {"tables: the budget refuses, the next actuator still fits", 4, 0x1234, true, {0x01, 0x01},
         {0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, {{0, 0, 0, 30, 0}, {0, 0, 0, 10, 0}}, 35, {0, 1, 0, 0, 0, 0}, 45},
        {"tables: exactly 60 is allowed", 4, 0x1234, true, {0x01}, {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {{0, 0, 0, 60, 0}}, 0, {1, 0, 0, 0, 0, 0}, 60},
        {"tables: only the first six bytes count", 4, 0x1234, true, {0, 0, 0, 0, 0, 0, 1}, none,
         {{0, 0, 1, 5, 0}}, 0, {0, 0, 0, 0, 0, 0}, 0},
        {"tables without data: nothing", 4, 0x1234, false, {0x01}, {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {{0, 0, 0, 10, 0}}, 0, {0, 0, 0, 0, 0, 0}, 0},
        {"vibrating pad: 0x40 and bit 0", 4, 0, true, {0x40, 0x01}, none, {}, 0, {1, 1, 0, 0, 0, 0}, 10},
        {"vibrating pad, type 7", 7, 0, true, {0x7F, 0x03}, none, {}, 45, {1, 1, 0, 0, 0, 0}, 55},
        {"vibrating pad over the budget", 5, 0, true, {0x40, 0x01}, none, {}, 51, {0, 0, 0, 0, 0, 0}, 51},
        {"vibrating pad, wrong pattern", 4, 0, true, {0x80, 0x01}, none, {}, 0, {0, 0, 0, 0, 0, 0}, 0},
        {"vibrating pad, both top bits", 4, 0, true, {0xC0, 0x01}, none, {}, 0, {0, 0, 0, 0, 0, 0}, 0},
        {"vibrating pad, neither top bit", 4, 0, true, {0x3F, 0x01}, none, {}, 0, {0, 0, 0, 0, 0, 0}, 0},
        {"vibrating pad with one byte: all six", 4, 0, true, {0x40}, none, {}, 0, {1, 1, 1, 1, 1, 1}, 0},
        {"type 3: byte 0", 3, 0, true, {0x40, 0x01}, none, {}, 0, {1, 0, 0, 0, 0, 0}, 0},
        {"no modes, no data: all six", 2, 0, false, {}, none, {}, 0, {1, 1, 1, 1, 1, 1}, 0},
    };
    constexpr uint32_t DATA = 0x80150000u, TABLE = 0x80150100u;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < rec::SIZE; i++) SB(RECORD[0] + i, 0);
        for (uint32_t k = 0; k < 6; k++) SB(RECORD[0] + rec::ACTUATOR_ENABLE + k, 0x77); // cleared first
        SB(RECORD[0] + rec::CONTROLLER_TYPE, c.type);
        SH(RECORD[0] + rec::MODE_ID, c.mode_id);
        guest_write(DATA, c.data.data(), (uint32_t)c.data.size());
        SW(RECORD[0] + rec::ACTUATOR_DATA, c.with_data ? DATA : 0);
        SB(RECORD[0] + rec::ACTUATOR_DATA_LENGTH, (uint32_t)c.data.size());
        guest_write(RECORD[0] + rec::ACTUATOR_MAP, c.map.data(), 6);
        for (size_t a = 0; a < c.descriptors.size(); a++)
            guest_write(TABLE + 5 * (uint32_t)a, c.descriptors[a].data(), 5);
        SW(RECORD[0] + rec::ACTUATOR_TABLE, TABLE);
        SB(RECORD[0] + rec::ACTUATOR_COUNT, (uint32_t)c.descriptors.size());
        SW(POWER_USED, c.power_before);
        call(OP_ACTUATOR_ENABLE, RECORD[0]);
        EXPECT_EQ(guest_read(RECORD[0] + rec::ACTUATOR_ENABLE, 6), c.want_enable);
        EXPECT_EQ(LW(POWER_USED), c.power_after);
    }
}

// The budget of 60 units is shared by both ports in one vertical blank, port 1 first, and
// starts again at every blank: with a 50-unit actuator on port 1 and a 20-unit one on port 2,
// port 2's byte goes out as 0 while port 1's actuator runs, and as the caller's byte once
// port 1's caller stops its actuator.
TEST_F(PadDriver, PowerBudgetIsSharedByBothPortsAndRenewedEveryBlank) {
    model_install();
    plug_pad(0, 0);
    plug_pad(1, 0);
    init_and_start();
    after_blank(14); // both ports past detection: plain reads from here
    ASSERT_EQ(field8(1, rec::CONFIG_STEP), 255u);
    constexpr uint32_t TABLES[2] = {0x80150000u, 0x80150100u};
    constexpr uint32_t DATA[2] = {0x80150200u, 0x80150300u};
    const uint8_t power[2] = {50, 20};
    for (int p = 0; p < 2; p++) {
        // Tables as a configured controller's: one actuator driven by data byte 0.
        guest_write(TABLES[p], bytes{0, 0, 1, power[p], 0}.data(), 5);
        SW(RECORD[p] + rec::ACTUATOR_TABLE, TABLES[p]);
        SB(RECORD[p] + rec::ACTUATOR_COUNT, 1);
        SH(RECORD[p] + rec::MODE_ID, 0x0100);
        SB(RECORD[p] + rec::ACTUATOR_MAP, 0);
        guest_write(DATA[p], bytes{0xE0, 0x0E}.data(), 2);
        call(ACTUATOR_CALL, p ? 0x10 : 0x00, DATA[p], 2);
    }
    auto data_bytes = [](int port, uint64_t k) {
        auto e = exchanges_in_blank(port, k);
        return e.empty() ? bytes{} : bytes(e[0]->sent.begin() + 3, e[0]->sent.end());
    };
    after_blank(15);
    EXPECT_EQ(data_bytes(0, 15), (bytes{0xE0, 0x00})) << "byte 1 drives no actuator";
    EXPECT_EQ(data_bytes(1, 15), (bytes{0x00, 0x00})) << "70 units would pass 60";
    EXPECT_EQ(LW(POWER_USED), 50u);
    SB(DATA[0], 0x00); // port 1's caller stops its actuator
    after_blank(16);
    EXPECT_EQ(data_bytes(0, 16), (bytes{0x00, 0x00}));
    EXPECT_EQ(data_bytes(1, 16), (bytes{0xE0, 0x00}));
    EXPECT_EQ(LW(POWER_USED), 20u);
    SB(DATA[0], 0xE0);
    after_blank(17);
    EXPECT_EQ(data_bytes(0, 17), (bytes{0xE0, 0x00})) << "the budget starts at 0 again";
    EXPECT_EQ(data_bytes(1, 17), (bytes{0x00, 0x00}));
}

// ---------------------------------------------------------------------------
// Reset and latch

TEST_F(PadDriver, ResetForgetsTheConfigurationAndKeepsTheRest) {
    for (uint32_t i = 0; i < rec::SIZE; i++) SB(RECORD[0] + i, 0x40 + (i & 0x3F));
    SB(RECORD[0] + rec::PORT_STATE, 0);
    bytes before = guest_read(RECORD[0], rec::SIZE);
    call(OP_RESET, RECORD[0]);
    EXPECT_EQ(guest_read(RECORD[0], rec::SIZE), before) << "state 0: nothing changes, not even the map";

    SB(RECORD[0] + rec::PORT_STATE, 6);
    before = guest_read(RECORD[0], rec::SIZE);
    call(OP_RESET, RECORD[0]);
    bytes after = guest_read(RECORD[0], rec::SIZE);
    struct cleared {
        uint32_t off, size;
        uint8_t value;
    };
    const cleared fields[] = {
        {rec::PORT_STATE, 1, 0},     {rec::CONFIG_STEP, 1, 0},  {rec::MODE_ID, 2, 0},     {rec::STEP_HANDLER, 4, 0},
        {rec::REPLY_HANDLER, 4, 0},  {rec::MODE_COUNT, 1, 0},   {rec::MODE_INDEX, 1, 0},  {rec::ACTUATOR_COUNT, 1, 0},
        {rec::COMBO_COUNT, 1, 0},    {rec::MODE_TABLE, 4, 0},   {rec::ACTUATOR_TABLE, 4, 0}, {rec::COMBO_TABLE, 4, 0},
        {rec::ACTUATOR_MAP, 6, 0xFF},
    };
    for (uint32_t off = 0; off < rec::SIZE; off++) {
        uint8_t want = before[off];
        for (const auto& f : fields)
            if (off >= f.off && off < f.off + f.size) want = f.value;
        EXPECT_EQ(after[off], want) << "offset " << off;
    }
}

TEST_F(PadDriver, LatchMovesThePendingCommandToTheLast) {
    SB(RECORD[1] + rec::PENDING_COMMAND, 0x4D);
    SB(RECORD[1] + rec::LAST_COMMAND, 0x43);
    EXPECT_EQ(call(OP_LATCH, RECORD[1]), 0x4Du);
    EXPECT_EQ(field8(1, rec::PENDING_COMMAND), 0u);
    EXPECT_EQ(field8(1, rec::LAST_COMMAND), 0x4Du);
    EXPECT_EQ(call(OP_LATCH, RECORD[1]), 0u);
    EXPECT_EQ(field8(1, rec::LAST_COMMAND), 0u);
}

// ---------------------------------------------------------------------------
// Next port

struct next_case {
    const char* what;
    uint32_t code;
    uint32_t current, last;
    std::vector<uint32_t> prepare_results; // what the preparations answer, in turn
    uint32_t result;
    std::vector<uint32_t> missed;          // records handled as without a reply
    std::vector<uint32_t> prepared;
    uint32_t current_after;
    int32_t pending_after[2];
};

// The exchange of the current port ends: a complete one leaves its reply waiting, a failed
// one is handled at once; the port is deselected (through the second copy of the serial
// port's address) and the next port prepared, a port whose preparation fails counting as
// failed in turn.
TEST_F(PadDriver, NextPortRecordsTheResultAndPreparesTheNextPort) {
    const next_case cases[] = {
        {"complete, last port", 0, 1, 1, {}, 1, {}, {}, 2, {-1, 0}},
        {"complete, next port prepared", 0, 0, 1, {1}, 1, {}, {RECORD[1]}, 1, {0, -1}},
        {"failed, the preparation's answer", 0xFFFFFFFEu, 0, 1, {7}, 7, {RECORD[0]}, {RECORD[1]}, 1, {-1, -1}},
        {"no bookkeeping", 0xFFFFFFF7u, 0, 1, {1}, 1, {}, {RECORD[1]}, 1, {-1, -1}},
        {"the next preparation fails", 0, 0, 1, {0}, 1, {RECORD[1]}, {RECORD[1]}, 2, {0, -1}},
    };
    constexpr uint32_t SIO_COPY = 0x80150000u; // the second address copy, pointed at RAM
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        call(INIT, BUFFER[0], BUFFER[1]);
        guest_data_plant_values("pad_sio_regs_2", {SIO_COPY});
        guest_data_plant_values("pad_last_port", {c.last});
        SH(SIO_COPY + 10, 0x1003);
        SW(CURRENT_PORT, c.current);
        SW(EXCHANGE_STEP, 3);
        size_t answered = 0;
        sandbox_fake(PREPARE_PORT, [&](const sandbox_args&) { R[2] = c.prepare_results[answered++]; });
        sandbox_fake(MISSED);
        sandbox_fake(OP_LATCH);
        EXPECT_EQ(call(OP_NEXT_PORT, c.code), c.result);
        std::vector<uint32_t> missed, latched, prepared;
        for (const auto& a : sandbox_fake_calls(MISSED)) missed.push_back(a.a[0]);
        for (const auto& a : sandbox_fake_calls(OP_LATCH)) latched.push_back(a.a[0]);
        for (const auto& a : sandbox_fake_calls(PREPARE_PORT)) prepared.push_back(a.a[0]);
        EXPECT_EQ(missed, c.missed);
        EXPECT_EQ(latched, c.missed) << "each failure latches its command";
        EXPECT_EQ(prepared, c.prepared);
        EXPECT_EQ(LW(CURRENT_PORT), c.current_after);
        EXPECT_EQ(LW(EXCHANGE_STEP), 0u);
        EXPECT_EQ(LHU(SIO_COPY + 10), 0u) << "deselected";
        EXPECT_EQ((int32_t)LW(REPLY_PENDING), c.pending_after[0]);
        EXPECT_EQ((int32_t)LW(REPLY_PENDING + 4), c.pending_after[1]);
    }
}

} // namespace
