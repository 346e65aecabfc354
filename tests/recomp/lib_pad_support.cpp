/*
 * Simulates game controllers on the serial port for the driver tests and supplies the tests'
 * set-up and access helpers. model_install puts its two functions in front of the I/O hooks. Data
 * bytes written while the port is selected then go to a byte-by-byte controller model, or on to
 * the earlier hook if that port is not modelled, and are recorded either way. Modelled replies and
 * acknowledges are put straight into io_state. Changes of mode, mapping and combination position
 * wait for the end of a complete selection, so an interrupted exchange leaves them as they were.
 */
#include "tests/recomp/lib_pad_support.h"

#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace pad {

namespace {

constexpr uint32_t IRQ_OP_TABLE = 0x80108000u;   // where the tests put the manager's table
constexpr uint32_t SETUP_REGISTER = 0x80108100u; // where the manager's set-up writes its 263
constexpr uint32_t LINE_INSTALLER = 0x800A00ECu;
constexpr uint32_t IRQ_START = 0x8009FE44u;

constexpr uint32_t CTRL_SELECT = 0x0002, CTRL_RESET = 0x0040, CTRL_PORT_2 = 0x2000;
constexpr uint32_t STAT_IRQ = 0x0200, STAT_ACK_LEVEL = 0x0080;
// The low digit of 0xF3 gives six bytes in data_length, which agrees with the fixed length of
// configuration replies.
constexpr uint8_t ID_CONFIG = 0xF3, MARKER = 0x5A;

// ---------------------------------------------------------------------------
// The model

model_controller models[2];

// The exchange under way.
struct live_exchange {
    bool modelled = false;
    bool active = false;   // the controller answers this selection
    int port = 0;
    uint32_t step = 0;     // bytes written in this selection
    uint8_t command = 0;
    uint32_t length = 0;   // data bytes of the reply
    std::vector<uint8_t> head, data, params;
    // The position this reply would leave behind. end_selection copies it to the per-port arrays
    // only when the exchange completes; -1 means no combination was read.
    int combo_entry = -1;
    uint32_t combo_offset = 0;
    bool recorded = false;
};
live_exchange live;
// Stamped by the control write that selects, before a byte is sent; the first data byte copies it
// into the exchange record.
uint64_t selected_at;
// Where the next 0x4B goes on reading for each port. It outlives the selection, and -1 makes
// combo_byte return zeros.
int combo_entry[2] = {-1, -1};
uint32_t combo_offset[2];

uint32_t (*bus_read)(uint32_t, int);
void (*bus_write)(uint32_t, uint32_t, int);

// The low digit of the id counts pairs of bytes, with 0 standing for sixteen: 0x41 gives 2, 0x73
// gives 6, 0x80 gives 32.
uint32_t data_length(uint8_t id) {
    uint32_t n = 2u * (id & 0xFu);
    return n ? n : 32u;
}

bool configuration_command(uint8_t c) {
    switch (c) {
    case 0x42: case 0x43: case 0x45: case 0x46: case 0x47: case 0x4B: case 0x4C: case 0x4D: return true;
    default: return false;
    }
}

uint8_t combo_byte(const model_controller& m, int entry, uint32_t i) {
    if (entry < 0 || (size_t)entry >= m.combos.size() || i >= m.combos[(size_t)entry].size()) return 0;
    return m.combos[(size_t)entry][i];
}

// The six data bytes of a configuration-mode reply to command c with first parameter p.
std::vector<uint8_t> config_data(model_controller& m, uint8_t c, uint8_t p) {
    std::vector<uint8_t> d(6, 0);
    int port = live.port;
    switch (c) {
    case 0x42:
        d[0] = m.data.size() > 0 ? m.data[0] : 0xFF;
        d[1] = m.data.size() > 1 ? m.data[1] : 0xFF;
        break;
    case 0x45:
        d[0] = 0x03;
        d[1] = (uint8_t)m.modes.size();
        d[2] = m.mode_index;
        d[3] = (uint8_t)m.actuators.size();
        d[4] = (uint8_t)m.combos.size();
        break;
    case 0x4C:
        if (p < m.modes.size()) {
            d[2] = (uint8_t)(m.modes[p] >> 8);
            d[3] = (uint8_t)m.modes[p];
        }
        break;
    case 0x46:
        if (p < m.actuators.size())
            for (int i = 0; i < 4; i++) d[(size_t)(2 + i)] = m.actuators[p][(size_t)i];
        break;
    // The list is read in pieces: 0x47 gives its size and bytes 0 to 2, and each following 0x4B
    // gives five more. A list of ten takes 0x47 and two 0x4B, the last carrying bytes 8 and 9 and
    // three zeros.
    case 0x47:
        d[2] = p < m.combos.size() ? (uint8_t)m.combos[p].size() : 0;
        for (uint32_t i = 0; i < 3; i++) d[3 + i] = combo_byte(m, p, i);
        live.combo_entry = p;
        live.combo_offset = 3;
        break;
    case 0x4B:
        for (uint32_t i = 0; i < 5; i++) d[1 + i] = combo_byte(m, combo_entry[port], combo_offset[port] + i);
        live.combo_entry = combo_entry[port];
        live.combo_offset = combo_offset[port] + 5;
        break;
    default: break;
    }
    return d;
}

// The selection ends: a complete exchange changes the model's mode and remembers a mapping.
void end_selection(void) {
    if (live.recorded) models[live.port].exchanges.back().ended_at = psx_cycles;
    // Complete means address, command, one more byte and the data bytes: 9 for id 0x73. A
    // selection cut short, or one the controller stopped answering, changes nothing below.
    if (live.modelled && live.active && live.step == 3 + live.length) {
        model_controller& m = models[live.port];
        uint8_t p = live.params.empty() ? 0 : live.params[0];
        if (!m.in_config) {
            // The mode changes only after the exchange, so the 0x43 that enters configuration is
            // still answered with the ordinary id and length.
            if (live.command == 0x43 && p == 1 && m.configurable) m.in_config = true;
        } else {
            if (live.command == 0x43 && p == 0) m.in_config = false;
            // Taking six is within bounds because a complete configuration exchange has six
            // parameters.
            if (live.command == 0x4D) m.mapping.assign(live.params.begin(), live.params.begin() + 6);
            if (live.combo_entry >= 0) {
                combo_entry[live.port] = live.combo_entry;
                combo_offset[live.port] = live.combo_offset;
            }
        }
    }
    live = live_exchange{};
}

void model_data_write(uint8_t b) {
    int port = (io_state.joy_ctrl & CTRL_PORT_2) ? 1 : 0;
    // The first byte of a selection clears the state and fixes the port, which end_selection later
    // uses to find the model.
    if (live.step == 0) {
        live = live_exchange{};
        live.port = port;
        live.modelled = models[port].modelled;
    }
    model_controller& m = models[port];
    if (live.step == 0) {
        model_exchange ex;
        ex.selected_at = selected_at;
        ex.in_config = m.in_config;
        m.exchanges.push_back(ex);
        live.recorded = true;
    }
    model_exchange& ex = m.exchanges.back();
    ex.sent.push_back(b);
    ex.at.push_back(psx_cycles);
    ex.baud.push_back(io_state.joy_baud);
    if (!live.modelled) {
        bus_write(SIO_DATA, b, 1);
        ex.replied.push_back((uint8_t)io_state.joy_rx);
        ex.acked.push_back(io_state.joy_ack_pending != 0);
        live.step++;
        return;
    }

    uint8_t reply = 0xFF;
    bool ack = false;
    uint32_t s = live.step;
    if (s == 0) {
        live.active = m.present && b == 0x01 && m.silent == 0;
        // Counts selections, not bytes: with silent at 2, two selections go unanswered and the
        // third is answered.
        if (m.present && m.silent > 0) m.silent--;
        ack = live.active;
    } else if (live.active) {
        if (s == 1) {
            live.command = b;
            if (!m.in_config && (b == 0x42 || (m.configurable && b == 0x43))) {
                live.head = {m.id, MARKER};
                live.length = data_length(m.id);
            } else if (m.in_config && configuration_command(b)) {
                live.head = {ID_CONFIG, MARKER};
                live.length = 6;
            } else {
                live.active = false; // silent for the rest of the selection
            }
            // The length is already fixed here, so a hook that alters the id does not change how
            // many data bytes follow. It must leave at least two head bytes, as both are indexed
            // below.
            if (live.active && m.on_head) m.on_head(b, live.head);
        }
        if (live.active) {
            if (s >= 3) live.params.push_back(b);
            // The data is built when the first parameter arrives, since configuration replies
            // depend on it; data[0] answers that same byte.
            if (s == 3) {
                if (m.in_config) {
                    live.data = config_data(m, live.command, b);
                } else {
                    live.data = m.data;
                    live.data.resize(live.length, 0xFF);
                }
                if (m.on_data) m.on_data(live.command, b, live.data);
            }
            uint32_t i = s - 1;
            if (i < 2)
                reply = live.head[i];
            else if (i - 2 < live.data.size())
                reply = live.data[i - 2];
            uint32_t acked = m.ack_bytes >= 0 ? (uint32_t)m.ack_bytes : 2 + live.length;
            // The last byte, at step 2 + length, is never acknowledged. ack_bytes of 0 or more
            // cuts the acknowledges off earlier: 1 leaves only the address byte acknowledged.
            ack = s < acked && s < 2 + live.length;
        }
    }
    if (s == 0 && m.ack_bytes == 0) ack = false;
    // Modelled bytes skip bus_write, so the receive state it would otherwise handle is set here.
    io_state.joy_rx = reply;
    io_state.joy_rx_full = 1;
    io_state.joy_txn++;
    if (ack) {
        io_state.joy_ack_pending = 1;
        io_state.joy_ack_at = psx_cycles + IO_PAD_ACK_CYCLES;
    }
    ex.replied.push_back(reply);
    ex.acked.push_back(ack);
    live.step++;
}

void model_io_write(uint32_t addr, uint32_t value, int size) {
    uint32_t p = addr & 0x1FFFFFFFu;
    if (p == SIO_DATA && (io_state.joy_ctrl & CTRL_SELECT)) {
        model_data_write((uint8_t)value);
        return;
    }
    bus_write(addr, value, size);
    // A 32-bit write to the mode register also carries the control register in its upper half.
    bool control = (p == SIO_CTRL && size == 2) || (p == SIO_MODE && size == 4);
    if (control) {
        uint32_t v = p == SIO_CTRL ? value : value >> 16;
        // A reset or a deselect ends the exchange. Other control writes move the selection time
        // only while no byte has been sent.
        if ((v & CTRL_RESET) || !(v & CTRL_SELECT))
            end_selection();
        else if (live.step == 0)
            selected_at = psx_cycles;
    }
}

uint32_t model_io_read(uint32_t addr, int size) {
    uint32_t v = bus_read(addr, size);
    if ((addr & 0x1FFFFFFFu) == SIO_STAT && (io_state.joy_ctrl & CTRL_SELECT)) {
        const model_controller& m = models[(io_state.joy_ctrl & CTRL_PORT_2) ? 1 : 0];
        if (m.modelled && m.stuck_request) v |= STAT_IRQ;
        if (m.modelled && m.held_ack_line) v |= STAT_ACK_LEVEL;
    }
    return v;
}

} // namespace

std::vector<uint8_t> model_controller::commands() const {
    std::vector<uint8_t> v;
    for (const auto& e : exchanges)
        if (e.sent.size() > 1) v.push_back(e.sent[1]);
    return v;
}

// Clears both models, so tests configure them afterwards. The hooks must not already be the
// model's own: bus_read would then be model_io_read and call itself without end.
void model_install(void) {
    for (auto& m : models) m = model_controller{};
    live = live_exchange{};
    combo_entry[0] = combo_entry[1] = -1;
    combo_offset[0] = combo_offset[1] = 0;
    bus_read = psx_hooks.io_read;
    bus_write = psx_hooks.io_write;
    psx_hooks.io_read = model_io_read;
    psx_hooks.io_write = model_io_write;
}

model_controller& model(int port) { return models[port]; }

// The pointers lead into the model's growing vector, so use them before another exchange is
// recorded or the model is reinstalled.
std::vector<const model_exchange*> exchanges_in_blank(int port, uint64_t k) {
    std::vector<const model_exchange*> v;
    for (const auto& e : models[port].exchanges)
        if (e.selected_at >= blank(k) && e.selected_at < blank(k) + AFTER_POLL) v.push_back(&e);
    return v;
}

// Pressed buttons are sent as 0 bits, low byte first: 0x4001 gives 0xFE, 0xBF.
std::vector<uint8_t> buttons_sent(uint16_t pad_bits) { return {(uint8_t)~pad_bits, (uint8_t)(~pad_bits >> 8)}; }

// ---------------------------------------------------------------------------
// Set-up

void plant_driver_data(int32_t first, int32_t last, int32_t pending1, int32_t pending2) {
    guest_data_plant_values("pad_vblank_hook", {0});
    guest_data_plant_values("pad_poll_hook_a", {0});
    guest_data_plant_values("pad_poll_hook_b", {0});
    guest_data_plant_values("pad_poll_hook_enable", {0});
    guest_data_plant_values("pad_first_port", {(uint32_t)first});
    guest_data_plant_values("pad_last_port", {(uint32_t)last});
    guest_data_plant_values("pad_reply_pending", {(uint32_t)pending1, (uint32_t)pending2});
    guest_data_plant("pad_irq_regs");
    guest_data_plant("pad_sio_regs");
    guest_data_plant("pad_sio_regs_2");
    guest_data_plant("pad_sio_data");
    guest_data_plant("pad_exchange_steps");
    guest_data_plant("root_counter_registers_word");
}

void runtime_reset(void) {
    guest_runtime_reset();
    host_pad_ports[0] = host_pad_ports[1] = host_pad_port{};
    plant_console_output();
    plant_irq_manager(IRQ_OP_TABLE, LINE_INSTALLER, IRQ_START, SETUP_REGISTER);
    plant_driver_data();
    guest_idle_install();
    // Runs guest code, so it comes after the manager's table and the driver data are planted.
    sandbox_call(IRQ_START_FRONT);
}

void init_and_start(void) {
    call(INIT, BUFFER[0], BUFFER[1]);
    call(START);
}

uint64_t blank(uint64_t k) { return k * PSX_VBLANK_CYCLES; }

void idle_to(uint64_t cycle) { guest_idle_until(cycle); }

void after_blank(uint64_t k) { idle_to(blank(k) + AFTER_POLL); }

void plug_pad(int port, uint16_t pad_bits) { host_pad_ports[port] = host_pad_port{1, pad_bits}; }
void unplug_pad(int port) { host_pad_ports[port] = host_pad_port{}; }

uint32_t field8(int port, uint32_t off) { return LBU(RECORD[port] + off); }
uint32_t field16(int port, uint32_t off) { return LHU(RECORD[port] + off); }
uint32_t field32(int port, uint32_t off) { return LW(RECORD[port] + off); }
std::vector<uint8_t> buffer_bytes(int port, uint32_t n) { return guest_read(BUFFER[port], n); }

// All three argument registers are written each time, so values left by an earlier call do not
// leak into this one.
uint32_t call(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    return sandbox_call(addr);
}

} // namespace pad
