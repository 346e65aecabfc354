// libFuzzer target of the start-up's data-file check and of the package format's directory
// reader under it. The input becomes a data file, written to a file and opened as the disc as
// the start-up opens the player's: odd first byte, the rest is the whole file (the main
// package named after the root's first entry); even, the rest is cut into packages (a length
// byte, in words, then the bytes) laid out after a root directory of the target's own, so that
// the packages' own directories are what the fuzzer works on.
//
// The reader must give one verdict whether it sees the whole block or only the directory's
// room at its start (all the check reads of a package), and a refusal always says why in a
// terminated text. The check must never crash or read outside the image; a file it takes has
// a sound root of at most 25 packages, among them the main one, each a package.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "runtime/core/byte_order.h"
#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/file_directory.h"
#include "runtime/guest/guest.h"
#include "runtime/mods/package.h"
#include "runtime/shell/console.h"

namespace {

void check_reader(const uint8_t* data, size_t size) {
    package_fault whole, head;
    const int a = package_read_directory(data, size, size, &whole);
    const uint64_t room = size < PACKAGE_DIRECTORY_MAX ? size : PACKAGE_DIRECTORY_MAX;
    const int b = package_read_directory(data, room, size, &head);
    if (a != b || whole.kind != head.kind || a != package_test(data, size)) std::abort();
    if (a != (whole.kind == PACKAGE_SOUND)) std::abort();
    if (!a) {
        if (whole.kind == PACKAGE_PAST_END && whole.need <= whole.have) std::abort();
        char text[48];
        package_fault_text(&whole, "package", text, sizeof text);
        if (!text[0] || std::strlen(text) >= sizeof text) std::abort();
    }
}

std::vector<uint8_t> laid_out(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> parts;
    for (size_t at = 0; at < size && parts.size() < 30;) {
        size_t n = (size_t)data[at++] * 4;
        if (n > size - at) n = size - at;
        parts.emplace_back(data + at, data + at + n);
        at += n;
    }
    std::vector<uint8_t> image(4 + 24 * parts.size(), 0);
    sk_put_le32(image.data(), (uint32_t)parts.size());
    for (size_t i = 0; i < parts.size(); i++) {
        uint8_t* e = image.data() + 4 + 24 * i;
        const std::string name = i == 0 ? "BOOTBIG" : "P" + std::to_string(i) + "BIG";
        std::memcpy(e, name.data(), name.size());
        sk_put_le32(e + 12, (uint32_t)image.size());
        sk_put_le32(e + 16, (uint32_t)parts[i].size());
        image.insert(image.end(), parts[i].begin(), parts[i].end());
    }
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t raw_size) {
    if (raw_size == 0) return 0;
    const bool whole_file = raw[0] & 1;
    std::vector<uint8_t> image = whole_file ? std::vector<uint8_t>(raw + 1, raw + raw_size) : laid_out(raw + 1, raw_size - 1);
    check_reader(image.data(), image.size());

    psx_core_reset();
    char name[13] = "BOOT";
    if (whole_file && image.size() >= 16) std::memcpy(name, image.data() + 4, 12);
    for (uint32_t i = 0; i < sizeof name; i++) SB(CONSOLE_MAIN_PACKAGE_NAME + i, (uint8_t)name[i]);
    const std::string path = fuzz_files::put("ZNQPSX.BIG", image.data(), image.size());
    if (cd_init(path.c_str()) != 0) std::abort();
    char why[240];
    why[0] = 0;
    const int ok = console_check_data(why, sizeof why);
    psx_disc_close();
    if (!ok) {
        if (!why[0] || std::strlen(why) >= sizeof why) std::abort();
        return 0;
    }
    // Taken: what the check promises of the file.
    if (!package_test(image.data(), image.size())) std::abort();
    const uint32_t count = sk_le32(image.data());
    if (count > FILEDIR_PACKAGES_MAX) std::abort();
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* e = image.data() + 4 + 24 * i;
        if (!package_test(image.data() + sk_le32(e + 12), sk_le32(e + 16))) std::abort();
    }
    return 0;
}
