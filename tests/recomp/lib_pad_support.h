// What the controller driver's tests share: the routines' addresses, the driver's data and
// record layout as the program lays them out, the real runtime started (kernel chain walk,
// serial-port pad, root counter 2, the interrupt manager) with the main flow idling through
// vertical blanks, and a scripted controller model wrapped around the serial-port registers
// that answers configuration mode the way a configurable controller does.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pad {

// ---------------------------------------------------------------------------
// Routines
constexpr uint32_t INIT = 0x800A77C4u;
constexpr uint32_t OP_RESET = 0x800A7924u;
constexpr uint32_t OP_NEXT_PORT = 0x800A798Cu;
constexpr uint32_t OP_LATCH = 0x800A7A80u;
constexpr uint32_t OP_TX_BYTE = 0x800A7A90u;
constexpr uint32_t OP_ACTUATOR_ENABLE = 0x800A7B4Cu;
constexpr uint32_t OP_PORT_ID = 0x800A7DC8u;
constexpr uint32_t OP_PORT_RECORD = 0x800A7E00u;
constexpr uint32_t START = 0x800A7E24u;
constexpr uint32_t STATE_QUERY = 0x800A7E44u;
constexpr uint32_t INFO_QUERY = 0x800A7F10u;
constexpr uint32_t INFO_ENTRIES[5] = {0x800A8088u, 0x800A8094u, 0x800A80A0u, 0x800A80ACu, 0x800A80B8u};
constexpr uint32_t MAPPING_REQUEST = 0x800A80DCu;
constexpr uint32_t ACTUATOR_CALL = 0x800A8114u;
constexpr uint32_t FILL_ENTRY = 0x800B04C0u;
constexpr uint32_t FIRST_HANDLER = 0x800B04ECu;
constexpr uint32_t POLL = 0x800B0554u;
constexpr uint32_t START_PROPER = 0x800B06E4u;
constexpr uint32_t PREPARE_PORT = 0x800B07B0u;
constexpr uint32_t STEP_RUNNER = 0x800B0AE4u;
constexpr uint32_t SEND_DATA = 0x800B0BD4u;
constexpr uint32_t SEND_HEAD = 0x800B0DE4u;
constexpr uint32_t RELEASE_WAIT = 0x800B105Cu;
constexpr uint32_t RX_WAIT = 0x800B10ECu;
constexpr uint32_t INSTALL_DETECTION = 0x800B1120u;
constexpr uint32_t CHOOSE_COMMAND = 0x800B1154u;
constexpr uint32_t TAKE_REPLY = 0x800B1264u;
constexpr uint32_t MISSED = 0x800B14C8u;
constexpr uint32_t CONFIG_IDLE = 0x800B15A8u;
constexpr uint32_t CLEAR = 0x800B15E0u;
constexpr uint32_t SET_ACTUATOR_DATA = 0x800B1610u;
constexpr uint32_t DETECT_STEP = 0x800B161Cu;
constexpr uint32_t DETECT_REPLY = 0x800B16A0u;
constexpr uint32_t TABLE_SIZE = 0x800B1910u;
constexpr uint32_t LAY_OUT = 0x800B1948u;
constexpr uint32_t TABLE_STEP = 0x800B1A1Cu;
constexpr uint32_t TABLE_REPLY = 0x800B1AC4u;
constexpr uint32_t MAPPING_START = 0x800B1EBCu;
constexpr uint32_t MAPPING_STEP = 0x800B1F24u;
constexpr uint32_t MAPPING_REPLY = 0x800B1F40u;
constexpr uint32_t BUILD_CONFIG = 0x800B2008u;
constexpr uint32_t BUILD_STATUS = 0x800B2028u;
constexpr uint32_t BUILD_MODE = 0x800B203Cu;
constexpr uint32_t BUILD_ACTUATOR = 0x800B205Cu;
constexpr uint32_t BUILD_COMBO = 0x800B207Cu;
constexpr uint32_t BUILD_COMBO_MORE = 0x800B209Cu;
constexpr uint32_t TIMEOUT_START = 0x800B4264u;
constexpr uint32_t TIMEOUT_TEST = 0x800B4284u;
constexpr uint32_t STEPS[5] = {0x800B4324u, 0x800B436Cu, 0x800B4444u, 0x800B44F0u, 0x800B45B4u};

// Neighbours
constexpr uint32_t ENTER_CRITICAL = 0x800A45B8u;
constexpr uint32_t LEAVE_CRITICAL = 0x800A45A8u;
constexpr uint32_t IRQ_START_FRONT = 0x8009FD28u;

// ---------------------------------------------------------------------------
// Driver words and memory
constexpr uint32_t OP_WORDS = 0x800C907Cu; // ten words
constexpr uint32_t W_NEXT_PORT = 0x800C907Cu, W_RESET = 0x800C9080u, W_TX_BYTE = 0x800C9084u;
constexpr uint32_t W_ACTUATOR_ENABLE = 0x800C9088u, W_PORT_ID = 0x800C908Cu, W_PORT_RECORD = 0x800C9090u;
constexpr uint32_t W_PREPARE = 0x800C9094u, W_CONFIG_IDLE = 0x800C9098u, W_TAKE_REPLY = 0x800C909Cu;
constexpr uint32_t W_LATCH = 0x800C90A0u;
constexpr uint32_t VBLANK_HOOK = 0x800C90A4u, POLL_HOOK_B = 0x800C90A8u, POLL_HOOK_A = 0x800C90ACu;
constexpr uint32_t PORT_BASE = 0x800C90B0u, RUNNING = 0x800C90B4u, POLL_HOOK_ENABLE = 0x800C90B8u;
constexpr uint32_t CURRENT_PORT = 0x800C90BCu, EXCHANGE_STEP = 0x800C90C0u, POWER_USED = 0x800C90C4u;
constexpr uint32_t ADAPTER_REQUEST = 0x800C90C8u, FIRST_PORT = 0x800C90CCu, LAST_PORT = 0x800C90D0u;
constexpr uint32_t REPLY_PENDING = 0x800C90D4u; // two words
constexpr uint32_t DATA_REMAINING = 0x800CD424u;
constexpr uint32_t STEP_TABLE = 0x800CD434u;
constexpr uint32_t RX_AREA[2] = {0x80142398u, 0x801423BBu};
constexpr uint32_t TX_AREA[2] = {0x801423E0u, 0x80142403u};
constexpr uint32_t RECORD[2] = {0x80142428u, 0x80142518u};
constexpr uint32_t IRQ_ENTRY = 0x8014392Cu;
constexpr uint32_t IDLE_FRAMES_1 = 0x8014393Cu, IDLE_FRAMES_2 = 0x80143940u;
constexpr uint32_t TABLE_CURSOR = 0x8014394Cu;
constexpr uint32_t TIMEOUT_LIMIT_WORD = 0x80143ADCu, TIMEOUT_START_WORD = 0x80143AE0u;

// The game's receive buffers.
constexpr uint32_t BUFFER[2] = {0x8011B388u, 0x8011B3AAu};

// Registers
constexpr uint32_t I_STAT = 0x1F801070u, I_MASK = 0x1F801074u;
constexpr uint32_t SIO_DATA = 0x1F801040u, SIO_STAT = 0x1F801044u, SIO_MODE = 0x1F801048u;
constexpr uint32_t SIO_CTRL = 0x1F80104Au, SIO_BAUD = 0x1F80104Eu;
constexpr uint32_t T2_VALUE = 0x1F801120u, T2_MODE = 0x1F801124u, T2_TARGET = 0x1F801128u;

// ---------------------------------------------------------------------------
// The port record's fields (offsets as the program lays the record out).
namespace rec {
constexpr uint32_t MODE_TABLE = 0, ACTUATOR_TABLE = 4, COMBO_TABLE = 8, ADAPTER_PORTS = 12, SELF_LINK = 16;
constexpr uint32_t STEP_HANDLER = 20, REPLY_HANDLER = 24, COMMAND_SOURCE = 32, COMMAND_PARAMS = 36;
constexpr uint32_t ACTUATOR_DATA = 40, COMMAND_DATA = 44, RECEIVE_BUFFER = 48, ACTUATOR_DATA_LENGTH = 52;
constexpr uint32_t RECEIVE_LENGTH = 53, COMMAND_DATA_LENGTH = 54, PENDING_COMMAND = 55, LAST_COMMAND = 56;
constexpr uint32_t LINK_BUSY = 57, RX_AREA = 60, TX_AREA = 64, RX_COUNT = 68, TX_INDEX = 69;
constexpr uint32_t CONFIG_STEP = 70, CONFIG_INDEX = 71, CONFIG_COUNT = 72, PORT_STATE = 73, FAIL_COUNT = 74;
constexpr uint32_t MISS_COUNT = 76, ACK_WAIT = 80, ACTUATOR_ENABLE = 87, ACTUATOR_MAP = 93, WORK_AREA = 99;
constexpr uint32_t MODE_COUNT = 227, MODE_INDEX = 228, MODE_ID = 230, CONTROLLER_TYPE = 232;
constexpr uint32_t ACTUATOR_COUNT = 233, COMBO_COUNT = 234, STEP_FLAG = 235, COMBO_SIZE = 236;
constexpr uint32_t REPLY_CHECK = 238;
constexpr uint32_t SIZE = 240;
} // namespace rec

// ---------------------------------------------------------------------------
// Figures
constexpr uint64_t CLOCKS_PER_UNIT = 8;
constexpr uint64_t SELECT_DELAY_CLOCKS = 145 * CLOCKS_PER_UNIT;   // 1,160
constexpr uint64_t FAST_SELECT_CLOCKS = 80 * CLOCKS_PER_UNIT;     // 640
constexpr uint64_t COMMAND_WAIT_CLOCKS = 60 * CLOCKS_PER_UNIT;    // 480
constexpr uint64_t ACK_LIMIT_CLOCKS = 400 * CLOCKS_PER_UNIT;      // 3,200
constexpr uint64_t DATA_ACK_LIMIT_CLOCKS = 430 * CLOCKS_PER_UNIT; // 3,440
constexpr uint64_t RELEASE_CLOCKS = 60 * CLOCKS_PER_UNIT;         // 480
constexpr uint64_t PAD_ACK_CLOCKS = 400;                          // the emulated controller's acknowledge
// Where the tests look after a blank: the poll of both ports has ended well before this.
constexpr uint64_t AFTER_POLL = 60000;

// ---------------------------------------------------------------------------
// Set-up

// Plants the driver's executable data: no vertical-blank or poll hooks, the polled range,
// the initial pending-reply words, the register words, the step table; and the root
// counters' register word the time-outs reach counter 2 through.
void plant_driver_data(int32_t first = 0, int32_t last = 1, int32_t pending1 = -1, int32_t pending2 = -1);

// A fresh guest with the real kernel, bus and GPU, the interrupt manager started (interrupts
// on) and the driver's data planted, the idle main flow installed; no pad on either port.
void runtime_reset(void);

// The game's controller start-up: init with the game's two buffers, then start.
void init_and_start(void);

// The clock of the k-th vertical blank after the core reset, and the main flow idling to it.
uint64_t blank(uint64_t k);
void idle_to(uint64_t cycle);
// Idles past blank k's poll.
void after_blank(uint64_t k);

// The emulated pad of the runtime on a port (through the shell's report of the port).
void plug_pad(int port, uint16_t pad_bits);
void unplug_pad(int port);

// A record's fields.
uint32_t field8(int port, uint32_t off);
uint32_t field16(int port, uint32_t off);
uint32_t field32(int port, uint32_t off);
std::vector<uint8_t> buffer_bytes(int port, uint32_t n);

// Calls a routine with up to three arguments through the sandbox.
uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0);

// ---------------------------------------------------------------------------
// The scripted controller model. Installed around psx_hooks.io_read/io_write (after the
// real bus), it answers the serial port's data register for the ports it models and passes
// everything else on; the real bus times the acknowledges (400 clocks after a byte) and
// raises the interrupt. In normal mode it answers the read command (and, if configurable,
// 0x43) with its ID and data; in configuration mode it answers every configuration command
// with ID 0xF3, the marker and six data bytes built from its tables.
// Exchanges are recorded on both ports, also where the runtime's own pad answers.
struct model_exchange {
    uint64_t selected_at = 0;      // the clock when the port was selected
    uint64_t ended_at = 0;         // the clock when the selection ended
    std::vector<uint8_t> sent;     // bytes the driver wrote while selected
    std::vector<uint8_t> replied;  // what came back to each
    std::vector<bool> acked;       // whether an acknowledge followed each
    std::vector<uint64_t> at;      // the clock at each write
    std::vector<uint16_t> baud;    // the baud divider at each write
    bool in_config = false;        // the model was in configuration mode at the exchange
};

struct model_controller {
    bool modelled = false;        // false: the runtime's own pad answers this port
    bool present = true;
    uint8_t id = 0x41;            // normal-mode ID; its low nibble gives the data length
    std::vector<uint8_t> data = {0xFF, 0xFF};
    bool configurable = false;
    uint8_t mode_index = 0;
    std::vector<uint16_t> modes;
    std::vector<std::array<uint8_t, 4>> actuators; // reply bytes 4 to 7 of each 0x46
    std::vector<std::vector<uint8_t>> combos;

    // Faults.
    int silent = 0;               // the next exchanges get no answer at all
    bool stuck_request = false;   // the serial status shows an interrupt request that will not clear
    bool held_ack_line = false;   // the serial status shows the acknowledge line held
    int ack_bytes = -1;           // acknowledge only this many bytes of an exchange (-1: all but the last)
    // Changes a reply's head (ID, marker) when the command byte comes, and its data bytes when
    // the first parameter comes.
    std::function<void(uint8_t command, std::vector<uint8_t>& head)> on_head;
    std::function<void(uint8_t command, uint8_t param, std::vector<uint8_t>& data)> on_data;

    // What happened.
    bool in_config = false;
    std::vector<uint8_t> mapping;  // the six bytes of the last 0x4D
    std::vector<model_exchange> exchanges;

    // The command byte of each exchange that got that far.
    std::vector<uint8_t> commands() const;
};

void model_install(void);
model_controller& model(int port);

// The exchanges recorded on a port during blank k's poll.
std::vector<const model_exchange*> exchanges_in_blank(int port, uint64_t k);

// The digital pad's two button bytes as it sends them: the complement of pad_bits, low byte
// first.
std::vector<uint8_t> buttons_sent(uint16_t pad_bits);

} // namespace pad
