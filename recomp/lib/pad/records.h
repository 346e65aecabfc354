// The controller driver's per-port record (240 bytes, one per port, port 1's first) and the
// caller's receive buffer. Each field is declared once with its offset, width and sign.
#pragma once
#include "generated/recomp/lib/pad/lib_pad.h"
#include "runtime/guest/fields.h"

constexpr uint32_t PAD_RECORD_SIZE = 240;
constexpr uint32_t PAD_AREA_SIZE = 35;   // a port's receive or transmit area
constexpr uint32_t PAD_RECORDS_SIZE = 2 * PAD_RECORD_SIZE;

// Tables read from a configurable controller.
constexpr field<uint32_t> PAD_MODE_TABLE{0};       // mode identities, a u16 each; 0 = not laid out
constexpr field<uint32_t> PAD_ACTUATOR_TABLE{4};   // actuator descriptors, 5 bytes each
constexpr field<uint32_t> PAD_COMBO_TABLE{8};      // combination entries, 8 bytes each, then their data
constexpr field<uint32_t> PAD_ADAPTER_PORTS{12};   // four sub-port records of a multi-port adapter (0 here)
constexpr field<uint32_t> PAD_SELF_LINK{16};       // the record's own address
constexpr field<uint32_t> PAD_STEP_HANDLER{20};    // chooses the command of steps 2 to 253; 0 = detection
constexpr field<uint32_t> PAD_REPLY_HANDLER{24};   // takes the reply of steps 2 to 253; 0 = detection
// A word the console record leaves unused: this driver keeps the port's own table cursor in
// it (see the table reader).
constexpr field<uint32_t> PAD_TABLE_CURSOR_SAVE{28};
constexpr field<uint32_t> PAD_COMMAND_SOURCE{32};  // the caller's 6-byte actuator mapping
constexpr field_array<uint8_t> PAD_COMMAND_PARAMS{36, 4}; // parameter of a one-parameter command
constexpr field<uint32_t> PAD_ACTUATOR_DATA{40};   // the caller's actuator bytes; 0 = none
constexpr field<uint32_t> PAD_COMMAND_DATA{44};    // parameter bytes of the pending command; 0 = none
constexpr field<uint32_t> PAD_RECEIVE_BUFFER{48};  // the caller's 34-byte receive buffer
constexpr field<uint8_t> PAD_ACTUATOR_DATA_LENGTH{52};
constexpr field<uint8_t> PAD_RECEIVE_LENGTH{53};   // reply bytes last given to the caller
constexpr field<uint8_t> PAD_COMMAND_DATA_LENGTH{54};
constexpr field<uint8_t> PAD_PENDING_COMMAND{55};  // configuration command of this exchange; 0 = a read
constexpr field<uint8_t> PAD_LAST_COMMAND{56};     // command of the exchange taken or failed last
constexpr field<uint8_t> PAD_LINK_BUSY{57};
constexpr field<uint32_t> PAD_RX_AREA{60};
constexpr field<uint32_t> PAD_TX_AREA{64};
constexpr field<uint8_t> PAD_RX_COUNT{68};         // next index in the receive area; 255 before the ID
constexpr field<uint8_t> PAD_TX_INDEX{69};         // bytes sent in this exchange
constexpr field<uint8_t> PAD_CONFIG_STEP{70};
constexpr field<uint8_t> PAD_CONFIG_INDEX{71};
constexpr field<uint8_t> PAD_CONFIG_COUNT{72};     // data bytes still expected of a combination entry
constexpr field<uint8_t> PAD_PORT_STATE{73};       // 0, 1 detecting, 2 no modes, 4 reading tables, 6 done
constexpr field<uint8_t> PAD_FAIL_COUNT{74};       // consecutive exchanges without a reply
constexpr field<uint32_t> PAD_MISS_COUNT{76};      // exchanges without a reply since init
constexpr field<uint8_t> PAD_ACK_WAIT{80};
constexpr field_array<uint8_t> PAD_ACTUATOR_ENABLE{87, 6};
constexpr field_array<uint8_t> PAD_ACTUATOR_MAP{93, 6}; // actuator each data byte drives; 0xFF none
constexpr uint32_t PAD_WORK_AREA = 99;             // offset of the 128-byte table space
constexpr uint32_t PAD_WORK_AREA_END = 227;
constexpr field<uint8_t> PAD_MODE_COUNT{227};
constexpr field<uint8_t> PAD_MODE_INDEX{228};
constexpr field<uint16_t> PAD_MODE_ID{230};        // 0 = no configurable modes
constexpr field<uint8_t> PAD_CONTROLLER_TYPE{232}; // high nibble of the last non-configuration ID
constexpr field<uint8_t> PAD_ACTUATOR_COUNT{233};
constexpr field<uint8_t> PAD_COMBO_COUNT{234};
constexpr field<uint8_t> PAD_STEP_FLAG{235};
constexpr field<uint16_t> PAD_COMBO_SIZE{236};
constexpr field<uint16_t> PAD_REPLY_CHECK{238};    // previous reply of the step, or 0 agreed / 0xFFFF differed

// Port states (port_state).
constexpr uint32_t PAD_STATE_DETECTING = 1;
constexpr uint32_t PAD_STATE_NO_MODES = 2; // the controller answered no 0x43, or its tables would not fit
constexpr uint32_t PAD_STATE_READING = 4;
constexpr uint32_t PAD_STATE_COMPLETE = 6;

// The caller's receive buffer: byte 0 0x00 with a reply, 0xFF without a controller; byte 1
// the ID; the data bytes from byte 2.
constexpr uint32_t PAD_BUFFER_SIZE = 34;
constexpr uint32_t PAD_NO_CONTROLLER = 0xFF;

// Port 2's record.
constexpr uint32_t PAD_PORT2_RECORD = PAD_PORT_RECORDS + PAD_RECORD_SIZE;

// Serial-port registers, from the port's address.
constexpr uint32_t SIO_DATA = 0;
constexpr uint32_t SIO_STATUS = 4;
constexpr uint32_t SIO_MODE = 8;
constexpr uint32_t SIO_CONTROL = 10;
constexpr uint32_t SIO_BAUD = 14;
constexpr uint32_t IRQ_MASK_OFFSET = 4; // the mask register follows the status register

// Serial status bits.
constexpr uint32_t SIO_STAT_TX_READY = 0x0001;
constexpr uint32_t SIO_STAT_RX_READY = 0x0002;
constexpr uint32_t SIO_STAT_ACK_LEVEL = 0x0080; // the controller holds its acknowledge line
constexpr uint32_t SIO_STAT_IRQ = 0x0200;

// Serial control values and bits.
constexpr uint32_t SIO_CTRL_RESET = 0x0040;
constexpr uint32_t SIO_CTRL_ACK = 0x0010;
constexpr uint32_t SIO_CTRL_SELECT = 0x0002;
constexpr uint32_t SIO_SELECT_PORT1 = 0x1003; // transmit, select, acknowledge interrupt
constexpr uint32_t SIO_SELECT_PORT2 = 0x3003; // the same on port 2
constexpr uint32_t SIO_MODE_PAD = 0x000D;
constexpr uint32_t SIO_BAUD_NORMAL = 0x0088;
constexpr uint32_t SIO_BAUD_FAST = 0x0022;    // the fast phase of a type-8 reply

// Interrupt status: writing this clears the controller's bit 7 alone.
constexpr uint32_t IRQ_CLEAR_PAD = 0xFFFFFF7Fu;
constexpr uint32_t IRQ_PAD = 0x80;
constexpr uint32_t IRQ_VBLANK = 0x01;
constexpr uint32_t IRQ_CLEAR_VBLANK = 0xFFFFFFFEu;

// Command bytes.
constexpr uint32_t PAD_ADDRESS = 0x01;
constexpr uint32_t PAD_CMD_READ = 0x42;
constexpr uint32_t PAD_CMD_CONFIG = 0x43;     // parameter 1 enters configuration mode, 0 leaves it
constexpr uint32_t PAD_CMD_STATUS = 0x45;
constexpr uint32_t PAD_CMD_ACTUATOR = 0x46;
constexpr uint32_t PAD_CMD_COMBO = 0x47;
constexpr uint32_t PAD_CMD_COMBO_MORE = 0x4B;
constexpr uint32_t PAD_CMD_MODE = 0x4C;
constexpr uint32_t PAD_CMD_MAPPING = 0x4D;
constexpr uint32_t PAD_ID_CONFIG = 0xF3;      // a controller in configuration mode
constexpr uint32_t PAD_MARKER = 0x5A;
constexpr uint32_t PAD_TYPE_FAST = 8;         // controller type with the fast timing
