// The card file header of the game's save file: the magic, the icon's frame mode and block
// count, the title in full-width characters, a zero gap, and the 16 x 16 icon of three frames
// with its palette, loaded from three image files of the open package every time a header
// is built.
#include "recomp/game/saves/saves.h"
#include "recomp/lib/gpu/records.h"

using namespace saves;

namespace {

constexpr uint32_t MAGIC_S = 0x53;
constexpr uint32_t MAGIC_C = 0x43;
constexpr uint32_t ICON_THREE_FRAMES = 0x13;
constexpr uint32_t TITLE_CHARACTERS = 32;

// The first byte of a full-width title character: the space's row, every other one's.
constexpr uint32_t ROW_SPACE = 0x81;
constexpr uint32_t ROW_OTHERS = 0x82;

// The printable characters and where the other characters' table takes each run.
constexpr uint32_t FIRST_PRINTABLE = 0x20;
constexpr uint32_t LAST_PRINTABLE = 0x7E;

// The range records: the code of the first character, then its ASCII code.
constexpr field<uint16_t> RANGE_CODE{0};
constexpr field<uint16_t> RANGE_ASCII{2};

// An icon image: a TIM of 16 x 16 pixels of 4 bits with a 16-colour table, 192 bytes.
constexpr uint32_t ICON_IMAGES = 3;
constexpr uint32_t ICON_FILE_SIZE = 192;
constexpr uint32_t TIM_HAS_CLUT = 8;
constexpr uint32_t HANDLE_NONE = 0xFFFFFFFFu;

// The icon loader's frame: the formatter's home slots, the file's bytes, the image summary
// and the message.
constexpr uint32_t ICON_FILE = 16;
constexpr uint32_t ICON_INFO = ICON_FILE + ICON_FILE_SIZE;
constexpr uint32_t ICON_INFO_SIZE = 28;
constexpr uint32_t ICON_MESSAGE = ICON_INFO + ICON_INFO_SIZE + 4;
constexpr uint32_t ICON_MESSAGE_SIZE = 96;
constexpr uint32_t ICON_FRAME = ICON_MESSAGE + ICON_MESSAGE_SIZE;
static_assert(ICON_FRAME % 8 == 0, "frames are 8-aligned");

// The home slots a call of the console's formatted print gets.
constexpr uint32_t PRINT_FRAME = 16;

// True when `size` bytes at `data` lie inside the icon file's bytes of the frame at sp.
bool inside_icon_file(uint32_t sp, uint32_t data, uint32_t size) {
    return data >= sp + ICON_FILE && data - (sp + ICON_FILE) <= ICON_FILE_SIZE - size;
}

// The part of the header at `dst` that an icon image should supply: copied from the image
// (a0 = dst, a1 = data, a2 = words), or zeros when the image does not hold it where its
// headers say.
//
// The console routine copies from wherever the image's block lengths point, and takes the
// palette of an image without a colour table from the summary the image before left; an
// image of 192 bytes that is laid out otherwise gets its part of the header cleared here,
// with one log line.
void copy_icon_part(uint32_t sp, uint32_t dst, uint32_t data, uint32_t size, bool present, uint32_t image) {
    constexpr uint32_t sk_self = 0x80025A0Cu;
    CHARGE(4);
    if (present && inside_icon_file(sp, data, size)) {
        R[4] = dst;
        R[5] = data;
        R[6] = size / 4;
        CHARGE(4);
        CALL(800109f4);
        return;
    }
    psx_log("saves: image %u of the card icon has no data where it says; that part is left zero\n",
            image + 1);
    zero_words(dst, size);
}

} // namespace

// The full-width code of the character a0 (its low byte): digits and letters from their
// range records, the other printable characters from the table; v0 = 0, and a message, for
// a character outside 0x20..0x7E.
void F_800249b8(void) { ENTRY(800249b8);
    uint32_t c = R[4] & 0xFF;
    CHARGE(3);
    if (c >= '0' && c <= '9') RETURN(GET(RANGE_CODE, DIGIT_RANGE) + c - GET(RANGE_ASCII, DIGIT_RANGE), 7);
    if (c >= 'A' && c <= 'Z') RETURN(GET(RANGE_CODE, CAPITAL_RANGE) + c - GET(RANGE_ASCII, CAPITAL_RANGE), 9);
    if (c >= 'a' && c <= 'z') RETURN(GET(RANGE_CODE, SMALL_LETTER_RANGE) + c - GET(RANGE_ASCII, SMALL_LETTER_RANGE), 11);
    CHARGE(6);
    if (c >= FIRST_PRINTABLE && c <= '/') RETURN(GET(SYMBOL_CODES, c - 0x20), 5);
    if (c >= ':' && c <= '@') RETURN(GET(SYMBOL_CODES, c - 0x2A), 7);
    if (c >= '[' && c <= '`') RETURN(GET(SYMBOL_CODES, c - 0x44), 9);
    if (c >= '{' && c <= LAST_PRINTABLE) RETURN(GET(SYMBOL_CODES, c - 0x5E), 11);
    uint32_t sp = frame_open(PRINT_FRAME);
    R[4] = BAD_CHARACTER_FORMAT;
    R[5] = c;
    CHARGE(12);
    CALL(800a2d28);
    frame_close(sp, PRINT_FRAME);
    RETURN(0, 4);
}

// Builds the 512-byte card file header at a0: magic "SC", three icon frames, one block, the
// title of the game's data converted to full-width characters (0x81 or 0x82, then the low
// byte of the character's code), 28 zero bytes, then the palette and the icon frames.
void F_80024aec(void) { ENTRY(80024aec);
    uint32_t header = R[4];
    uint8_t title[TITLE_CHARACTERS];
    for (uint32_t i = 0; i < TITLE_CHARACTERS; i += 4) {
        uint32_t w = LW(CARD_TITLE + i);
        for (uint32_t b = 0; b < 4; b++) title[i + b] = (uint8_t)(w >> (8 * b));
        CHARGE(4);
    }
    PUT(HEADER_MAGIC_S, header, MAGIC_S);
    PUT(HEADER_MAGIC_C, header, MAGIC_C);
    PUT(HEADER_ICON_MODE, header, ICON_THREE_FRAMES);
    PUT(HEADER_BLOCKS, header, 1);
    CHARGE(8);
    for (uint32_t i = 0; i < TITLE_CHARACTERS; i++) {
        uint32_t c = title[i];
        SB(header + HEADER_TITLE + 2 * i, c == ' ' ? ROW_SPACE : ROW_OTHERS);
        R[4] = c;
        CHARGE(6);
        CALL(800249b8);
        SB(header + HEADER_TITLE + 2 * i + 1, R[2]);
        BACKEDGE(4);
    }
    R[4] = header + HEADER_GAP;
    R[5] = 0;
    R[6] = HEADER_GAP_SIZE;
    CHARGE(5);
    CALL(800a435c);
    R[4] = header;
    CHARGE(3);
    CALL(80025a0c);
    CHARGE(2);
}

// Loads the icon of the header at a0 from the three image files the game's data names in the
// open package: each image's pixels become a frame (offsets 128, 256, 384), the third image's
// colours the palette (offset 96). A missing file or one that does not read 192 bytes stops
// the game with its message.
void F_80025a0c(void) { ENTRY(80025a0c);
    uint32_t header = R[4];
    uint32_t sp = frame_open(ICON_FRAME);
    CHARGE(3);
    for (uint32_t i = 0; i < ICON_IMAGES; i++) {
        uint32_t name = GET(ICON_FILE_NAMES, i);
        R[4] = name;
        CHARGE(4);
        CALL(80012e44);
        uint32_t handle = R[2];
        CHARGE(2);
        if (handle == HANDLE_NONE) {
            R[4] = sp + ICON_MESSAGE;
            R[5] = ICON_MISSING_FORMAT;
            R[6] = name;
            CHARGE(5);
            CALL(800a3adc);
            R[4] = sp + ICON_MESSAGE;
            CHARGE(3);
            CALL(80012cd8);
            // The stop never returns; should it, the header keeps what it has.
            frame_close(sp, ICON_FRAME);
            CHARGE(2);
            return;
        }
        R[4] = handle;
        R[5] = sp + ICON_FILE;
        R[6] = ICON_FILE_SIZE;
        CHARGE(5);
        CALL(80012f90);
        CHARGE(2);
        if (R[2] != ICON_FILE_SIZE) {
            R[4] = ICON_SHORT_MESSAGE;
            CHARGE(3);
            CALL(80012cd8);
            frame_close(sp, ICON_FRAME);
            CHARGE(2);
            return;
        }
        R[4] = handle;
        CHARGE(3);
        CALL(80012eac);
        R[4] = sp + ICON_FILE + 4;
        R[5] = sp + ICON_INFO;
        CHARGE(4);
        CALL(800a438c);
        copy_icon_part(sp, header + HEADER_ICON_FRAMES + HEADER_ICON_FRAME_SIZE * i, GET(TIM_PIXEL_DATA, sp + ICON_INFO),
                       HEADER_ICON_FRAME_SIZE, true, i);
        BACKEDGE(4);
    }
    bool has_colours = (GET(TIM_FLAGS, sp + ICON_INFO) & TIM_HAS_CLUT) != 0;
    copy_icon_part(sp, header + HEADER_PALETTE, GET(TIM_CLUT_DATA, sp + ICON_INFO), HEADER_PALETTE_SIZE, has_colours,
                   ICON_IMAGES - 1);
    frame_close(sp, ICON_FRAME);
    CHARGE(2);
}
