// A full disk under the memory card and the settings: each failed write is logged with the
// system's reason and shown in a notice over the game; the next change tries again, and the
// write that works is logged and shown for a few seconds. The disk is a small tmpfs mounted
// in a temporary folder (filled up), or, where nothing can be mounted, a file-size limit. The
// same notice shows a refused custom track with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/core/mcd.h"
#include "runtime/guest/guest.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/files.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/save_notice.h"
#include "runtime/shell/settings.h"
#include "runtime/tracks/track_lifecycle.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int W = 640, H = 480;
constexpr size_t MAX = SAVE_NOTICE_LINE_MAX;
constexpr uint32_t AMBER = 0xFFFFC040u, GREEN = 0xFF80FF80u;

// A small disk in a folder of its own: a 512 KiB tmpfs that fill() fills up, or, where no
// mount is allowed, the process's file-size limit that fill() sets below the files' sizes.
struct small_disk {
    std::string path, filler;
    bool mounted = false;
    rlimit old_limit{};
    bool limited = false;
    explicit small_disk(const std::string& folder) : path(folder), filler(folder + "/filler") {
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=512k") == 0;
        std::printf("small disk: %s\n", mounted ? "a tmpfs of 512 KiB" : "a file-size limit");
    }
    ~small_disk() {
        release();
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
    int error() const { return mounted ? ENOSPC : EFBIG; }
    void fill() {
        if (!mounted) {
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &old_limit);
            rlimit lim = old_limit;
            lim.rlim_cur = 512;
            limited = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
            return;
        }
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }
    void release() {
        if (limited) ::setrlimit(RLIMIT_FSIZE, &old_limit);
        limited = false;
        ::unlink(filler.c_str());
    }
};

std::vector<std::string> lines_at(uint64_t now) {
    char lines[SAVE_NOTICE_LINES][SAVE_NOTICE_LINE_MAX + 1];
    int n = save_notice_lines(now, lines);
    return std::vector<std::string>(lines, lines + n);
}

// Pixels of that colour in the overlay's rows [from, to).
int pixels_of(const std::vector<uint32_t>& px, uint32_t colour, int from, int to) {
    int n = 0;
    for (int i = from * W; i < to * W; i++) n += px[i] == colour;
    return n;
}

class SaveNotice : public ::testing::Test {
protected:
    temp_dir dir;
    void SetUp() override {
        mcd_reset();
        mcd_install();
        mcd_hooks_set_defaults();
        save_notice_reset();
        save_notice_install();
        settings_reset();
    }
    void TearDown() override {
        unsetenv("SK_MEMCARD");
        mcd_hooks_set_defaults();
        save_notice_reset();
    }
    static std::string logged(void (*f)(void)) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }
    // A change to the card, and the half second of quiet after which it goes to its file.
    static void card_change_and_quiet(void) {
        mcd_format("bu00:");
        psx_cycles += MCD_QUIET_CYCLES;
        mcd_vblank();
    }
    static void save_settings(void) { settings_save(); }
};

} // namespace

// The files are named as the program names them: relative to the working folder, here the
// small disk's.
TEST_F(SaveNotice, AFullDiskIsShownWithItsReasonAndTheNextWriteThatWorksToo) {
    small_disk disk(dir.path);
    working_folder here;
    ASSERT_TRUE(here.enter(dir.path));
    setenv("SK_MEMCARD", "memcard1.mcd", 1);
    settings_set_path("settings.ini");
    logged([] { mcd_init(); });
    ASSERT_EQ(read_file("memcard1.mcd").size(), (size_t)MCD_SIZE) << "the fresh card, written while there is room";
    ASSERT_EQ(settings_save(), 0);
    EXPECT_TRUE(lines_at(platform_monotonic_ms()).empty()) << "nothing to say while the writes work";

    disk.fill();
    const std::string reason = platform_error_text(disk.error());
    const std::string old_card = read_file("memcard1.mcd");
    EXPECT_EQ(logged(card_change_and_quiet), "mcd: no se puede escribir memcard1.mcd: " + reason + "\n");
    EXPECT_EQ(logged(save_settings), "settings: could not write settings.ini: " + reason + "; settings not saved\n");
    EXPECT_TRUE(read_file("memcard1.mcd") == old_card) << "the old card stays whole";
    const uint64_t failed_at = platform_monotonic_ms();
    const std::vector<std::string> failing = {"MEMORY CARD 1 NOT SAVED TO memcard1.mcd: " + reason,
                                              "SETTINGS NOT SAVED TO settings.ini: " + reason};
    EXPECT_EQ(lines_at(failed_at), failing);
    EXPECT_EQ(lines_at(failed_at + 60000), failing) << "up for as long as the files are not written";
    EXPECT_EQ(save_notice_open(), 1);
    std::vector<uint32_t> px(W * H, 0);
    save_notice_render_at(px.data(), failed_at);
    EXPECT_GT(pixels_of(px, AMBER, H - 48, H), 100) << "the two lines at the bottom";
    EXPECT_EQ(pixels_of(px, 0, 0, H - 48), W * (H - 48)) << "the rest of the overlay stays clear";

    // Room again: the next change writes the card, the next save the settings.
    disk.release();
    EXPECT_EQ(logged(card_change_and_quiet), "mcd: memcard1.mcd written again\n");
    EXPECT_EQ(logged(save_settings), "settings: settings.ini written again\n");
    EXPECT_TRUE(read_file("memcard1.mcd") == std::string((const char*)mcd_state.card[0], MCD_SIZE));
    EXPECT_NE(read_file("settings.ini").find("SK_VSYNC="), std::string::npos);
    const uint64_t saved_at = platform_monotonic_ms();
    EXPECT_EQ(lines_at(saved_at), (std::vector<std::string>{"MEMORY CARD 1 SAVED TO memcard1.mcd AGAIN",
                                                            "SETTINGS SAVED TO settings.ini AGAIN"}));
    std::fill(px.begin(), px.end(), 0);
    save_notice_render_at(px.data(), saved_at);
    EXPECT_GT(pixels_of(px, GREEN, H - 48, H), 100);
    EXPECT_EQ(pixels_of(px, AMBER, 0, H), 0);
    EXPECT_TRUE(lines_at(saved_at + SAVE_NOTICE_AGAIN_MS + 1000).empty()) << "gone after a few seconds";
    EXPECT_TRUE(logged(card_change_and_quiet).empty()) << "a write that works says nothing";
}

// Each card has its own line, and a later success of one leaves the other's failure up.
TEST_F(SaveNotice, EachFileHasItsOwnLine) {
    save_notice_written(SAVE_NOTICE_CARD2, "card2.mcd", EACCES, 1000);
    save_notice_written(SAVE_NOTICE_CARD1, "card1.mcd", ENOSPC, 1000);
    EXPECT_EQ(lines_at(1000), (std::vector<std::string>{"MEMORY CARD 1 NOT SAVED TO card1.mcd: No space left on device",
                                                        "MEMORY CARD 2 NOT SAVED TO card2.mcd: Permission denied"}));
    save_notice_written(SAVE_NOTICE_CARD1, "card1.mcd", 0, 2000);
    save_notice_written(SAVE_NOTICE_CARD1, "card1.mcd", 0, 2500);
    EXPECT_EQ(lines_at(3000), (std::vector<std::string>{"MEMORY CARD 1 SAVED TO card1.mcd AGAIN",
                                                        "MEMORY CARD 2 NOT SAVED TO card2.mcd: Permission denied"}))
        << "again from the first write that worked";
    EXPECT_EQ(lines_at(2000 + SAVE_NOTICE_AGAIN_MS),
              (std::vector<std::string>{"MEMORY CARD 2 NOT SAVED TO card2.mcd: Permission denied"}));
}

// A file's path too long for the line keeps its end, the file's own name, after "...".
TEST_F(SaveNotice, APathTooLongForTheLineKeepsItsEnd) {
    const std::string deep = "/home/player/games/skarnel/profiles/a-rather-long-profile-name/memcard1.mcd";
    save_notice_written(SAVE_NOTICE_CARD1, deep.c_str(), ENOSPC, 1000);
    save_notice_written(SAVE_NOTICE_SETTINGS, deep.c_str(), 0, 1000);
    save_notice_written(SAVE_NOTICE_SETTINGS, deep.c_str(), EACCES, 1000);
    save_notice_written(SAVE_NOTICE_SETTINGS, deep.c_str(), 0, 1000);
    const std::vector<std::string> lines = lines_at(1000);
    ASSERT_EQ(lines.size(), 2u);
    const std::string heads[2] = {"MEMORY CARD 1 NOT SAVED TO ...", "SETTINGS SAVED TO ..."};
    const std::string whole[2] = {deep + ": No space left on device", deep + " AGAIN"};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(lines[i].size(), (size_t)SAVE_NOTICE_LINE_MAX) << lines[i];
        EXPECT_EQ(lines[i].rfind(heads[i], 0), 0u) << lines[i];
        const size_t kept = lines[i].size() - heads[i].size();
        EXPECT_EQ(lines[i].substr(heads[i].size()), whole[i].substr(whole[i].size() - kept)) << lines[i];
    }
}

// The cards loaded again (a profile switch, an online session): what was said of the old
// cards is over, of both cards; the settings' line stays.
TEST_F(SaveNotice, CardsLoadedAgainClearTheCardsLines) {
    setenv("SK_MEMCARD", dir.file("memcard1.mcd").c_str(), 1);
    save_notice_written(SAVE_NOTICE_CARD1, "card1.mcd", ENOSPC, 1000);
    save_notice_written(SAVE_NOTICE_CARD2, "card2.mcd", EACCES, 1000);
    save_notice_written(SAVE_NOTICE_SETTINGS, "settings.ini", ENOSPC, 1000);
    ASSERT_EQ(lines_at(1000).size(), 3u);
    logged([] { mcd_init(); });
    EXPECT_EQ(lines_at(1000), (std::vector<std::string>{"SETTINGS NOT SAVED TO settings.ini: No space left on device"}));
    // A card 2 written again just before: its line goes too.
    save_notice_written(SAVE_NOTICE_CARD2, "card2.mcd", EACCES, 1000);
    save_notice_written(SAVE_NOTICE_CARD2, "card2.mcd", 0, 1000);
    logged([] { mcd_init(); });
    EXPECT_EQ(lines_at(1000).size(), 1u);
}

// A card whose changes could not be written and that is loaded again (a profile switch, the
// end of an online session) drops them: the notice says so for a few seconds, beside what is
// said of the card loaded next.
TEST_F(SaveNotice, ChangesDroppedWithTheCardAreShownAsLost) {
    working_folder here;
    ASSERT_TRUE(here.enter(dir.path));
    ASSERT_EQ(::mkdir("profile", 0755), 0);
    setenv("SK_MEMCARD", "profile/memcard1.mcd", 1);
    logged([] { mcd_init(); });
    ASSERT_EQ(run_command("rm -rf '" + dir.file("profile") + "'"), 0);
    logged(card_change_and_quiet);
    const uint64_t now = platform_monotonic_ms();
    ASSERT_EQ(lines_at(now),
              (std::vector<std::string>{"MEMORY CARD 1 NOT SAVED TO profile/memcard1.mcd: No such file or directory"}));
    setenv("SK_MEMCARD", "next.mcd", 1);
    EXPECT_NE(logged([] { mcd_init(); }).find("mcd: the changes to profile/memcard1.mcd that could not be written are lost\n"),
              std::string::npos);
    const uint64_t at = platform_monotonic_ms();
    EXPECT_EQ(lines_at(at), (std::vector<std::string>{
                                "MEMORY CARD 1 CHANGES LOST (profile/memcard1.mcd): No such file or directory"}));
    EXPECT_TRUE(lines_at(at + SAVE_NOTICE_LOST_MS + 1000).empty()) << "gone after a few seconds";
}

// A refused custom track: its name and that the disc's track is raced, then the reason on
// at most two lines (broken at a space, the rest cut with "..."), up for
// SAVE_NOTICE_TRACK_MS; a track in force or a reset takes it down. The tracks' hook reaches it.
TEST_F(SaveNotice, ARefusedCustomTrackIsShownWithItsReason) {
    const std::string head = "CUSTOM TRACK road.glb NOT LOADED: RACING THE DISC'S TRACK";
    track_notice_hooks.refused("road.glb", "its scene has no triangles");
    const uint64_t now = platform_monotonic_ms();
    EXPECT_EQ(lines_at(now), (std::vector<std::string>{head, "its scene has no triangles"}));
    EXPECT_TRUE(lines_at(now + SAVE_NOTICE_TRACK_MS + 1000).empty());
    std::vector<uint32_t> px(W * H, 0);
    save_notice_render_at(px.data(), now);
    EXPECT_GT(pixels_of(px, AMBER, H - 48, H), 100);

    const std::string words = "node 3 \"Road.001\", mesh 2, primitive 0: its material 1 is textured but it has no "
                              "TEXCOORD_0";
    std::string endless;
    for (int i = 0; i < 40; i++) endless += "word" + std::to_string(i) + " ";
    struct {
        const char* what;
        std::string name, why;
        std::vector<std::string> lines;
    } cases[] = {
        {"a reason of two lines", "road.glb", words,
         {head, "node 3 \"Road.001\", mesh 2, primitive 0: its material 1 is textured but it has",
          "no TEXCOORD_0"}},
        {"a reason too long for two", "road.glb", endless,
         {head, endless.substr(0, endless.rfind(' ', MAX)), endless.substr(endless.rfind(' ', MAX) + 1, MAX - 3) + "..."}},
        {"a word longer than a line", "road.glb", std::string(200, 'x'),
         {head, std::string(MAX, 'x'), std::string(MAX - 3, 'x') + "..."}},
        {"a name longer than the line's room", std::string(50, 'n') + ".glb", "why",
         {"CUSTOM TRACK " + std::string(MAX - 52, 'n') + "... NOT LOADED: RACING THE DISC'S TRACK", "why"}},
        {"a cut in the middle of a character", "road.glb", std::string(2 * MAX - 4, 'x') + "\xC3\xA9xxxx",
         {head, std::string(MAX, 'x'), std::string(MAX - 4, 'x') + "..."}},
    };
    for (const auto& c : cases) {
        save_notice_track_refused(c.name.c_str(), c.why.c_str(), 1000);
        const std::vector<std::string> got = lines_at(1000);
        EXPECT_EQ(got, c.lines) << c.what;
        for (const std::string& line : got) EXPECT_LE(line.size(), (size_t)SAVE_NOTICE_LINE_MAX) << c.what;
    }
    save_notice_track_refused("road.glb", nullptr, 2000);
    EXPECT_TRUE(lines_at(2000).empty()) << "a track in force: the refusal is over";
    save_notice_track_refused("road.glb", "why", 3000);
    save_notice_written(SAVE_NOTICE_CARD1, "card1.mcd", ENOSPC, 3000);
    EXPECT_EQ(lines_at(3000).size(), 3u) << "the files' lines first, then the track's";
    EXPECT_EQ(lines_at(3000)[1], "CUSTOM TRACK road.glb NOT LOADED: RACING THE DISC'S TRACK");
    save_notice_reset();
    EXPECT_TRUE(lines_at(3000).empty());
}

// Every file lost and failed at once, a refused track with a reason of two lines and a render
// diagnostic: the notice keeps to its lines (the files' six, then as many of the track's and
// the diagnostic's as are left) and never writes past them.
TEST_F(SaveNotice, EveryFileLostAndFailedWithATrackKeepsToTheNoticesLines) {
    for (save_notice_file f : {SAVE_NOTICE_CARD1, SAVE_NOTICE_CARD2, SAVE_NOTICE_SETTINGS}) {
        save_notice_lost(f, "lost.mcd", ENOSPC, 1000);
        save_notice_written(f, "failed.mcd", EACCES, 1000);
    }
    save_notice_track_refused("road.glb", (std::string(MAX - 2, 'a') + " " + std::string(20, 'b')).c_str(), 1000);
    save_notice_diag_written("render_diag_1_001", 0, 1000);
    struct {
        char lines[SAVE_NOTICE_LINES][SAVE_NOTICE_LINE_MAX + 1];
        char after[64];
    } buffer;
    std::memset(buffer.after, 0x5C, sizeof buffer.after);
    const int n = save_notice_lines(1000, buffer.lines);
    EXPECT_EQ(n, SAVE_NOTICE_LINES);
    for (char c : buffer.after) ASSERT_EQ(c, 0x5C) << "nothing written past the lines";
    EXPECT_EQ(std::string(buffer.lines[6]), "CUSTOM TRACK road.glb NOT LOADED: RACING THE DISC'S TRACK");
    EXPECT_EQ(std::string(buffer.lines[7]), std::string(MAX - 2, 'a'));
    EXPECT_EQ(std::string(buffer.lines[8]), std::string(20, 'b'));
    EXPECT_EQ(std::string(buffer.lines[9]), "F8: the renderer's diagnostic was not written whole (the log says why):")
        << "the render diagnostic's first line in the room left";
    std::vector<uint32_t> px(W * H, 0);
    save_notice_render_at(px.data(), 1000); // draws as many lines
}

// F8's render diagnostic written is said over the game for a few seconds: where it went and its
// files' names, drawn as they are (they have case), in green when whole and amber when a file
// could not be written.
TEST_F(SaveNotice, TheRenderDiagnosticWrittenIsShownWithItsFilesNames) {
    save_notice_diag_written("render_diag_1735190000_001", 1, 1000);
    const std::vector<std::string> want = {
        "F8: the renderer's diagnostic is written into the working folder (4 files):",
        "render_diag_1735190000_001.csv .txt _vram.bin .bmp"};
    EXPECT_EQ(lines_at(1000), want);
    EXPECT_EQ(lines_at(1000 + SAVE_NOTICE_AGAIN_MS - 1).size(), 2u);
    EXPECT_TRUE(lines_at(1000 + SAVE_NOTICE_AGAIN_MS).empty());
    for (const std::string& line : want) EXPECT_LE(line.size(), MAX);
    std::vector<uint32_t> px(W * H, 0), capitals(W * H, 0);
    save_notice_render_at(px.data(), 1000);
    EXPECT_GT(pixels_of(px, GREEN, H - 48, H), 200);
    EXPECT_EQ(pixels_of(px, AMBER, 0, H), 0);
    ov_text(capitals.data(), SAVE_NOTICE_TEXT_X, H - 8 - 4 - 16, want[1].c_str(), GREEN);
    int differ = 0;
    for (int i = (H - 28) * W; i < (H - 12) * W; i++) differ += (capitals[i] == GREEN) != (px[i] == GREEN);
    EXPECT_GT(differ, 100) << "the file names are drawn in capitals";
    save_notice_diag_written("render_diag_1735190000_002", 0, 2000);
    EXPECT_EQ(lines_at(2000)[0], "F8: the renderer's diagnostic was not written whole (the log says why):");
    std::fill(px.begin(), px.end(), 0u);
    save_notice_render_at(px.data(), 2000);
    EXPECT_GT(pixels_of(px, AMBER, H - 48, H), 200);
}

// The longest notice line is drawn whole: its last glyph lies inside the overlay, and inside the
// picture when the overlay is shown on a 640-wide and a 1920-wide window.
TEST_F(SaveNotice, TheLongestLineEndsInsideThePicture) {
    const std::string deep = "/home/player/games/skarnel/profiles/a-rather-long-profile-name/memcard1.mcd";
    save_notice_written(SAVE_NOTICE_CARD1, deep.c_str(), ENOSPC, 1000);
    const std::vector<std::string> lines = lines_at(1000);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), MAX) << "a line as long as a line can be";
    ASSERT_EQ(lines[0].back(), 'e') << "...No space left on device";
    std::vector<uint32_t> px(W * H, 0);
    save_notice_render_at(px.data(), 1000);
    const int last = SAVE_NOTICE_TEXT_X + 8 * ((int)lines[0].size() - 1); // the last glyph's cell
    EXPECT_LE(last + 8, W) << "the last glyph's cell is inside the overlay";
    int ink = 0, right = -1;
    for (int y = H - 40; y < H; y++)
        for (int x = 0; x < W; x++)
            if (px[(size_t)y * W + x] == AMBER) {
                right = std::max(right, x);
                ink += x >= last;
            }
    EXPECT_GT(ink, 0) << "the last glyph is drawn";
    EXPECT_LE(right, W - SAVE_NOTICE_TEXT_X) << "and keeps the margin";
    for (int width : {640, 1920}) {
        int32_t box[4];
        skr_overlay_box(width, width * 3 / 4, box);
        const int64_t shown = box[0] + (int64_t)(right + 1) * box[2] / W;
        EXPECT_LE(shown, box[0] + box[2]) << width;
        EXPECT_LE(shown, width) << width;
    }
}

// A card loaded with damaged directory frames is told once, for a while after its load.
TEST_F(SaveNotice, ACardWithDamagedEntriesIsToldAfterItsLoad) {
    mcd_hooks.card_damaged(0, "card1.mcd", 3, "wrong XOR", 2);
    const uint64_t now = platform_monotonic_ms();
    EXPECT_EQ(lines_at(now), (std::vector<std::string>{"MEMORY CARD 1: DAMAGED ENTRY IN FRAME 3 (wrong XOR) AND 2 MORE"}));
    EXPECT_TRUE(lines_at(now + SAVE_NOTICE_LOST_MS + 1000).empty());
    mcd_hooks.cards_loaded(); // other cards: what was said is over
    mcd_hooks.card_damaged(1, "card2.mcd", 9, "looping chain", 0);
    EXPECT_EQ(lines_at(platform_monotonic_ms()),
              (std::vector<std::string>{"MEMORY CARD 2: DAMAGED ENTRY IN FRAME 9 (looping chain)"}));
}

// Every failed card write gets the notice, whatever the reason: a card the player made
// read-only as a full disk does.
TEST_F(SaveNotice, AReadOnlyCardIsShownAsAFullDiskIs) {
    working_folder here;
    ASSERT_TRUE(here.enter(dir.path));
    setenv("SK_MEMCARD", "memcard1.mcd", 1);
    logged([] { mcd_init(); });
    ASSERT_EQ(::chmod("memcard1.mcd", 0444), 0);
    EXPECT_EQ(logged(card_change_and_quiet), "mcd: no se puede escribir memcard1.mcd: Permission denied\n");
    const uint64_t now = platform_monotonic_ms();
    EXPECT_EQ(lines_at(now), (std::vector<std::string>{"MEMORY CARD 1 NOT SAVED TO memcard1.mcd: Permission denied"}));
    std::vector<uint32_t> px(W * H, 0);
    save_notice_render_at(px.data(), now);
    EXPECT_GT(pixels_of(px, AMBER, H - 32, H), 100);
    ::chmod("memcard1.mcd", 0644);
}
