// The front-end text files and the race settings block: the front-end text file with its
// table of 300 lines, the second text file stripped of its line breaks, and the 256-byte
// race settings file, each read whole through the system's file services under a name
// formatted from a pattern of the executable.
#include "recomp/game/records/race_settings.h"
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr uint32_t MENU_TEXT_ROOM = 6144;
constexpr uint32_t MENU_TEXT_LINE_COUNT = 300;
constexpr uint32_t SECOND_TEXT_ROOM = 1024;
constexpr uint32_t SECOND_TEXT_MAX_CHARACTERS = 255; // the count is a byte
constexpr uint32_t CARRIAGE_RETURN = 13, LINE_FEED = 10;

// The file names: the text files' go into a 256-byte buffer, the settings file's into 80
// bytes. The console formatted them with no bound; here a pattern is taken only when it is a
// plain name pattern (at most 63 characters, its only conversion one %s where it takes an
// argument), an argument only when it fits the buffer, and the formatted name is cut to
// the buffer; the room behind the buffer holds the worst case of such a pattern.
constexpr uint32_t TEXT_NAME_BUFFER = 256;
constexpr uint32_t SETTINGS_NAME_BUFFER = 80;
constexpr uint32_t PATTERN_MAX = 63;
constexpr uint32_t NAME_WORK_ROOM = PATTERN_MAX + TEXT_NAME_BUFFER + 1; // 320

// The text loaders' frame: home slots, the name's room, ra.
constexpr uint32_t TEXT_FRAME = 344;
constexpr uint32_t TEXT_NAME = 16;
constexpr uint32_t TEXT_SAVED_RA = 336;
// The settings loader's frame: home slots, the name, the file's scratch copy, ra.
constexpr uint32_t SETTINGS_FRAME = 360;
constexpr uint32_t SETTINGS_NAME = 16;
constexpr uint32_t SETTINGS_SCRATCH = 96;
constexpr uint32_t SETTINGS_SAVED_RA = 352;
static_assert(SETTINGS_NAME + SETTINGS_NAME_BUFFER <= SETTINGS_SCRATCH);
static_assert(SETTINGS_SCRATCH + RACE_SETTINGS_SIZE <= SETTINGS_SAVED_RA);
static_assert(TEXT_NAME + NAME_WORK_ROOM <= TEXT_SAVED_RA);

// Characters of the guest string at s before its terminator, looked at up to `max`; max + 1
// when there is no terminator within them.
uint32_t bounded_length(uint32_t s, uint32_t max) {
    uint32_t n = 0;
    while (n <= max && LBU(s + n) != 0) {
        n++;
        BACKEDGE(4);
    }
    return n;
}

// A plain name pattern: at most PATTERN_MAX characters, "%%" or (where it takes an
// argument) a single "%s" its only conversions.
bool plain_pattern(uint32_t pattern, bool takes_argument) {
    uint32_t strings = 0;
    for (uint32_t i = 0; i <= PATTERN_MAX; i++) {
        uint32_t c = LBU(pattern + i);
        CHARGE(4);
        if (c == 0) return true;
        if (c != '%') continue;
        uint32_t d = LBU(pattern + ++i);
        if (d == '%') continue;
        if (d != 's' || !takes_argument || ++strings > 1) return false;
    }
    return false;
}

// Formats the file name into `out` (the buffer, with the room behind it), cut to the buffer;
// false (with a log line) when the pattern or the argument cannot make a name.
bool format_file_name(uint32_t sk_self, uint32_t out, uint32_t buffer, uint32_t pattern, bool takes_argument,
                      uint32_t argument) {
    if (!plain_pattern(pattern, takes_argument)) {
        psx_log("widgets: the file name pattern at %08x is not a plain name pattern\n", pattern);
        return false;
    }
    if (takes_argument && bounded_length(argument, buffer - 1) > buffer - 1) {
        psx_log("widgets: a file name argument of %u characters or more is refused\n", buffer);
        return false;
    }
    R[4] = out;
    R[5] = pattern;
    R[6] = argument;
    R[7] = 0;
    CHARGE(6);
    CALL(800a3adc);
    if (bounded_length(out, buffer - 1) > buffer - 1) {
        psx_log("widgets: a file name was cut to %u characters\n", buffer - 1);
        SB(out + buffer - 1, 0);
    }
    CHARGE(2);
    return true;
}

inline bool line_break(uint32_t c) { return c == CARRIAGE_RETURN || c == LINE_FEED; }

} // namespace

// Loads the front-end text file, a0 = the string its name pattern takes: the file read whole
// into its buffer, its line breaks made zero bytes and the line table built (entry i the
// i-th non-empty line); v0 = 1, or 0 for a missing, oversize or short file, the line table
// then unchanged.
void F_8007fbcc(void) { ENTRY(8007fbcc);
    uint32_t argument = R[4];
    uint32_t sp = frame_open(TEXT_FRAME);
    frame_save(sp, TEXT_SAVED_RA, 31);
    uint32_t name = sp + TEXT_NAME, result = 0, size, end, at;
    CHARGE(4);
    if (!format_file_name(sk_self, name, TEXT_NAME_BUFFER, MENU_TEXT_NAME_FORMAT, true, argument)) goto leave;
    size = system_service(sk_self, SERVICE_FILE_SIZE, name);
    CHARGE(3);
    if (size == 0) goto leave;
    if (size > MENU_TEXT_ROOM) {
        psx_log("widgets: the front-end text file has %u bytes, its buffer holds %u\n", size, MENU_TEXT_ROOM);
        goto leave;
    }
    CHARGE(2);
    if (system_service(sk_self, SERVICE_LOAD_FILE, name, MENU_TEXT_FILE) != size) {
        // The line table stays as it was, but the bytes it points at are the new file's,
        // without their zero bytes: the buffer's last byte ends every line inside it.
        psx_log("widgets: the front-end text file read short\n");
        PUT(MENU_TEXT_FILE, MENU_TEXT_ROOM - 1, 0);
        goto leave;
    }
    for (uint32_t i = 0; i < size; i++) {
        if (line_break(GET(MENU_TEXT_FILE, i))) PUT(MENU_TEXT_FILE, i, 0);
        BACKEDGE(6);
    }
    // The file's last line ends with a zero byte: the console's scan ran on from the file's
    // end into what the buffer held before (or into the line table behind a full buffer).
    // A file that fills the buffer without a closing line break loses its last character.
    if (size < MENU_TEXT_ROOM) {
        end = size;
        PUT(MENU_TEXT_FILE, end, 0);
    } else {
        end = MENU_TEXT_ROOM - 1;
        if (GET(MENU_TEXT_FILE, end) != 0) {
            psx_log("widgets: the front-end text file fills its buffer; its last character is cut\n");
            PUT(MENU_TEXT_FILE, end, 0);
        }
    }
    // Entry i is the i-th non-empty line. The console's scan went on past the file's end for
    // a file of fewer lines; here it stops there, and the entries after the last line point
    // at the empty string that ends the file.
    at = 0;
    for (uint32_t i = 0; i < MENU_TEXT_LINE_COUNT; i++) {
        PUT(MENU_TEXT_LINES, i, MENU_TEXT_FILE + at);
        while (GET(MENU_TEXT_FILE, at) != 0) {
            at++;
            BACKEDGE(4);
        }
        if (i < MENU_TEXT_LINE_COUNT - 1) {
            while (at < end && GET(MENU_TEXT_FILE, at) == 0) {
                at++;
                BACKEDGE(5);
            }
        }
        BACKEDGE(5);
    }
    result = 1;
leave:
    R[2] = result;
    frame_restore(sp, TEXT_SAVED_RA, 31);
    frame_close(sp, TEXT_FRAME);
    CHARGE(4);
}

// Does nothing; the front end's text step calls it.
void F_8007fd3c(void) { ENTRY(8007fd3c);
    CHARGE(2);
}

// Loads the second text file, a0 = the string its name pattern takes: read whole into its
// buffer, its characters other than line breaks copied in order; v0 = their count, 0 for a
// missing, oversize or short file.
void F_8007fd44(void) { ENTRY(8007fd44);
    uint32_t argument = R[4];
    uint32_t sp = frame_open(TEXT_FRAME);
    frame_save(sp, TEXT_SAVED_RA, 31);
    uint32_t name = sp + TEXT_NAME, count = 0, size;
    CHARGE(4);
    if (!format_file_name(sk_self, name, TEXT_NAME_BUFFER, SECOND_TEXT_NAME_FORMAT, true, argument)) goto leave;
    size = system_service(sk_self, SERVICE_FILE_SIZE, name);
    CHARGE(3);
    if (size == 0) goto leave;
    // The console read any size into the 1024-byte buffer.
    if (size > SECOND_TEXT_ROOM) {
        psx_log("widgets: the second text file has %u bytes, its buffer holds %u\n", size, SECOND_TEXT_ROOM);
        goto leave;
    }
    CHARGE(2);
    if (system_service(sk_self, SERVICE_LOAD_FILE, name, SECOND_TEXT_FILE) != size) {
        psx_log("widgets: the second text file read short\n");
        goto leave;
    }
    for (uint32_t i = 0; i < size; i++) {
        uint32_t c = GET(SECOND_TEXT_FILE, i);
        CHARGE(4);
        if (line_break(c)) continue;
        // The count is a byte: the console's wrapped at 256 and wrote on over the first
        // characters; the copy stops at 255.
        if (count == SECOND_TEXT_MAX_CHARACTERS) {
            psx_log("widgets: the second text file's characters after the first %u are left out\n", count);
            break;
        }
        SB(SECOND_TEXT_CHARACTERS + count, c);
        count++;
        BACKEDGE(4);
    }
leave:
    R[2] = count;
    frame_restore(sp, TEXT_SAVED_RA, 31);
    frame_close(sp, TEXT_FRAME);
    CHARGE(4);
}

// Loads the race settings block from its 256-byte file; v0 = 1, or 0 (the block unchanged)
// for a file of any other size or a short read.
void F_800800d0(void) { ENTRY(800800d0);
    uint32_t sp = frame_open(SETTINGS_FRAME);
    frame_save(sp, SETTINGS_SAVED_RA, 31);
    uint32_t name = sp + SETTINGS_NAME, scratch = sp + SETTINGS_SCRATCH, result = 0, size;
    CHARGE(4);
    if (!format_file_name(sk_self, name, SETTINGS_NAME_BUFFER, RACE_SETTINGS_NAME_FORMAT, false, 0)) goto leave;
    size = system_service(sk_self, SERVICE_FILE_SIZE, name);
    CHARGE(3);
    if (size != RACE_SETTINGS_SIZE) {
        if (size != 0) psx_log("widgets: the race settings file has %u bytes, not %u\n", size, RACE_SETTINGS_SIZE);
        goto leave;
    }
    // The console read straight into the block, so a short read changed it; the file is read
    // into the frame and copied only once it came whole.
    CHARGE(2);
    if (system_service(sk_self, SERVICE_LOAD_FILE, name, scratch) != RACE_SETTINGS_SIZE) {
        psx_log("widgets: the race settings file read short; the block is kept\n");
        goto leave;
    }
    for (uint32_t i = 0; i < RACE_SETTINGS_SIZE; i += 4) {
        SW(RACE_SETTINGS_BLOCK + i, LW(scratch + i));
        BACKEDGE(5);
    }
    result = 1;
leave:
    R[2] = result;
    frame_restore(sp, SETTINGS_SAVED_RA, 31);
    frame_close(sp, SETTINGS_FRAME);
    CHARGE(4);
}
