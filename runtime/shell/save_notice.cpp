// The files' notice: per file whether its last write failed (and why), when it was last
// written again after a failure, and when its changes were last dropped unwritten. Reports
// come from the game's thread (cards) and the event handling (settings); the presentation
// reads them, so a lock guards the table.
#include "runtime/shell/save_notice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/core/mcd.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/files.h"
#include "runtime/shell/pc_options.h"
#include "runtime/tracks/track_lifecycle.h"

namespace {

constexpr int PATH_KEPT = 512;

struct file_state {
    int error;          // errno of the last write when it failed, else 0
    uint64_t again_at;  // when a write worked after a failure; 0: not lately
    int lost;           // errno of the failure whose changes were dropped, else 0
    uint64_t lost_at;
    int in_use;         // the card was not loaded: another copy of the game holds its file
    uint64_t damaged_at; // the card was loaded with damaged directory frames (0: not)
    char damaged[SAVE_NOTICE_LINE_MAX + 1];
    char path[PATH_KEPT];      // the file the last write went to
    char lost_path[PATH_KEPT]; // the file the lost changes were for
};
std::mutex lock;
file_state files[SAVE_NOTICE_FILES];
// The custom track refused last: its lines and when (0: none).
char track_lines[SAVE_NOTICE_TRACK_LINES][SAVE_NOTICE_LINE_MAX + 1];
int track_line_count;
uint64_t track_refused_at;
// The render diagnostic written last: its lines, whether whole, and when (0: none).
char diag_lines[SAVE_NOTICE_DIAG_LINES][SAVE_NOTICE_LINE_MAX + 1];
bool diag_whole;
uint64_t diag_written_at;

const char* const NAMES[SAVE_NOTICE_FILES] = {"MEMORY CARD 1", "MEMORY CARD 2", "SETTINGS"};

constexpr int OVERLAY_W = 640, OVERLAY_H = 480, LINE_H = 16;
constexpr uint32_t BAND = 0xD0000000u, FAILED = 0xFFFFC040u, AGAIN = 0xFF80FF80u;

void keep_path(char* out, const char* path) { std::snprintf(out, PATH_KEPT, "%s", path ? path : ""); }

// A notice line: before, the file, after; a file too long for the line keeps its end after
// "...", so the name of the file itself shows.
void compose(char* out, const char* before, const char* path, const char* after) {
    const int room = SAVE_NOTICE_LINE_MAX - (int)std::strlen(before) - (int)std::strlen(after);
    const int n = (int)std::strlen(path);
    if (n <= room || room < 8) {
        std::snprintf(out, SAVE_NOTICE_LINE_MAX + 1, "%s%s%s", before, path, after);
        return;
    }
    std::snprintf(out, SAVE_NOTICE_LINE_MAX + 1, "%s...%s%s", before, path + n - (room - 3), after);
}

void card_written(uint32_t port, const char* path, int error) {
    if (port < 2)
        save_notice_written(port == 0 ? SAVE_NOTICE_CARD1 : SAVE_NOTICE_CARD2, path, error, platform_monotonic_ms());
}

void card_lost(uint32_t port, const char* path, int error) {
    if (port < 2) save_notice_lost(port == 0 ? SAVE_NOTICE_CARD1 : SAVE_NOTICE_CARD2, path, error, platform_monotonic_ms());
}

void card_in_use(uint32_t port, const char* path, int) {
    if (port >= 2) return;
    std::lock_guard<std::mutex> hold(lock);
    file_state& s = files[port == 0 ? SAVE_NOTICE_CARD1 : SAVE_NOTICE_CARD2];
    s.in_use = 1;
    keep_path(s.path, path);
}

void card_damaged(uint32_t port, const char* path, uint32_t frame, const char* what, uint32_t more) {
    (void)path;
    if (port >= 2) return;
    std::lock_guard<std::mutex> hold(lock);
    file_state& s = files[port == 0 ? SAVE_NOTICE_CARD1 : SAVE_NOTICE_CARD2];
    char extra[24] = "";
    if (more) std::snprintf(extra, sizeof extra, " AND %u MORE", more);
    std::snprintf(s.damaged, sizeof s.damaged, "%s: DAMAGED ENTRY IN FRAME %u (%s)%s", NAMES[port], frame, what, extra);
    s.damaged_at = platform_monotonic_ms();
    if (!s.damaged_at) s.damaged_at = 1;
}

void track_refused(const char* name, const char* why) {
    save_notice_track_refused(name, why, platform_monotonic_ms());
}

// Other cards (a profile switch, an online session): what was said of the old ones is over.
void cards_loaded(void) {
    std::lock_guard<std::mutex> hold(lock);
    files[SAVE_NOTICE_CARD1] = files[SAVE_NOTICE_CARD2] = file_state{};
}

// The lines, and whether each one is a failure: at most SAVE_NOTICE_LINES, the files' first
// (every file lost and failed at once takes six), then as many of the track's as are left.
int lines_of(uint64_t now_ms, char lines[SAVE_NOTICE_LINES][SAVE_NOTICE_LINE_MAX + 1], bool failed[SAVE_NOTICE_LINES],
             bool as_written[SAVE_NOTICE_LINES]) {
    for (int i = 0; i < SAVE_NOTICE_LINES; i++) as_written[i] = false;
    std::lock_guard<std::mutex> hold(lock);
    int n = 0;
    char before[64], after[SAVE_NOTICE_LINE_MAX + 1];
    for (int f = 0; f < SAVE_NOTICE_FILES && n < SAVE_NOTICE_LINES; f++) {
        const file_state& s = files[f];
        if (s.in_use) {
            std::snprintf(before, sizeof before, "%s (", NAMES[f]);
            compose(lines[n], before, s.path, ") IS IN USE BY ANOTHER COPY OF THE GAME");
            failed[n++] = true;
            continue;
        }
        if (s.damaged_at && now_ms - s.damaged_at < SAVE_NOTICE_LOST_MS) {
            std::memcpy(lines[n], s.damaged, sizeof s.damaged);
            failed[n++] = true;
        }
        if (n < SAVE_NOTICE_LINES && s.lost && now_ms - s.lost_at < SAVE_NOTICE_LOST_MS) {
            std::snprintf(before, sizeof before, "%s CHANGES LOST (", NAMES[f]);
            std::snprintf(after, sizeof after, "): %s", platform_error_text(s.lost));
            compose(lines[n], before, s.lost_path, after);
            failed[n++] = true;
        }
        if (n >= SAVE_NOTICE_LINES) break;
        if (s.error) {
            std::snprintf(before, sizeof before, "%s NOT SAVED TO ", NAMES[f]);
            std::snprintf(after, sizeof after, ": %s", platform_error_text(s.error));
            compose(lines[n], before, s.path, after);
            failed[n++] = true;
        } else if (s.again_at && now_ms - s.again_at < SAVE_NOTICE_AGAIN_MS) {
            std::snprintf(before, sizeof before, "%s SAVED TO ", NAMES[f]);
            compose(lines[n], before, s.path, " AGAIN");
            failed[n++] = false;
        }
    }
    if (track_refused_at && now_ms - track_refused_at < SAVE_NOTICE_TRACK_MS)
        for (int i = 0; i < track_line_count && n < SAVE_NOTICE_LINES; i++) {
            std::memcpy(lines[n], track_lines[i], SAVE_NOTICE_LINE_MAX + 1);
            failed[n++] = true;
        }
    if (diag_written_at && now_ms - diag_written_at < SAVE_NOTICE_AGAIN_MS)
        for (int i = 0; i < SAVE_NOTICE_DIAG_LINES && n < SAVE_NOTICE_LINES; i++) {
            std::memcpy(lines[n], diag_lines[i], SAVE_NOTICE_LINE_MAX + 1);
            as_written[n] = true; // file names have case
            failed[n++] = !diag_whole;
        }
    return n;
}

// Up to `count` lines of a text: each broken at its last space that fits, the last cut
// (at a character's start) with "..." ending what was cut. The number of lines.
int fit(char (*out)[SAVE_NOTICE_LINE_MAX + 1], int count, const char* text) {
    int n = 0;
    while (*text && n < count) {
        size_t keep = std::strlen(text);
        const bool cut = keep > (size_t)SAVE_NOTICE_LINE_MAX;
        if (cut && n + 1 < count) {
            keep = SAVE_NOTICE_LINE_MAX;
            while (keep > 0 && text[keep] != ' ') keep--;
            if (keep == 0) keep = SAVE_NOTICE_LINE_MAX;
        } else if (cut) {
            keep = SAVE_NOTICE_LINE_MAX - 3;
        }
        while (keep > 0 && ((unsigned char)text[keep] & 0xC0) == 0x80) keep--;
        std::memcpy(out[n], text, keep);
        std::strcpy(out[n] + keep, cut && n + 1 == count ? "..." : "");
        n++;
        text += keep;
        while (*text == ' ') text++;
    }
    return n;
}

} // namespace

void save_notice_written(save_notice_file file, const char* path, int error, uint64_t now_ms) {
    if (file < 0 || file >= SAVE_NOTICE_FILES) return;
    std::lock_guard<std::mutex> hold(lock);
    file_state& s = files[file];
    if (!error && s.error) s.again_at = now_ms ? now_ms : 1;
    s.error = error;
    keep_path(s.path, path);
}

void save_notice_lost(save_notice_file file, const char* path, int error, uint64_t now_ms) {
    if (file < 0 || file >= SAVE_NOTICE_FILES) return;
    std::lock_guard<std::mutex> hold(lock);
    file_state& s = files[file];
    s.lost = error ? error : EIO;
    s.lost_at = now_ms;
    keep_path(s.lost_path, path);
}

void save_notice_track_refused(const char* name, const char* why, uint64_t now_ms) {
    std::lock_guard<std::mutex> hold(lock);
    if (!why) {
        track_refused_at = 0;
        return;
    }
    // The name cut so that the line keeps its end; the reason whole in the log, on the lines
    // left here.
    char first[SAVE_NOTICE_LINE_MAX + 64];
    static constexpr const char BEFORE[] = "CUSTOM TRACK ", AFTER[] = " NOT LOADED: RACING THE DISC'S TRACK";
    constexpr int NAME_ROOM = SAVE_NOTICE_LINE_MAX - (int)(sizeof BEFORE - 1) - (int)(sizeof AFTER - 1);
    const bool cut = name && std::strlen(name) > (size_t)NAME_ROOM;
    std::snprintf(first, sizeof first, "%s%.*s%s%s", BEFORE, cut ? NAME_ROOM - 3 : NAME_ROOM, name ? name : "",
                  cut ? "..." : "", AFTER);
    fit(track_lines, 1, first);
    track_line_count = 1 + fit(track_lines + 1, SAVE_NOTICE_TRACK_LINES - 1, why);
    track_refused_at = now_ms ? now_ms : 1;
}

void save_notice_diag_written(const char* name, int whole, uint64_t now_ms) {
    std::lock_guard<std::mutex> hold(lock);
    std::snprintf(diag_lines[0], sizeof diag_lines[0], "%s",
                  whole ? "F8: the renderer's diagnostic is written into the working folder (4 files):"
                        : "F8: the renderer's diagnostic was not written whole (the log says why):");
    std::snprintf(diag_lines[1], sizeof diag_lines[1], "%.40s.csv .txt _vram.bin .bmp", name ? name : "");
    diag_whole = whole != 0;
    diag_written_at = now_ms ? now_ms : 1;
}

void save_notice_install(void) {
    mcd_hooks.card_written = card_written;
    mcd_hooks.cards_loaded = cards_loaded;
    track_notice_hooks.refused = track_refused;
    mcd_hooks.card_lost = card_lost;
    mcd_hooks.card_in_use = card_in_use;
    mcd_hooks.card_damaged = card_damaged;
}

void save_notice_reset(void) {
    std::lock_guard<std::mutex> hold(lock);
    for (file_state& s : files) s = file_state{};
    track_refused_at = 0;
    diag_written_at = 0;
}

int save_notice_lines(uint64_t now_ms, char lines[SAVE_NOTICE_LINES][SAVE_NOTICE_LINE_MAX + 1]) {
    bool failed[SAVE_NOTICE_LINES], as_written[SAVE_NOTICE_LINES];
    return lines_of(now_ms, lines, failed, as_written);
}

int save_notice_open(void) {
    char lines[SAVE_NOTICE_LINES][SAVE_NOTICE_LINE_MAX + 1];
    return save_notice_lines(platform_monotonic_ms(), lines) > 0;
}

void save_notice_render(uint32_t* overlay) { save_notice_render_at(overlay, platform_monotonic_ms()); }

void save_notice_render_at(uint32_t* overlay, uint64_t now_ms) {
    char lines[SAVE_NOTICE_LINES][SAVE_NOTICE_LINE_MAX + 1];
    bool failed[SAVE_NOTICE_LINES], as_written[SAVE_NOTICE_LINES];
    const int n = lines_of(now_ms, lines, failed, as_written);
    if (!n) return;
    const int band_h = LINE_H * n + 8, y0 = OVERLAY_H - band_h - 8;
    ov_fill(overlay, 0, y0, OVERLAY_W, band_h, BAND);
    for (int i = 0; i < n; i++)
        (as_written[i] ? ov_text_as_written : ov_text)(overlay, SAVE_NOTICE_TEXT_X, y0 + 4 + LINE_H * i, lines[i],
                                                      failed[i] ? FAILED : AGAIN);
}
