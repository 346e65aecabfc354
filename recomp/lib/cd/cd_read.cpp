// The CD library's sector-read machinery below its read entry: the read start and restart,
// the data-ready handler that the controller driver calls for every sector, the DMA-end
// handler of the background mode, the setters of the read-end callback and the transfer
// mode, and three event deliverers.
//
// A read runs from its start until every requested sector has been moved (the read-end
// callback gets 2) or until 1200 vertical blanks after its time-out reference (it gets 5).
// A wrong sector, a data end, an error or a failed command makes the next data-ready call
// restart the read from its first sector. In background mode each sector's data moves by
// DMA while the game goes on, and the channel-3 completion counts it.
#include "generated/recomp/lib/cd/lib_cd.h"
#include "recomp/lib/cd/records.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t DATA_READY_HANDLER = 0x800A45FCu;
constexpr uint32_t DMA_END_HANDLER = 0x800A485Cu;

constexpr uint32_t BACKGROUND = 1; // transfer-mode bit: sector data by DMA in the background
constexpr uint32_t LID_OPEN = 0x10;
constexpr uint32_t LID_MESSAGE_BLANKS = 63; // the lid message every 64 blanks
constexpr int32_t READ_TIMEOUT_BLANKS = 1200;

constexpr uint32_t STATE_DATA_READY = 1;
constexpr uint32_t READ_DONE = 2;
constexpr uint32_t READ_FAILED = 5;
constexpr uint32_t WHOLE_SECTOR_WORDS = 512; // 2048 bytes: the sector's header is read first
constexpr uint32_t HEADER_WORDS = 3;
constexpr uint32_t FAILED = 0xFFFFFFFFu;

constexpr uint32_t CMD_STATUS = 1;
constexpr uint32_t CMD_SET_LOCATION = 2;
constexpr uint32_t CMD_READ = 6;
constexpr uint32_t CMD_PAUSE = 9;
constexpr uint32_t CMD_SET_MODE = 14;

// The read start's frame: the mode byte for the set-mode command.
constexpr uint32_t START_FRAME = 24;
constexpr uint32_t START_MODE = 16;
// The data-ready handler's frame: the sector's 12-byte header.
constexpr uint32_t HANDLER_FRAME = 32;
constexpr uint32_t HANDLER_HEADER = 16;

constexpr uint32_t EVENT_CLASS = 0xF0000003u;
constexpr uint32_t EVENT_SPEC_A = 0x20;
constexpr uint32_t EVENT_SPEC_B = 0x40;

bool background(void) {
    bool b = (GET(CD_TRANSFER_MODE) & BACKGROUND) != 0;
    CHARGE(3);
    return b;
}

uint32_t blank_count(uint32_t caller) {
    R[4] = 0xFFFFFFFFu;
    CHARGE(3);
    CALL_RA(800a38cc, caller);
    return R[2];
}

void fail_read(void) {
    PUT(READ_LEFT, FAILED);
    CHARGE(2);
}

// The end of a read: the callbacks it found put back, the drive paused, and the read-end
// callback told `code` (2 done, 5 failed) with the last data-ready result pointer.
void end_read(uint32_t code, uint32_t result, uint32_t caller) {
    R[4] = GET(READ_KEPT_COMPLETION);
    CHARGE(3);
    CALL_RA(800a5874, caller);
    R[4] = GET(READ_KEPT_DATA_READY);
    CHARGE(3);
    CALL_RA(800a5888, caller);
    if (background()) {
        R[4] = GET(READ_KEPT_DMA);
        CHARGE(3);
        CALL_RA(800a5cb8, caller);
    }
    R[4] = CMD_PAUSE;
    R[5] = 0;
    CHARGE(4);
    CALL_RA(800a59d8, caller);
    uint32_t cb = GET(CD_READ_END_CALLBACK);
    CHARGE(3);
    if (cb != 0) {
        R[4] = code;
        R[5] = result;
        R[31] = caller;
        CHARGE(4);
        psx_call(cb);
    }
}

// The command entry with a0 command, a1 parameter, no result; v0 its answer.
uint32_t command(uint32_t c, uint32_t param, uint32_t caller) {
    R[4] = c;
    R[5] = param;
    R[6] = 0;
    CHARGE(5);
    CALL_RA(800a589c, caller);
    return R[2];
}

// Moves `words` words of sector data to `dest`, waiting (F_800a5c78) or only started in the
// background (F_800a5c98); false when the transfer answered a time-out.
bool move_sector_data(uint32_t dest, uint32_t words, bool started, uint32_t caller) {
    R[4] = dest;
    R[5] = words;
    CHARGE(4);
    if (started)
        CALL_RA(800a5c98, caller);
    else
        CALL_RA(800a5c78, caller);
    return R[2] != FAILED;
}

void install_dma_handler(uint32_t handler, uint32_t caller) {
    R[4] = handler;
    CHARGE(3);
    CALL_RA(800a5cb8, caller);
}

} // namespace

// Data-ready handler, called by the controller driver: a0 its data state (low byte: 1 data
// ready, 4 data end, 5 error), a1 its result pointer. Moves one sector, checks it is the one
// expected, restarts a failed read, and ends the read when every sector is in or the
// 1200 blanks have passed.
void F_800a45fc(void) { ENTRY(800a45fc);
    uint32_t state = R[4] & 0xFF, result = R[5];
    uint32_t sp = frame_open(HANDLER_FRAME);
    PUT(READ_RESULT, result);
    CHARGE(6);
    if (state == STATE_DATA_READY) {
        CHARGE(3);
        if ((int32_t)GET(READ_LEFT) > 0) {
            bool moved = true;
            CHARGE(3);
            if (GET(READ_SECTOR_WORDS) == WHOLE_SECTOR_WORDS) {
                // The header first: it begins with the sector's position.
                uint32_t header = sp + HANDLER_HEADER;
                if (background()) {
                    install_dma_handler(0, sk_self);
                    moved = move_sector_data(header, HEADER_WORDS, true, sk_self);
                    R[4] = 0;
                    CHARGE(3);
                    CALL(800a5cdc);
                    moved = moved && R[2] != FAILED;
                    install_dma_handler(DMA_END_HANDLER, sk_self);
                } else {
                    moved = move_sector_data(header, HEADER_WORDS, false, sk_self);
                }
                R[4] = header;
                CHARGE(3);
                CALL(800a5e00);
                CHARGE(4);
                if (R[2] != GET(READ_NEXT_SECTOR)) {
                    R[4] = CD_SECTOR_MISMATCH_MESSAGE;
                    CHARGE(3);
                    CALL(800a2d28);
                    fail_read();
                }
            }
            uint32_t dest = GET(READ_NEXT_DEST), words = GET(READ_SECTOR_WORDS);
            CHARGE(4);
            if (background()) {
                moved = move_sector_data(dest, words, true, sk_self) && moved;
            } else {
                moved = move_sector_data(dest, words, false, sk_self) && moved;
                PUT(READ_NEXT_DEST, dest + 4 * words);
                PUT(READ_LEFT, GET(READ_LEFT) - 1);
                PUT(READ_NEXT_SECTOR, GET(READ_NEXT_SECTOR) + 1);
                CHARGE(10);
            }
            // The console routine does not look at the transfers' answers: a sector whose data
            // never came would count as read. A transfer that timed out fails the read, so it
            // is restarted like a wrong sector.
            if (!moved) fail_read();
        }
    } else {
        fail_read();
    }
    PUT(READ_LAST_BLANK, blank_count(sk_self));
    CHARGE(4);
    if ((int32_t)GET(READ_LEFT) < 0) {
        R[4] = 1;
        CHARGE(3);
        CALL(800a4928);
    }
    bool expired = (int32_t)(GET(READ_LAST_BLANK) - GET(READ_TIMEOUT_FROM)) > READ_TIMEOUT_BLANKS;
    CHARGE(6);
    if (expired) fail_read();
    CHARGE(3);
    if (GET(READ_LEFT) == 0 || expired) end_read(GET(READ_LEFT) == 0 ? READ_DONE : READ_FAILED, result, sk_self);
    frame_close(sp, HANDLER_FRAME);
    CHARGE(3);
}

// DMA-end handler of channel 3 in background mode: one more sector in; the read ends with
// the last one.
void F_800a485c(void) { ENTRY(800a485c);
    PUT(READ_NEXT_DEST, GET(READ_NEXT_DEST) + 4 * GET(READ_SECTOR_WORDS));
    PUT(READ_LEFT, GET(READ_LEFT) - 1);
    PUT(READ_NEXT_SECTOR, GET(READ_NEXT_SECTOR) + 1);
    CHARGE(14);
    if (GET(READ_LEFT) == 0) end_read(READ_DONE, GET(READ_RESULT), sk_self);
    CHARGE(2);
}

// Read start: a0 0 for a new read, 1 for a restart (the whole request from its first
// sector). v0 = the sectors left after the start, -1 when the lid is open or a command
// failed.
void F_800a4928(void) { ENTRY(800a4928);
    uint32_t restart = R[4];
    uint32_t sp = frame_open(START_FRAME);
    R[4] = 0;
    CHARGE(4);
    CALL(800a5874);
    R[4] = 0;
    CHARGE(3);
    CALL(800a5888);
    if (background()) install_dma_handler(0, sk_self);
    CHARGE(2);
    CALL(800a5788); // the drive status
    CHARGE(3);
    if (R[2] & LID_OPEN) {
        CHARGE(2);
        if ((blank_count(sk_self) & LID_MESSAGE_BLANKS) == 0) {
            R[4] = CD_LID_OPEN_MESSAGE;
            CHARGE(3);
            CALL(800aac28);
        }
        R[4] = CMD_STATUS;
        R[5] = 0;
        CHARGE(4);
        CALL(800a59d8);
        PUT(READ_TIMEOUT_FROM, blank_count(sk_self));
        fail_read();
        frame_close(sp, START_FRAME);
        RETURN(FAILED, 3);
    }
    CHARGE(2);
    if (restart != 0) {
        R[4] = CD_READ_RETRY_MESSAGE;
        CHARGE(3);
        CALL(800a2d28);
        command(CMD_PAUSE, 0, sk_self);
        CHARGE(2);
        CALL(800a57a8); // the last set-location position
        if (command(CMD_SET_LOCATION, R[2], sk_self) == 0) {
            fail_read();
            frame_close(sp, START_FRAME);
            RETURN(FAILED, 3);
        }
    }
    CHARGE(2);
    CALL(800a5820); // controller reset
    uint32_t mode = GET(READ_MODE);
    SB(sp + START_MODE, mode);
    CHARGE(4);
    CALL(800a5798); // the last mode byte
    CHARGE(3);
    if (mode != R[2] || restart != 0) {
        if (command(CMD_SET_MODE, sp + START_MODE, sk_self) == 0) {
            fail_read();
            frame_close(sp, START_FRAME);
            RETURN(FAILED, 3);
        }
    }
    CHARGE(2);
    CALL(800a57a8);
    R[4] = R[2];
    CHARGE(2);
    CALL(800a5e00); // the read goes on from the last set-location position
    PUT(READ_NEXT_SECTOR, R[2]);
    R[4] = DATA_READY_HANDLER;
    CHARGE(4);
    CALL(800a5888);
    if (background()) install_dma_handler(DMA_END_HANDLER, sk_self);
    PUT(READ_NEXT_DEST, GET(READ_FIRST_DEST));
    R[4] = CMD_READ;
    R[5] = 0;
    CHARGE(6);
    CALL(800a59d8);
    PUT(READ_LEFT, GET(READ_SECTORS));
    CHARGE(3);
    PUT(READ_LAST_BLANK, blank_count(sk_self));
    frame_close(sp, START_FRAME);
    RETURN(GET(READ_LEFT), 4);
}

// Sets the read-end callback to a0; v0 = the previous one.
void F_800a4ce0(void) { ENTRY(800a4ce0);
    uint32_t old = GET(CD_READ_END_CALLBACK);
    PUT(CD_READ_END_CALLBACK, R[4]);
    RETURN(old, 4);
}

// Sets the transfer-mode flags to a0 (bit 0: sector data by DMA in the background); v0 =
// the previous flags.
void F_800a4cf4(void) { ENTRY(800a4cf4);
    uint32_t old = GET(CD_TRANSFER_MODE);
    PUT(CD_TRANSFER_MODE, R[4]);
    RETURN(old, 4);
}

// Delivers the CD library's event, spec 0x20.
void F_800a4d9c(void) { ENTRY(800a4d9c);
    R[4] = EVENT_CLASS;
    R[5] = EVENT_SPEC_A;
    CHARGE(5);
    CALL(800aad48);
    CHARGE(2);
}

// Delivers the CD library's event, spec 0x40.
void F_800a4dc4(void) { ENTRY(800a4dc4);
    R[4] = EVENT_CLASS;
    R[5] = EVENT_SPEC_B;
    CHARGE(5);
    CALL(800aad48);
    CHARGE(2);
}

// The same delivery as the one above.
void F_800a4dec(void) { ENTRY(800a4dec);
    R[4] = EVENT_CLASS;
    R[5] = EVENT_SPEC_B;
    CHARGE(5);
    CALL(800aad48);
    CHARGE(2);
}
