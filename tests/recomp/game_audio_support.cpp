/*
 * Builds the guest machine state that the audio tests run on and records what the audio routines
 * call. audio_reset comes first in a test: it resets the runtime, empties the call log and heap
 * lists, and installs the audio service table; audio_start_library adds the game's sound start-up
 * on top. Fakes and pass-through recorders then replace routines by address, appending to lists
 * kept at file level, which tests read back as text or vectors. The plant functions write tables,
 * records and strings into guest memory before the routine that reads them is called. audio_files
 * goes further and serves sound banks through the real file system from a data file built on disk.
 */
#include "tests/recomp/game_audio_support.h"

#include <cmath>
#include <cstdio>

#include "runtime/audio/car_audio_seam.h"
#include "runtime/core/cd.h"
#include "runtime/core/file_directory.h"
#include "runtime/guest/hooks.h"
#include "runtime/shell/game_hooks.h"
#include "runtime/net/netplay_state.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/cd_library.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/tempdir.h"

namespace audio_test {

namespace {
std::vector<std::string> log_lines;
std::vector<uint32_t> frees, allocs;
bool refuse_heap;

// Follows the MIPS calling convention: the first four arguments come from a0 to a3 and the others
// from the caller's stack. Values are printed as signed, so 0xFFFFFFFF appears in a log as -1.
std::string args_text(const sandbox_args& a, int nargs) {
    std::string s;
    for (int i = 0; i < nargs; i++) {
        uint32_t v = i < 4 ? a.a[i] : a.stack(i - 4);
        if (i) s += ",";
        s += std::to_string((int32_t)v);
    }
    return s;
}

constexpr uint32_t KERNEL_HEAP_INIT = 0x800A447Cu;
constexpr uint32_t FS_STARTUP = 0x80012D90u, OPEN_PACKAGE = 0x80012E04u;
constexpr uint32_t SCRATCH = 0x801C0000u; // where header bytes are built before they are read back
} // namespace

void audio_reset(void) {
    sound_runtime_reset();
    kernel_recorder_start(true);
    plant_buffer_format();
    car_audio_seam_set_defaults();
    net.options.mode = NETPLAY_MODE_NONE;
    net.local_player = 0;
    game_hooks_set_defaults();
    multiplayer_race_mode = 0;
    log_lines.clear();
    frees.clear();
    allocs.clear();
    refuse_heap = false;
    // The install comes after the runtime reset, so that the table is written into the fresh
    // guest, and before the console is cleared, so that a test starts with empty console text.
    sandbox_call(INSTALL);
    kernel_console().clear();
}

void audio_start_library(void) {
    audio_reset();
    // The idle flow has to be in place before audio_next_blank, which runs it to let the first
    // vertical blank pass. The kernel calls made during start-up are dropped afterwards, leaving
    // only the test's own.
    guest_idle_install(T_IDLE);
    sandbox_call(SOUND_START);
    audio_next_blank();
    kernel_calls().clear();
}

void audio_next_blank(void) {
    // The division counts the blanks already passed, so adding one gives the next: at 2.5 blank
    // periods the target is 3 periods plus 2000 cycles. The extra cycles give the tick time to
    // run. Called exactly on a blank, it waits for the following one.
    guest_idle_until((psx_cycles / PSX_VBLANK_CYCLES + 1) * PSX_VBLANK_CYCLES + 2000);
}

// The online layer's own answer: the joining side of a session as the given player, or the
// hosting side (player 0).
void set_online_local_player(uint32_t player) {
    net.options.mode = player != 0 ? NETPLAY_MODE_JOIN : NETPLAY_MODE_HOST;
    net.local_player = player;
}

uint32_t acall(uint32_t fn, std::initializer_list<uint32_t> args) {
    int i = 0;
    for (uint32_t v : args) {
        // The convention reserves 16 bytes of stack for the four register arguments, so the fifth
        // argument goes to SANDBOX_SP + 16 and the sixth to +20.
        if (i < 4) R[4 + i] = v;
        else SW(SANDBOX_SP + 16 + 4 * (uint32_t)(i - 4), v);
        i++;
    }
    // Argument registers that were not given are zeroed, so a routine never sees values left from
    // an earlier call.
    for (; i < 4; i++) R[4 + i] = 0;
    return sandbox_call(fn);
}

std::vector<std::string>& audio_log(void) { return log_lines; }

std::string audio_log_text(void) {
    std::string s;
    for (const auto& l : log_lines) s += l + "\n";
    return s;
}

// Produces the same form as one log entry, without a line end, for comparing with the elements of
// audio_log; audio_log_text is the one that adds line ends.
std::string logged(const std::string& name, std::initializer_list<int32_t> args) {
    std::string s = name + "(";
    bool first = true;
    for (int32_t v : args) {
        if (!first) s += ",";
        s += std::to_string(v);
        first = false;
    }
    return s + ")";
}

void log_fake(uint32_t addr, const std::string& name, int nargs, std::function<uint32_t(const sandbox_args&)> answer) {
    sandbox_fake(addr, [name, nargs, answer](const sandbox_args& a) {
        // The line is logged before the answer runs, so calls that the answer itself logs come
        // after it.
        log_lines.push_back(name + "(" + args_text(a, nargs) + ")");
        R[2] = answer ? answer(a) : 0;
    });
}

void log_through(uint32_t addr, const std::string& name, int nargs) {
    // The routine now in the slot is fetched before the fake takes its place; looking it up at
    // call time would find the recorder itself and never return. If a fake is already installed at
    // the address, that is what gets run.
    void (*real)(void) = *psx_slot(addr);
    sandbox_fake(addr, [name, nargs, real](const sandbox_args& a) {
        log_lines.push_back(name + "(" + args_text(a, nargs) + ")");
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        // The real routine finds its fifth and later arguments relative to the stack pointer, so
        // it needs the caller's sp as well as a0 to a3 and the return address.
        R[29] = a.sp;
        R[31] = a.ra;
        real();
    });
}

void plant_audio_texts(void) {
    guest_data_plant_string("bank_header_format", "%s.VH");
    guest_data_plant_string("bank_sample_format", "%s.VB");
    guest_data_plant_string("menu_effects_bank_name", "MENUFX");
    guest_data_plant_string("bank_missing_header_message", "no header %s\n");
    guest_data_plant_string("bank_header_heap_message", "no header block %s\n");
    guest_data_plant_string("bank_header_short_message", "header short %s\n");
    guest_data_plant_string("bank_missing_samples_message", "no samples %s\n");
    guest_data_plant_string("bank_samples_heap_message", "no sample block %s\n");
    guest_data_plant_string("bank_samples_short_message", "samples short %s\n");
    guest_data_plant_string("bank_open_refused_message", "open refused %s\n");
    guest_data_plant_string("bank_transfer_refused_message", "xfer refused %s\n");
    guest_data_plant_string("preview_open_message", "preview open refused\n");
    guest_data_plant_string("preview_transfer_message", "preview transfer refused\n");
    guest_data_plant_string("emitter_full_message", "no free emitter\n");
    guest_data_plant_string("race_effects_bank_alt", "RACEFX2");
    guest_data_plant_string("race_variant_text", "VAR");
    guest_data_plant_string("race_effects_bank", "RACEFX");
    guest_data_plant_string("race_bank_format", "%s%d");
    guest_data_plant_string("numbered_bank_format", "NUM%d");
    guest_data_plant_string("race_engine_message", "no engine %s\n");
}

void plant_engine_template(uint32_t i, const std::string& name, int16_t set, int32_t top, int32_t bottom) {
    // Records are 28 bytes: a zero-padded name of 16 bytes, the set index at +16, and the two
    // limits as words at +20 and +24. A name of 16 characters or more fills the field and leaves
    // no terminator.
    uint32_t e = ENGINE_TEMPLATES + 28 * i;
    for (uint32_t k = 0; k < 16; k++) SB(e + k, k < name.size() ? (uint8_t)name[k] : 0);
    SH(e + 16, (uint16_t)set);
    SW(e + 20, (uint32_t)top);
    SW(e + 24, (uint32_t)bottom);
}

void plant_engine_set(uint32_t j, const std::string& bank, int16_t note, int16_t low, int16_t high) {
    // Records are 22 bytes, a 16-byte name and three halfwords, so they are only halfword aligned
    // and hold no word fields.
    uint32_t s = ENGINE_SETS + 22 * j;
    for (uint32_t k = 0; k < 16; k++) SB(s + k, k < bank.size() ? (uint8_t)bank[k] : 0);
    SH(s + 16, (uint16_t)note);
    SH(s + 18, (uint16_t)low);
    SH(s + 20, (uint16_t)high);
}

void plant_effect_sources(const std::vector<std::vector<uint32_t>>& records) {
    // All 61 records are written each time, so nothing from an earlier plant survives. Each record
    // passed in must have at least four words, and records beyond the 61st are ignored.
    for (uint32_t r = 0; r < 61; r++) {
        std::vector<uint32_t> rec = r < records.size() ? records[r] : std::vector<uint32_t>{0, 0, 0, 0xFFFF};
        for (uint32_t w = 0; w < 4; w++) SW(EFFECT_SOURCES + 16 * r + 4 * w, rec[w]);
    }
}

namespace {
std::vector<uint32_t> root_table;
}

void plant_length_table(void) {
    // Index 4095 gives about 65528, so the whole table fits in 16 bits. The vector is built once
    // and kept, because model_length reads it too.
    if (root_table.empty())
        for (uint32_t m = 0; m < 4096; m++) root_table.push_back((uint32_t)std::lround(std::sqrt((double)m) * 1024.0) & 0xFFFFu);
    guest_data_plant_values("sqrt_table", root_table);
}

void plant_maths_tables(void) {
    plant_length_table();
    static std::vector<uint32_t> cosine, arc_cosine;
    if (cosine.empty()) {
        // The angle step is 1/4096 radian, so index 6434 is a quarter turn (pi / 2 * 4096 =
        // 6433.98). The cosine falls from 4096 at index 0 to 0 at the last entry, and the arc
        // cosine table goes back from 6434 to 0.
        for (int i = 0; i <= 6434; i++) cosine.push_back((uint32_t)std::lround(4096.0 * std::cos(i / 4096.0)) & 0xFFFFu);
        for (int i = 0; i <= 4096; i++) arc_cosine.push_back((uint32_t)std::lround(4096.0 * std::acos(i / 4096.0)) & 0xFFFFu);
    }
    guest_data_plant_values("cosine_table", cosine);
    guest_data_plant_values("acos_table", arc_cosine);
    guest_data_plant_values("axis_successor_table", {1, 2, 0});
}

// Needs plant_length_table to have run, since it indexes root_table directly. The sum of squares
// is scaled by an even power of two into the table's range, and half that power is undone on the
// root. For (3, 4, 0) the sum is 25, e is 4, the index is 25 << 6 = 1600, the root is 40960 and k
// is 13, giving 40960 >> 13 = 5. A zero vector gives 0, and a sum with its top bit set gives
// 0x7FFFFFFF.
uint32_t model_length(int64_t x, int64_t y, int64_t z) {
    uint64_t s = (uint64_t)(x * x) + (uint64_t)(y * y) + (uint64_t)(z * z);
    if (s >> 63) return 0x7FFFFFFFu;
    int e = 0;
    while (e + 2 <= 62 && s >= (1ull << (e + 2))) e += 2;
    uint32_t index = e >= 10 ? (uint32_t)(s >> (e - 10)) : (uint32_t)(s << (10 - e));
    uint64_t root = root_table[index];
    int k = (30 - e) / 2;
    return (uint32_t)(k >= 0 ? root >> k : root << -k);
}

void plant_race_setup(const std::string& track, uint8_t variant, const std::vector<roster_car>& cars) {
    // Clears the 36-byte head and room for six 13-byte roster entries, which also supplies the
    // zero padding after short names. The caller should pass at most six cars.
    for (uint32_t k = 0; k < 36 + 13 * 6; k++) SB(SETUP_RECORD + k, 0);
    for (uint32_t k = 0; k < 18 && k < track.size(); k++) SB(SETUP_RECORD + 4 + k, (uint8_t)track[k]);
    SB(SETUP_RECORD + 23, variant);
    SB(SETUP_RECORD + 24, (uint32_t)cars.size());
    for (uint32_t c = 0; c < cars.size(); c++) {
        uint32_t e = SETUP_RECORD + 36 + 13 * c;
        // The name may take nine bytes because the kind byte follows directly at +9; a
        // nine-character name therefore has no terminator of its own.
        for (uint32_t k = 0; k < 9 && k < cars[c].name.size(); k++) SB(e + k, (uint8_t)cars[c].name[k]);
        SB(e + 9, cars[c].kind);
    }
}

void install_engine_table(void) { sandbox_call(0x8001E3B4u); }

void plant_level(const std::vector<level_source>& sources, const std::vector<level_animation>& animations) {
    for (uint32_t k = 0; k < 0x4000; k += 4) SW(LEVEL_AT + k, 0);
    // The offsets leave room for 32 animations, 42 sources and, below the transforms at +0x3000,
    // 365 keys of 28 bytes. Nothing checks these limits, so larger levels need the areas moved
    // apart.
    constexpr uint32_t PATHS = LEVEL_AT + 0x100, SOURCES = LEVEL_AT + 0x400, KEYS = LEVEL_AT + 0x800;
    SW(LEVEL_HEADER_WORD, LEVEL_AT);
    SW(LEVEL_AT + 64, (uint32_t)animations.size());
    SW(LEVEL_AT + 68, PATHS);
    SW(LEVEL_AT + 88, (uint32_t)sources.size());
    SW(LEVEL_AT + 92, SOURCES);
    for (uint32_t i = 0; i < sources.size(); i++) {
        const level_source& l = sources[i];
        guest_write_words(SOURCES + 24 * i, {(uint32_t)l.x, (uint32_t)l.y, (uint32_t)l.z, l.flags, l.kind, l.volume});
    }
    // The keys of all animations lie one after another, and each path record stores where its own
    // run starts. An animation with no keys gets the same address as the next one.
    uint32_t key_at = KEYS;
    for (uint32_t i = 0; i < animations.size(); i++) {
        const level_animation& a = animations[i];
        guest_write_words(PATHS + 24 * i, {level_transform(i), a.period, (uint32_t)a.keys.size(), key_at, a.third, a.id});
        for (const level_key& k : a.keys) {
            guest_write_words(key_at, {(uint32_t)k.x, (uint32_t)k.y, (uint32_t)k.z, (uint32_t)k.qx, (uint32_t)k.qy,
                                       (uint32_t)k.qz, (uint32_t)k.qw});
            key_at += 28;
        }
    }
}

namespace {
std::vector<std::string> refused_bank_names;
}
std::vector<std::string>& refused_banks(void) { return refused_bank_names; }

void fake_bank_loader(void) {
    // The list is emptied here, so a test must add the names to refuse after this call. The fake
    // reads the list at each load, so later changes take effect.
    refused_bank_names.clear();
    sandbox_fake(BANK_LOAD, [](const sandbox_args& a) {
        std::string name = guest_read_string(a.a[0], 64);
        log_lines.push_back("load(" + name + "," + std::to_string(a.a[1] & 0xFF) + ")");
        R[2] = a.a[1] & 0xFF;
        for (const auto& r : refused_bank_names)
            if (r == name) R[2] = 0xFFFFFFFFu;
    });
}

std::vector<uint8_t> bank_header_bytes(const bank_spec& spec) {
    // The header is built in guest memory, copied out and then wiped, so the scratch area does not
    // carry one bank's bytes into the next.
    uint32_t n = bank_write(SCRATCH, spec);
    std::vector<uint8_t> bytes = guest_read(SCRATCH, n);
    for (uint32_t i = 0; i < n; i++) SB(SCRATCH + i, 0);
    return bytes;
}

bank_spec plain_bank(int programs, int tones) {
    bank_spec b;
    for (int p = 0; p < programs; p++) {
        bank_program pr;
        for (int t = 0; t < tones; t++) {
            bank_tone tn;
            tn.sample = 1;
            tn.centre_note = 60;
            pr.tones.push_back(tn);
        }
        b.programs.push_back(pr);
    }
    b.sizes = {0, 4};
    return b;
}

// Each sample block is 16 bytes with its flags in the second byte; four blocks get the flags 4, 0,
// 0, 3. At least two blocks are needed for a loop, because a single block counts as the first and
// gets no end flag.
std::vector<uint8_t> looping_samples(uint32_t blocks) {
    std::vector<uint8_t> s(16 * blocks, 0x33);
    for (uint32_t b = 0; b < blocks; b++) {
        s[16 * b] = 0x00;
        s[16 * b + 1] = b == 0 ? 0x04 : b + 1 == blocks ? 0x03 : 0x00; // loop start ... end and repeat
    }
    return s;
}

// Expects audio_reset to have run, as it writes to guest memory from the start. The disc image
// must be on disk before cd_init opens it, and the drive must be in place before the file system
// starts and opens the package. A failed assertion leaves only this function, not the test that
// called it.
void audio_files::build(const std::vector<bank_file>& banks) {
    std::vector<data_file_member> members;
    for (const bank_file& b : banks) {
        // Members are stored in capitals without the dot: the package opened as sounds.big is
        // SOUNDSBIG here, and the header that the planted format names MENUFX.VH is stored as
        // MENUFXVH.
        if (b.header) members.push_back({b.name + "VH", bank_header_bytes(b.spec)});
        if (b.sample) members.push_back({b.name + "VB", b.samples});
    }
    data_file df = data_file_build({{"SOUNDSBIG", members, 0}});
    std::string path = dir.file("ZNQPSX.BIG");
    ASSERT_TRUE(write_file(path, std::string(df.image.begin(), df.image.end())));
    plant_cd_library();
    game_system::plant_system_texts();
    cd_set_defaults();
    cd_forget_environment();
    filedir_set_defaults();
    ASSERT_EQ(cd_init(path.c_str()), 0);
    audio_heap_reset();
    game_system::fake_drive();
    sandbox_call(FS_STARTUP);
    guest_write_string(0x80100000u, "sounds.big");
    R[4] = 0x80100000u;
    sandbox_call(OPEN_PACKAGE);
    ASSERT_EQ(guest_read_string(0x8011A600u), "sounds.big");
    kernel_console().clear();
}

audio_files::~audio_files() {
    // The disc is closed in the destructor's body, which runs before the dir member is destroyed,
    // so the data file is no longer open when its directory goes.
    psx_disc_close();
    cd_set_defaults();
    filedir_set_defaults();
}

void audio_heap_reset(void) { acall(KERNEL_HEAP_INIT, {HEAP_START, HEAP_SIZE}); }

std::vector<uint32_t>& heap_frees(void) { return frees; }
std::vector<uint32_t>& heap_allocs(void) { return allocs; }
bool& heap_refuses(void) { return refuse_heap; }

void record_heap(void) {
    void (*alloc)(void) = *psx_slot(HEAP_ALLOC);
    void (*release)(void) = *psx_slot(HEAP_FREE);
    sandbox_fake(HEAP_ALLOC, [alloc](const sandbox_args& a) {
        // A refused request is recorded as 0 and never reaches the heap, so the list still counts
        // every attempt in order.
        if (refuse_heap) {
            allocs.push_back(0);
            R[2] = 0;
            return;
        }
        R[4] = a.a[0];
        R[29] = a.sp;
        R[31] = a.ra;
        alloc();
        allocs.push_back(R[2]);
    });
    sandbox_fake(HEAP_FREE, [release](const sandbox_args& a) {
        // The address is noted before the real free runs, while an allocation can be noted only
        // after it, once v0 holds the block.
        frees.push_back(a.a[0]);
        R[4] = a.a[0];
        R[29] = a.sp;
        R[31] = a.ra;
        release();
    });
}

} // namespace audio_test
