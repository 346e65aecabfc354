// The controller serial port. The game's driver exchanges one byte at a time and waits for
// each acknowledge interrupt; a port where the shell reports a pad answers as a standard
// digital pad (id 0x41). Memory cards are served by the kernel, not through this port, so
// any exchange that does not start with the pad address byte gets no answer.
#include "runtime/core/io.h"

namespace {
constexpr uint16_t CTRL_SELECT = 0x0002u;
constexpr uint16_t CTRL_ACK = 0x0010u;   // clears the port's interrupt request, not stored
constexpr uint16_t CTRL_RESET = 0x0040u; // not stored
constexpr uint16_t CTRL_ACK_IRQ = 0x1000u;
constexpr uint16_t CTRL_PORT_2 = 0x2000u;
constexpr uint16_t CTRL_STORED = 0xFFAFu;

constexpr uint32_t STAT_TX_READY = 0x005u;
constexpr uint32_t STAT_RX_FULL = 0x002u;
constexpr uint32_t STAT_IRQ = 0x200u;

constexpr uint32_t PAD_ADDRESS = 0x01u;
constexpr uint32_t PAD_READ = 0x42u;
constexpr uint32_t PAD_ID = 0x41u;
constexpr uint32_t PAD_DATA_FOLLOWS = 0x5Au;
constexpr uint32_t NO_ANSWER = 0xFFu;

struct reply {
    uint32_t byte;
    bool ack;
};

// The pad's answer to byte b at position s of the transaction.
reply exchange(uint32_t b, uint32_t s) {
    io_state_t& j = io_state;
    if (s == 0) {
        int port = (j.joy_ctrl & CTRL_PORT_2) ? 1 : 0;
        j.joy_buttons = (uint16_t)~host_pad_ports[port].buttons;
        bool pad = b == PAD_ADDRESS && host_pad_ports[port].connected;
        j.joy_dev = pad ? 1 : -1;
        return {NO_ANSWER, pad};
    }
    if (j.joy_dev != 1) return {NO_ANSWER, false};
    switch (s) {
    case 1:
        if (b == PAD_READ) return {PAD_ID, true};
        j.joy_dev = -1;
        return {NO_ANSWER, false};
    case 2: return {PAD_DATA_FOLLOWS, true};
    case 3: return {j.joy_buttons & 0xFFu, true};
    case 4: return {(uint32_t)j.joy_buttons >> 8, false}; // the last byte is not acknowledged
    default: return {NO_ANSWER, false};
    }
}
} // namespace

uint32_t io_pad_data_read(int size) {
    uint32_t v = io_state.joy_rx_full ? io_state.joy_rx : NO_ANSWER;
    io_state.joy_rx_full = 0;
    return size == 1 ? v : v | 0xFFFFFF00u;
}

void io_pad_data_write(uint32_t b) {
    io_state_t& j = io_state;
    j.joy_txn++;
    if (!(j.joy_ctrl & CTRL_SELECT)) {
        j.joy_rx = NO_ANSWER;
        j.joy_rx_full = 1;
        return;
    }
    uint32_t s = j.joy_step;
    reply r = exchange(b, s);
    j.joy_step = s + 1;
    j.joy_rx = r.byte;
    j.joy_rx_full = 1;
    if (j.joy_txn <= IO_PAD_TRACE_MAX)
        psx_trace("joy tx %02x step %d -> %02x ack %d ctrl %04x cyc %llu\n", b, (int)s, r.byte,
                  r.ack ? 1 : 0, j.joy_ctrl, (unsigned long long)psx_cycles);
    if (r.ack) {
        j.joy_ack_pending = 1;
        j.joy_ack_at = psx_cycles + IO_PAD_ACK_CYCLES;
    }
}

uint32_t io_pad_stat_read(void) {
    psx_cycles += IO_JOY_STAT_READ_CYCLES;
    psx_halves_unrun += 2 * IO_JOY_STAT_READ_CYCLES;
    io_pad_ack_check();
    return STAT_TX_READY | (io_state.joy_rx_full ? STAT_RX_FULL : 0u) |
           (io_state.joy_irq ? STAT_IRQ : 0u);
}

void io_pad_ctrl_write(uint32_t v) {
    io_state_t& j = io_state;
    j.joy_ctrl = (uint16_t)(v & CTRL_STORED);
    if (v & CTRL_RESET) {
        j.joy_ack_pending = 0;
        j.joy_ctrl = 0;
        j.joy_step = 0;
        j.joy_rx_full = 0;
        j.joy_irq = 0;
    }
    if (v & CTRL_ACK) j.joy_irq = 0;
    if (!(v & CTRL_SELECT)) j.joy_step = 0;
}

// A due acknowledge: with its interrupt enabled it raises interrupt 7.
void io_pad_ack_check(void) {
    io_state_t& j = io_state;
    if (!j.joy_ack_pending || psx_cycles < j.joy_ack_at) return;
    j.joy_ack_pending = 0;
    if (j.joy_ctrl & CTRL_ACK_IRQ) {
        j.joy_irq = 1;
        sk_istat |= 1u << IO_IRQ_PAD;
        irq_poke();
    }
}
