/*
 * Builds the guest state the sound tests start from and gives them helpers to call into it. A
 * reset makes a fresh runtime, installs the sound processor, then plants the tables the library
 * reads; the recorded variant adds the kernel and bus recorders on top. Tests then run the
 * library's init, which also empties the logs, and call routines through the sandbox. Banks are
 * first laid out in a host buffer and then copied into guest memory in one write.
 */
#include "tests/recomp/lib_sound_support.h"

#include <cmath>

#include "runtime/audio/car_audio_seam.h"
#include "runtime/audio/spu.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {
constexpr uint32_t VBLANK_SETUP_WORD = 0x80108100u; // where the tests let the vblank set-up write 263
} // namespace

// One octave in 1.15 fixed point: entry 0 is 32768 and entry 6 is 46341. The octave itself would
// be 65536, which no longer fits 16 bits, so the table stops at 11.
std::vector<uint32_t> sound_semitone_table(void) {
    std::vector<uint32_t> t;
    for (int k = 0; k < 12; k++) t.push_back((uint32_t)std::lround(32768.0 * std::exp2(k / 12.0)));
    return t;
}

// Splits one semitone into 128 steps, 1536 being 12 * 128. Entry 64 is half a semitone, 33728; a
// step 128 would equal entry 1 of the semitone table.
std::vector<uint32_t> sound_fine_table(void) {
    std::vector<uint32_t> t;
    for (int h = 0; h < 128; h++) t.push_back((uint32_t)std::lround(32768.0 * std::exp2(h / 1536.0)));
    return t;
}

// Ten entries, as many as the preset table has modes. After the first they fall by 0x800.
std::vector<uint32_t> sound_work_areas(void) {
    return {0xFFF0, 0xF000, 0xE800, 0xE000, 0xD800, 0xD000, 0xC800, 0xC000, 0xB800, 0xB000};
}

// Even modes write all 32 registers (mask 0); odd modes the registers 0x1C0 + 2k for even k.
uint32_t sound_preset_mask(uint32_t mode) { return mode % 2 == 0 ? 0u : 0x55555555u; }
// Gives each mode and register its own value, so a value from the wrong place shows up. Mode 3, k
// 5 gives 0x3051; the largest, mode 9 with k 31, is 0x91F1 and still fits the two bytes it is
// planted as.
uint32_t sound_preset_value(uint32_t mode, uint32_t k) { return 0x1000u * mode + 0x10u * k + 1u; }

void sound_plant_tables(void) {
    for (const char* w : {"sound_reg_base", "sound_dma_address_reg", "sound_dma_block_reg", "sound_dma_control_reg",
                          "sound_dma_enable_reg", "sound_tick_function"})
        guest_data_plant(w);
    guest_data_plant_values("sound_bus_timing_reg", {snd::BUS_TIMING});
    guest_data_plant_values("sound_reserved_voices", {0});
    guest_data_plant_values("sound_control_table", {0x3FFF, 0x3FFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<uint32_t> start(16, 0x11);
    start[0] = 0x00;
    start[1] = 0x07; // loop start, repeat, end: the block repeats itself
    guest_data_plant_values("sound_start_block", start);
    guest_data_plant_values("sound_semitone_pitch", sound_semitone_table());
    guest_data_plant_values("sound_fine_pitch", sound_fine_table());
    guest_data_plant_values("reverb_work_area_table", sound_work_areas());
    std::vector<uint32_t> presets;
    // A preset is 68 bytes: the mask in four bytes, then 32 register values of two bytes, all low
    // byte first. The ten modes make 680 bytes.
    for (uint32_t m = 0; m < 10; m++) {
        uint32_t mask = sound_preset_mask(m);
        for (int b = 0; b < 4; b++) presets.push_back((mask >> (8 * b)) & 0xFF);
        for (uint32_t k = 0; k < 32; k++) {
            uint32_t v = sound_preset_value(m, k);
            presets.push_back(v & 0xFF);
            presets.push_back(v >> 8);
        }
    }
    guest_data_plant_values("reverb_preset_table", presets);
    // A pattern instead of zeros, starting 3, 10, 17, so that a transfer of this buffer can be
    // told from memory that was already clear.
    std::vector<uint32_t> clear(1024);
    for (uint32_t i = 0; i < 1024; i++) clear[i] = (i * 7 + 3) & 0xFF;
    guest_data_plant_values("sound_clear_buffer", clear);
    // Indexed by the codes 0 to 5. Code 1 leads to the 60 Hz entry and code 5 to the 50 Hz one.
    guest_data_plant_values("sound_tick_code_table",
                            {0x800A6550u, 0x800A6510u, 0x800A6540u, 0x800A6530u, 0x800A6568u, 0x800A64ECu});
    guest_data_plant_string("sound_timeout_format", "timeout %s\n");
    guest_data_plant_string("sound_timeout_reset", "reset");
    guest_data_plant_string("sound_timeout_busy", "busy");
    guest_data_plant_string("sound_timeout_status", "status");
    std::vector<uint32_t> left, right;
    for (uint32_t i = 0; i < 7; i++) left.push_back(0x800AF008u + 8 * i);
    // The plain case lies in the code right behind the seven sweeps, 0x800AF038 being the last of
    // them, so it is inserted at the front to bring the table into mode order.
    left.insert(left.begin(), 0x800AF040u); // mode 0 plain, 1..7 the sweeps
    for (uint32_t i = 0; i < 7; i++) right.push_back(0x800AF0C8u + 8 * i);
    right.insert(right.begin(), 0x800AF100u);
    guest_data_plant_values("common_attr_case_left", left);
    guest_data_plant_values("common_attr_case_right", right);
    std::vector<uint32_t> vl, vr;
    // These tables have seven entries and no plain case in front, unlike the common ones above.
    for (uint32_t i = 0; i < 7; i++) {
        vl.push_back(0x800AFFFCu + 8 * i);
        vr.push_back(0x800B00DCu + 8 * i);
    }
    guest_data_plant_values("voice_attr_case_left", vl);
    guest_data_plant_values("voice_attr_case_right", vr);
    // The tick stopped, as the executable leaves it before the game's first start.
    guest_data_plant_values("sound_tick_code", {0});
    guest_data_plant_values("sound_tick_manual", {0});
    guest_data_plant_values("sound_tick_chain", {0});
    guest_data_plant_values("sound_tick_on_vblank_slot", {0});
    guest_data_plant_values("sound_tick_halved", {0});
    // 127 stands for no line; the stop leaves the same value.
    guest_data_plant_values("sound_tick_line", {127});
    guest_data_plant_values("sound_tick_phase", {0});
    guest_data_plant_values("video_mode_word", {0});
    guest_data_plant("root_counter_registers_word");
}

// The guest is reset first and the tables are planted last, so they land in the fresh memory.
void sound_runtime_reset(void) {
    guest_runtime_reset();
    spu_hooks_set_defaults();
    spu_install();
    spu_reset();
    car_audio_seam_set_defaults();
    plant_console_output();
    plant_irq_manager(snd::IRQ_OP_TABLE, 0x800A00ECu, 0x8009FE44u, VBLANK_SETUP_WORD);
    sound_plant_tables();
}

void sound_recorded_reset(void) {
    sound_runtime_reset();
    kernel_recorder_start(true);
    bus_recorder_start(true);
}

// Covers four register arguments. A routine with more takes the rest from the stack at SANDBOX_SP
// + 16 upwards, which the caller has to write beforehand.
uint32_t sound_call(uint32_t fn, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    return sandbox_call(fn);
}

// Registers are 16 bits wide, hence the halving: 0x180 is index 0xC0. The mask lets a full console
// address such as SPU + 0x180 give the same index.
uint32_t spu_register(uint32_t off) { return spu.reg[(off & 0x3FF) / 2]; }

void sound_library_init(void) {
    sandbox_call(snd::LIBRARY_INIT);
    // Empties the logs so that a test finds just the traffic of its own calls.
    kernel_calls().clear();
    bus_writes().clear();
    bus_reads().clear();
}

uint32_t bank_program_limit(const bank_spec& b) {
    return (b.id & 0xFF) == 0x70 && b.version > 4 ? 128u : 64u;
}

// The layout is a 32-byte header, 16 bytes per program up to the limit, 512 bytes of tones for
// each program that has tones, and a 512-byte size table. One program with tones in a 128-program
// bank takes 32 + 2048 + 512 + 512 = 3104 bytes.
uint32_t bank_write(uint32_t addr, const bank_spec& b) {
    uint32_t limit = bank_program_limit(b);
    uint32_t with_tones = 0;
    for (const auto& p : b.programs)
        if (!p.tones.empty()) with_tones++;
    std::vector<uint8_t> h(32 + 16 * limit + 512 * with_tones + 512, 0);
    auto put16 = [&](uint32_t at, uint32_t v) {
        h[at] = (uint8_t)v;
        h[at + 1] = (uint8_t)(v >> 8);
    };
    auto put32 = [&](uint32_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    put32(0, b.id);
    put32(4, (uint32_t)b.version);
    // An explicit field lets a test plant a count that differs from the tone blocks present.
    put16(18, b.programs_field >= 0 ? (uint32_t)b.programs_field : with_tones);
    // The highest sample number, not the entry count: sizes {0, 4, 2} store 2.
    h[22] = (uint8_t)(b.sizes.empty() ? 0 : b.sizes.size() - 1);
    h[24] = b.volume;
    uint32_t block = 0;
    for (uint32_t p = 0; p < b.programs.size() && p < limit; p++) {
        const bank_program& pr = b.programs[p];
        uint32_t rec = 32 + 16 * p;
        h[rec + 0] = (uint8_t)pr.tones.size();
        h[rec + 1] = pr.volume;
        h[rec + 4] = pr.pan;
        // A program without tones takes no tone block, so block numbers and program numbers can
        // differ: with tones in programs 0 and 2, their blocks are 0 and 1.
        if (pr.tones.empty()) continue;
        // Sixteen records of 32 bytes fill a block; a further tone would run into the next one.
        for (uint32_t t = 0; t < pr.tones.size() && t < 16; t++) {
            const bank_tone& tn = pr.tones[t];
            uint32_t r = 32 + 16 * limit + 512 * block + 32 * t;
            h[r + 0] = tn.byte0;
            h[r + 1] = tn.flags;
            h[r + 2] = tn.volume;
            h[r + 3] = tn.pan;
            h[r + 4] = tn.centre_note;
            h[r + 5] = tn.centre_fine;
            h[r + 12] = tn.bend_down;
            h[r + 13] = tn.bend_up;
            put16(r + 16, tn.envelope1);
            put16(r + 18, tn.envelope2);
            put16(r + 22, tn.sample);
        }
        block++;
    }
    uint32_t sizes = 32 + 16 * limit + 512 * with_tones;
    for (uint32_t k = 0; k < b.sizes.size() && k < 256; k++) put16(sizes + 2 * k, b.sizes[k]);
    guest_write(addr, h.data(), (uint32_t)h.size());
    return (uint32_t)h.size();
}
