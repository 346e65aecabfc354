// libFuzzer target of the data-file walk that finds the UI font and item files: any bytes as
// the player's data file. The walk must end, read nothing outside the file and keep at most
// the copies it has room for; a slot is then recognised only when its data equals one of them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_files.h"
#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "runtime/shell/ui_font.h"

namespace {
constexpr uint32_t RECORD = 0x80100000u, DATA = 0x80100100u;
int32_t registered_kind;
void font_register(int32_t, int32_t kind, uint32_t, uint32_t) { registered_kind = kind; }
void items_register(int32_t, int32_t enabled, uint32_t, uint32_t) {
    if (enabled) registered_kind = UI_KIND_ITEMS;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_files::put("ZNQPSX.BIG", data, size);
    ui_font_set_data_file(path.c_str());
    ui_font_forget();
    ui_font_hooks = {font_register, items_register};
    for (int32_t kind = UI_KIND_SCREEN_FONT; kind <= UI_KIND_ITEMS; kind++) {
        const int n = ui_font_signature_count(kind);
        if (n < 0 || n > UI_SIGNATURES_PER_KIND) std::abort();
        // Slot 0 holds zeros: recognised only when the data file gave a copy of zeros.
        const uint32_t entries = kind == UI_KIND_ITEMS ? UI_ITEM_ENTRIES : UI_FONT_ENTRIES;
        SW(UI_SLOT_RECORDS, RECORD);
        SW(RECORD + UI_RECORD_COUNT, entries);
        SW(RECORD + UI_RECORD_DATA, DATA);
        for (uint32_t i = 0; i < UI_FONT_COMPARED; i += 4) SW(DATA + i, 0);
        registered_kind = UI_KIND_NONE;
        ui_font_shell_loaded(0, kind);
        if (registered_kind != UI_KIND_NONE && (registered_kind != kind || n == 0)) std::abort();
    }
    return 0;
}
