// The three best-five tables of the save data: scores and race times per track choice and
// cup points per cup, each row five slots best first. An entry goes into the first free slot
// it reaches, or opens the first slot whose value it beats (the worst falling out); a value
// equal to a stored one goes behind it.
#include "recomp/game/race_setup/race_setup_shared.h"

using namespace race_setup;

namespace {

constexpr uint32_t EMPTY_SLOT_LINE = 84;
constexpr uint32_t ROW_SLOTS = SAVE_RECORD_ENTRIES;
constexpr uint32_t ROW_SIZE = SAVE_TABLE_RECORD_SIZE;
constexpr uint32_t SLOT_SIZE = RECORD_ENTRY_SIZE;

// The insertion's frame: home slots, then the copy of the row.
constexpr uint32_t INSERT_FRAME = 16 + ROW_SIZE;
constexpr uint32_t INSERT_ROW_COPY = 16;

struct record_table {
    uint32_t offset;     // in the save block
    uint32_t rows;
    bool higher_first;   // a greater value is better
    char name;           // the table's letter, for the log
};
constexpr record_table TABLE_A{SAVE_TRACK_TABLE_A, SAVE_TRACK_RECORDS, true, 'A'};
constexpr record_table TABLE_B{SAVE_TRACK_TABLE_B, SAVE_TRACK_RECORDS, false, 'B'};
constexpr record_table TABLE_C{SAVE_CUP_TABLE, SAVE_CUP_RECORDS, true, 'C'};

// Inserts (name, value) into row `row` of table t.
//
// Two differences from the console routine: a row past the table's rows (the race set-up's
// track and variant, which an online roster or a custom track write, or a cup index from a
// card) is ignored with a log line, where the console wrote into the next table or past the
// save block; and the name (a profile's, which a card may leave without its end) is copied
// with at most eleven characters and its end, where the console copied it whole over the
// slot's value and the next slot.
void insert(uint32_t sk_self, const record_table& t, uint32_t name, uint32_t value, uint32_t row) {
    CHARGE(3);
    if (row >= t.rows) {
        psx_log("race_setup: record table %c has no row %u; the entry is not kept\n", t.name, row);
        return;
    }
    uint32_t block = save_block();
    CHARGE(2);
    if (block == 0) {
        psx_log("race_setup: no save block is installed; the record is not kept\n");
        return;
    }
    uint32_t at = block + t.offset + ROW_SIZE * row;
    for (uint32_t i = 0; i < ROW_SLOTS; i++) {
        uint32_t slot = at + SLOT_SIZE * i;
        R[4] = slot + RECORD_ENTRY_NAME;
        R[5] = text_line(EMPTY_SLOT_LINE);
        CHARGE(4);
        CALL(800a2d98);
        bool take = R[2] == 0;
        CHARGE(2);
        if (!take) {
            uint32_t stored = GET(RECORD_ENTRY_VALUE, slot);
            take = t.higher_first ? value > stored : value < stored;
            CHARGE(4);
            if (take) {
                // Open slot i: the row into the frame, its slots i..3 back one place down.
                uint32_t sp = frame_open(INSERT_FRAME);
                R[4] = sp + INSERT_ROW_COPY;
                R[5] = at;
                R[6] = ROW_SIZE;
                CHARGE(5);
                CALL(800a5e80);
                R[4] = slot + SLOT_SIZE;
                R[5] = sp + INSERT_ROW_COPY + SLOT_SIZE * i;
                R[6] = (ROW_SLOTS - 1 - i) * SLOT_SIZE;
                CHARGE(7);
                CALL(800a5e80);
                frame_close(sp, INSERT_FRAME);
            }
        }
        if (take) {
            if (copy_bounded(slot + RECORD_ENTRY_NAME, name, RECORD_ENTRY_NAME_ROOM - 1))
                psx_log("race_setup: a record holder's name is cut to %u characters\n", RECORD_ENTRY_NAME_ROOM - 1);
            PUT(RECORD_ENTRY_VALUE, slot, value);
            CHARGE(3);
            return;
        }
        EVENT_CHECK();
    }
    CHARGE(2);
}

} // namespace

// Enters name a0 with score a1 into row a2 (a track choice) of the score table.
void F_8009aadc(void) { ENTRY(8009aadc); insert(sk_self, TABLE_A, R[4], R[5], R[6] & 0xFF); }

// Enters name a0 with race time a1 into row a2 (a track choice) of the race-time table.
void F_8009ac64(void) { ENTRY(8009ac64); insert(sk_self, TABLE_B, R[4], R[5], R[6] & 0xFF); }

// Enters name a0 with cup points a2 into row a1 (a cup) of the cup table.
void F_8009adec(void) { ENTRY(8009adec); insert(sk_self, TABLE_C, R[4], R[6], R[5] & 0xFF); }
