// What the tests of the game's audio share: its routines' addresses, a fresh guest with the
// real sound library (started by the game's own sound start-up when a test wants the tick),
// calls with stack arguments, a log of calls that recording fakes and pass-through recorders
// of real routines write, the planted executable data the audio reads, sound banks packed into
// a test-made data file behind the real file system, and the race session's doubles (clock,
// vehicles, camera).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "tests/recomp/lib_sound_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace audio_test {

// ---------------------------------------------------------------------------
// Routines of the audio.
constexpr uint32_t INSTALL = 0x80019870u, REMOVE = 0x80019A90u, SOUND_START = 0x80019DE4u;
constexpr uint32_t SOUND_SHUTDOWN = 0x8001A040u, PAUSE_TOGGLE = 0x80019F7Cu;
constexpr uint32_t CHOICE_SETUP = 0x80019E68u, CHOICE_TEARDOWN = 0x80019EF0u;
constexpr uint32_t EFFECT_VOLUME_GET = 0x8001A6A8u, EFFECT_VOLUME_SET = 0x8001A6DCu;
constexpr uint32_t ANNOUNCER_VOLUME_GET = 0x8001A714u, ANNOUNCER_VOLUME_SET = 0x8001A728u;
constexpr uint32_t ALLOCATE_VOICE = 0x80019ABCu, POLL_BY_REF = 0x80019C18u, POLL_BY_NUMBER = 0x80019CF8u;
constexpr uint32_t LOOPED_KEY_ON = 0x8001A824u, LOOPED_KEY_OFF = 0x8001A8DCu, VOICE_POLL = 0x800191B4u;
constexpr uint32_t BANK_LOAD = 0x8001A0C4u, BANK_CLOSE_GAME = 0x8001A078u, MENU_BANK_SET = 0x800180ACu;
constexpr uint32_t EFFECT_TABLE_BUILD = 0x8001A73Cu;
constexpr uint32_t PREVIEW_OPEN = 0x8001A930u, ANNOUNCER = 0x800181F0u, FRONTEND_START = 0x80018118u;
constexpr uint32_t FRONTEND_STOP = 0x800181ACu, FRONTEND_VOLUME = 0x8001AA1Cu;
constexpr uint32_t ENGINE_RANGE = 0x8001AA84u, ENGINE_UPDATE = 0x8001A36Cu, SLEW = 0x8001A318u;
constexpr uint32_t ONE_SHOT = 0x800157F8u, FRONTEND_EFFECT = 0x80015908u, RESERVED_EFFECT = 0x80015990u;
constexpr uint32_t SONG = 0x80015A68u, ENGINE_VALUE = 0x80015A88u, THROTTLE = 0x80015AB8u;
constexpr uint32_t POSITIONAL_LEVEL = 0x80015B44u, LOOP_A_LEVEL = 0x80015B88u, LOOP_B_LEVEL = 0x80015BCCu;
constexpr uint32_t CAR_POSITION = 0x80015C10u, CAR_VELOCITY = 0x80015C68u;
constexpr uint32_t ENGINE_START = 0x80015EBCu, ENGINE_STOP = 0x80016004u;
constexpr uint32_t LISTENER_POSITION = 0x80015DD8u, LISTENER_ORIENTATION = 0x80015E1Cu;
constexpr uint32_t LISTENER_VELOCITY = 0x80015E7Cu, REVERB = 0x80015D04u, REVERB_STEP = 0x80015CC0u;
constexpr uint32_t POSITIONAL_START = 0x80016078u, POSITIONAL_STOP = 0x800161F4u;
constexpr uint32_t SECOND_START = 0x80016280u, SECOND_STOP = 0x80016404u;
constexpr uint32_t LOOP_A_START = 0x80016490u, LOOP_A_STOP = 0x800167B0u;
constexpr uint32_t LOOP_B_START = 0x80016820u, LOOP_B_STOP = 0x800169A8u;
constexpr uint32_t VARIANT_START = 0x80016A18u, VARIANT_STOP = 0x80016C0Cu;
constexpr uint32_t ATTENUATION = 0x80018280u, DISTANCE = 0x80018E04u, PAN = 0x80018590u, DOPPLER = 0x80018760u;
constexpr uint32_t FRAME_FLAT = 0x80017268u, FRAME_3D = 0x80017928u;
constexpr uint32_t EMITTER_CLAIM = 0x80016C98u, EMITTER_PLACE = 0x80016D0Cu, EMITTER_LEVEL = 0x80016E2Cu;
constexpr uint32_t EMITTER_START = 0x80016E54u, EMITTER_STOP = 0x80016D5Cu, EMITTER_SILENCE = 0x80017208u;
constexpr uint32_t EMITTER_CASES[6] = {0x80016F6Cu, 0x80016F94u, 0x80016FC4u, 0x80016FF4u, 0x80017024u, 0x80017054u};
constexpr uint32_t MUSIC_INIT = 0x800146D0u, PLAY_SONG_ROUTINE = 0x80014804u, CURRENT_SONG = 0x800148D4u;
constexpr uint32_t PLAY_SECTORS = 0x800148E0u, RESTART = 0x80014958u, REPORT = 0x80014754u;
constexpr uint32_t MUSIC_STOP = 0x800149B8u, PAUSE_ALL = 0x80014A0Cu, PAUSE_MUSIC = 0x80014A58u;
constexpr uint32_t RESUME = 0x80014A94u, MUSIC_VOLUME_GET = 0x80014AE0u, MUSIC_VOLUME_SET = 0x80014B6Cu;
constexpr uint32_t STEREO_GET = 0x80014C34u, STEREO_SET = 0x80014C40u;
constexpr uint32_t SONG_ARTIST = 0x80034F34u, SONG_TITLE = 0x80034F6Cu, SONG_BYTE = 0x80034FA4u;
constexpr uint32_t RACE_SETUP = 0x8001924Cu, RACE_TEARDOWN = 0x8001957Cu, RACE_RANDOM = 0x80019754u;
constexpr uint32_t RACE_START_A = 0x80034FD0u, RACE_START_B = 0x800350D4u, RACE_END = 0x80035340u;
constexpr uint32_t RACE_FRAME = 0x800354ACu;
constexpr uint32_t VOICES_SETUP = 0x80036174u, VOICES_RELEASE = 0x800361E8u, VOICE_PLAY = 0x80036270u;
constexpr uint32_t VOICE_STOP = 0x80036424u, VOICE_HANDOVER = 0x80036474u;
constexpr uint32_t CONTACT_SOUND = 0x80035A88u, COLLISION_SOUND = 0x80035C7Cu;
constexpr uint32_t EVENT_REQUEST = 0x80036484u, SILENCE = 0x800364CCu, RACE_PAUSE = 0x80036634u;
constexpr uint32_t RACE_RESUME = 0x80036758u;
constexpr uint32_t ANIM_SETUP = 0x8007EFF4u, ANIM_RELEASE = 0x8007F150u, ANIM_TICK = 0x8007F17Cu;
constexpr uint32_t ANIM_POSE = 0x8007F2A4u, ANIM_POSITION = 0x8007F59Cu, ANIM_FIND = 0x8007F5E0u;
constexpr uint32_t ANIM_MARK = 0x8007F628u, ANIM_RUN = 0x8007F670u;
constexpr uint32_t TRIGGER_TOUCH = 0x8006A200u, TRIGGER_FOLLOW = 0x8006A4CCu;

// Neighbours.
constexpr uint32_t HEAP_ALLOC = 0x80012D50u, HEAP_FREE = 0x80012D70u, RANDOM = 0x800145F0u;
constexpr uint32_t OPTION_BITS = 0x80013FF8u, VECTOR_LENGTH = 0x80026650u, INPUT_THROTTLE = 0x8001DA74u;
constexpr uint32_t PRINTF = 0x800A2D28u, SPRINTF = 0x800A3ADCu, STRCMP = 0x800A2D98u, MEMSET = 0x800A435Cu;
constexpr uint32_t FS_OPEN = 0x80012E44u, FS_SIZE = 0x800131ACu, FS_READ = 0x80012F90u, FS_CLOSE = 0x80012EACu;
constexpr uint32_t RACE_CLOCK = 0x8006122Cu, RACE_STATE_WORD = 0x80061238u, CAR_PARAMETERS = 0x80045A84u;
constexpr uint32_t CAMERA_LISTENER = 0x8003A5D4u, TRIGGER_REGISTER = 0x8006A180u, TRIGGER_STOP = 0x8006A424u;
constexpr uint32_t PROP_HIT = 0x8006B958u;
constexpr uint32_t CD_COMMAND = 0x800A5B0Cu, CD_MIX = 0x800A5C58u, CD_READY_CALLBACK = 0x800A5840u;
constexpr uint32_t CD_DONE_CALLBACK = 0x800A5888u, CD_TO_POSITION = 0x800A5CFCu, CD_TO_SECTOR = 0x800A5E00u;
constexpr uint32_t CD_TOC = 0x800A6128u, VBLANK_WAIT = 0x800A38CCu;

// ---------------------------------------------------------------------------
// Globals (the manifests' addresses, for tests that write by address).
constexpr uint32_t AUDIO_TABLE = 0x8012FE54u, ENGINE_TABLE = 0x8012FD30u, SYSTEM_TABLE = 0x8011DF28u;
constexpr uint32_t EFFECT_VOLUME = 0x800D24C8u, ANNOUNCER_VOLUME = 0x800D24CCu;
constexpr uint32_t HUMAN_CARS = 0x800D24D0u, LOOP_POOL = 0x800D24D1u, EFFECT_POOL = 0x800D24D2u;
constexpr uint32_t SOUND_PAUSED = 0x800D24D3u, REVERB_ACTIVE = 0x800D24D4u;
constexpr uint32_t PREVIEW_LOADED = 0x800D24E0u, FRONTEND_PLAYING = 0x800D24E2u;
constexpr uint32_t CLAIMED = 0x8011ACA0u, PRIORITY = 0x8011ACC0u, PLAY_STATE = 0x8011ACE0u;
constexpr uint32_t EFFECT_TABLE = 0x8011AEC0u, HEADER_BLOCKS = 0x8011B290u, EFFECT_SOURCES = 0x800BD5F8u;
constexpr uint32_t CAR_RECORDS = 0x8011A840u, LISTENER = 0x8011AC60u, EMITTERS = 0x8011AAB0u;
constexpr uint32_t REVERB_LEVEL = 0x800D0C40u, LOOP_A_VOICES = 0x800D0C28u, LOOP_B_VOICES = 0x800D0C2Cu;
constexpr uint32_t LOOP_A_16 = 0x800D0C38u, LOOP_A_23 = 0x800D0C3Cu;
constexpr uint32_t ENGINE_TEMPLATES = 0x800BD160u, ENGINE_SETS = 0x800BD9C8u;
constexpr uint32_t RACE_BANK_LOADED = 0x800D0C34u;
constexpr uint32_t SINGLE_VIEW = 0x800D2620u, RACE_CARS = 0x800D2621u, RACE_HUMANS = 0x800D2622u;
constexpr uint32_t SILENCED = 0x800D2623u, EVENT_KIND = 0x800D2628u, EVENT_IDLE = 0x800D2629u;
constexpr uint32_t EVENT_TIMER = 0x800D262Cu, SOURCE_COUNT = 0x800D0DF0u, SOURCE_LIST = 0x800D0DF4u;
constexpr uint32_t RACE_CAR_AUDIO = 0x80128E94u, RACE_VOICES = 0x80128EF4u;
constexpr uint32_t CD_START = 0x800D2470u, CD_END = 0x800D2474u, CD_SECTOR = 0x800D2478u;
constexpr uint32_t CD_TRACKS = 0x800D247Cu, CD_MIX_RECORD = 0x800D2480u, CD_SONG = 0x800D2484u;
constexpr uint32_t CD_AVAILABLE = 0x800D2485u, CD_STEREO = 0x800D2486u, CD_VOLUME = 0x800D2488u;
constexpr uint32_t ANIM_COUNT = 0x800D0FF8u, ANIM_ARRAY = 0x800D0FFCu, ANIM_LAST_TICK = 0x800D1000u;
constexpr uint32_t TRIGGER_COUNT = 0x800D0FD0u, TRIGGER_RECORDS = 0x800D0FD4u, TRIGGER_STATES = 0x800D0FD8u;
constexpr uint32_t LEVEL_HEADER_WORD = 0x800D2540u, SEED = 0x80142388u, OPTION_WORD = 0x800D2468u;

constexpr uint32_t car_record(uint32_t c) { return CAR_RECORDS + 104 * c; }
constexpr uint32_t emitter(uint32_t i) { return EMITTERS + 36 * i; }
constexpr uint32_t race_car(uint32_t c) { return RACE_CAR_AUDIO + 16 * c; }
constexpr uint32_t race_voice(uint32_t i) { return RACE_VOICES + 8 * i; }
constexpr uint32_t effect(uint32_t k) { return EFFECT_TABLE + 16 * k; }

// The car sound record's voice fields.
constexpr uint32_t POSITIONAL_VOICE = 72, ENGINE_VOICE = 74, LOOP_A_VOICE = 76, LOOP_B_VOICE = 78;
constexpr uint32_t VARIANT_VOICE = 80, SECOND_VOICE = 82, PITCH_FIELD = 84, SET_FIELD = 86, BANK_FIELD = 70;

// ---------------------------------------------------------------------------
// A fresh guest with the real kernel, bus, GPU and sound processor, the sound library's data,
// the C library's console and buffer formatters, the kernel recorder (console text in
// kernel_console()), every seam of the audio at its default and the online flag off. The
// audio service table holds the real routines.
void audio_reset(void);
// audio_reset, then the game's own sound start-up on the real library (the tick on the
// vertical blank; the idle main flow at T_IDLE takes the blanks).
void audio_start_library(void);
constexpr uint32_t T_IDLE = 0x807F0000u;
// Lets the main flow idle until just after the next vertical blank (its tick has run).
void audio_next_blank(void);

// The online layer's local player car as the online glue would give it (the seam's default
// answers 0; audio_reset puts it back).
void set_online_local_player(uint32_t player);

// Calls fn with the arguments: the first four in a0..a3, the rest as stack words from
// SANDBOX_SP + 16; v0.
uint32_t acall(uint32_t fn, std::initializer_list<uint32_t> args = {});

// ---------------------------------------------------------------------------
// The call log: recording fakes and pass-through recorders append "name(a,b,...)" with the
// number of arguments given (a0..a3, then the caller's stack words), in decimal with signs.
std::vector<std::string>& audio_log(void);
std::string audio_log_text(void); // one call a line
std::string logged(const std::string& name, std::initializer_list<int32_t> args);
// A fake that logs and answers answer(args) (0 without one).
void log_fake(uint32_t addr, const std::string& name, int nargs,
              std::function<uint32_t(const sandbox_args&)> answer = nullptr);
// Logs the call, then runs the real routine with the caller's registers.
void log_through(uint32_t addr, const std::string& name, int nargs);

// ---------------------------------------------------------------------------
// The executable's data, planted with chosen contents.
void plant_audio_texts(void); // every console message and name format, readable stand-ins
// An engine template (index i) and an engine sound set (index j).
void plant_engine_template(uint32_t i, const std::string& name, int16_t set, int32_t top, int32_t bottom);
void plant_engine_set(uint32_t j, const std::string& bank, int16_t note, int16_t low, int16_t high);
// The effect definitions: record r = {tone, program, note, id}; the others get id 0xFFFF.
void plant_effect_sources(const std::vector<std::vector<uint32_t>>& records);

// The square-root table the game's vector length reads (entry m = sqrt(m) x 1024, as the
// executable's), and that length by the same table rule for the tests' models.
void plant_length_table(void);
uint32_t model_length(int64_t x, int64_t y, int64_t z);

// The system core's maths tables with their natural values (cosine, square root, arc cosine,
// the axis successors), for the real vector and quaternion routines.
void plant_maths_tables(void);

// ---------------------------------------------------------------------------
// The race set-up record: the track name at +4, the variant byte +23, the roster count +24 and
// the 13-byte roster entries from +36 (a car name, kind byte +9: 1 human).
struct roster_car {
    std::string name;
    uint8_t kind;
};
constexpr uint32_t SETUP_RECORD = 0x80108000u;
void plant_race_setup(const std::string& track, uint8_t variant, const std::vector<roster_car>& cars);
// A double of the bank loader: logs "load(name,id)" and answers the id, or -1 for the names
// listed as refused.
std::vector<std::string>& refused_banks(void);
void fake_bank_loader(void);

// ---------------------------------------------------------------------------
// A loaded level as the engine service table's level routines (installed by the real engine
// install) read it: the header at LEVEL_AT, its sound sources and keyframed animations; the
// object transform of animation i at level_transform(i).
struct level_source {
    int32_t x, y, z;
    uint32_t flags, kind, volume;
};
struct level_key {
    int32_t x, y, z, qx, qy, qz, qw;
};
struct level_animation {
    uint32_t period;
    std::vector<level_key> keys;
    uint32_t third, id;
};
constexpr uint32_t LEVEL_AT = 0x80150000u;
void install_engine_table(void);
void plant_level(const std::vector<level_source>& sources, const std::vector<level_animation>& animations);
constexpr uint32_t level_transform(uint32_t i) { return LEVEL_AT + 0x3000 + 32 * i; }

// ---------------------------------------------------------------------------
// Sound banks in a data file: each bank a header ("<name>.VH" by the planted formats) and a
// sample file ("<name>.VB"). The real file system over the real CD layer reads them.
struct bank_file {
    std::string name;
    bank_spec spec;                // the header's contents
    std::vector<uint8_t> samples;  // the sample file
    bool header = true, sample = true; // whether each file is in the package
};
// Builds the data file with one package "SOUNDSBIG" of the banks' files (and any extra
// files), starts the file system and opens the package; also sets the kernel heap.
struct audio_files {
    temp_dir dir;
    void build(const std::vector<bank_file>& banks);
    ~audio_files();
};
std::vector<uint8_t> bank_header_bytes(const bank_spec& spec);
bank_spec plain_bank(int programs = 1, int tones = 4); // programs of plain looping tones
std::vector<uint8_t> looping_samples(uint32_t blocks = 4); // sample blocks that loop for ever

// The kernel heap (as the game's heap wrappers use it) over a fixed area; the blocks the free
// was given, in order.
constexpr uint32_t HEAP_START = 0x80180000u, HEAP_SIZE = 0x40000u;
void audio_heap_reset(void);
std::vector<uint32_t>& heap_frees(void);   // every address the heap free was given
std::vector<uint32_t>& heap_allocs(void);  // every block the allocation answered
void record_heap(void);                    // pass-through recorders of allocation and free
bool& heap_refuses(void);                  // while set, the recorded allocation answers 0

} // namespace audio_test
