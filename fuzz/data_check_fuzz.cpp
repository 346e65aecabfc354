// libFuzzer target of the start-up's data-file check: the input written to a file and checked
// by name as the start-up checks the player's data file. Its verdict must be the package
// format's own test of the same bytes (the mod layer's parser), and a refusal must say why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_files.h"
#include "runtime/mods/package.h"
#include "runtime/shell/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_files::put("ZNQPSX.BIG", data, size);
    char why[200];
    why[0] = 0;
    const int ok = console_check_data(path.c_str(), why, sizeof why);
    if (ok != package_test(data, size)) std::abort();
    if (!ok && (!why[0] || std::strlen(why) >= sizeof why)) std::abort();
    return 0;
}
