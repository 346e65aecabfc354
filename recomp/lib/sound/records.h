// Records of the console's sound library: the voice record and its register image, the
// attribute blocks its routines take, the bank header's records, the sequence slot and the
// sound-memory list entry; and the fields of the library's fixed records (the key-on
// context, the reverb attribute record), each declared once with its width and sign.
#pragma once
#include "generated/recomp/lib/sound/lib_sound.h"
#include "runtime/guest/fields.h"

// ---------------------------------------------------------------------------
// Voice record (56 bytes, one per voice at SOUND_VOICE_RECORD + 56 v)
constexpr uint32_t VOICE_RECORD_SIZE = 56;
constexpr uint32_t VOICES = 24;
constexpr field<uint16_t> VOICE_SAMPLE{0};      // sample number of the tone; 0 after a key-off
constexpr field<uint16_t> VOICE_RESET_MARK{2};  // 24 after a reset, 0 after a key-on
constexpr field<uint16_t> VOICE_PITCH{4};       // pitch given at key-on; 10 for the noise voice
constexpr field<uint16_t> VOICE_LEVEL{6};       // envelope level read back by the flush
constexpr field<int16_t> VOICE_NOTE_VOLUME{8};  // sequence voices: the note's volume
constexpr field<uint8_t> VOICE_PAN{10};         // sequence voices: the voice's pan
constexpr field<int16_t> VOICE_CHANNEL{12};     // sequence voices: the MIDI channel
constexpr field<uint16_t> VOICE_NOTE{14};       // note given at key-on
constexpr field<int16_t> VOICE_OWNER{16};       // 33 for the voice calls, else (sequence << 8) | set
constexpr field<int16_t> VOICE_TONE_BLOCK{18};  // the program's tone block
constexpr field<int16_t> VOICE_PROGRAM{20};     // program number within the bank
constexpr field<int16_t> VOICE_TONE{22};        // tone number within the program
constexpr field<int16_t> VOICE_BANK{24};        // bank slot
constexpr field<uint8_t> VOICE_STATE{29};       // 0 idle, 1 keyed on, 2 keyed on as the noise voice
constexpr field_array<uint16_t> VOICE_HOOK_A{30, 4}; // +30 non-zero: the flush calls hook A
constexpr field<uint16_t> VOICE_CLEARED{38};
constexpr field_array<uint16_t> VOICE_HOOK_B{42, 5}; // +42 non-zero: the flush calls hook B
constexpr field<int16_t> VOICE_KEYON_VOLUME{54};     // the louder of the key-on's two volumes

constexpr uint32_t OWNER_VOICE_CALLS = 33;
constexpr uint32_t STATE_IDLE = 0, STATE_KEYED = 1, STATE_NOISE = 2;

constexpr uint32_t voice_record(uint32_t v) { return SOUND_VOICE_RECORD + VOICE_RECORD_SIZE * v; }

// Register image of a voice (16 bytes at SOUND_VOICE_SHADOW + 16 v) and its pending bits.
constexpr uint32_t SHADOW_SIZE = 16;
constexpr field<uint16_t> SHADOW_VOLUME_LEFT{0};
constexpr field<uint16_t> SHADOW_VOLUME_RIGHT{2};
constexpr field<uint16_t> SHADOW_PITCH{4};
constexpr field<uint16_t> SHADOW_START{6}; // 8-byte units
constexpr field<uint16_t> SHADOW_ENVELOPE1{8};
constexpr field<uint16_t> SHADOW_ENVELOPE2{10};
constexpr uint32_t PENDING_VOLUME_LEFT = 1, PENDING_VOLUME_RIGHT = 2, PENDING_PITCH = 4, PENDING_START = 8,
                   PENDING_ENVELOPE1 = 16, PENDING_ENVELOPE2 = 32;

constexpr uint32_t voice_shadow(uint32_t v) { return SOUND_VOICE_SHADOW + SHADOW_SIZE * v; }

// ---------------------------------------------------------------------------
// Voice attribute block (62 bytes, built by the caller on its stack)
constexpr uint32_t VOICE_ATTR_SIZE = 64; // the 62 bytes, word-aligned
constexpr field<uint32_t> VA_VOICES{0};    // voice mask, bit v = voice v
constexpr field<uint32_t> VA_MASK{4};      // attribute mask, 0 = every attribute
constexpr field<int16_t> VA_VOLUME_LEFT{8};
constexpr field<int16_t> VA_VOLUME_RIGHT{10};
constexpr field<uint16_t> VA_VOLUME_MODE_LEFT{12};
constexpr field<uint16_t> VA_VOLUME_MODE_RIGHT{14};
constexpr field<uint16_t> VA_PITCH{20};
constexpr field<uint16_t> VA_NOTE{22};     // semitone high byte, fine low byte
constexpr field<uint16_t> VA_CENTRE{24};
constexpr field<uint32_t> VA_START{28};    // byte address
constexpr field<uint32_t> VA_REPEAT{32};   // byte address
constexpr field<int32_t> VA_ATTACK_MODE{36};
constexpr field<int32_t> VA_SUSTAIN_MODE{40};
constexpr field<int32_t> VA_RELEASE_MODE{44};
constexpr field<uint16_t> VA_ATTACK_RATE{48};
constexpr field<uint16_t> VA_DECAY_RATE{50};
constexpr field<uint16_t> VA_SUSTAIN_RATE{52};
constexpr field<uint16_t> VA_RELEASE_RATE{54};
constexpr field<uint16_t> VA_SUSTAIN_LEVEL{56};
constexpr field<uint16_t> VA_ENVELOPE1{58};
constexpr field<uint16_t> VA_ENVELOPE2{60};

// Attribute bits of the voice attribute block.
constexpr uint32_t VA_BIT_VOLUME_LEFT = 0x1, VA_BIT_VOLUME_RIGHT = 0x2, VA_BIT_MODE_LEFT = 0x4,
                   VA_BIT_MODE_RIGHT = 0x8, VA_BIT_PITCH = 0x10, VA_BIT_NOTE = 0x20, VA_BIT_CENTRE = 0x40,
                   VA_BIT_START = 0x80, VA_BIT_ATTACK_MODE = 0x100, VA_BIT_SUSTAIN_MODE = 0x200,
                   VA_BIT_RELEASE_MODE = 0x400, VA_BIT_ATTACK_RATE = 0x800, VA_BIT_DECAY_RATE = 0x1000,
                   VA_BIT_SUSTAIN_RATE = 0x2000, VA_BIT_RELEASE_RATE = 0x4000, VA_BIT_SUSTAIN_LEVEL = 0x8000,
                   VA_BIT_REPEAT = 0x10000, VA_BIT_ENVELOPE1 = 0x20000, VA_BIT_ENVELOPE2 = 0x40000;

// The default attributes of a voice (the set-up and the voice reset): both volumes 0,
// pitch 1.0, the start block, exponential attack at rate 0, decay 15, sustain level 15,
// linear decreasing sustain and linear release at rate 0.
constexpr uint32_t DEFAULT_ATTR_MASK = 0x60093;
constexpr uint32_t DEFAULT_PITCH = 0x1000;
constexpr uint32_t DEFAULT_START = 0x1000;
constexpr uint32_t DEFAULT_ENVELOPE1 = 0x80FF;
constexpr uint32_t DEFAULT_ENVELOPE2 = 0x4000;

// ---------------------------------------------------------------------------
// Common attribute block (40 bytes)
constexpr uint32_t COMMON_ATTR_SIZE = 40;
constexpr field<uint32_t> CA_MASK{0};
constexpr field<int16_t> CA_MAIN_LEFT{4};
constexpr field<int16_t> CA_MAIN_RIGHT{6};
constexpr field<int16_t> CA_MODE_LEFT{8};
constexpr field<int16_t> CA_MODE_RIGHT{10};
constexpr field<int16_t> CA_CD_LEFT{16};
constexpr field<int16_t> CA_CD_RIGHT{18};
constexpr field<int32_t> CA_CD_REVERB{20};
constexpr field<int32_t> CA_CD_MIX{24};
constexpr field<int16_t> CA_EXT_LEFT{28};
constexpr field<int16_t> CA_EXT_RIGHT{30};
constexpr field<int32_t> CA_EXT_REVERB{32};
constexpr field<int32_t> CA_EXT_MIX{36};

// ---------------------------------------------------------------------------
// Reverb attribute record (20 bytes; the library's own at SOUND_REVERB_ATTR) and the
// register block of the 32 reverb parameter registers (68 bytes).
constexpr field<uint32_t> RA_MASK{0}; // 1 mode, 2 depth left, 4 depth right, 8 delay, 16 feedback
constexpr field<uint32_t> RA_MODE{4}; // 0..9, 0x100 added: clear the work area too
constexpr field<int16_t> RA_DEPTH_LEFT{8};
constexpr field<int16_t> RA_DEPTH_RIGHT{10};
constexpr field<int32_t> RA_DELAY{12};
constexpr field<int32_t> RA_FEEDBACK{16};
constexpr uint32_t RA_BIT_MODE = 1, RA_BIT_DEPTH_LEFT = 2, RA_BIT_DEPTH_RIGHT = 4, RA_BIT_DELAY = 8,
                   RA_BIT_FEEDBACK = 16;
constexpr uint32_t REVERB_CLEAR_FLAG = 0x100;

constexpr uint32_t REGISTER_BLOCK_SIZE = 68;
constexpr uint32_t REVERB_REGISTERS = 32;
constexpr field<uint32_t> RB_MASK{0};
constexpr field_array<uint16_t> RB_VALUES{4, 32};

// ---------------------------------------------------------------------------
// Sound bank: the header, its program records (16 bytes) and tone records (32 bytes).
constexpr uint32_t BANK_HEADER_SIZE = 32;
constexpr field<uint32_t> BANK_ID{0};       // bits 8-31 the signature, the low byte the format
constexpr field<int32_t> BANK_VERSION{4};
constexpr field<uint16_t> BANK_PROGRAMS{18}; // programs with tones
constexpr field<uint8_t> BANK_SAMPLES{22};   // the highest sample number
constexpr field<uint8_t> BANK_VOLUME{24};

constexpr uint32_t PROGRAM_SIZE = 16;
constexpr field<uint8_t> PROGRAM_TONES{0};
constexpr field<int8_t> PROGRAM_VOLUME{1};
constexpr field<uint8_t> PROGRAM_PAN{4};
constexpr field<uint32_t> PROGRAM_TONE_BLOCK_WORD{8}; // written by the bank open
constexpr field<uint8_t> PROGRAM_TONE_BLOCK{8};       // read by the selection: its low byte
constexpr field_array<uint16_t> PROGRAM_SAMPLE_STARTS{12, 2}; // two sample starts, 8-byte units

constexpr uint32_t TONE_SIZE = 32;
constexpr uint32_t TONES_PER_BLOCK = 16;
constexpr uint32_t TONE_BLOCK_SIZE = TONE_SIZE * TONES_PER_BLOCK;
constexpr field<uint8_t> TONE_BYTE0{0};
constexpr field<uint8_t> TONE_FLAGS{1};         // bit 2: the voice feeds the reverb
constexpr field<int8_t> TONE_VOLUME{2};
constexpr field<uint8_t> TONE_PAN{3};
constexpr field<uint8_t> TONE_CENTRE_NOTE{4};
constexpr field<uint8_t> TONE_CENTRE_FINE{5};
constexpr field<uint8_t> TONE_BEND_DOWN{12};   // semitones
constexpr field<uint8_t> TONE_BEND_UP{13};
constexpr field<uint16_t> TONE_ENVELOPE1{16};
constexpr field<uint16_t> TONE_ENVELOPE2{18}; // bits 0-4 the release rate
constexpr field<uint16_t> TONE_SAMPLE{22};     // 0 empty, 255 the noise generator
constexpr uint32_t TONE_FLAG_REVERB = 4;
constexpr uint32_t SAMPLE_NONE = 0, SAMPLE_NOISE = 255;

// ---------------------------------------------------------------------------
// Sequence slot (176 bytes; a set's slots follow each other from SOUND_SEQ_SLOTS[set])
constexpr uint32_t SEQ_SLOT_SIZE = 176;
constexpr field<uint32_t> SEQ_READ{0};
constexpr field<uint32_t> SEQ_START{4};
constexpr field<uint32_t> SEQ_RESTART{8};
constexpr field<uint32_t> SEQ_SECTION_START{12};
constexpr field<uint32_t> SEQ_SECTION_END{16};
constexpr field<uint8_t> SEQ_SOUNDING{20};
constexpr field<uint8_t> SEQ_RUNNING_STATUS{22};
constexpr field<uint8_t> SEQ_CHANNEL{23};
constexpr field<uint8_t> SEQ_HANDLER_BYTE{28}; // handler state, cleared at each loop restart
constexpr field<int8_t> SEQ_LOOP_LIMIT{32};    // passes to play, 0 endless
constexpr field<uint8_t> SEQ_PASSES{33};
constexpr field<int8_t> SEQ_NEXT_SET{34};      // -1 none
constexpr field<int8_t> SEQ_NEXT_SEQUENCE{35};
constexpr field<int8_t> SEQ_BANK{38};
constexpr field_array<uint8_t> SEQ_CHANNEL_PANS{39, 16};
constexpr field_array<uint8_t> SEQ_CHANNEL_PROGRAMS{55, 16};
constexpr field<int16_t> SEQ_FADE_TOTAL{72};
constexpr field<int16_t> SEQ_FADE_APPLIED{74};
constexpr field<uint16_t> SEQ_SPARE_76{76};
constexpr field<int16_t> SEQ_TEMPO_RATE{78};
constexpr field<int16_t> SEQ_RESOLUTION{80};
constexpr field<int16_t> SEQ_COUNTDOWN{82};
constexpr field<int16_t> SEQ_STEP{84};
constexpr field<uint16_t> SEQ_INITIAL_STEP{86};
constexpr field<uint16_t> SEQ_VOLUME_LEFT{88};
constexpr field<uint16_t> SEQ_VOLUME_RIGHT{90};
constexpr field<uint16_t> SEQ_LAST_LEFT{92};
constexpr field<uint16_t> SEQ_LAST_RIGHT{94};
constexpr field_array<int16_t> SEQ_CHANNEL_VOLUMES{96, 16};
constexpr field<int32_t> SEQ_INITIAL_WAIT{132};
constexpr field<uint32_t> SEQ_POSITION{136};
constexpr field<uint32_t> SEQ_INITIAL_TEMPO{140};
constexpr field<int32_t> SEQ_WAIT{144};
constexpr field<uint32_t> SEQ_TEMPO{148};
constexpr field<uint32_t> SEQ_FLAGS{152};
constexpr field<int32_t> SEQ_FADE_DURATION{156};
constexpr field<int32_t> SEQ_FADE_ELAPSED{160};
constexpr field<uint32_t> SEQ_SPARE_164{164};
constexpr field<int32_t> SEQ_TEMPO_REMAINING{168};
constexpr field<uint32_t> SEQ_TARGET_TEMPO{172};

constexpr uint32_t SEQ_PLAYING = 0x001, SEQ_MUTE = 0x002, SEQ_REWIND = 0x004, SEQ_UNMUTE = 0x008,
                   SEQ_FADE_A = 0x010, SEQ_FADE_B = 0x020, SEQ_TEMPO_A = 0x040, SEQ_TEMPO_B = 0x080,
                   SEQ_FLAG_100 = 0x100, SEQ_FINISHED = 0x200, SEQ_SECTION_MODE = 0x400;

// The slot of (set, sequence), both signed 16-bit.
static inline uint32_t sequence_slot(uint32_t set, uint32_t sequence) {
    return GET(SOUND_SEQ_SLOTS, (uint32_t)(int32_t)(int16_t)set) + SEQ_SLOT_SIZE * (uint32_t)(int32_t)(int16_t)sequence;
}

// ---------------------------------------------------------------------------
// Sound-memory list entry (8 bytes)
constexpr uint32_t ALLOC_ENTRY_SIZE = 8;
constexpr field<uint32_t> ALLOC_WORD{0}; // the address with the flag bits
constexpr field<uint32_t> ALLOC_SIZE{4};
constexpr uint32_t ALLOC_FREE = 0x80000000u;
constexpr uint32_t ALLOC_END = 0x40000000u;
constexpr uint32_t ALLOC_REMOVED = 0x2FFFFFFFu;
constexpr uint32_t ALLOC_ADDRESS = 0x0FFFFFFFu;
constexpr uint32_t SOUND_MEMORY_END = 0x80000u;
constexpr uint32_t SOUND_MEMORY_FIRST = 0x1010u; // bytes below are never handed out

// ---------------------------------------------------------------------------
// The key-on context (SOUND_KEYON_CONTEXT, 26 bytes)
constexpr guest_var<uint8_t> CTX_TONE_COUNT{SOUND_KEYON_CONTEXT + 0, 1};
constexpr guest_var<uint8_t> CTX_BANK{SOUND_KEYON_CONTEXT + 1, 1};
constexpr guest_var<int8_t> CTX_NOTE{SOUND_KEYON_CONTEXT + 2, 1};
constexpr guest_var<uint8_t> CTX_FINE{SOUND_KEYON_CONTEXT + 3, 1};
constexpr guest_var<int8_t> CTX_VOLUME{SOUND_KEYON_CONTEXT + 4, 1};
constexpr guest_var<uint8_t> CTX_PAN{SOUND_KEYON_CONTEXT + 5, 1};
constexpr guest_var<uint8_t> CTX_PROGRAM{SOUND_KEYON_CONTEXT + 6, 1};
constexpr guest_var<int8_t> CTX_TONE_BLOCK{SOUND_KEYON_CONTEXT + 7, 1};
constexpr guest_var<int8_t> CTX_PROGRAM_VOLUME{SOUND_KEYON_CONTEXT + 10, 1};
constexpr guest_var<uint8_t> CTX_PROGRAM_PAN{SOUND_KEYON_CONTEXT + 11, 1};
constexpr guest_var<int8_t> CTX_TONE{SOUND_KEYON_CONTEXT + 12, 1};
constexpr guest_var<int8_t> CTX_TONE_VOLUME{SOUND_KEYON_CONTEXT + 13, 1};
constexpr guest_var<uint8_t> CTX_TONE_PAN{SOUND_KEYON_CONTEXT + 14, 1};
constexpr guest_var<uint8_t> CTX_TONE_BYTE0{SOUND_KEYON_CONTEXT + 15, 1};
constexpr guest_var<int8_t> CTX_CENTRE_NOTE{SOUND_KEYON_CONTEXT + 16, 1};
constexpr guest_var<uint8_t> CTX_CENTRE_FINE{SOUND_KEYON_CONTEXT + 17, 1};
constexpr guest_var<uint8_t> CTX_FLAGS{SOUND_KEYON_CONTEXT + 18, 1};
constexpr guest_var<int16_t> CTX_OWNER{SOUND_KEYON_CONTEXT + 20, 1};
constexpr guest_var<uint16_t> CTX_SAMPLE{SOUND_KEYON_CONTEXT + 22, 1};
constexpr guest_var<uint16_t> CTX_VOICE{SOUND_KEYON_CONTEXT + 24, 1}; // the current voice

// The library's reverb record, as a record at a fixed place.
constexpr uint32_t LIBRARY_REVERB = SOUND_REVERB_ATTR;

// ---------------------------------------------------------------------------
// Sound-processor registers as offsets from SOUND_REG_BASE.
constexpr uint32_t REG_VOICE_STRIDE = 16;
constexpr uint32_t REG_VOICE_VOLUME_LEFT = 0, REG_VOICE_VOLUME_RIGHT = 2, REG_VOICE_PITCH = 4,
                   REG_VOICE_START = 6, REG_VOICE_ENVELOPE1 = 8, REG_VOICE_ENVELOPE2 = 10,
                   REG_VOICE_LEVEL = 12, REG_VOICE_REPEAT = 14;
constexpr uint32_t REG_MAIN_LEFT = 0x180, REG_MAIN_RIGHT = 0x182, REG_DEPTH_LEFT = 0x184,
                   REG_DEPTH_RIGHT = 0x186, REG_KEY_ON = 0x188, REG_KEY_ON_HIGH = 0x18A, REG_KEY_OFF = 0x18C,
                   REG_KEY_OFF_HIGH = 0x18E, REG_PITCH_MOD = 0x190, REG_PITCH_MOD_HIGH = 0x192, REG_NOISE = 0x194,
                   REG_NOISE_HIGH = 0x196, REG_REVERB = 0x198, REG_REVERB_HIGH = 0x19A, REG_WORK_START = 0x1A2,
                   REG_TRANSFER_ADDRESS = 0x1A6, REG_DATA = 0x1A8, REG_CONTROL = 0x1AA,
                   REG_TRANSFER_CONTROL = 0x1AC, REG_STATUS = 0x1AE, REG_CD_LEFT = 0x1B0, REG_CD_RIGHT = 0x1B2,
                   REG_EXT_LEFT = 0x1B4, REG_EXT_RIGHT = 0x1B6, REG_REVERB_PARAMETERS = 0x1C0;
constexpr uint32_t REG_INDEX_WORK_START = REG_WORK_START / 2; // 209

// Control register bits.
constexpr uint32_t CONTROL_MODE = 0x30;        // transfer mode
constexpr uint32_t CONTROL_MODE_CLEAR = 0xFFCF;
constexpr uint32_t CONTROL_MANUAL = 0x10, CONTROL_DMA_WRITE = 0x20, CONTROL_DMA_READ = 0x30;
constexpr uint32_t CONTROL_REVERB = 0x80;
constexpr uint32_t CONTROL_START = 0xC000; // enable and unmute

static inline uint32_t sound_register(uint32_t offset) { return GET(SOUND_REG_BASE) + offset; }
static inline uint32_t voice_register(uint32_t v, uint32_t offset) {
    return GET(SOUND_REG_BASE) + REG_VOICE_STRIDE * v + offset;
}

// A voice's bit in a pair of mask halfwords (voices 0-15 in the first, 16-23 in the second).
static inline void mask_pair_set(guest_var<uint16_t> low, guest_var<uint16_t> high, uint32_t v) {
    if (v < 16) PUT(low, GET(low) | (1u << v));
    else PUT(high, GET(high) | (1u << ((v - 16) & 31)));
}
static inline void mask_pair_clear(guest_var<uint16_t> low, guest_var<uint16_t> high, uint32_t v) {
    if (v < 16) PUT(low, GET(low) & ~(1u << v));
    else PUT(high, GET(high) & ~(1u << ((v - 16) & 31)));
}
// The pair as one 24-bit mask (voices 16-23 from the low byte of the second halfword).
static inline uint32_t mask_pair(guest_var<uint16_t> low, guest_var<uint16_t> high) {
    return ((GET(high) & 0xFFu) << 16) | GET(low);
}
