// The controller driver's configuration machine: detection with the runtime's digital pad
// blank by blank, unplugging, and a scripted configurable controller (wrapped around the
// serial-port registers) whose modes, actuators and combinations are read into the record;
// then the routines one by one (choosing the command, taking a reply, a miss, the tables'
// size and layout, the table reader, the mapping, the builders).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "runtime/core/io.h"
#include "tests/recomp/lib_pad_support.h"
#include "tests/support/sandbox.h"

using namespace pad;

namespace {

using bytes = std::vector<uint8_t>;

class PadConfig : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_reset();
        model_install();
    }
    // The exchange of a port during blank k's poll (one at most).
    const model_exchange* during(int port, uint64_t k) {
        auto v = exchanges_in_blank(port, k);
        return v.empty() ? nullptr : v[0];
    }
    uint32_t state(int port) { return call(STATE_QUERY, port ? 0x10 : 0x00); }
    uint32_t info(int port, int32_t kind, int32_t index = 0) {
        return call(INFO_QUERY, port ? 0x10 : 0x00, (uint32_t)kind, (uint32_t)index);
    }
    // Runs blanks from `from` until `done` holds (checked after each), at most `limit` blanks;
    // returns the blank it held at, 0 if never. `each` runs before every blank.
    uint64_t run_until(uint64_t from, uint64_t limit, const std::function<bool(void)>& done,
                       const std::function<void(uint64_t)>& each = nullptr) {
        for (uint64_t k = from; k < from + limit; k++) {
            if (each) each(k);
            after_blank(k);
            if (done()) return k;
        }
        return 0;
    }
};

// A configurable controller with two modes, two actuators and two combinations, one of which
// needs a continuation.
void configurable(model_controller& m, uint8_t base = 0x10) {
    m.modelled = true;
    m.configurable = true;
    m.id = 0x73;
    m.data = {0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
    m.modes = {0x0100, 0x0201};
    m.mode_index = 1;
    m.actuators = {{0x00, 0x01, 0x00, 10}, {0x01, 0x81, 0x01, 20}};
    m.combos = {{base, (uint8_t)(base + 1)}, {}};
    for (uint8_t i = 0; i < 7; i++) m.combos[1].push_back((uint8_t)(base + 0x20 + i));
}

// ---------------------------------------------------------------------------
// The runtime's digital pad

// The first read reply is taken at the port's second preparation and starts detection; the
// enter-configuration command then goes unanswered 12 times while the buffer keeps the first
// reply; from then on the read command goes out at every blank and the buffer follows the
// pad one blank late (nothing on port 2). The state query reads 0, then 1 until the last
// 0x43 has been latched out, then 2; never 4 or 6, so a mapping is always refused.
TEST_F(PadConfig, DigitalPadDetectionBlankByBlank) {
    init_and_start();
    const uint16_t first = 0x1234;
    for (uint64_t k = 1; k <= 18; k++) {
        SCOPED_TRACE(k);
        uint16_t bits = k == 1 ? first : (uint16_t)(0x0F00u + k);
        plug_pad(0, bits);
        after_blank(k);
        const model_exchange* e = during(0, k);
        ASSERT_NE(e, nullptr);
        if (k == 1 || k >= 14) {
            EXPECT_EQ(e->sent, (bytes{0x01, 0x42, 0x00, 0x00, 0x00}));
        } else {
            EXPECT_EQ(e->sent, (bytes{0x01, 0x43})) << "unanswered: the port ends at the third byte";
        }
        bytes buffer = buffer_bytes(0, 4);
        if (k == 1) {
            EXPECT_EQ(buffer, (bytes{0xFF, 0x00, 0x00, 0x00})) << "not taken yet";
        } else {
            uint16_t shown = k <= 14 ? first : (uint16_t)(0x0F00u + k - 1);
            bytes want = {0x00, 0x41};
            for (uint8_t b : buttons_sent(shown)) want.push_back(b);
            EXPECT_EQ(buffer, want);
        }
        uint32_t want_state = k == 1 ? 0 : k <= 14 ? 1 : 2;
        EXPECT_EQ(state(0), want_state);
        EXPECT_EQ(field8(0, rec::PORT_STATE), k == 1 ? 0u : k <= 12 ? 1u : 2u);
        EXPECT_EQ(field32(0, rec::MISS_COUNT), k <= 1 ? 0u : (uint32_t)std::min<uint64_t>(k - 1, 12));
        EXPECT_EQ(info(0, 1), k == 1 ? 0u : 4u) << "controller type";
        EXPECT_EQ(info(0, 2), 0u) << "no configurable modes";
        EXPECT_EQ(call(MAPPING_REQUEST, 0x00, 0x80150000u), 0u);
        EXPECT_EQ(buffer_bytes(1, 2), (bytes{0xFF, 0x00})) << "no controller on port 2: marked every blank";
    }
    EXPECT_EQ(field32(1, rec::MISS_COUNT), 18u);
    EXPECT_EQ(field8(1, rec::PORT_STATE), 0u);
}

// Unplugged after detection finished, a pad's last reply stays in the buffer for 11 more
// blanks; the 12th miss resets the port and marks the buffer, and then every miss marks it.
// Plugged again, the next good reply starts detection again.
TEST_F(PadConfig, UnpluggingMarksTheBufferAfterTheAbsorbedMisses) {
    plug_pad(0, 0x00F0);
    init_and_start();
    after_blank(16);
    ASSERT_EQ(field8(0, rec::CONFIG_STEP), 255u);
    unplug_pad(0);
    bytes last = {0x00, 0x41};
    for (uint8_t b : buttons_sent(0x00F0)) last.push_back(b);
    for (uint64_t k = 17; k <= 28; k++) {
        SCOPED_TRACE(k);
        after_blank(k);
        if (k <= 27) {
            EXPECT_EQ(buffer_bytes(0, 4), last);
            EXPECT_EQ(field8(0, rec::CONFIG_STEP), 255u);
        } else {
            EXPECT_EQ(buffer_bytes(0, 2), (bytes{0xFF, 0x00}));
            EXPECT_EQ(field8(0, rec::PORT_STATE), 0u);
            EXPECT_EQ(field8(0, rec::CONFIG_STEP), 0u);
            EXPECT_EQ(info(0, 1), 0u);
        }
    }
    SB(BUFFER[0], 0x00); // a stale mark is renewed at the next miss
    after_blank(29);
    EXPECT_EQ(buffer_bytes(0, 2), (bytes{0xFF, 0x00}));
    EXPECT_EQ(info(0, 100), 12u + 13u) << "every exchange without a reply since init, detection's included";

    plug_pad(0, 0);
    after_blank(30);
    after_blank(31);
    EXPECT_EQ(field8(0, rec::PORT_STATE), 1u);
    EXPECT_EQ(during(0, 31)->sent, (bytes{0x01, 0x43}));
}

// ---------------------------------------------------------------------------
// A configurable controller

// The machine reads the controller's modes, actuators and combinations into the work area
// (laid out 4-aligned after the record's first 100 bytes), reaches state 6, takes the
// controller out of configuration mode and goes back to plain reads; the queries report it.
TEST_F(PadConfig, ConfigurableControllerIsReadToState6AndLeftInNormalMode) {
    configurable(model(0));
    init_and_start();
    std::vector<uint32_t> states;
    uint64_t done = run_until(1, 200, [&] {
        states.push_back(state(0));
        return field8(0, rec::CONFIG_STEP) == 255 && field8(0, rec::PORT_STATE) == 6 && state(0) == 6;
    });
    ASSERT_NE(done, 0u);
    for (uint32_t s : states) EXPECT_TRUE(s == 0 || s == 1 || s == 4 || s == 6) << s;
    EXPECT_FALSE(model(0).in_config);
    EXPECT_EQ(model(0).exchanges[1].sent[1], 0x43);
    EXPECT_EQ(model(0).exchanges[1].sent[3], 0x01) << "enter";

    const uint32_t r = RECORD[0];
    const uint32_t modes = r + 100, actuators = modes + 4, combos = actuators + 12;
    EXPECT_EQ(field32(0, rec::MODE_TABLE), modes);
    EXPECT_EQ(field32(0, rec::ACTUATOR_TABLE), actuators);
    EXPECT_EQ(field32(0, rec::COMBO_TABLE), combos);
    EXPECT_EQ(LHU(modes), 0x0100u);
    EXPECT_EQ(LHU(modes + 2), 0x0201u);
    EXPECT_EQ(guest_read(actuators, 10), (bytes{0x00, 0x01, 0x00, 10, 0, 0x01, 0x01, 0x01, 20, 1}));
    EXPECT_EQ(LBU(combos), 2u);
    EXPECT_EQ(LW(combos + 4), combos + 16);
    EXPECT_EQ(LBU(combos + 8), 7u);
    EXPECT_EQ(LW(combos + 12), combos + 16 + 4);
    EXPECT_EQ(guest_read(combos + 16, 2), model(0).combos[0]);
    EXPECT_EQ(guest_read(combos + 20, 7), model(0).combos[1]);

    EXPECT_EQ(info(0, 1), 7u);
    EXPECT_EQ(info(0, 2), 0x0201u) << "the current mode's identity";
    EXPECT_EQ(info(0, 3), 1u);
    EXPECT_EQ(info(0, 4, -1), 2u);
    EXPECT_EQ(info(0, 4, 0), 0x0100u);
    EXPECT_EQ(info(0, 4, 1), 0x0201u);
    EXPECT_EQ(info(0, 4, 2), 0u);
    EXPECT_EQ(info(0, 100), 0u);
    after_blank(done + 1);
    EXPECT_EQ(during(0, done + 1)->sent[1], 0x42);
    EXPECT_EQ(buffer_bytes(0, 2), (bytes{0x00, 0x73}));
}

// Mode identities with the top bit set (a reply's identity byte from 0x80) come back from the
// mode table as the halfwords they are, not sign-extended.
TEST_F(PadConfig, ModeIdentitiesFromTheTopBitComeBackAsTheyWereRead) {
    configurable(model(0));
    model(0).modes = {0x8100, 0xFF01};
    init_and_start();
    ASSERT_NE(run_until(1, 200, [&] { return field8(0, rec::CONFIG_STEP) == 255 && state(0) == 6; }), 0u);
    EXPECT_EQ(info(0, 4, -1), 2u);
    EXPECT_EQ(info(0, 4, 0), 0x8100u);
    EXPECT_EQ(info(0, 4, 1), 0xFF01u);
    EXPECT_EQ(info(0, 2), 0xFF01u) << "the current mode's identity";
}

// A mapping sent to a controller with complete tables: the controller enters configuration
// mode, takes the six bytes with 0x4D and leaves again; actuator_map follows the table, and
// the next reads carry the caller's actuator bytes as the map and the budget allow. While it
// is sent the state query reports 4 and a second request is refused.
TEST_F(PadConfig, MappingIsSentAndTheActuatorBytesFollowIt) {
    configurable(model(0));
    init_and_start();
    uint64_t k = run_until(1, 200, [&] { return state(0) == 6; });
    ASSERT_NE(k, 0u);
    constexpr uint32_t TABLE = 0x80150000u, DATA = 0x80150100u;
    const bytes table = {1, 1, 0, 0xFF, 0xFF, 0xFF};
    guest_write(TABLE, table.data(), 6);
    size_t before = model(0).exchanges.size();
    EXPECT_EQ(call(MAPPING_REQUEST, 0x00, TABLE), 1u);
    EXPECT_EQ(call(MAPPING_REQUEST, 0x00, TABLE), 0u) << "busy";
    std::vector<uint32_t> states;
    uint64_t end = run_until(k + 1, 20, [&] {
        states.push_back(state(0));
        return field8(0, rec::CONFIG_STEP) == 255 && state(0) == 6;
    });
    ASSERT_NE(end, 0u);
    for (size_t i = 0; i + 1 < states.size(); i++) EXPECT_EQ(states[i], 4u);
    std::vector<uint8_t> commands;
    for (size_t i = before; i < model(0).exchanges.size(); i++) commands.push_back(model(0).exchanges[i].sent[1]);
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(bytes(commands.begin(), commands.begin() + 3), (bytes{0x43, 0x4D, 0x43}));
    EXPECT_EQ(model(0).mapping, table);
    EXPECT_FALSE(model(0).in_config);
    EXPECT_EQ(guest_read(RECORD[0] + rec::ACTUATOR_MAP, 6), (bytes{1, 1, 0, 0xFF, 0xFF, 0xFF}));

    // Actuator 1 (any byte) drives bytes 0 and 1, actuator 0 (bit 0) byte 2: 30 units.
    guest_write(DATA, bytes{0x01, 0x02, 0x01, 0x09}.data(), 4);
    call(ACTUATOR_CALL, 0x00, DATA, 4);
    after_blank(end + 1);
    const model_exchange* e = during(0, end + 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(bytes(e->sent.begin() + 3, e->sent.end()), (bytes{0x01, 0x02, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(LW(POWER_USED), 30u);
    SB(DATA + 2, 0x02); // bit 0 clear: actuator 0 is not wanted
    after_blank(end + 2);
    e = during(0, end + 2);
    EXPECT_EQ(bytes(e->sent.begin() + 3, e->sent.end()), (bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(LW(POWER_USED), 20u);
}

// ---------------------------------------------------------------------------
// The size rule

struct size_case {
    uint32_t modes, actuators;
    std::vector<uint32_t> combo_lengths;
    uint32_t size;
    bool fits;
};

// The tables' size by the rule is a multiple of 4: 128 fits, 132 (the first size above it the
// rule can give) does not, and such a controller leaves configuration mode without modes.
TEST_F(PadConfig, SizeRuleDecidesWhetherTheTablesAreRead) {
    const size_case cases[] = {
        {2, 2, {100}, 128, true},
        {2, 2, {101}, 132, false},
        {2, 2, {97}, 128, true},
        {1, 0, {1, 2, 3}, 4 + 0 + 4 + 36, true},
        {20, 1, {8, 8}, 40 + 8 + 4 + 32, true},
        {20, 5, {40, 1}, 40 + 28 + 4 + 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.modes << " modes, " << c.actuators << " actuators, size " << c.size);
        SetUp();
        model_controller& m = model(0);
        configurable(m);
        m.modes.clear();
        for (uint32_t i = 0; i < c.modes; i++) m.modes.push_back((uint16_t)(0x0100 + i));
        m.mode_index = 0;
        m.actuators.assign(c.actuators, {0, 0, 0, 1});
        m.combos.clear();
        for (uint32_t n : c.combo_lengths) m.combos.push_back(bytes(n, 0x5C));
        init_and_start();
        uint64_t k = run_until(1, 400, [&] {
            uint32_t s = field8(0, rec::PORT_STATE);
            return field8(0, rec::CONFIG_STEP) == 255 && (s == 6 || s == 2);
        });
        ASSERT_NE(k, 0u);
        // The combinations' size as detection summed it, with the counts as it read them (a
        // rejected port has been reset since).
        bytes saved = guest_read(RECORD[0], rec::SIZE);
        SB(RECORD[0] + rec::MODE_COUNT, c.modes);
        SB(RECORD[0] + rec::ACTUATOR_COUNT, c.actuators);
        EXPECT_EQ(call(TABLE_SIZE, RECORD[0]), c.size);
        guest_write(RECORD[0], saved.data(), rec::SIZE);
        EXPECT_EQ(field8(0, rec::PORT_STATE), c.fits ? 6u : 2u);
        if (c.fits) {
            EXPECT_EQ(guest_read(field32(0, rec::COMBO_TABLE) + 8 * (uint32_t)c.combo_lengths.size(), 1)[0], 0x5Cu);
        } else {
            EXPECT_EQ(field32(0, rec::ACTUATOR_TABLE), 0u) << "nothing laid out";
            EXPECT_EQ(field16(0, rec::MODE_ID), 0u);
            EXPECT_FALSE(m.in_config) << "taken out of configuration mode";
        }
        after_blank(k + 2);
        EXPECT_EQ(during(0, k + 2)->sent[1], 0x42);
        EXPECT_EQ(state(0), c.fits ? 6u : 2u);
    }
}

TEST_F(PadConfig, SizeOfTheTablesFollowsTheRule) {
    struct row {
        uint32_t modes, actuators, combo_size, size;
    };
    const row rows[] = {{0, 0, 0, 4}, {1, 0, 0, 8}, {2, 1, 0, 16}, {3, 3, 12, 8 + 16 + 4 + 12}, {255, 255, 0, 512 + 1276 + 4}};
    for (const auto& r : rows) {
        SB(RECORD[0] + rec::MODE_COUNT, r.modes);
        SB(RECORD[0] + rec::ACTUATOR_COUNT, r.actuators);
        SH(RECORD[0] + rec::COMBO_SIZE, r.combo_size);
        EXPECT_EQ(call(TABLE_SIZE, RECORD[0]), r.size) << r.modes << " " << r.actuators;
    }
}

// ---------------------------------------------------------------------------
// Misses during configuration

// Silent exchanges while the tables are read: 11 in a row are absorbed (the buffer keeps
// the last reply and the reading goes on), the 12th resets the port and marks the buffer, and
// detection starts again and completes.
TEST_F(PadConfig, MissesWhileReadingTablesAreAbsorbedElevenTimes) {
    for (int misses : {11, 12}) {
        SCOPED_TRACE(misses);
        SetUp();
        configurable(model(0));
        init_and_start();
        uint64_t k = run_until(1, 200, [&] { return field8(0, rec::PORT_STATE) == 4; });
        ASSERT_NE(k, 0u);
        bytes shown = buffer_bytes(0, 8);
        model(0).silent = misses;
        bool marked = false, reset = false;
        uint64_t end = run_until(k + 1, 300, [&] {
            if (LBU(BUFFER[0]) == 0xFF) marked = true;
            if (field8(0, rec::PORT_STATE) == 0) reset = true;
            if (!marked) {
                EXPECT_EQ(buffer_bytes(0, 8), shown);
            }
            return model(0).silent == 0 && field8(0, rec::PORT_STATE) == 6 && field8(0, rec::CONFIG_STEP) == 255;
        });
        ASSERT_NE(end, 0u) << "the tables are read in the end";
        EXPECT_EQ(marked, misses == 12);
        EXPECT_EQ(reset, misses == 12);
        EXPECT_EQ(info(0, 100), (uint32_t)misses);
        EXPECT_EQ(LHU(RECORD[0] + 100 + 2), 0x0201u);
    }
}

struct miss_case {
    const char* what;
    uint8_t step, fails, port_state, id;
    uint8_t want_step, want_fails, want_state;
    bool marked;
};

TEST_F(PadConfig, MissedExchangeIsCountedAndAbsorbedOrMarked) {
    const miss_case cases[] = {
        {"no configuration: marked at once", 0, 0, 0, 0x41, 0, 0, 0, true},
        {"marked unless in configuration mode", 0, 0, 1, 0xF3, 0, 0, 1, false},
        {"entering: 11th miss absorbed", 1, 10, 1, 0x41, 1, 11, 1, false},
        {"entering: 12th miss gives up", 1, 11, 1, 0x41, 255, 11, 2, false},
        {"reading: 11th miss absorbed", 3, 10, 4, 0x41, 3, 11, 4, false},
        {"reading: 12th miss resets and marks", 3, 11, 4, 0x41, 0, 11, 0, true},
        {"done: 12th miss resets and marks", 255, 11, 2, 0x41, 0, 11, 0, true},
        {"done without a state: marked, not reset", 255, 11, 0, 0x41, 255, 11, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        call(INIT, BUFFER[0], BUFFER[1]);
        guest_write(BUFFER[0], bytes{0x00, 0x41, 0x12, 0x34}.data(), 4);
        SB(RX_AREA[0], c.id);
        SB(RECORD[0] + rec::CONFIG_STEP, c.step);
        SB(RECORD[0] + rec::FAIL_COUNT, c.fails);
        SB(RECORD[0] + rec::PORT_STATE, c.port_state);
        SB(RECORD[0] + rec::CONTROLLER_TYPE, 4);
        SB(RECORD[0] + rec::RECEIVE_LENGTH, 4);
        SW(RECORD[0] + rec::MISS_COUNT, 41);
        call(MISSED, RECORD[0]);
        EXPECT_EQ(field32(0, rec::MISS_COUNT), 42u);
        EXPECT_EQ(field8(0, rec::CONFIG_STEP), c.want_step);
        EXPECT_EQ(field8(0, rec::FAIL_COUNT), c.want_fails);
        EXPECT_EQ(field8(0, rec::PORT_STATE), c.want_state);
        if (c.marked) {
            EXPECT_EQ(buffer_bytes(0, 4), (bytes{0xFF, 0x00, 0x12, 0x34}));
            EXPECT_EQ(field8(0, rec::CONTROLLER_TYPE), 0u);
            EXPECT_EQ(field8(0, rec::RECEIVE_LENGTH), 0u);
        } else {
            EXPECT_EQ(buffer_bytes(0, 4), (bytes{0x00, 0x41, 0x12, 0x34}));
            EXPECT_EQ(field8(0, rec::CONTROLLER_TYPE), 4u);
        }
    }
}

// ---------------------------------------------------------------------------
// Taking replies

struct reset_case {
    const char* what;
    bytes reply;          // the receive area from byte 0
    uint8_t step, port_state, type, pending;
    uint32_t step_handler;
    uint8_t ack_wait;
    bool reset;
};

// The port is reset by a reply whose type changed, by a marker of 0 (except while detection
// enters configuration mode, or while the acknowledge flag is up), by a reply outside
// configuration mode during the handler steps, and by an ID without a type.
TEST_F(PadConfig, RepliesResetThePortOnTheirTriggers) {
    const reset_case cases[] = {
        {"same type", {0x41, 0x5A, 1, 2}, 255, 2, 4, 0, 0, 0, false},
        {"type changed", {0x73, 0x5A, 1, 2, 3, 4, 5, 6}, 255, 2, 4, 0, 0, 0, true},
        {"marker 0", {0x41, 0x00, 1, 2}, 255, 2, 4, 0, 0, 0, true},
        {"marker 0 entering detection's configuration mode", {0x41, 0x00, 1, 2}, 1, 1, 4, 0x43, 0, 0, false},
        {"marker 0 entering for a mapping", {0x41, 0x00, 1, 2}, 1, 6, 4, 0x43, 0x800B1F24u, 0, true},
        {"marker 0 with the acknowledge flag", {0x41, 0x00, 1, 2}, 255, 2, 4, 0, 0, 1, false},
        {"read reply during the handler steps", {0x41, 0x5A, 1, 2}, 3, 1, 4, 0x4C, 0, 0, true},
        {"configuration reply during the handler steps", {0xF3, 0x5A, 0, 0, 0, 0, 0, 1}, 2, 1, 4, 0x45, 0, 0, false},
        {"no type", {0x01, 0x5A, 1, 2}, 255, 2, 4, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        call(INIT, BUFFER[0], BUFFER[1]);
        guest_write(RX_AREA[0], c.reply.data(), (uint32_t)c.reply.size());
        SB(RECORD[0] + rec::RX_COUNT, (uint32_t)c.reply.size());
        SB(RECORD[0] + rec::CONFIG_STEP, c.step);
        SB(RECORD[0] + rec::PORT_STATE, c.port_state);
        SB(RECORD[0] + rec::CONTROLLER_TYPE, c.type);
        SB(RECORD[0] + rec::PENDING_COMMAND, c.pending);
        SW(RECORD[0] + rec::STEP_HANDLER, c.step_handler);
        SB(RECORD[0] + rec::ACK_WAIT, c.ack_wait);
        SB(RECORD[0] + rec::ACTUATOR_MAP, 2);
        SB(RECORD[0] + rec::FAIL_COUNT, 5);
        sandbox_fake(DETECT_REPLY, [](const sandbox_args&) { R[2] = 0; });
        call(TAKE_REPLY, RECORD[0]);
        EXPECT_EQ(field8(0, rec::ACTUATOR_MAP), c.reset ? 0xFFu : 2u) << "reset";
        EXPECT_EQ(field8(0, rec::FAIL_COUNT), (c.reply[0] >> 4) == 0 ? 5u : 0u);
        functable_restore();
    }
}

// A reply outside configuration mode goes to the caller's buffer: 0x00, the ID, the data
// bytes without the marker, and the count; a configuration-mode reply leaves the buffer and
// the type alone; an ID without a type marks the buffer.
TEST_F(PadConfig, TakenReplyFillsTheCallersBuffer) {
    call(INIT, BUFFER[0], BUFFER[1]);
    SB(RECORD[0] + rec::CONFIG_STEP, 255);
    guest_write(RX_AREA[0], bytes{0x73, 0x5A, 1, 2, 3, 4, 5, 6, 0xEE}.data(), 9);
    SB(RECORD[0] + rec::RX_COUNT, 8);
    SB(BUFFER[0] + 8, 0xAB);
    call(TAKE_REPLY, RECORD[0]);
    EXPECT_EQ(buffer_bytes(0, 9), (bytes{0x00, 0x73, 1, 2, 3, 4, 5, 6, 0xAB}));
    EXPECT_EQ(field8(0, rec::RECEIVE_LENGTH), 8u);
    EXPECT_EQ(field8(0, rec::CONTROLLER_TYPE), 7u);

    guest_write(RX_AREA[0], bytes{0xF3, 0x5A, 9, 9, 9, 9, 9, 9}.data(), 8);
    call(TAKE_REPLY, RECORD[0]);
    EXPECT_EQ(buffer_bytes(0, 8), (bytes{0x00, 0x73, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(field8(0, rec::CONTROLLER_TYPE), 7u);

    SB(RX_AREA[0], 0x00);
    call(TAKE_REPLY, RECORD[0]);
    EXPECT_EQ(buffer_bytes(0, 3), (bytes{0xFF, 0x00, 1}));
    EXPECT_EQ(field8(0, rec::CONTROLLER_TYPE), 0u);
    EXPECT_EQ(field8(0, rec::RECEIVE_LENGTH), 0u);
}

// A controller that answers 0xF3 from the start keeps type 0 and its buffer is not updated;
// it is told to leave configuration mode at every exchange until it answers another ID.
TEST_F(PadConfig, ControllerAnsweringF3FromTheStartIsToldToLeave) {
    model_controller& m = model(0);
    m.modelled = true;
    m.configurable = true; // it answers 0x43 too
    m.id = 0xF3;
    m.data = bytes(6, 0x00);
    init_and_start();
    for (uint64_t k = 1; k <= 6; k++) {
        SCOPED_TRACE(k);
        after_blank(k);
        const model_exchange* e = during(0, k);
        ASSERT_NE(e, nullptr);
        if (k >= 2) {
            EXPECT_EQ(e->sent[1], 0x43);
            EXPECT_EQ(e->sent[3], 0x00);
        }
        EXPECT_EQ(buffer_bytes(0, 2), (bytes{0xFF, 0x00}));
        EXPECT_EQ(info(0, 1), 0u);
    }
    m.id = 0x41;
    m.data = {0x0F, 0xF0};
    after_blank(7);
    after_blank(8);
    EXPECT_EQ(buffer_bytes(0, 4), (bytes{0x00, 0x41, 0x0F, 0xF0}));
}

// ---------------------------------------------------------------------------
// Agreement

// A value is taken only when two consecutive replies agree: a controller that answers a mode's
// identity wrongly every other time is asked until two answers agree; one whose status never
// agrees is asked again at every blank, with no limit.
TEST_F(PadConfig, ValuesAreTakenOnlyWhenTwoRepliesAgree) {
    model_controller& m = model(0);
    configurable(m);
    int asks = 0;
    m.on_data = [&](uint8_t command, uint8_t, bytes& d) {
        if (command == 0x4C && (++asks % 3) == 2) d[3] ^= 0x40;
    };
    init_and_start();
    ASSERT_NE(run_until(1, 300, [&] { return state(0) == 6; }), 0u);
    EXPECT_EQ(LHU(RECORD[0] + 100), 0x0100u);
    EXPECT_EQ(LHU(RECORD[0] + 102), 0x0201u);
    EXPECT_EQ(info(0, 2), 0x0201u);

    SetUp();
    configurable(model(0));
    uint8_t n = 0;
    model(0).on_data = [&](uint8_t command, uint8_t, bytes& d) {
        if (command == 0x45) d[1] = (uint8_t)(++n & 1 ? 2 : 3); // the mode count flips
    };
    init_and_start();
    after_blank(60);
    EXPECT_EQ(field8(0, rec::CONFIG_STEP), 2u);
    EXPECT_EQ(field8(0, rec::PORT_STATE), 1u);
    size_t status_asks = 0;
    for (uint64_t k = 40; k <= 60; k++) status_asks += during(0, k)->sent[1] == 0x45 ? 1 : 0;
    EXPECT_EQ(status_asks, 21u) << "one exchange per blank, every one asking again";
}

// A controller whose current mode has identity 0 offers no configurable modes: the layout is
// refused and detection starts again at its status step, pass after pass.
TEST_F(PadConfig, ModeIdentityZeroRestartsDetection) {
    model_controller& m = model(0);
    configurable(m);
    m.modes = {0x0000, 0x0201};
    m.mode_index = 0;
    init_and_start();
    after_blank(80);
    EXPECT_EQ(field8(0, rec::PORT_STATE), 1u);
    EXPECT_EQ(field32(0, rec::ACTUATOR_TABLE), 0u);
    size_t passes = 0;
    for (const auto& e : m.exchanges) passes += e.sent.size() > 1 && e.sent[1] == 0x45 ? 1 : 0;
    EXPECT_GT(passes, 8u);
    EXPECT_TRUE(m.in_config);
}

// ---------------------------------------------------------------------------
// Two ports

// Both ports read their tables in the same blanks, with combinations that need
// continuations: each record ends with its own controller's bytes, none in the other's.
TEST_F(PadConfig, TwoPortsReadingTablesTogetherKeepTheirRecordsApart) {
    configurable(model(0), 0x10);
    configurable(model(1), 0xA0);
    for (auto* m : {&model(0), &model(1)}) m->combos.push_back(bytes{});
    for (uint8_t i = 0; i < 12; i++) {
        model(0).combos[2].push_back((uint8_t)(0x40 + i));
        model(1).combos[2].push_back((uint8_t)(0xD0 + i));
    }
    init_and_start();
    bool together = false;
    uint64_t k = run_until(1, 300, [&] {
        if (field8(0, rec::CONFIG_COUNT) != 0 && field8(1, rec::CONFIG_COUNT) != 0) together = true;
        return state(0) == 6 && state(1) == 6;
    });
    ASSERT_NE(k, 0u);
    EXPECT_TRUE(together) << "both were inside an entry at the same time";
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        uint32_t combos = field32(p, rec::COMBO_TABLE);
        for (uint32_t i = 0; i < 3; i++) {
            const bytes& want = model(p).combos[i];
            EXPECT_EQ(LBU(combos + 8 * i), want.size());
            EXPECT_EQ(guest_read(LW(combos + 8 * i + 4), (uint32_t)want.size()), want);
        }
        EXPECT_EQ(LHU(RECORD[p] + 100), 0x0100u);
        EXPECT_EQ(LHU(RECORD[p] + 102), 0x0201u);
        EXPECT_EQ(guest_read(RECORD[p] + 104, 10), (bytes{0x00, 0x01, 0x00, 10, 0, 0x01, 0x01, 0x01, 20, 1}));
        // The tables end 64 bytes into the work area: the rest holds nothing.
        EXPECT_EQ(guest_read(RECORD[p] + 164, 63), bytes(63, 0));
    }
}

// ---------------------------------------------------------------------------
// Choosing the command

struct choose_case {
    const char* what;
    uint8_t id, type, step, port_state;
    uint32_t step_handler;
    uint8_t want_command, want_param;
    bool reset;
};

TEST_F(PadConfig, CommandIsChosenByTheLastReplyAndTheStep) {
    const choose_case cases[] = {
        {"nothing under way", 0x41, 4, 0, 0, 0, 0, 0, false},
        {"done", 0x41, 4, 255, 2, 0, 0, 0, false},
        {"enter", 0x41, 4, 1, 1, 0, 0x43, 1, false},
        {"leave", 0xF3, 4, 254, 6, 0x800B1A1Cu, 0x43, 0, false},
        {"detection's status", 0xF3, 4, 2, 1, 0, 0x45, 0, false},
        {"table reader's mode", 0xF3, 4, 2, 4, 0x800B1A1Cu, 0x4C, 0, false},
        {"done after a configuration reply: leave", 0xF3, 4, 255, 6, 0, 0x43, 0, false},
        {"configuration reply without a type: leave", 0xF3, 0, 2, 1, 0, 0x43, 0, false},
        {"configuration reply while without modes: reset", 0xF3, 7, 1, 2, 0, 0, 0, true},
        {"tables too large: leave, no reset", 0xF3, 7, 254, 2, 0, 0x43, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        call(INIT, BUFFER[0], BUFFER[1]);
        SB(RX_AREA[0], c.id);
        SB(RECORD[0] + rec::CONTROLLER_TYPE, c.type);
        SB(RECORD[0] + rec::CONFIG_STEP, c.step);
        SB(RECORD[0] + rec::PORT_STATE, c.port_state);
        SW(RECORD[0] + rec::STEP_HANDLER, c.step_handler);
        SW(RECORD[0] + rec::MODE_TABLE, RECORD[0] + 100);
        EXPECT_EQ(call(CHOOSE_COMMAND, RECORD[0]), 0u);
        EXPECT_EQ(field8(0, rec::PENDING_COMMAND), c.want_command);
        if (c.want_command == 0x43) {
            EXPECT_EQ(field8(0, rec::COMMAND_PARAMS), c.want_param);
        }
        EXPECT_EQ(field8(0, rec::PORT_STATE) == 0 && c.port_state != 0, c.reset);
        if (c.reset) {
            EXPECT_EQ(field8(0, rec::CONFIG_STEP), 0u);
        }
    }
}

// The seven builders set the command, its parameter, the parameter bytes' address and count.
TEST_F(PadConfig, BuildersSetTheCommandFields) {
    struct row {
        uint32_t builder;
        uint8_t command;
        bool param;
    };
    const row rows[] = {{BUILD_CONFIG, 0x43, true},  {BUILD_STATUS, 0x45, false},   {BUILD_MODE, 0x4C, true},
                        {BUILD_ACTUATOR, 0x46, true}, {BUILD_COMBO, 0x47, true},     {BUILD_COMBO_MORE, 0x4B, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        SW(RECORD[1] + rec::COMMAND_DATA, 0x12345678u);
        SB(RECORD[1] + rec::COMMAND_PARAMS, 0x99);
        call(r.builder, RECORD[1], 0x05);
        EXPECT_EQ(field8(1, rec::PENDING_COMMAND), r.command);
        EXPECT_EQ(field32(1, rec::COMMAND_DATA), r.param ? RECORD[1] + rec::COMMAND_PARAMS : 0u);
        EXPECT_EQ(field8(1, rec::COMMAND_DATA_LENGTH), r.param ? 1u : 0u);
        EXPECT_EQ(field8(1, rec::COMMAND_PARAMS), r.param ? 0x05u : 0x99u);
    }
    SW(RECORD[1] + rec::COMMAND_SOURCE, 0x80150000u);
    call(MAPPING_STEP, RECORD[1]);
    EXPECT_EQ(field8(1, rec::PENDING_COMMAND), 0x4Du);
    EXPECT_EQ(field32(1, rec::COMMAND_DATA), 0x80150000u);
    EXPECT_EQ(field8(1, rec::COMMAND_DATA_LENGTH), 6u);
}

// ---------------------------------------------------------------------------
// Layout, the table reader, the mapping

// The layout is refused, and nothing changes, without a work area, with tables already laid
// out, or while a configuration sequence may not start.
TEST_F(PadConfig, LayoutIsRefusedWhileBusyOrAlreadyDone) {
    struct row {
        const char* what;
        uint32_t area, actuator_table;
        uint16_t mode_id;
        uint8_t step;
        uint32_t result;
    };
    const row rows[] = {
        {"laid out", RECORD[0] + 99, 0, 0x0100, 255, 1},
        {"no work area", 0, 0, 0x0100, 255, 0},
        {"already laid out", RECORD[0] + 99, RECORD[0] + 104, 0x0100, 255, 0},
        {"no modes", RECORD[0] + 99, 0, 0, 255, 0},
        {"busy", RECORD[0] + 99, 0, 0x0100, 3, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        call(INIT, BUFFER[0], BUFFER[1]);
        SW(RECORD[0] + rec::ACTUATOR_TABLE, r.actuator_table);
        SH(RECORD[0] + rec::MODE_ID, r.mode_id);
        SB(RECORD[0] + rec::CONFIG_STEP, r.step);
        SB(RECORD[0] + rec::MODE_COUNT, 3);
        SB(RECORD[0] + rec::ACTUATOR_COUNT, 2);
        SB(RECORD[0] + rec::CONFIG_INDEX, 9);
        bytes before = guest_read(RECORD[0], rec::SIZE);
        EXPECT_EQ(call(LAY_OUT, RECORD[0], r.area), r.result);
        if (r.result) {
            EXPECT_EQ(field8(0, rec::PORT_STATE), 4u);
            EXPECT_EQ(field8(0, rec::CONFIG_STEP), 1u);
            EXPECT_EQ(field8(0, rec::CONFIG_INDEX), 0u);
            EXPECT_EQ(field32(0, rec::STEP_HANDLER), TABLE_STEP);
            EXPECT_EQ(field32(0, rec::REPLY_HANDLER), TABLE_REPLY);
            EXPECT_EQ(field32(0, rec::MODE_TABLE), RECORD[0] + 100);
            EXPECT_EQ(field32(0, rec::ACTUATOR_TABLE), RECORD[0] + 108) << "(2 x 3 + 2) rounded down to 4";
            EXPECT_EQ(field32(0, rec::COMBO_TABLE), RECORD[0] + 120) << "(5 x 2 + 3) rounded down to 4";
        } else {
            EXPECT_EQ(guest_read(RECORD[0], rec::SIZE), before);
        }
    }
}

// Combination data that would pass the end of the work area starts the pass again from
// entry 0; the bytes before the end are stored.
TEST_F(PadConfig, CombinationDataPastTheWorkAreaStartsThePassAgain) {
    call(INIT, BUFFER[0], BUFFER[1]);
    const uint32_t r = RECORD[0];
    SB(r + rec::CONFIG_STEP, 4);
    SW(r + rec::COMBO_TABLE, r + 200);
    SB(r + rec::COMBO_COUNT, 3);
    SB(r + rec::CONFIG_INDEX, 1);
    SB(r + 200, 20); // entry 0: 20 bytes at r + 202 (its data room is 20)
    SW(r + 204, r + 202 + 3);
    guest_write(RX_AREA[0], bytes{0xF3, 0x5A, 0x00, 0x00, 5, 0x61, 0x62, 0x63}.data(), 8);
    EXPECT_EQ(call(TABLE_REPLY, r), 0u);
    // Entry 1's data starts at r + 225: two bytes fit before r + 227.
    EXPECT_EQ(LW(r + 208 + 4), r + 225u);
    EXPECT_EQ(LBU(r + 225), 0x61u);
    EXPECT_EQ(LBU(r + 226), 0x62u);
    EXPECT_EQ(LBU(r + 227), 0u) << "the mode count is not overwritten";
    EXPECT_EQ(field8(0, rec::CONFIG_INDEX), 0u);
    EXPECT_EQ(field8(0, rec::CONFIG_COUNT), 0u);
}

struct mapping_case {
    const char* what;
    std::vector<bytes> descriptors;
    bytes table;
    bytes want_map;
};

// Each actuator named in the mapping drives the positions that name it, unless it is named
// fewer times than its descriptor needs: then all its positions drive nothing. Positions
// naming no actuator keep their value.
TEST_F(PadConfig, MappingReplyDerivesTheActuatorMap) {
    const mapping_case cases[] = {
        {"each named once", {{0, 0, 0, 5, 0}, {0, 0, 1, 5, 0}}, {0, 1, 9, 9, 9, 9}, {0, 1, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"needs two, named twice", {{0, 0, 2, 5, 0}}, {0, 9, 0, 9, 9, 9}, {0, 0xEE, 0, 0xEE, 0xEE, 0xEE}},
        {"needs two, named once", {{0, 0, 2, 5, 0}, {0, 0, 0, 5, 0}}, {0, 1, 9, 9, 9, 9}, {0xFF, 1, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"needs three, named twice", {{0, 0, 3, 5, 0}}, {9, 0, 9, 0, 9, 9}, {0xEE, 0xFF, 0xEE, 0xFF, 0xEE, 0xEE}},
        {"no actuators", {}, {0, 0, 0, 0, 0, 0}, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    constexpr uint32_t TABLE = 0x80150000u, DESCRIPTORS = 0x80150100u;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        guest_write(TABLE, c.table.data(), 6);
        for (size_t a = 0; a < c.descriptors.size(); a++) guest_write(DESCRIPTORS + 5 * (uint32_t)a, c.descriptors[a].data(), 5);
        SW(RECORD[0] + rec::COMMAND_SOURCE, TABLE);
        SW(RECORD[0] + rec::ACTUATOR_TABLE, DESCRIPTORS);
        SB(RECORD[0] + rec::ACTUATOR_COUNT, (uint32_t)c.descriptors.size());
        guest_write(RECORD[0] + rec::ACTUATOR_MAP, bytes(6, 0xEE).data(), 6);
        SB(RECORD[0] + rec::CONFIG_STEP, 2);
        EXPECT_EQ(call(MAPPING_REPLY, RECORD[0]), 0u);
        EXPECT_EQ(guest_read(RECORD[0] + rec::ACTUATOR_MAP, 6), c.want_map);
        EXPECT_EQ(field8(0, rec::CONFIG_STEP), 254u);
    }
}

// ---------------------------------------------------------------------------
// Small helpers

TEST_F(PadConfig, ClearStoresZerosOnlyForAPositiveCount) {
    constexpr uint32_t AREA = 0x80150000u;
    struct row {
        uint32_t at;
        int32_t n;
        uint32_t result, cleared;
    };
    const row rows[] = {{AREA, 5, AREA, 5}, {AREA, 1, AREA, 1}, {AREA, 0, 0, 0}, {AREA, -3, 0, 0}, {0, 5, 0, 0}};
    for (const auto& r : rows) {
        guest_write(AREA, bytes(8, 0x66).data(), 8);
        EXPECT_EQ(call(CLEAR, r.at, (uint32_t)r.n), r.result) << r.n;
        bytes want(8, 0x66);
        for (uint32_t i = 0; i < r.cleared; i++) want[i] = 0;
        EXPECT_EQ(guest_read(AREA, 8), want);
    }
}

TEST_F(PadConfig, ConfigurationMayStartOnlyWithModesAndTheMachineDone) {
    struct row {
        uint16_t mode_id;
        uint8_t step;
        uint32_t result;
    };
    for (const row& r : {row{0x0100, 255, 0}, row{0x0100, 254, 1}, row{0, 255, 1}, row{0x8000, 0, 1}}) {
        SH(RECORD[0] + rec::MODE_ID, r.mode_id);
        SB(RECORD[0] + rec::CONFIG_STEP, r.step);
        EXPECT_EQ(call(CONFIG_IDLE, RECORD[0]), r.result) << r.mode_id << " " << (int)r.step;
    }
}

} // namespace
