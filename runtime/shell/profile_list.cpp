// The list of profiles and its file "profiles/profiles.ini": one "PROFILE=name|autosave" line
// a profile, "LAST=" the profile played last, "DELETED=" the profiles deleted on the screen
// (their folders stay). The file is read afresh and written under its lock at every change,
// so copies of the game making profiles at once lose none; a profile folder with a card that
// the list misses is listed again.
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/log_repeats.h"
#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"
#include "runtime/platform/lock.h"
#include "runtime/platform/paths.h"
#include "runtime/shell/profile_parts.h"

profile_list_entry prof[PROFILE_MAX];
int nprof;
char profile_deleted[PROFILE_DELETED_MAX][PROFILE_NAME_BYTES + 1];
int profile_deleted_count;
char profile_last_name[PROFILE_NAME_BYTES + 1];

namespace {
constexpr const char* LIST_COMMENT =
    "; Profiles for Skarnel Dashrun PC. Each one has its own folder with memory card and settings.\n";

// The list file's size when it is over its limit and so neither read nor written (the program
// runs without its profiles, and the file stays as it is), else 0.
long long list_refused;

// The profiles' folders that hold a card but are missing from the list (lost by an older
// program that wrote the list at the same time as another copy, or by a player's edit) are
// listed again, said in the log; a profile deleted on the screen is named in the list's
// "DELETED=" lines, and its folder is not listed again.
void add_unlisted(const char* name, int kind, void*) {
    if (kind != PLATFORM_ENTRY_FOLDER || !profile_name_valid(name) || profile_find(name) >= 0 ||
        profile_deleted_index(name) >= 0 || nprof >= PROFILE_MAX)
        return;
    char card[PROFILE_PATH_MAX];
    profile_card_of(name, card, sizeof card);
    if (platform_files_probe(card) != PLATFORM_FILE_OK) return;
    std::fprintf(stderr, "perfil: %s/%s holds a card but is missing from %s: listed again\n", PROFILE_FOLDER, name,
                 PROFILE_LIST);
    profile_add(name, 1);
}
} // namespace

long profile_number(const char* s) {
    while (*s == ' ' || *s == '\t') s++;
    bool neg = *s == '-';
    if (*s == '+' || *s == '-') s++;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        if (v < 100000000) v = v * 10 + (*s - '0');
    return neg ? -v : v;
}

int profile_find(const char* name) {
    for (int i = 0; i < nprof; i++)
        if (std::strcmp(prof[i].name, name) == 0) return i;
    return -1;
}

int profile_add(const char* name, int autosave) {
    if (nprof >= PROFILE_MAX) return -1;
    profile_list_entry& e = prof[nprof];
    std::memset(&e, 0, sizeof e);
    profile_name_cut(name, e.name, sizeof e.name);
    e.autosave = autosave ? 1 : 0;
    return nprof++;
}

void profile_read_list(void) {
    nprof = 0;
    profile_deleted_count = 0;
    profile_last_name[0] = 0;
    list_refused = 0;
    struct platform_file_info info;
    if (platform_files_query(PROFILE_LIST, &info) == PLATFORM_FILE_OK && info.size > (long long)PROFILE_LIST_FILE_MAX) {
        list_refused = info.size;
        std::fprintf(stderr,
                     "perfil: %s is %lld bytes, more than a list of profiles can be (%zu): it is not read and "
                     "left as it is; no profiles are listed\n",
                     PROFILE_LIST, info.size, PROFILE_LIST_FILE_MAX);
        return;
    }
    std::vector<char> text(PROFILE_LIST_FILE_MAX);
    size_t got = 0;
    if (platform_files_read(PROFILE_LIST, text.data(), text.size(), &got) == PLATFORM_FILE_OK)
        profile_list_parse(text.data(), got, profile_last_name, sizeof profile_last_name);
    platform_folder_entries(PROFILE_FOLDER, add_unlisted, nullptr);
}

void profile_save_list(profile_list_change change, const char* name) {
    if (list_refused) return;
    platform_make_dirs(PROFILE_FOLDER);
    const bool locked = platform_lock_wait(PROFILE_LIST) == 0;
    if (!locked) std::fprintf(stderr, "perfil: %s cannot be locked: written without the lock\n", PROFILE_LIST);
    // What this program holds: the profile's entry, the current and the selected profiles.
    char changed[PROFILE_NAME_BYTES + 1], current[PROFILE_NAME_BYTES + 1] = {0}, selected[PROFILE_NAME_BYTES + 1] = {0};
    std::snprintf(changed, sizeof changed, "%s", name);
    const int at = profile_find(changed);
    const int autosave = at >= 0 ? prof[at].autosave : 1;
    if (profile_current_index >= 0) std::snprintf(current, sizeof current, "%s", prof[profile_current_index].name);
    if (profile_screen.sel >= 0 && profile_screen.sel < nprof)
        std::snprintf(selected, sizeof selected, "%s", prof[profile_screen.sel].name);
    const int sel_row = profile_screen.sel;
    const bool sel_new = sel_row >= nprof;

    profile_read_list();
    if (!list_refused) {
        int i = profile_find(changed);
        if (change == PROFILE_LIST_DELETE) {
            if (i >= 0) {
                std::memmove(&prof[i], &prof[i + 1], sizeof prof[0] * (size_t)(nprof - i - 1));
                nprof--;
            }
            profile_deleted_add(changed);
        } else {
            if (i < 0) i = profile_add(changed, autosave);
            if (i >= 0) prof[i].autosave = autosave;
            profile_deleted_remove(changed);
        }
        profile_current_index = *current ? profile_find(current) : -1;
        if (profile_current_index < 0 && *profile_last_name) {
            // Not current here: the list's last profile stays the one it names.
            std::snprintf(current, sizeof current, "%s", profile_last_name);
        }
        char text[8192];
        size_t n = profile_list_text(text, sizeof text, profile_current_index < 0 ? current : nullptr);
        if (platform_files_replace(PROFILE_LIST, text, n) != 0)
            std::fprintf(stderr, "perfil: %s could not be written\n", PROFILE_LIST);
    }
    if (locked) platform_lock_give(PROFILE_LIST);
    const int sel = *selected ? profile_find(selected) : -1;
    profile_screen.sel = sel >= 0 ? sel : sel_new || sel_row > nprof ? nprof : sel_row;
}

int profile_deleted_index(const char* name) {
    for (int i = 0; i < profile_deleted_count; i++)
        if (std::strcmp(profile_deleted[i], name) == 0) return i;
    return -1;
}

void profile_deleted_remove(const char* name) {
    const int i = profile_deleted_index(name);
    if (i < 0) return;
    std::memmove(profile_deleted[i], profile_deleted[i + 1], sizeof profile_deleted[0] * (size_t)(profile_deleted_count - i - 1));
    profile_deleted_count--;
}

void profile_deleted_add(const char* name) {
    if (!profile_name_valid(name) || profile_deleted_index(name) >= 0) return;
    if (profile_deleted_count == PROFILE_DELETED_MAX) profile_deleted_remove(profile_deleted[0]); // the oldest goes
    std::snprintf(profile_deleted[profile_deleted_count++], sizeof profile_deleted[0], "%s", name);
}

void profile_list_parse(const char* text, size_t size, char* last, size_t last_size) {
    nprof = 0;
    profile_deleted_count = 0;
    if (last && last_size) last[0] = 0;
    log_repeats refused; // a few refused names are logged, the rest counted
    size_t pos = 0;
    while (pos < size) {
        // One line: at most PROFILE_LINE_MAX bytes of it, cut at CR, LF or a zero byte;
        // the rest of a longer line is dropped rather than read as a line of its own.
        size_t end = pos;
        while (end < size && text[end] != '\n') end++;
        char line[PROFILE_LINE_MAX + 1];
        size_t n = 0;
        for (size_t i = pos; i < end && n < (size_t)PROFILE_LINE_MAX; i++) {
            if (text[i] == '\r' || text[i] == 0) break;
            line[n++] = text[i];
        }
        line[n] = 0;
        pos = end + 1;
        if (std::strncmp(line, "DELETED=", 8) == 0) {
            if (profile_name_valid(line + 8)) profile_deleted_add(line + 8);
            continue;
        }
        if (std::strncmp(line, "LAST=", 5) == 0) {
            if (last && last_size) profile_name_cut(line + 5, last, last_size);
            continue;
        }
        if (std::strncmp(line, "PROFILE=", 8) != 0 || nprof >= PROFILE_MAX) continue;
        char* rest = line + 8;
        int autosave = 1;
        if (char* bar = std::strrchr(rest, '|')) {
            autosave = profile_number(bar + 1) != 0;
            *bar = 0;
        }
        if (!*rest) continue;
        char name[PROFILE_NAME_BYTES + 1];
        profile_name_cut(rest, name, sizeof name);
        // The name makes a folder: only what a player could type passes ("../x" would make
        // one outside profiles/).
        if (!profile_outside_name_valid(rest, name)) {
            if (log_repeats_take(&refused)) profile_log_refused(PROFILE_LIST, rest);
            continue;
        }
        if (std::strcmp(rest, name) != 0 && log_repeats_take(&refused))
            profile_log_cut(PROFILE_LIST, rest, name);
        profile_add(name, autosave);
    }
    if (uint32_t n = log_repeats_hidden(refused))
        std::fprintf(stderr, "perfil: %s: %u more names refused (not written one by one)\n",
                     PROFILE_LIST, n);
}

size_t profile_list_text(char* out, size_t size, const char* last) {
    size_t n = 0;
    auto put = [&](const char* fmt, const char* s, int v) {
        if (n >= size) return;
        int k = std::snprintf(out + n, size - n, fmt, s, v);
        if (k > 0) n += (size_t)k < size - n ? (size_t)k : size - n - 1;
    };
    put("%s", LIST_COMMENT, 0);
    put("LAST=%s\n", profile_current_index >= 0 ? prof[profile_current_index].name : last ? last : "", 0);
    for (int i = 0; i < nprof; i++) put("PROFILE=%s|%d\n", prof[i].name, prof[i].autosave ? 1 : 0);
    for (int i = 0; i < profile_deleted_count; i++) put("DELETED=%s\n", profile_deleted[i], 0);
    return n;
}

void profile_list_forget(void) {
    nprof = 0;
    profile_deleted_count = 0;
    profile_last_name[0] = 0;
}
