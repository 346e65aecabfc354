// The card save layer's data: the byte sum that protects a save file's image, the slots'
// enable bytes, the save records, and the random identifiers of saves and profiles.
#include "recomp/game/saves/saves.h"

using namespace saves;

namespace {

// Identifiers are 1 .. 399,999,999; 0 means none.
constexpr uint32_t ID_RANGE = 400000000;

// The byte sum of the image's first 2,904 bytes.
uint32_t image_sum(uint32_t image) {
    uint32_t sum = 0;
    CHARGE(2);
    for (uint32_t i = 0; i < IMAGE_SUMMED_BYTES; i++) {
        sum += LBU(image + i);
        BACKEDGE(5);
    }
    return sum;
}

} // namespace

// Disables slot a0: it takes no part in the load and the write.
void F_80068c04(void) { ENTRY(80068c04);
    PUT(CARD_SLOT_ENABLED, R[4], 0);
    CHARGE(4);
}

// Enables slot a0.
void F_80068c18(void) { ENTRY(80068c18);
    PUT(CARD_SLOT_ENABLED, R[4], 1);
    CHARGE(5);
}

// Stamps the image at a0 with the byte sum of its first 2,904 bytes (at offset 2,904).
void F_80068c30(void) { ENTRY(80068c30);
    uint32_t image = R[4];
    PUT(IMAGE_BYTE_SUM, image, image_sum(image));
    CHARGE(3);
}

// v0 = 1 when the image at a0 carries the byte sum of its first 2,904 bytes, else 0.
void F_80068c64(void) { ENTRY(80068c64);
    uint32_t image = R[4];
    uint32_t sum = image_sum(image);
    RETURN(GET(IMAGE_BYTE_SUM, image) == sum ? 1u : 0u, 5);
}

// v0 = the save record of the first slot with a usable card; slot 0's when neither has one.
void F_800693fc(void) { ENTRY(800693fc);
    CHARGE(3);
    for (uint32_t slot = 0; slot < CARD_SLOTS; slot++) {
        CHARGE(3);
        if (GET(CARD_SLOT_USABLE, slot) != 0) RETURN(save_record_of(slot), 4);
    }
    RETURN(save_record_of(0), 2);
}

// v0 = the save record of slot a0.
void F_80069464(void) { ENTRY(80069464); RETURN(save_record_of(R[4]), 5); }

// Does nothing (the pick-up effect starter calls it for some of its flag bits).
void F_80069814(void) { ENTRY(80069814); CHARGE(2); }

// v0 = a random identifier 1 .. 399,999,999 from the random number service, asked again
// while it answers 0.
void F_8006981c(void) { ENTRY(8006981c);
top:
    R[4] = ID_RANGE;
    CHARGE(4);
    CALL_AT(SYSTEM_SERVICE_TABLE + SERVICE_RANDOM);
    CHARGE(2);
    if (R[2] == 0) {
        EVENT_CHECK();
        goto top;
    }
    CHARGE(2);
}
