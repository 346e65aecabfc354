// The save data: the defaults of the live save block and of a player profile, the start-up
// step that installs a save found on the memory cards, the car text loaded from its text
// file into the car catalogue's table, the car lookup the catalogue serves, and the idle
// timer's stamp and check.
#include "recomp/game/frontend/frontend_shared.h"

using namespace frontend;

namespace {

constexpr uint32_t PROFILE_NAME_LINE = 83, PLACEHOLDER_LINE = 84;
constexpr uint32_t IDLE_LIMIT = 30000; // ms
constexpr uint32_t CARRIAGE_RETURN = 13, LINE_FEED = 10;
constexpr uint32_t CAR_TEXT_NAME_MAX = 255; // a 256-byte name buffer
constexpr uint32_t PLAYERS = 2;

// Profile defaults.
constexpr uint32_t DEFAULT_CARS_LOW = 0xB48EE52Eu;
constexpr uint32_t DEFAULT_CARS_HIGH = 0x109;
constexpr uint32_t DEFAULT_TRACKS = 0x3F;
constexpr uint32_t DEFAULT_CAR = 29;
constexpr uint32_t PROFILE_RACERS = 6;

// Frames: home slots, then the formatting work area (the car text loader, the profile
// defaults), or the placeholder entry of the block defaults.
constexpr uint32_t FORMAT_FRAME = 16 + FORMAT_WORK;
constexpr uint32_t FORMAT_AREA = 16;
constexpr uint32_t BLOCK_FRAME = 32;
constexpr uint32_t BLOCK_ENTRY = 16;
constexpr uint32_t PLACEHOLDER_MAX = RECORD_ENTRY_SIZE - 1;

// The live records of player p.
inline uint32_t live_profile(uint32_t player) { return player == 0 ? PLAYER_PROFILE_1.addr : PLAYER_PROFILE_2.addr; }

// Stores the placeholder entry at `entry` (16 bytes by words).
inline void store_entry(uint32_t entry, uint32_t placeholder) {
    for (uint32_t i = 0; i < RECORD_ENTRY_SIZE; i += 4) {
        SW(entry + i, LW(placeholder + i));
        BACKEDGE(4);
    }
}

// Fills `records` records of five entries from `table` of the block with the placeholder.
inline void fill_table(uint32_t block, uint32_t table, uint32_t records, uint32_t placeholder) {
    for (uint32_t i = 0; i < records; i++) {
        for (uint32_t j = 0; j < SAVE_RECORD_ENTRIES; j++) {
            store_entry(block + table + SAVE_TABLE_RECORD_SIZE * i + RECORD_ENTRY_SIZE * j, placeholder);
            BACKEDGE(3);
        }
        BACKEDGE(3);
    }
}

// The profile entry on the card that the save names for player p, or 0.
inline uint32_t profile_on_card(uint32_t sk_self, uint32_t player) {
    R[4] = player;
    CHARGE(3);
    CALL(800694f8);
    return R[2];
}

// Whether the card layer's load took a valid save into slot s's record.
inline bool slot_loaded(uint32_t slot) {
    CHARGE(2);
    return GET(CARD_SLOT_LOADED, slot) != 0;
}

// Installs player p's profile entry from the card (when the save names one) over the live
// profile with its button map, then points the player's pointer at the live profile.
void install_profile(uint32_t sk_self, uint32_t player) {
    uint32_t entry = GET(PROFILE_POINTERS, player), live = live_profile(player);
    CHARGE(4);
    if (entry != 0) {
        copy_words(live, entry, PLAYER_PROFILE_SIZE);
        // The name comes from the card as it was stored: the console installed it as read,
        // so a name without its end ran on into the unlock words. Its last byte is made the
        // end, which keeps every name of at most 11 characters.
        bool ended = false;
        for (uint32_t i = 0; i < PROFILE_NAME_ROOM; i++) {
            ended = ended || LBU(live + PROFILE_NAME + i) == 0;
            BACKEDGE(4);
        }
        if (!ended)
            psx_log("frontend: player %u's profile name on the card has no end; it is cut to %u characters\n",
                    player + 1, PROFILE_NAME_MAX);
        PUT(PROFILE_NAME_LAST, live, 0);
        input_service(sk_self, INPUT_MAP_SET, entry + PROFILE_BUTTON_MAP, player);
    }
    PUT(PROFILE_POINTERS, player, live);
    CHARGE(2);
}

// v0 = 1 when the byte is a line break, which the car text skips.
inline bool line_break(uint32_t c) { return c == CARRIAGE_RETURN || c == LINE_FEED; }

// Parses the `size` bytes of the load buffer into the car text table: 41 cars of five
// fields, each ended by '|' (stored as its end) or by its twentieth character (stored
// without an end). Line breaks are skipped.
//
// The console parsed 205 fields whatever the file held, reading on past the loaded bytes
// into what the buffer held before: here the parse stops at the file's end, the field it
// was in ends there, and every later field is empty.
void parse_car_text(uint32_t size) {
    uint32_t table = car_catalog_relocate(CAR_TEXT_TABLE), at = 0, whole = 0;
    CHARGE(3);
    for (uint32_t car = 0; car < CAR_TEXT_CARS; car++) {
        for (uint32_t k = 0; k < CAR_TEXT_FIELDS; k++) {
            uint32_t field = table + CAR_TEXT_RECORD_SIZE * car + CAR_TEXT_FIELD_SIZE * k, n = 0;
            bool ended = false;
            CHARGE(4);
            while (!ended) {
                if (at >= size) {
                    if (n < CAR_TEXT_FIELD_SIZE) SB(field + n, 0);
                    break;
                }
                uint32_t c = GET(CAR_TEXT_BUFFER, at++);
                CHARGE(4);
                if (c == CAR_TEXT_FIELD_END) {
                    SB(field + n, 0);
                    ended = true;
                } else if (!line_break(c)) {
                    SB(field + n, c);
                    n++;
                    ended = n == CAR_TEXT_FIELD_SIZE;
                    CHARGE(3);
                }
                EVENT_CHECK();
            }
            if (ended) whole++;
            BACKEDGE(2);
        }
        BACKEDGE(2);
    }
    if (whole < CAR_TEXT_CARS * CAR_TEXT_FIELDS)
        psx_log("frontend: the car text file ends after %u of its %u fields; the others are empty\n", whole,
                CAR_TEXT_CARS * CAR_TEXT_FIELDS);
}

} // namespace

// Loads the car text, a0 = the string the file-name pattern takes: the file read whole into
// the load buffer and parsed into the car text table; v0 = 1, or 0 for a missing file, one
// larger than the buffer or a short read (the table then as it was).
void F_80088204(void) { ENTRY(80088204);
    uint32_t argument = R[4];
    uint32_t sp = frame_open(FORMAT_FRAME);
    uint32_t result = 0;
    uint32_t name = format_text(sk_self, sp + FORMAT_AREA, CAR_TEXT_NAME_MAX, CAR_TEXT_NAME_FORMAT, 1,
                                text_argument(argument));
    uint32_t size = system_service(sk_self, SERVICE_FILE_SIZE, name);
    CHARGE(3);
    if (size == 0) goto leave;
    // The console read any size into the 4,100-byte buffer, over the car text table's home,
    // the race set-up, the result block and the save block behind it.
    if (size > CAR_TEXT_TABLE_SIZE) {
        psx_log("frontend: the car text file has %u bytes, its buffer holds %u\n", size, CAR_TEXT_TABLE_SIZE);
        goto leave;
    }
    CHARGE(2);
    if (system_service(sk_self, SERVICE_LOAD_FILE, name, CAR_TEXT_BUFFER) != size) goto leave;
    parse_car_text(size);
    result = 1;
leave:
    R[2] = result;
    frame_close(sp, FORMAT_FRAME);
    CHARGE(3);
}

// The car id of the resource name a0, -1 when no car has it.
void F_80088370(void) { ENTRY(80088370); hle_CarLookup(); }

// The idle timer's stamp (a state's enter).
void F_800883fc(void) { ENTRY(800883fc);
    PUT(IDLE_STAMP, frame_clock(sk_self));
    CHARGE(3);
}

// The idle timer's check (a state's update): event 37 once more than 30 s have passed since
// the stamp.
void F_80088428(void) { ENTRY(80088428);
    uint32_t now = frame_clock(sk_self);
    if (!time_passed(now, GET(IDLE_STAMP), IDLE_LIMIT)) return;
    post_event(sk_self, EVENT_IDLE);
    CHARGE(2);
}

// Fills the profile a0 with the defaults of player a1 (its low byte, 0 or 1): the name from
// line 83 and the player number, the unlocks, car 29, track choice 0, no cup, the player's
// current button map. +0 and the id +4 stay.
void F_80088474(void) { ENTRY(80088474);
    uint32_t profile = R[4], player = R[5] & 0xFF;
    uint32_t sp = frame_open(FORMAT_FRAME);
    // The console formatted the name into a 16-byte buffer and copied it whole into the
    // 12-byte name field, over the car unlocks for a long line 83: it is cut to 11
    // characters here.
    uint32_t name = format_text(sk_self, sp + FORMAT_AREA, PROFILE_NAME_MAX, NAME_NUMBER_FORMAT, 2,
                                text_argument(text_line(PROFILE_NAME_LINE)), number_argument(player + 1));
    R[4] = profile + PROFILE_NAME;
    R[5] = name;
    CHARGE(3);
    CALL(800a6078);
    PUT(PROFILE_CAR_UNLOCKS_HIGH, profile, DEFAULT_CARS_HIGH);
    PUT(PROFILE_TRACK_UNLOCKS, profile, DEFAULT_TRACKS);
    PUT(PROFILE_CAR_UNLOCKS_LOW, profile, DEFAULT_CARS_LOW);
    PUT(PROFILE_CAR, profile, DEFAULT_CAR);
    PUT(PROFILE_TRACK_CHOICE, profile, 0);
    PUT(PROFILE_CUP, profile, 0);
    PUT(PROFILE_CUP_RACES, profile, 0);
    CHARGE(12);
    for (uint32_t i = 0; i < PROFILE_RACERS; i++) {
        PUT(PROFILE_CUP_POINTS, profile, i, 0);
        BACKEDGE(3);
    }
    input_service(sk_self, INPUT_MAP_GET, profile + PROFILE_BUTTON_MAP, player);
    PUT(PROFILE_OPTION_BITS, profile, 0);
    frame_close(sp, FORMAT_FRAME);
    CHARGE(3);
}

// Fills the save block a0 with its defaults: every entry of the three record tables the
// placeholder name (line 84, at most 12 bytes) with value 0, full volumes, stereo, the
// exhibition game mode and the race settings' default race option. +0, +2171 and the
// profile ids stay.
void F_80088544(void) { ENTRY(80088544);
    uint32_t block = R[4];
    uint32_t sp = frame_open(BLOCK_FRAME), entry = sp + BLOCK_ENTRY;
    // The console copied line 84 into its 16-byte entry with no bound; it is cut to 15
    // characters (the entry keeps 12 of them).
    if (copy_bounded(entry, text_line(PLACEHOLDER_LINE), PLACEHOLDER_MAX))
        psx_log("frontend: the placeholder name of the record tables was cut to %u characters\n", PLACEHOLDER_MAX);
    PUT(RECORD_ENTRY_VALUE, entry, 0);
    fill_table(block, SAVE_TRACK_TABLE_A, SAVE_TRACK_RECORDS, entry);
    fill_table(block, SAVE_TRACK_TABLE_B, SAVE_TRACK_RECORDS, entry);
    fill_table(block, SAVE_CUP_TABLE, SAVE_CUP_RECORDS, entry);
    PUT(SAVE_EFFECT_VOLUME, block, VOLUME_FULL);
    PUT(SAVE_STEREO, block, 1);
    PUT(SAVE_MUSIC_VOLUME, block, VOLUME_FULL);
    PUT(SAVE_SECOND_VOLUME, block, VOLUME_FULL);
    PUT(SAVE_CLEARED_BYTE, block, 0);
    PUT(SAVE_GAME_MODE, block, SAVE_GAME_MODE_EXHIBITION);
    PUT(SAVE_RACE_OPTION, block, GET(RACE_SETTINGS_DEFAULT_DIFFICULTY, RACE_SETTINGS_BLOCK));
    frame_close(sp, BLOCK_FRAME);
    CHARGE(16);
}

// The save set-up (a state's enter): the defaults built in the live records, then the save
// the card layer loads installed with its players' profiles and button maps, the music
// volume applied and the effect volume at full; event 22, or 23 when no card gave a save
// (the defaults then stay and the pointers are not touched).
void F_80088828(void) { ENTRY(80088828);
    R[4] = SAVE_BLOCK;
    CHARGE(2);
    CALL(80088544);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        R[4] = live_profile(p);
        R[5] = p;
        CHARGE(3);
        CALL(80088474);
        BACKEDGE(2);
    }
    CHARGE(2);
    CALL(80068ea0);
    uint32_t found = R[2] & 0xFF;
    // The card layer's load also answers 1 when a slot is not usable, whether or not any
    // slot gave a save; the console step then installed slot 0's record, all zeros after
    // the card scan, as the save: volumes 0, mono, game mode 0. A save is installed only
    // when the load took one.
    CHARGE(3);
    if (found != 0 && !slot_loaded(0) && !slot_loaded(1)) {
        psx_log("frontend: the card layer found no save to install\n");
        found = 0;
    }
    if (found == 0) {
        post_event(sk_self, EVENT_NO_SAVE);
        return;
    }
    CHARGE(2);
    CALL(800693fc);
    uint32_t record = R[2];
    // The card layer names the first usable slot's record, which may be a slot whose read
    // failed while the other slot gave a save: the save is taken from the slot that gave it.
    uint32_t slot = record == SAVE_RECORDS + SAVE_RECORD_SIZE ? 1 : 0;
    CHARGE(4);
    if (!slot_loaded(slot)) record = SAVE_RECORDS + SAVE_RECORD_SIZE * (1 - slot);
    PUT(SAVE_BLOCK_POINTER, record);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        PUT(PROFILE_POINTERS, p, profile_on_card(sk_self, p));
        BACKEDGE(3);
    }
    copy_words(SAVE_BLOCK, GET(SAVE_BLOCK_POINTER), SAVE_RECORD_SIZE);
    PUT(SAVE_BLOCK_POINTER, SAVE_BLOCK);
    CHARGE(3);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        install_profile(sk_self, p);
        BACKEDGE(2);
    }
    system_service(sk_self, SERVICE_MUSIC_VOLUME, GET(SAVE_MUSIC_VOLUME, SAVE_BLOCK));
    system_service(sk_self, SERVICE_EFFECT_VOLUME, VOLUME_FULL);
    post_event(sk_self, EVENT_SAVE_INSTALLED);
    CHARGE(2);
}
