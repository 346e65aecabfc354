// The extended car catalog and the game's car hooks over it: registration of mod cars,
// relocation of the game's per-car tables, the per-frame refresh of mod cars' rows, their
// previews and identity hashes, and the six hooks that look cars up, test and step the
// players' car choice and check the race budget over all 256 ids.
#include "runtime/mods/car_catalog.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/guest/hooks.h"

namespace {

// Ids can have gaps, since a mod car may register any free id, so loops up to total must still
// test active. For a game car, donors holds the car's own id.
int active[CAR_ID_COUNT];
int donors[CAR_ID_COUNT];
// In both arrays 0 means nothing is stored: the hash then falls back to the resource name's, and
// the preview row keeps the donor's picture.
uint32_t mod_hashes[CAR_ID_COUNT];
uint32_t preview_sizes[CAR_ID_COUNT];
// One more than the highest id in use. Registration can only raise it, and car_catalog_init puts
// it back.
int total = GAME_CAR_COUNT;

// A guest string ends at its NUL, at the end of its store, or after this many bytes.
constexpr uint32_t STRING_SCAN_MAX = 4096;

int offline(void) { return 0; }
void no_online_roster(void) {}
constexpr car_hooks_t CAR_HOOKS_DEFAULTS = {offline, no_online_roster};

uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? (uint8_t)(c - 'A' + 'a') : c; }
bool alnum(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// A range test only; it is also true for mod ids that nobody has registered.
bool mod_id(int id) { return id >= GAME_CAR_COUNT && id <= CAR_ID_LAST; }
bool registered(int id) { return id >= 0 && id < CAR_ID_COUNT && active[id]; }

// The bytes of the guest string at addr (an address outside the map is an empty string).
const uint8_t* guest_string(uint32_t addr, uint32_t* room) {
    // Callers must test their index against room before reading, because the pointer may be null
    // when room is 0.
    const uint8_t* p = psx_ptr(addr, room);
    if (!p) *room = 0;
    if (*room > STRING_SCAN_MAX) *room = STRING_SCAN_MAX;
    return p;
}

// Compares the guest string at addr with text (exactly, or ignoring ASCII case).
bool guest_equals(uint32_t addr, const char* text, bool nocase) {
    uint32_t room;
    const uint8_t* s = guest_string(addr, &room);
    for (uint32_t i = 0;; i++) {
        // Past room the guest string reads as NUL. The loop returns at the first difference or
        // shared NUL, so text is not read beyond its own terminator.
        uint8_t a = i < room ? s[i] : 0, b = (uint8_t)text[i];
        if (nocase ? lower(a) != lower(b) : a != b) return false;
        if (!a) return true;
    }
}

// Compares two guest strings exactly.
bool guest_strings_equal(uint32_t x, uint32_t y) {
    uint32_t rx, ry;
    const uint8_t* a = guest_string(x, &rx);
    const uint8_t* b = guest_string(y, &ry);
    // Strings that agree over the whole scan limit count as equal, and an unreadable address
    // equals an empty string.
    for (uint32_t i = 0;; i++) {
        uint8_t ca = i < rx ? a[i] : 0, cb = i < ry ? b[i] : 0;
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

uint32_t resource_ptr(int id) { return LW(PSX_CATALOG_BASE + CATALOG_RESOURCE_NAMES + 4 * (uint32_t)id); }
uint32_t display_ptr(int id) { return LW(PSX_CATALOG_BASE + CATALOG_DISPLAY_NAMES + 4 * (uint32_t)id); }
uint32_t race_cost(int id) { return LHU(PSX_CATALOG_BASE + CATALOG_RACE_COSTS + 2 * (uint32_t)id); }

// The lowest registered id below total whose resource name is the guest string at addr
// (case matters), or -1.
int find_by_name(uint32_t addr) {
    for (int id = 0; id < total; id++)
        if (active[id] && guest_strings_equal(resource_ptr(id), addr)) return id;
    return -1;
}

// Valid for game ids only: car 40 is bit 8 of the high word, while an id of 64 or more would shift
// by 32 or more, which is undefined. Callers sort out mod ids first.
bool unlocked(int id, uint32_t profile) {
    if (id < 32) return (LW(profile + PROFILE_UNLOCKS_LOW) >> id) & 1u;
    return (LW(profile + PROFILE_UNLOCKS_HIGH) >> (id - 32)) & 1u;
}

// A player's car choice may move only when the profile lies in RAM with its fields.
bool profile_usable(uint32_t profile) {
    // The mask drops the segment bits, so 0x80012345 and 0x00012345 are the same place in the 2 MB
    // of RAM. Testing p against the RAM size first keeps the subtraction from wrapping. The
    // selected-car byte is the furthest field used, so its offset decides how much room is needed.
    uint32_t p = profile & 0x1FFFFFFFu;
    return profile != 0 && p < 0x200000u && 0x200000u - p > PROFILE_SELECTED_CAR;
}

// Moves player a0's car choice one selectable id in the direction, wrapping over the ids in
// use; mod cars are always selectable.
void step(int direction) {
    uint32_t player = (R[4] & 0xFFu) ? 1 : 0;
    uint32_t profile = LW(CAR_PLAYER_PROFILES + 4 * player);
    if (!profile_usable(profile)) return;
    int id = (int)LBU(profile + PROFILE_SELECTED_CAR);
    // A stored choice beyond the ids in use restarts from 0, so a step forward tries id 1 first
    // and a step back tries the last id.
    if (id >= total) {
        if (total == 0) return;
        id = 0;
    }
    // At most total steps are made, so the current car is tried last and the search ends even if
    // nothing is selectable; the byte then stays as it was.
    for (int n = 0; n < total; n++) {
        // Adding total keeps the left side of % from going negative: from id 0 backwards with 41
        // cars, (0 - 1 + 41) % 41 is 40.
        id = (id + direction + total) % total;
        if (active[id] && (id >= GAME_CAR_COUNT || unlocked(id, profile))) {
            SB(profile + PROFILE_SELECTED_CAR, (uint32_t)id);
            return;
        }
    }
}

// One character of a UTF-8 title as a Latin-1 value (or above 0xFF); *used bytes consumed.
uint32_t decode(const uint8_t* s, int* used) {
    // The && chains stop at the first byte that is not a continuation, and NUL is not one, so a
    // character cut short at the end of the string is not read past its terminator.
    auto cont = [](uint8_t c) { return c >= 0x80 && c <= 0xBF; };
    uint8_t c = s[0];
    if (c >= 0xC2 && c <= 0xDF && cont(s[1])) {
        *used = 2;
        // For example C3 A9 gives 3 * 64 + 0x29 = 0xE9.
        return (uint32_t)(c & 0x1F) * 64 + (s[1] & 0x3F);
    }
    if (c >= 0xE0 && c <= 0xEF && cont(s[1]) && cont(s[2])) {
        *used = 3;
        return (uint32_t)(c & 0x0F) * 4096 + (uint32_t)(s[1] & 0x3F) * 64 + (s[2] & 0x3F);
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(s[1]) && cont(s[2]) && cont(s[3])) {
        *used = 4;
        return 0x100; // outside Latin-1
    }
    *used = 1;
    // A byte that starts no valid sequence is taken as one Latin-1 character. At least one byte is
    // consumed each time, so callers' loops always advance.
    return c;
}

uint8_t latin1_upper(uint32_t v) {
    if (v < 0x20 || v > 0xFF) return '?';
    if (v >= 'a' && v <= 'z') return (uint8_t)(v - 'a' + 'A');
    // Lower-case accented letters lie 0x20 above their capitals, so 0xE9 becomes 0xC9. 0xF7 is the
    // division sign, not a letter, and 0xFF has no capital in Latin-1, so both stay as they are.
    if (v >= 0xE0 && v <= 0xFE && v != 0xF7) return (uint8_t)(v - 0x20);
    return (uint8_t)v;
}

} // namespace

car_hooks_t car_hooks = CAR_HOOKS_DEFAULTS;
void car_hooks_set_defaults(void) { car_hooks = CAR_HOOKS_DEFAULTS; }

// ---------------------------------------------------------------------------
// Hashes and names
uint32_t car_fnv1a(uint32_t hash, const void* data, uint32_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The product wraps modulo 2^32, as FNV-1a requires. Feeding data in pieces gives the same
    // hash as feeding it at once, which car_identity_hash relies on.
    for (uint32_t i = 0; i < n; i++) hash = (hash ^ p[i]) * CAR_FNV_PRIME;
    return hash;
}

uint32_t car_identity_hash(const char* name, const char* title) {
    uint32_t h = CAR_FNV_BASIS;
    auto take = [&h](const char* s, size_t limit) {
        // The limit counts source bytes, including those skipped below. A null string adds
        // nothing, and "My Car-2" hashes as "mycar2". Bytes of non-ASCII characters are skipped
        // too.
        for (size_t i = 0; s && i < limit && s[i]; i++) {
            uint8_t c = (uint8_t)s[i];
            if (!alnum(c)) continue;
            c = lower(c);
            h = car_fnv1a(h, &c, 1);
        }
    };
    take(name, (size_t)-1);
    const uint8_t colon = ':';
    // The separator keeps name "ab" with title "c" apart from name "a" with title "bc".
    h = car_fnv1a(h, &colon, 1);
    take(title, CAR_TITLE_SIZE - 1);
    // 0 is kept free because car_catalog_find_mod takes it as no hash.
    return h ? h : 1;
}

int car_fold_title(const char* title, char out[CAR_TITLE_SIZE]) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(title);
    int n = 0;
    while (*s) {
        int used;
        uint32_t v = decode(s, &used);
        // Storing stops at 19 characters but counting goes on, so a title of 25 returns 25 and the
        // caller can tell that it was cut.
        if (n < CAR_TITLE_SIZE - 1) out[n] = (char)latin1_upper(v);
        n++;
        s += used;
    }
    out[n < CAR_TITLE_SIZE - 1 ? n : CAR_TITLE_SIZE - 1] = 0;
    return n;
}

size_t car_title_prefix(const char* title, size_t max) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(title);
    size_t n = 0;
    while (n < max && s[n]) {
        int used;
        decode(s + n, &used);
        // With max 3, two ASCII letters followed by a two-byte character give 2, because the third
        // character would end at byte 4.
        if (n + (size_t)used > max) break;
        n += (size_t)used;
    }
    return n;
}

// ---------------------------------------------------------------------------
// The catalog
void car_catalog_init(void) {
    std::memset(car_catalog_mem, 0, sizeof car_catalog_mem);
    std::memset(preview_sizes, 0, sizeof preview_sizes);
    std::memset(mod_hashes, 0, sizeof mod_hashes);
    total = GAME_CAR_COUNT;
    for (int id = 0; id < CAR_ID_COUNT; id++) {
        active[id] = id < GAME_CAR_COUNT;
        donors[id] = id < GAME_CAR_COUNT ? id : 0;
    }
    // Reads go through guest memory and writes go straight to the host array, which the guest sees
    // at PSX_CATALOG_BASE.
    auto copy = [](uint32_t from, uint32_t to, uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; i++) car_catalog_mem[to + i] = (uint8_t)LBU(from + i);
    };
    copy(CAR_GAME_RESOURCE_NAMES, CATALOG_RESOURCE_NAMES, 4 * GAME_CAR_COUNT);
    copy(CAR_GAME_DISPLAY_NAMES, CATALOG_DISPLAY_NAMES, 4 * GAME_CAR_COUNT);
    copy(CAR_GAME_RACE_COSTS, CATALOG_RACE_COSTS, 2 * GAME_CAR_COUNT);
    copy(CAR_GAME_PREVIEW_ROWS, CATALOG_PREVIEW_ROWS, CAR_PREVIEW_ROW * GAME_CAR_COUNT);
    copy(CAR_GAME_TEXT_ROWS, CATALOG_TEXT_ROWS, CAR_TEXT_ROW * GAME_CAR_COUNT);
}

// Every check comes before the first write, so a refusal leaves the catalog as it was.
int car_catalog_register(int id, const char* resource, int donor, const char* title) {
    if (id > CAR_ID_LAST) {
        // Past the last id no table has a row: refuse before anything is looked at.
        std::fprintf(stderr, "cars: id=%d beyond the last car id %d; registration refused\n", id,
                     CAR_ID_LAST);
        return 0;
    }
    if (!mod_id(id) || donor < 0 || donor >= GAME_CAR_COUNT || active[id] || !title || !*title)
        return 0;
    char display[CAR_TITLE_SIZE];
    // A title that would be cut is refused here rather than shortened.
    if (car_fold_title(title, display) > CAR_TITLE_SIZE - 1) return 0;
    size_t n = resource ? std::strlen(resource) : 0;
    if (n < 1 || n > (size_t)CAR_RESOURCE_MAX) return 0;
    for (size_t i = 0; i < n; i++)
        if (!alnum((uint8_t)resource[i])) return 0;
    // Game cars are compared too. Case is ignored because the name is stored lower-cased, whatever
    // case the caller used.
    for (int other = 0; other < CAR_ID_COUNT; other++)
        if (active[other] && guest_equals(resource_ptr(other), resource, true)) return 0;

    // For id 41 the slot is 0xA000 + 41 * 64 = 0xAA40, with the title at 0xAA50. Clearing the slot
    // supplies the NULs after both strings, since only their characters are copied in.
    uint32_t slot = CATALOG_STRINGS + (uint32_t)id * CATALOG_STRING_SLOT;
    std::memset(car_catalog_mem + slot, 0, CATALOG_STRING_SLOT);
    for (size_t i = 0; i < n; i++) car_catalog_mem[slot + i] = lower((uint8_t)resource[i]);
    std::memcpy(car_catalog_mem + slot + CATALOG_STRING_TITLE, display, std::strlen(display));
    uint32_t at = PSX_CATALOG_BASE + slot;
    SW(PSX_CATALOG_BASE + CATALOG_RESOURCE_NAMES + 4 * (uint32_t)id, at);
    SW(PSX_CATALOG_BASE + CATALOG_DISPLAY_NAMES + 4 * (uint32_t)id, at + CATALOG_STRING_TITLE);
    // The cost is taken from the donor once, here; car_catalog_tick does not refresh it.
    SH(PSX_CATALOG_BASE + CATALOG_RACE_COSTS + 2 * (uint32_t)id, race_cost(donor));
    active[id] = 1;
    donors[id] = donor;
    // Registering id 45 first makes total 46 and leaves 41 to 44 inactive.
    if (id >= total) total = id + 1;
    std::fprintf(stderr, "cars: ADD id=%d resource=%s donor=%d name=%s\n", id, resource, donor,
                 title);
    return 1;
}

uint32_t car_catalog_relocate(uint32_t addr) {
    struct range {
        uint32_t from, length, to;
    };
    static const range ranges[] = {
        {CAR_GAME_DIRECTORY, CAR_GAME_DIRECTORY_BYTES, PSX_FILEDIR_BASE},
        {CAR_GAME_PREVIEW_ROWS, CAR_PREVIEW_ROW * GAME_CAR_COUNT, PSX_CATALOG_BASE + CATALOG_PREVIEW_ROWS},
        {CAR_GAME_TEXT_ROWS, CAR_TEXT_ROW * GAME_CAR_COUNT, PSX_CATALOG_BASE + CATALOG_TEXT_ROWS},
    };
    // Rows keep their size in the copy, so an offset carries over unchanged: byte 250 of the text
    // table is byte 50 of row 2 in both. Checking the lower bound first keeps the unsigned
    // subtraction from wrapping.
    for (const range& r : ranges)
        if (addr >= r.from && addr - r.from < r.length) return r.to + (addr - r.from);
    // The per-id word and halfword tables: only their bases, to which the game adds the id.
    if (addr == CAR_GAME_RESOURCE_NAMES) return PSX_CATALOG_BASE + CATALOG_RESOURCE_NAMES;
    if (addr == CAR_GAME_DISPLAY_NAMES) return PSX_CATALOG_BASE + CATALOG_DISPLAY_NAMES;
    if (addr == CAR_GAME_RACE_COSTS) return PSX_CATALOG_BASE + CATALOG_RACE_COSTS;
    return addr;
}

void car_catalog_tick(void) {
    if (total <= GAME_CAR_COUNT) return;
    for (int id = GAME_CAR_COUNT; id < total; id++) {
        if (!active[id]) continue;
        uint8_t* text = car_catalog_mem + CATALOG_TEXT_ROWS + (uint32_t)id * CAR_TEXT_ROW;
        uint8_t* row = car_catalog_mem + CATALOG_PREVIEW_ROWS + (uint32_t)id * CAR_PREVIEW_ROW;
        // The donor's whole rows are copied first, and the car's own preview and name are then
        // laid over them; the other order would lose both on every refresh.
        std::memcpy(text, car_catalog_mem + CATALOG_TEXT_ROWS + (uint32_t)donors[id] * CAR_TEXT_ROW,
                    CAR_TEXT_ROW);
        std::memcpy(row,
                    car_catalog_mem + CATALOG_PREVIEW_ROWS + (uint32_t)donors[id] * CAR_PREVIEW_ROW,
                    CAR_PREVIEW_ROW);
        uint32_t row_at = PSX_CATALOG_BASE + CATALOG_PREVIEW_ROWS + (uint32_t)id * CAR_PREVIEW_ROW;
        // Without a stored preview the donor's length and address stay, so the row points at the
        // donor's picture.
        if (preview_sizes[id]) {
            SW(row_at + PREVIEW_ROW_LENGTH, preview_sizes[id]);
            SW(row_at + PREVIEW_ROW_ADDRESS, PSX_PREVIEW_BASE + (uint32_t)id * CAR_PREVIEW_SLOT);
        }
        // All 20 name bytes are cleared so that no tail of a longer donor name remains. At most 19
        // are then written, which leaves the final NUL in place.
        std::memset(text, 0, TEXT_ROW_NAME_BYTES);
        uint32_t room;
        const uint8_t* name = guest_string(display_ptr(id), &room);
        for (uint32_t i = 0; i < room && i < (uint32_t)(CAR_TITLE_SIZE - 1) && name[i]; i++) text[i] = name[i];
    }
}

int car_catalog_set_preview(int id, const uint8_t* data, uint32_t length) {
    if (!mod_id(id) || !active[id] || !data || length < 1 || length > CAR_PREVIEW_BYTES_MAX ||
        (length & 1))
        return 0;
    uint32_t pixels = 0;
    // The whole encoding is checked before anything is stored. It must describe exactly 192 * 64 =
    // 12288 pixels; a fully transparent picture is just 0xFFFF followed by 12288, four bytes long.
    for (uint32_t pos = 0; pos < length; pos += 2) {
        uint16_t w = (uint16_t)(data[pos] | data[pos + 1] << 8);
        if (w == CAR_PREVIEW_RUN) {
            // A run marker as the last word has no count after it, so the data is refused before
            // reading past its end.
            if (pos + 4 > length) return 0;
            uint16_t run = (uint16_t)(data[pos + 2] | data[pos + 3] << 8);
            if (run == 0) return 0;
            pixels += run;
            // This skips the count word; the loop's own step skips the marker.
            pos += 2;
        } else {
            pixels++;
        }
        // Testing after every word keeps the sum small, so long runs cannot overflow it.
        if (pixels > CAR_PREVIEW_PIXELS) return 0;
    }
    if (pixels != CAR_PREVIEW_PIXELS) return 0;
    // The length check above limits the data to one slot, so it cannot run into the next car's
    // preview. The row itself changes at the next car_catalog_tick.
    std::memcpy(car_preview_mem + (uint32_t)id * CAR_PREVIEW_SLOT, data, length);
    preview_sizes[id] = length;
    return 1;
}

// Names are compared by content, so ptr may point at any copy of the name, not just the catalog's.
uint32_t car_catalog_engine_template(uint32_t ptr) {
    if (total <= GAME_CAR_COUNT) return ptr;
    for (int id = GAME_CAR_COUNT; id < total; id++)
        if (active[id] && guest_strings_equal(ptr, resource_ptr(id))) return resource_ptr(donors[id]);
    return ptr;
}

int car_catalog_template(int id) { return registered(id) ? donors[id] : -1; }
uint32_t car_catalog_resource(int id) { return registered(id) ? resource_ptr(id) : 0; }
int car_catalog_count(void) { return total; }

// The order matters: registered bounds the id, and mod ids return before unlocked, whose profile
// words have no bits for them. For a mod car the profile is not read.
int car_catalog_race_available(int id, uint32_t profile) {
    if (!registered(id)) return 0;
    if (id >= GAME_CAR_COUNT) return 1;
    return unlocked(id, profile) ? 1 : 0;
}

void car_catalog_set_mod_hash(int id, uint32_t hash) {
    // The id need not be registered yet. Registration leaves a stored hash alone, while
    // car_catalog_init clears it.
    if (mod_id(id)) mod_hashes[id] = hash ? hash : 1;
}

uint32_t car_catalog_mod_hash(int id) {
    if (!mod_id(id) || !active[id]) return 0;
    if (mod_hashes[id]) return mod_hashes[id];
    uint32_t room;
    const uint8_t* s = guest_string(resource_ptr(id), &room);
    // This fallback covers the resource name alone, without the separator and title that
    // car_identity_hash adds.
    uint32_t h = CAR_FNV_BASIS;
    for (uint32_t i = 0; i < room && s[i]; i++) {
        uint8_t c = lower(s[i]);
        h = car_fnv1a(h, &c, 1);
    }
    return h ? h : 1;
}

int car_catalog_find_mod(uint32_t hash, int donor) {
    if (hash == 0 || donor < 0 || donor >= GAME_CAR_COUNT) return -1;
    // Both donor and hash must match, so a car with the same identity but another donor is passed
    // over.
    for (int id = GAME_CAR_COUNT; id < total; id++)
        if (active[id] && donors[id] == donor && car_catalog_mod_hash(id) == hash) return id;
    return -1;
}

uint32_t car_catalog_preview_size(int id) { return mod_id(id) ? preview_sizes[id] : 0; }

// ---------------------------------------------------------------------------
// The game's car hooks: arguments in a0/a1, result in v0.
void hle_CarLookup(void) { R[2] = (uint32_t)find_by_name(R[4]); }

void hle_CarAvailable(void) {
    R[2] = (uint32_t)car_catalog_race_available((int)(R[4] & 0xFFu), R[5]);
}

void hle_CarNext(void) { step(1); }
void hle_CarPrevious(void) { step(-1); }

void hle_CarModulo(void) {
    int id = (int)(R[4] & 0xFFu);
    // A registered id is below total, so it comes back unchanged; any other gives 0.
    R[2] = registered(id) ? (uint32_t)(id % total) : 0;
}

void hle_CarRaceBudget(void) {
    uint32_t count_at = RACE_SETUP_RECORD + RACE_SETUP_RACERS;
    uint32_t count = LBU(count_at);
    if (car_hooks.multiplayer_race_mode() && count == 2) {
        car_hooks.multiplayer_setup_4car_roster();
        // The roster call may have changed the number of racers, so the count is read again.
        count = LBU(count_at);
    }
    // The result is set to 0 early so that an empty roster and an unknown car name both fail the
    // check.
    R[2] = 0;
    if (count == 0) return;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; i++) {
        int id = find_by_name(RACE_SETUP_RECORD + RACE_SETUP_ROSTER + i * ROSTER_ENTRY_SIZE);
        if (id < 0) return;
        sum += race_cost(id);
    }
    // The division drops the fraction: costs 10212 and 10213 average to 10212 and pass, while
    // 10212 and 10214 give 10213 and fail.
    R[2] = sum / count < CAR_RACE_BUDGET ? 1 : 0;
}
