// A scripted model of the console's CD-ROM controller for tests of the CD driver: its four
// byte registers (0x1F801800-0x1F801803, register 0 selecting the index under which 1 to 3
// are seen) and the sector data that DMA channel 3 moves, wrapped around whatever
// psx_hooks.io_read/io_write held when it was installed (the real bus, or a bus recorder
// around it), which get every other access.
//
// The controller answers commands from a script: each command written queues its scripted
// interrupts. One interrupt is pending at a time (its type in the flag register, its response
// bytes behind status bit 0x20); an acknowledge takes it away and the next queued one becomes
// pending, except that an interrupt queued behind a data-ready interrupt waits until that
// one's sector has been moved. A data-ready interrupt may bring a sector: once the request
// register asks for data (0x80), status bit 0x40 shows it until channel 3 has moved all of
// it. Each interrupt that becomes pending raises interrupt line 2 while the interrupt enable
// register has a type bit set. An interrupt with a delay becomes pending that many cycles
// after it could have: the model also wraps psx_hooks.io_update and io_next_deadline, so the
// event point brings it at its time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

struct cd_interrupt {
    uint8_t type = 0;              // 1 data ready, 2 complete, 3 acknowledge, 4 data end, 5 error
    std::vector<uint8_t> response; // response bytes
    std::vector<uint8_t> sector;   // the bytes a data-ready interrupt brings
    uint32_t delay = 0;            // cycles from when it could become pending until it does
};

struct cd_sent_command {
    uint8_t code;
    std::vector<uint8_t> params;
};

// One register access as the controller saw it.
struct cd_register_access {
    int reg;        // 0 to 3
    uint32_t index; // the index selected at the time
    bool write;
    uint32_t value;
    bool operator==(const cd_register_access& o) const {
        return reg == o.reg && index == o.index && write == o.write && value == o.value;
    }
};

struct cd_controller_state {
    uint32_t index = 0;
    uint32_t interrupt_enable = 0x1F;
    uint32_t request = 0;
    uint8_t volumes[4] = {};  // as written: left-left, left-right, right-right, right-left
    uint8_t applied[4] = {};  // the volumes at the last apply (0x20 to register 3, index 3)
    int applies = 0;
    std::vector<uint8_t> params; // parameter bytes written since the last command
    std::vector<cd_sent_command> commands;
    std::vector<cd_register_access> log;
    int acknowledges = 0;       // acknowledges that took a pending interrupt away
    int line_raises = 0;        // times interrupt line 2 was raised
    uint32_t words_moved = 0;   // sector words moved by channel 3
    int stuck_type = -1;        // >= 0: the flag register always shows this type, acknowledges do nothing
    std::deque<uint8_t> flag_reads; // flag values answered before the true one (an unsettled register)
    // The pending interrupt, the queue behind it, and the sector being read.
    bool pending = false;
    cd_interrupt current;
    size_t response_at = 0;
    std::deque<cd_interrupt> queue;
    bool head_timed = false; // the queue's head waits for its delay until head_due
    uint64_t head_due = 0;
    std::vector<uint8_t> sector;
    size_t sector_at = 0;
    std::map<uint8_t, std::deque<std::vector<cd_interrupt>>> script;
};
extern cd_controller_state cd_controller;

// Installs the model (a fresh state) around the current bus hooks; remove puts them back.
void cd_controller_install(void);
void cd_controller_remove(void);
// What the controller answers to command `code`: each write takes the next list given, and
// the last one stays for every later write.
void cd_controller_answer(uint8_t code, const std::vector<cd_interrupt>& answers);
// An interrupt that arrives now, whatever was sent.
void cd_controller_push(const cd_interrupt& interrupt);
// The register accesses seen so far (and forgets them).
std::vector<cd_register_access> cd_controller_take_log(void);
