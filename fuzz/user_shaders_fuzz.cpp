// libFuzzer target of the user shader files and their choice files: the input's parts (cut at
// lines "--") are "shaders/current.txt" (the remembered shader), "shaders/bloom.txt" (the
// bloom level) and a list of file names made in the "shaders" folder, one a line. The list
// is read as the settings page reads it, the label and the bloom label made, the choice
// stepped and saved. Only names of the folder's shader files are listed (at most 64, sorted,
// no path parts), the choice is one of them or none, and a saved choice is the one read
// back by a fresh start.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_options.h"
#include "runtime/gfx/skr/post.h"

namespace {
std::string shaders;
int start_folder = -1; // the folder libFuzzer works in (its corpus paths are relative to it)

void put(const std::string& name, const std::string& text) {
    fuzz_files::put(("shaders/" + name).c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The shaders folder emptied (it holds only files the target made).
void empty_folder(void) {
    DIR* d = ::opendir(shaders.c_str());
    if (!d) {
        if (::mkdir(shaders.c_str(), 0755) != 0) std::abort();
        return;
    }
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ::unlinkat(::dirfd(d), e->d_name, 0);
    ::closedir(d);
}

// The label's shader: "Off", "none found ...", or the name without its extension.
std::string label(void) {
    char buffer[96];
    std::memset(buffer, 'L', sizeof buffer);
    skr_shader_label(buffer, sizeof buffer);
    if (!std::memchr(buffer, 0, sizeof buffer)) std::abort();
    return buffer;
}
} // namespace

void fuzz_target_init(void) {
    shaders = fuzz_files::folder() + "/shaders";
    start_folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start_folder < 0) std::abort();
}

namespace {
int one_input(const uint8_t* data, size_t size);
}

// The product reads "shaders/..." from the working folder: the scratch folder while an input
// runs, libFuzzer's own folder again afterwards.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (::chdir(fuzz_files::folder().c_str()) != 0) std::abort();
    one_input(data, size);
    if (::fchdir(start_folder) != 0) std::abort();
    return 0;
}

namespace {
int one_input(const uint8_t* data, size_t size) {
    std::string rest(reinterpret_cast<const char*>(data), size), current, bloom, names;
    fuzz_files::split(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), &current, &rest);
    fuzz_files::split(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), &bloom, &names);
    empty_folder();
    put("current.txt", current);
    put("bloom.txt", bloom);
    int made = 0;
    for (size_t at = 0; at < names.size() && made < 80;) {
        size_t nl = names.find('\n', at);
        std::string name = names.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? names.size() : nl + 1;
        // A name a folder can hold (no path, no zero byte, not the choice files).
        if (name.empty() || name.size() > 200 || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos || name == "." || name == ".." || name == "current.txt" ||
            name == "bloom.txt")
            continue;
        put(name, "void main() { fragColor = texture(Source, uv); }\n");
        made++;
    }

    skr_post_forget();
    const int plain = skr_post_fills_box();
    const std::string first = label();
    const char* bloom_label = skr_bloom_label();
    if (!bloom_label || !*bloom_label) std::abort();
    if (plain && first != "Off" && first.rfind("none found", 0) != 0) std::abort();
    // A step of the choice is saved, and a fresh start reads the same choice back.
    skr_shader_cycle(size & 1 ? 1 : -1);
    const std::string chosen = label();
    skr_post_forget();
    if (label() != chosen) std::abort();
    skr_bloom_cycle(1);
    const std::string level = skr_bloom_label();
    skr_post_forget();
    if (level != skr_bloom_label()) std::abort();
    return 0;
}
} // namespace
