// What the tests of the sound library share: its routines' addresses, the real runtime with
// the sound processor installed and the library's executable data planted (natural tables:
// the case tables in mode order, pitch tables from 2^(k/12), chosen reverb tables), the
// sound processor's registers as the emulation holds them, a builder of synthetic sound
// banks, and the state words the tests read.
#pragma once
#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------
// Routines
namespace snd {
// driver
constexpr uint32_t REGISTER_SETUP = 0x800AC934u, MANUAL_TRANSFER = 0x800ACBB4u, DMA_DONE = 0x800ACD74u,
                   TRANSFER_COMMAND = 0x800ACE30u, WRITE_BY_MODE = 0x800AD0B0u, REGISTER_WRITE = 0x800AD134u,
                   ADDRESS_CONVERT = 0x800AD178u, BUS_WRITE_TIMING = 0x800AD274u, BUS_READ_TIMING = 0x800AD29Cu,
                   SETTLE = 0x800AD2C4u, DRIVER_START = 0x800AD32Cu, EVENT_OPEN = 0x800AD414u,
                   REVERB_ENABLE = 0x800AD48Cu, START = 0x800AED70u, SHUTDOWN = 0x800AEF30u,
                   TRANSFER_MODE = 0x800AF330u, START_ADDRESS = 0x800AF360u, WRITE = 0x800AF3C0u,
                   PENDING_MARK = 0x800AF420u, PENDING_READ = 0x800AF448u, COMPLETED = 0x800AF460u,
                   DMA_HANDLER_INSTALL = 0x800B2E8Cu, EVENT_WAIT_STUB = 0x800B370Cu, EVENT_DISABLE_STUB = 0x800B371Cu;
// register routines
constexpr uint32_t COMMON_ATTR = 0x800AEFB0u, ENVELOPE_READ = 0x800B2F4Cu, NOISE_CHANGE = 0x800B2F6Cu,
                   KEY = 0x800B2F9Cu, REVERB_READ = 0x800B315Cu, REVERB_CHANGE = 0x800B318Cu,
                   NOISE_READ = 0x800B31BCu, NOISE_CLOCK = 0x800B36BCu, MASK_CHANGE = 0x800B4BE4u,
                   MASK_READ = 0x800B4EA4u, VOICE_ATTR = 0x800AFEC0u, NOTE_PITCH = 0x800B410Cu;
// sound memory
constexpr uint32_t ALLOC_SETUP = 0x800A6764u, RELEASE = 0x800AF780u, ALLOCATE = 0x800AFBF0u,
                   REGION_TEST = 0x800B2EBCu, COMPACT = 0x800B3E0Cu;
// banks
constexpr uint32_t BANK_TRANSFER = 0x800A6FB8u, BANK_WAIT = 0x800A7078u, BANK_CLOSE = 0x800A7474u,
                   BANK_OPEN = 0x800A75D4u, BANK_ALLOCATE = 0x800A7608u, BANK_PARSE = 0x800AF800u;
// reverb
constexpr uint32_t REVERB_OFF = 0x800A6648u, REVERB_DEPTH = 0x800A66D4u, MAIN_VOLUME = 0x800A6D48u,
                   REVERB_ON = 0x800A70A8u, REVERB_TYPE = 0x800A70C8u, REVERB_ATTR = 0x800ADA2Cu,
                   REVERB_CLEAR = 0x800AED90u, REVERB_REGISTERS = 0x800B31ECu;
// voice layer
constexpr uint32_t LIBRARY_INIT = 0x800A6CE8u, LIBRARY_SHUTDOWN = 0x800A6D28u, SEQ_SETUP = 0x800A6D98u,
                   VOICE_LAYER_INIT = 0x800AC894u, VOICE_SETUP = 0x800B2B3Cu;
// voice manager
constexpr uint32_t SELECT = 0x800AC5E8u, BEND = 0x800AC6A8u, FLUSH = 0x800AD55Cu, VOICE_PREPARE = 0x800ADF0Cu,
                   NOISE_FINISH = 0x800AE0DCu, TONE_PITCH = 0x800AE64Cu, NOTE_TO_PITCH = 0x800AE6B4u,
                   SAMPLE_FINISH = 0x800AE7E0u, KEY_OFF_CURRENT = 0x800AECB0u;
// voice calls
constexpr uint32_t MONO = 0x800A6108u, STEREO = 0x800A6118u, PITCH_BEND = 0x800A63D8u, STATE_BY_MASK = 0x800A65B8u,
                   STATE_BY_NUMBER = 0x800A6668u, KEY_ON = 0x800A67C4u, KEY_OFF = 0x800A6B20u,
                   REVERB_SEND = 0x800A6B94u, SET_VOLUMES = 0x800A6C64u, VOICE_RESET = 0x800A7674u;
// tick
constexpr uint32_t RATE_REQUEST = 0x800A6468u, TICK_SETUP = 0x800A7164u, TICK_START = 0x800A7394u,
                   TICK_HANDLER = 0x800A73D4u, HALVED_HANDLER = 0x800A7420u, TICK_STOP = 0x800A7524u;
// sequencer
constexpr uint32_t SEQ_TICK = 0x800AF510u, PLAY_STEP = 0x800B372Cu, FADE = 0x800B375Cu, TEMPO = 0x800B396Cu,
                   MUTE = 0x800B3B8Cu, UNMUTE = 0x800B3C2Cu, REWIND = 0x800B3C8Cu, TIME_ADVANCE = 0x800B4ED4u,
                   END_OF_PASS = 0x800B4FD0u, EVENT_STEP = 0x800B5214u, SEQ_VOLUME_SET = 0x800B55C4u,
                   SEQ_VOLUME_GET = 0x800B5B30u, OWNER_KEY_OFF = 0x800B5B94u, RELEASE_RESET = 0x800B5C44u,
                   CHAINED_START = 0x800B5C54u, DELTA_TIME = 0x800B5D54u;

// Neighbours
constexpr uint32_t IRQ_START_FRONT = 0x8009FD28u, LINE_FRONT = 0x8009FD58u, VBLANK_FRONT = 0x8009FDECu,
                   VBLANK_DISPATCHER = 0x800AA0B4u, DMA_DISPATCHER = 0x800AA1C8u, CONSOLE_PRINT = 0x800A2D28u;
constexpr uint32_t IRQ_OP_TABLE = 0x80108000u;
constexpr uint32_t IRQ_HANDLERS = 0x800C66D8u; // the manager's handler of each line
constexpr uint32_t BLANK_COUNTER = 0x800C86B4u;
constexpr uint32_t DMA_CALLBACKS = 0x800C86C8u;

// The game's tables that its sound start-up hands to the library.
constexpr uint32_t GAME_ALLOC_TABLE = 0x8011ADB0u;
constexpr uint32_t GAME_TRACKS = 0x8011AD00u;

// Registers (console addresses).
constexpr uint32_t SPU = 0x1F801C00u;
constexpr uint32_t CH4_MADR = 0x1F8010C0u, CH4_BCR = 0x1F8010C4u, CH4_CHCR = 0x1F8010C8u, DPCR = 0x1F8010F0u,
                   DICR = 0x1F8010F4u;
constexpr uint32_t BUS_TIMING = 0x1F801014u; // the memory-control word the tests name as the sound bus's

// Sound-processor register offsets.
constexpr uint32_t MAIN_L = 0x180, MAIN_R = 0x182, DEPTH_L = 0x184, DEPTH_R = 0x186, KON = 0x188, KON_H = 0x18A,
                   KOFF = 0x18C, KOFF_H = 0x18E, NOISE = 0x194, NOISE_H = 0x196, REVERB = 0x198, REVERB_H = 0x19A,
                   WORK_START = 0x1A2, TRANSFER_ADDR = 0x1A6, DATA = 0x1A8, CONTROL = 0x1AA, TRANSFER_CTRL = 0x1AC,
                   STATUS = 0x1AE, CD_L = 0x1B0, CD_R = 0x1B2, EXT_L = 0x1B4, EXT_R = 0x1B6, PARAMS = 0x1C0;
constexpr uint32_t voice_reg(uint32_t v, uint32_t off) { return SPU + 16 * v + off; }
} // namespace snd

// ---------------------------------------------------------------------------
// A fresh guest with the real kernel, bus, GPU and sound processor, the interrupt manager's
// and the console output's data, and the sound library's data (natural tables). The
// interrupt manager is not started.
void sound_runtime_reset(void);

// sound_runtime_reset with the kernel and bus recorders started around the real ones.
void sound_recorded_reset(void);

// The library's executable data with natural contents (sound_runtime_reset plants them).
void sound_plant_tables(void);
// The natural contents of single tables, for tests that perturb them.
std::vector<uint32_t> sound_semitone_table(void);
std::vector<uint32_t> sound_fine_table(void);
std::vector<uint32_t> sound_work_areas(void);
uint32_t sound_preset_value(uint32_t mode, uint32_t k); // register 0x1C0 + 2k of mode's preset
uint32_t sound_preset_mask(uint32_t mode);

// Calls fn through sandbox_call with the arguments in a0 to a3; v0.
uint32_t sound_call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);

// The sound processor's register at offset off from its base, as the emulation holds it.
uint32_t spu_register(uint32_t off);

// The library init on the real runtime (manager started by it), as the game's start-up
// runs it; afterwards the recorders are cleared.
void sound_library_init(void);

// ---------------------------------------------------------------------------
// Synthetic sound banks.
struct bank_tone {
    uint8_t byte0 = 0, flags = 0, volume = 127, pan = 64, centre_note = 60, centre_fine = 0;
    uint8_t bend_down = 2, bend_up = 2;
    uint16_t envelope1 = 0x80FF, envelope2 = 0x5FC0;
    uint16_t sample = 1;
};
struct bank_program {
    uint8_t volume = 127, pan = 64;
    std::vector<bank_tone> tones; // empty: the program has no tones
};
struct bank_spec {
    uint32_t id = 0x56414270u;
    int32_t version = 5;
    uint8_t volume = 127;
    std::vector<bank_program> programs; // program n at index n
    std::vector<uint16_t> sizes;        // the size table's entries 0..n (the highest sample n)
    int32_t programs_field = -1;        // the header's program count, -1: the programs with tones
};
// The program-table size of a header.
uint32_t bank_program_limit(const bank_spec& b);
// Writes the header at addr; returns its length in bytes.
uint32_t bank_write(uint32_t addr, const bank_spec& b);

// ---------------------------------------------------------------------------
// Library words the tests read (the manifest's addresses).
namespace snd {
constexpr uint32_t VOICE_RECORD = 0x801433C0u, VOICE_SHADOW = 0x801431E4u, VOICE_PENDING = 0x80143368u,
                   SILENCE_RING = 0x80143380u, SILENCE_INDEX = 0x80143364u;
constexpr uint32_t REVERB_LOW = 0x80143900u, REVERB_HIGH = 0x80143904u, KEYOFF_LOW = 0x80143908u,
                   KEYOFF_HIGH = 0x8014390Cu, KEYON_LOW = 0x80143910u, KEYON_HIGH = 0x80143914u,
                   NOISE_LOW = 0x80143918u, NOISE_HIGH = 0x8014391Cu;
constexpr uint32_t CONTEXT = 0x801427D4u, CURRENT_VOICE = 0x801427ECu, CONTEXT_OWNER = 0x801427E8u;
constexpr uint32_t BUSY = 0x801428A8u, VOICE_COUNT = 0x801428A4u, MONO_WORD = 0x801427BCu,
                   SILENCE_CHECK_OFF = 0x801428A0u, PROGRAM_LIMIT = 0x8014289Cu, RELEASE_ADJUST = 0x80142800u;
constexpr uint32_t BANK_STATE = 0x801427F0u, BANK_COUNT = 0x80142804u, BANK_HEADERS = 0x801426FCu,
                   BANK_TONES = 0x8014273Cu, BANK_PROGRAMS = 0x8014277Cu, BANK_BYTES = 0x8014280Cu,
                   BANK_MEMORY = 0x8014284Cu, SEL_HEADER = 0x8014288Cu, SEL_TONES = 0x80142890u,
                   SEL_PROGRAMS = 0x80142898u;
constexpr uint32_t REVERB_RECORD = 0x801427C0u;
constexpr uint32_t TICK_RATE = 0x801430ACu, SEQ_USED = 0x801430B0u, SEQ_TRACKS = 0x801430B4u,
                   SEQ_COUNT = 0x801430B8u, SEQ_HANDLERS = 0x801430BCu, SEQ_SLOTS = 0x80143150u;
constexpr uint32_t TRANSFER_ADDRESS = 0x800C8A7Cu, TRANSFER_MANUAL = 0x800C8A80u, TRANSFER_DONE = 0x800C8A98u,
                   TRANSFER_CALLBACK = 0x800C8A9Cu, DMA_DIRECTION = 0x800C8AB4u, DMA_RAM = 0x800C8AB8u,
                   DMA_BLOCKS = 0x800C8ABCu, TRANSFER_EVENT = 0x800C8ACCu, KEYED_ON = 0x800C8AD0u,
                   TRANSFER_REQUESTED = 0x800C8AD4u, REVERB_ON_WORD = 0x800C8AD8u, REVERB_RESERVED = 0x800C8ADCu,
                   REVERB_WORK = 0x800C8AE0u, REVERB_MODE = 0x800C8AE8u, DRIVER_OPEN = 0x800C8F34u,
                   CENTRE_NOTES = 0x800C8B00u, START_BLOCK = 0x800C8AA4u, CLEAR_BUFFER = 0x800C8B30u;
constexpr uint32_t ALLOC_CAPACITY = 0x800C8F44u, ALLOC_LAST = 0x800C8F48u, ALLOC_TABLE = 0x800C8F4Cu,
                   LIBRARY_ALLOC_TABLE = 0x801439D4u;
constexpr uint32_t TICK_CODE = 0x800C863Cu, TICK_MANUAL = 0x800C8640u, TICK_FUNCTION = 0x800C8644u,
                   TICK_CHAIN = 0x800C8648u, TICK_ON_SLOT = 0x800C864Cu, TICK_HALVED = 0x800C864Du,
                   TICK_LINE = 0x800C864Eu, TICK_PHASE = 0x800C8650u, RESERVED_VOICES = 0x800C8A34u;
constexpr uint32_t record(uint32_t v) { return VOICE_RECORD + 56 * v; }
constexpr uint32_t shadow(uint32_t v) { return VOICE_SHADOW + 16 * v; }
} // namespace snd
