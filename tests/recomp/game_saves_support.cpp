/*
 * Plants the guest memory that the card module, save layer and password code read, and puts
 * scripted doubles where their neighbours and the card library would be. The doubles take
 * arguments from the sandbox record, answer through R[2], and keep their scripts and logs in the
 * shared nb and lib. Both install functions replace that state with fresh defaults, so a test sets
 * its scripts and flags after installing. Planted data, icon images and expected values come from
 * the same small builders, which lets a test compare what the guest code produced with what was
 * planted.
 */
#include "tests/recomp/game_saves_test.h"

#include <algorithm>

namespace saves_test {

std::vector<uint32_t> scan_table(void) { return {SCAN_LISTING, SCAN_1, SCAN_32, SCAN_NEW_CARD, SCAN_16}; }
std::vector<uint32_t> read_table(void) { return {READ_COPY, READ_1, READ_32, READ_2, READ_TAIL, READ_4}; }
std::vector<uint32_t> write_table(void) { return {WRITE_TAIL, WRITE_1, WRITE_32, WRITE_2, WRITE_TAIL, WRITE_CREATE}; }
std::vector<uint32_t> header_table(void) {
    return {HEADER_WRITTEN, HEADER_1, HEADER_32, HEADER_16, EXIT_128, HEADER_8, EXIT_128, EXIT_128};
}
std::vector<uint32_t> data_table(void) { return {DATA_0, DATA_1, DATA_32, DATA_16, EXIT_128, DATA_8, EXIT_128, EXIT_128}; }

std::vector<int8_t> car_list(void) {
    std::vector<int8_t> v;
    for (int8_t c = 0; c < 20; c++) v.push_back(c);
    v.push_back(32);
    v.push_back(33);
    v.push_back(37);
    v.push_back(-1);
    return v;
}

// 32 symbols, so a position in the alphabet fits in 5 bits. I, O, 0 and 1 are left out.
std::string alphabet(void) { return "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"; }

// The text takes 12 characters and a terminator for the two-digit n used here, which fits the 0x20
// bytes plant_saves_data gives each code.
std::string unlock_code_text(int n) {
    char s[24];
    std::snprintf(s, sizeof s, "UNLOCKCODE%02d", n);
    return s;
}

std::vector<uint8_t> icon_pixels(uint8_t seed) {
    std::vector<uint8_t> v(128);
    // The cast wraps at 256: with seed 1 the bytes start 37, 40, 43 and reach 0 at i = 73. The
    // seed moves the whole run, so the three icons differ.
    for (uint32_t i = 0; i < 128; i++) v[i] = (uint8_t)(seed * 37 + i * 3);
    return v;
}

std::vector<uint8_t> icon_colours(uint8_t seed) {
    std::vector<uint8_t> v(32);
    for (uint32_t i = 0; i < 32; i++) v[i] = (uint8_t)(seed * 11 + 100 + i * 5);
    return v;
}

std::vector<uint8_t> icon_image(uint8_t seed) {
    std::vector<uint8_t> v;
    // Bytes are pushed low first, so the image has the guest's little-endian layout whatever the
    // host is.
    auto word = [&v](uint32_t w) {
        for (int b = 0; b < 4; b++) v.push_back((uint8_t)(w >> (8 * b)));
    };
    auto half = [&v](uint32_t h) {
        v.push_back((uint8_t)h);
        v.push_back((uint8_t)(h >> 8));
    };
    word(0x10);  // TIM
    word(0x08);  // 4 bits a pixel, with a colour table
    // A block's length counts its own 12-byte head: 12 + 32 colour bytes here, 12 + 128 pixel
    // bytes below. With the 8 bytes in front, 8 + 44 + 140 makes 192.
    word(44);    // the colour table's block
    half(0x300); // x, y, width, height
    half(0x1F0 + seed);
    half(16);
    half(1);
    for (uint8_t c : icon_colours(seed)) v.push_back(c);
    word(140); // the pixels' block
    half(0x3C0);
    // Seeds 1, 2 and 3 give y = 16, 32 and 48. Each image is 16 rows high, so they do not overlap.
    half(16 * seed);
    // Width counts 16-bit units: 4 units hold 16 pixels of 4 bits, and 8 bytes by 16 rows are the
    // 128 pixel bytes.
    half(4);
    half(16);
    for (uint8_t p : icon_pixels(seed)) v.push_back(p);
    return v;
}

void plant_saves_data(void) {
    guest_data_plant_string("save_file_name", SAVE_NAME);
    guest_data_plant_string("listing_pattern", PATTERN);
    guest_data_plant_values("scan_handler_table", scan_table());
    guest_data_plant_values("read_handler_table", read_table());
    guest_data_plant_values("write_handler_table", write_table());
    guest_data_plant_values("header_handler_table", header_table());
    guest_data_plant_values("data_exit_table", data_table());
    for (const char* n : {"scan_pending", "status_pending", "read_pending", "write_pending", "write_phase"})
        guest_data_plant_values(n, {0, 0});
    for (const char* n : {"scan_attempts", "status_attempts", "read_attempts", "write_attempts", "continuation_attempts"})
        guest_data_plant_values(n, {0});
    guest_data_plant_values("card_save_index", {0xFFFFFFFFu, 0xFFFFFFFFu});

    std::string title = TITLE;
    // Fixes the length at exactly 32, padding with spaces or cutting if TITLE is changed.
    title.resize(32, ' ');
    guest_data_plant_string("card_title", title);
    guest_data_plant_string("bad_character_format", BAD_CHARACTER_TEXT);
    guest_data_plant_string("icon_missing_format", ICON_MISSING_TEXT);
    guest_data_plant_string("icon_short_message", ICON_SHORT_TEXT);
    std::vector<uint32_t> names;
    for (uint32_t i = 0; i < 3; i++) {
        // The table holds guest addresses, so the texts need a place of their own. The names use
        // TEXT_AREA up to +0x60 and the unlock codes start at +0x100; a longer list of names must
        // stay below that.
        guest_write_string(TEXT_AREA + 0x20 * i, ICON_NAMES[i]);
        names.push_back(TEXT_AREA + 0x20 * i);
    }
    guest_data_plant_values("icon_file_names", names);
    guest_data_plant_values("digit_range", {0x824F, '0'});
    guest_data_plant_values("capital_range", {0x8260, 'A'});
    guest_data_plant_values("small_letter_range", {0x8281, 'a'});
    std::vector<uint32_t> symbols(33);
    // Entry 0 stands apart from the run: 0x8140, then 0x8151 for entry 1 up to 0x8170 for entry
    // 32.
    for (uint32_t i = 0; i < 33; i++) symbols[i] = i == 0 ? 0x8140 : 0x8150 + i;
    guest_data_plant_values("symbol_codes", symbols);

    guest_data_plant_values("card_slot_enabled", {1, 1});
    guest_data_plant_values("card_slot_loaded", {0, 0});

    std::vector<uint32_t> services(63, 0);
    // The table is indexed by words while the slots are named by byte offset, so +88 is entry 22.
    // Slots not set here stay 0.
    services[88 / 4] = SCAN;
    services[92 / 4] = STATUS;
    services[96 / 4] = READ;
    services[100 / 4] = WRITE;
    services[104 / 4] = FORMAT;
    services[108 / 4] = SLOT_108;
    services[188 / 4] = RANDOM;
    guest_data_plant_values("system_service_table", services);

    std::vector<uint32_t> cars;
    // Going through uint8_t turns the closing -1 into 0xFF instead of 0xFFFFFFFF.
    for (int8_t c : car_list()) cars.push_back((uint32_t)(uint8_t)c);
    guest_data_plant_values("password_car_list", cars);
    std::vector<uint32_t> letters;
    for (char c : alphabet()) letters.push_back((uint8_t)c);
    guest_data_plant_values("password_alphabet", letters);
    std::vector<uint32_t> codes;
    for (int n = 0; n < 24; n++) {
        uint32_t text = TEXT_AREA + 0x100 + 0x20 * (uint32_t)n;
        guest_write_string(text, unlock_code_text(n));
        codes.push_back(text);
        // Each code has three words: text address and two single-bit values. The bits repeat at
        // different periods, 23 and 20, so no two of the 24 codes share both: code 23 has 1 and
        // 0x800, code 0 has 1 and 0x100.
        codes.push_back(1u << (n % 23));
        codes.push_back(0x100u << (n % 20));
    }
    guest_data_plant_values("unlock_codes", codes);
    // Six pairs over twelve different positions, none of them in two pairs.
    guest_data_plant_values("shuffle_pairs", {0, 7, 3, 12, 5, 19, 1, 18, 9, 14, 2, 10});
    guest_data_plant_values("encoder_masks", {0, 0, 0, 0, 1, 3, 7, 15});
    guest_data_plant_values("decoder_masks", {0, 0, 0, 0, 1, 3, 7, 15});
    guest_data_plant_string("special_unlock_code", SPECIAL_CODE);
}

namespace {

// A file handle is an index into this list of names. Entries stay after a close, so handles are
// not reused before the next install_neighbours.
std::vector<std::string> handles;

} // namespace

void install_neighbours(void) {
    nb = neighbour_state{};
    handles.clear();
    for (uint32_t i = 0; i < 3; i++) nb.files[ICON_NAMES[i]] = icon_image((uint8_t)(i + 1));
    sandbox_fake(HOLD, [](const sandbox_args&) {
        nb.hold_depth++;
        nb.hold_events += 'H';
    });
    sandbox_fake(RELEASE, [](const sandbox_args&) {
        // The expectation does not stop the test: an unmatched release is reported and the depth
        // goes below 0.
        EXPECT_GT(nb.hold_depth, 0) << "a release without a hold";
        nb.hold_depth--;
        nb.hold_events += 'R';
    });
    sandbox_fake(HEAP_TAKE, [](const sandbox_args& a) {
        if (nb.heap_empty) {
            R[2] = 0;
            return;
        }
        uint32_t block = nb.heap_next;
        // Filling with a nonzero byte exposes code that counts on a new block being zeroed. Just
        // the requested bytes are filled, not the rounding.
        for (uint32_t i = 0; i < a.a[0]; i++) SB(block + i, 0xA5);
        // The next block starts on a multiple of 8: a request of 100 moves it by 104. Given blocks
        // are logged but not taken again, so addresses depend on the requests alone.
        nb.heap_next += (a.a[0] + 7) & ~7u;
        nb.taken.push_back(block);
        R[2] = block;
    });
    sandbox_fake(HEAP_GIVE, [](const sandbox_args& a) { nb.given.push_back(a.a[0]); });
    sandbox_fake(FILE_OPEN, [](const sandbox_args& a) {
        std::string name = guest_read_string(a.a[0]);
        // Logged before the lookup, so names that are not in the package show up too.
        nb.opened.push_back(name);
        if (nb.files.count(name) == 0) {
            R[2] = 0xFFFFFFFFu;
            return;
        }
        handles.push_back(name);
        R[2] = (uint32_t)handles.size() - 1;
    });
    sandbox_fake(FILE_READ, [](const sandbox_args& a) {
        const std::vector<uint8_t>& f = nb.files.at(handles.at(a.a[0]));
        // There is no file position: each read starts at the file's first byte and is cut to its
        // size. R[2] tells the caller how many bytes came.
        uint32_t n = std::min<uint32_t>(a.a[2], (uint32_t)f.size());
        guest_write(a.a[1], f.data(), n);
        R[2] = n;
    });
    sandbox_fake(FILE_CLOSE, [](const sandbox_args&) { nb.closed++; });
    // The double returns, so the routine under test runs on past its fatal call.
    sandbox_fake(FATAL, [](const sandbox_args& a) { nb.fatal_messages.push_back(guest_read_string(a.a[0])); });
    sandbox_fake(WORD_COPY, [](const sandbox_args& a) {
        for (uint32_t i = 0; i < a.a[2]; i++) SW(a.a[0] + 4 * i, LW(a.a[1] + 4 * i));
    });
    sandbox_fake(RANDOM, [](const sandbox_args& a) {
        nb.random_ranges.push_back(a.a[0]);
        if (!nb.random_script.empty()) {
            // Scripted answers are given as they are, without reduction to the range in a0.
            // Without a script a0 must not be 0, as it is the divisor.
            R[2] = nb.random_script.front();
            nb.random_script.pop_front();
            return;
        }
        nb.random_seed = nb.random_seed * 1103515245u + 12345u;
        R[2] = ((nb.random_seed >> 16) & 0x7FFF) % a.a[0];
    });
    sandbox_fake(BOX_PREPARE, [](const sandbox_args&) { nb.box_prepared++; });
    sandbox_fake(BOX_FRAME, [](const sandbox_args&) {
        // Counted before the hook runs, so on_frame sees the current frame included.
        nb.box_frames++;
        if (nb.on_frame) nb.on_frame();
    });
}

namespace {

void finish_operation(uint32_t command_at, uint32_t result_at) {
    if (result_at) SW(result_at, lib.answer);
    // The command reported is the low half of the last started routine's address, for example
    // 0x8524 for LIB_CHECK.
    if (command_at) SW(command_at, lib.starts.empty() ? 0 : lib.starts.back().routine & 0xFFFF);
    // Ends the operation, so a further sync answers 0xFFFFFFFF until another start is accepted.
    lib.running = false;
    R[2] = 1;
}

void start_operation(uint32_t routine, const sandbox_args& a, bool transfer) {
    library_start s{routine, a.a[0], a.a[1], a.a[2], a.a[3], transfer ? a.stack(0) : 0};
    // Refused starts are logged as well. With refusals = 2, three attempts leave three entries,
    // and the third takes the first scripted answer because a refusal uses none up.
    lib.starts.push_back(s);
    if (lib.refusals > 0) {
        lib.refusals--;
        lib.refused++;
        R[2] = 0;
        return;
    }
    lib.running = true;
    lib.polls = 0;
    if (lib.answers.empty()) {
        lib.answer = 1;
    } else {
        lib.answer = lib.answers.front();
        lib.answers.pop_front();
    }
    if (routine == LIB_READ) {
        uint32_t n = std::min<uint32_t>(s.fifth, (uint32_t)lib.file.size());
        // The bytes arrive at the start, not at the finish, and only under answer 0. Any other
        // answer leaves the destination untouched.
        if (lib.answer == 0) guest_write(s.a2, lib.file.data(), n);
    }
    // Copies the guest buffer at the start whatever the answer, so later changes to the buffer do
    // not show in the log.
    if (routine == LIB_WRITE) lib.written.push_back(guest_read(s.a2, s.fifth));
    R[2] = 1;
}

} // namespace

void install_scripted_library(void) {
    lib = library_state{};
    sandbox_fake(LIB_INIT);
    sandbox_fake(LIB_START);
    for (uint32_t r : {LIB_CHECK, LIB_ACCEPT})
        sandbox_fake(r, [r](const sandbox_args& a) { start_operation(r, a, false); });
    for (uint32_t r : {LIB_READ, LIB_WRITE})
        sandbox_fake(r, [r](const sandbox_args& a) { start_operation(r, a, true); });
    sandbox_fake(LIB_SYNC, [](const sandbox_args& a) {
        lib.sync_modes.push_back(a.a[0]);
        if (!lib.running) {
            R[2] = 0xFFFFFFFFu;
            return;
        }
        // Only mode 1 can be told to wait. With polls_running = 1 the first such poll answers 0
        // and the second finishes; any other mode finishes at once.
        if (a.a[0] == 1 && lib.polls < lib.polls_running) {
            lib.polls++;
            if (a.a[2]) SW(a.a[2], 0);
            R[2] = 0;
            return;
        }
        finish_operation(a.a[1], a.a[2]);
    });
    sandbox_fake(LIB_LIST, [](const sandbox_args& a) {
        lib.listings++;
        if (lib.listing_gives_up) {
            R[2] = 2;
            return;
        }
        uint32_t most = a.stack(1), n = 0;
        for (const auto& rec : lib.listing) {
            // Records beyond the caller's limit are dropped, and the count tells what was written:
            // three records with a limit of 2 report 2.
            if (n == most) break;
            uint32_t at = a.a[2] + 40 * n;
            // Clearing all 40 bytes first leaves no old guest memory behind the name. The size
            // goes in last at +24, so a name has to stay within 23 characters.
            for (uint32_t i = 0; i < 40; i++) SB(at + i, 0);
            guest_write_string(at, rec.first);
            SW(at + 24, (uint32_t)rec.second);
            n++;
        }
        if (a.a[3]) SW(a.a[3], n);
        R[2] = 0;
    });
    sandbox_fake(LIB_CREATE, [](const sandbox_args&) {
        lib.creations++;
        R[2] = 0;
        if (!lib.create_answers.empty()) {
            R[2] = lib.create_answers.front();
            lib.create_answers.pop_front();
        }
    });
    sandbox_fake(LIB_FORMAT, [](const sandbox_args&) {
        R[2] = 0;
        if (!lib.format_answers.empty()) {
            R[2] = lib.format_answers.front();
            lib.format_answers.pop_front();
        }
    });
}

uint32_t call(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    return sandbox_call(addr);
}

// Repeats the call with the same arguments, as a resumable service expects. A service that answers
// 128 twice and then 0 gives 0 with *calls = 3. At the limit the expectation fails and 128 is
// returned.
uint32_t run_service(uint32_t addr, uint32_t a0, uint32_t a1, int* calls, int limit) {
    uint32_t v = 128;
    int n = 0;
    while (v == 128 && n < limit) {
        v = call(addr, a0, a1);
        n++;
    }
    if (calls) *calls = n;
    EXPECT_NE(v, 128u) << "still working after " << limit << " calls";
    return v;
}

uint32_t word_of(const char* name, uint32_t i) { return guest_data_read(name).at(i); }

// The step and the store follow the item's width: index 3 of a 2-byte item is at +6, and a value
// too wide loses its upper bits. The index is not checked here, unlike in word_of.
void set_word(const char* name, uint32_t i, uint32_t v) {
    const guest_data_item& it = guest_data(name);
    uint32_t a = it.addr + i * it.width();
    if (it.width() == 1) SB(a, v);
    else if (it.width() == 2) SH(a, v);
    else SW(a, v);
}

std::vector<uint8_t> pattern_bytes(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    // i * 7 alone repeats every 256 bytes; adding i >> 7 makes those blocks differ. With seed 1,
    // byte 0 is 29 and byte 256 is 31, so data copied from 256 bytes off does not match.
    for (uint32_t i = 0; i < n; i++) v[i] = (uint8_t)(seed * 29 + i * 7 + (i >> 7));
    return v;
}

uint32_t byte_sum(const std::vector<uint8_t>& b, uint32_t n) {
    uint32_t s = 0;
    // Stops at the end of a shorter buffer, so n may exceed its size.
    for (uint32_t i = 0; i < n && i < b.size(); i++) s += b[i];
    return s;
}

} // namespace saves_test
