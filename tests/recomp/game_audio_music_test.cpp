// The CD music: the init from the table of contents, the song's play through hle_SongPlay and
// the real CD library into the replacement music of a test-made music folder (heard in the
// audio dump), the report handler with its bounded retries and the mended restart of songs near
// the disc's start, stop, pause and resume, the music volume's two scales, stereo, and the song
// texts and byte table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/audio/music.h"
#include "runtime/audio/songs.h"
#include "runtime/audio/spu.h"
#include "tests/recomp/game_audio_support.h"
#include "tests/support/music_folder.h"
#include "tests/support/recorders.h"

namespace {

using namespace audio_test;

constexpr uint32_t RESULT = 0x80100000u; // the CD's result bytes of a report

// Replaces the CD command, the blank wait and the pause toggle with logging fakes, so the tests
// check the order and parameters of what the music code sends. The two AudioMusicRoad tests at the
// end do without this fixture, because they need the real CD library.
class AudioMusic : public ::testing::Test {
protected:
    // The answer of the faked CD command, read at each call. A test sets it to 0 in the middle to
    // have the CD refuse.
    uint32_t command_answer = 1;
    void SetUp() override {
        audio_reset();
        SB(CD_AVAILABLE, 1);
        log_fake(CD_COMMAND, "cd", 1, [this](const sandbox_args& a) {
            // The parameter bytes of a position (minute, second, sector) or the mode byte.
            if (a.a[1] != 0) {
                uint32_t p = a.a[1];
                // Appends to the entry log_fake has just written for this call. The position bytes
                // are BCD but are printed as plain decimal, so second 19 (0x19) shows as 25.
                audio_log().back() += a.a[0] == 14 ? " mode " + std::to_string(LBU(p))
                                                   : " at " + std::to_string(LBU(p)) + ":" + std::to_string(LBU(p + 1)) +
                                                         ":" + std::to_string(LBU(p + 2));
            }
            return command_answer;
        });
        log_fake(VBLANK_WAIT, "wait", 1);
        log_fake(PAUSE_TOGGLE, "toggle", 0);
    }
};

TEST_F(AudioMusic, InitTakesMusicFromATableOfContentsOfTwoTracksOrMore) {
    struct toc_case {
        uint32_t count, available;
    };
    // The last case, 0x10001, has a low half of 1: only 16 bits of the count are kept, so it must
    // be judged as a single track and give no music.
    for (const toc_case c : {toc_case{0, 0}, toc_case{1, 0}, toc_case{2, 1}, toc_case{40, 1}, toc_case{0x10001, 0}}) {
        audio_log().clear();
        log_fake(CD_TOC, "toc", 1, [c](const sandbox_args&) { return c.count; });
        log_fake(CD_MIX, "mix", 1);
        log_fake(CD_READY_CALLBACK, "ready", 1);
        // Volume and stereo start at values the init does not leave behind, so the checks below
        // can only pass if it wrote both.
        SW(CD_VOLUME, 5);
        SB(CD_STEREO, 0);
        EXPECT_EQ(sandbox_call(MUSIC_INIT), c.available) << c.count;
        EXPECT_EQ(LBU(CD_AVAILABLE), c.available);
        EXPECT_EQ(LHU(CD_TRACKS), c.count & 0xFFFF);
        EXPECT_EQ(LW(CD_VOLUME), 128u);
        EXPECT_EQ(LW(CD_MIX_RECORD), 0x00800080u) << "128, 0, 128, 0";
        EXPECT_EQ(LBU(CD_STEREO), 1u);
        EXPECT_EQ(audio_log_text(), logged("mix", {(int32_t)CD_MIX_RECORD}) + "\nready(0)\n" +
                                        logged("toc", {(int32_t)0x8011A60Cu}) + "\n");
    }
}

TEST_F(AudioMusic, PlaySectorsSetsTheModeTheCallbackAndPlaysFromTheStart) {
    log_fake(CD_READY_CALLBACK, "ready", 1);
    log_fake(CD_DONE_CALLBACK, "done", 1);
    // 7 is neither a start nor an end used here, so a play that sets the current sector can be
    // told from one that leaves it alone.
    SW(CD_SECTOR, 7);
    EXPECT_EQ(acall(PLAY_SECTORS, {225, 300}), 1u);
    // Sector 225 and the 150-sector lead-in: 0:05:00.
    EXPECT_EQ(audio_log_text(), "cd(14) mode 5\nready(0)\nwait(3)\n" + logged("done", {(int32_t)REPORT}) + "\ncd(3) at 0:5:0\n");
    EXPECT_EQ(LW(CD_START), 225u);
    EXPECT_EQ(LW(CD_END), 300u);
    EXPECT_EQ(LW(CD_SECTOR), 225u);
    command_answer = 0;
    SW(CD_SECTOR, 7);
    EXPECT_EQ(acall(PLAY_SECTORS, {300, 375}), 0u);
    EXPECT_EQ(LW(CD_SECTOR), 7u) << "a refused play keeps the current sector";
    SB(CD_AVAILABLE, 0);
    audio_log().clear();
    // Without music the routines still answer 1, so a caller cannot take the missing music for a
    // refused play.
    EXPECT_EQ(acall(PLAY_SECTORS, {300, 375}), 1u);
    EXPECT_EQ(sandbox_call(RESTART), 1u);
    EXPECT_TRUE(audio_log().empty()) << "without music nothing is sent";
}

// Each case hands the handler one reported position and checks the sector it keeps and the number
// of plays it sends. Second 0x12 is BCD 12, so the sector is 12 x 75 = 900; the two added seconds
// and the 150 sectors of lead-in cancel out. Second 0x20 gives 1500, which is past the end at
// 1000, so the song goes back to its start at 900.
TEST_F(AudioMusic, ReportsMoveTheCurrentSectorAndStartTheSongOverOutsideIt) {
    struct report_case {
        const char* what;
        uint32_t start, end, minute, second, sector_before;
        uint32_t sector_after, plays;
    };
    const report_case cases[] = {
        {"inside the song", 900, 1200, 0, 0x12, 0, 1050 - 150 + 0, 0}, // 0:14 (0x12 + 2) = 1050
        {"past its end", 900, 1000, 0, 0x20, 0, 900, 1},
        {"well before its start", 1500, 1700, 0, 0x12, 0, 1500, 1},
        {"an invalid position keeps the sector", 900, 1200, 0, 0x92, 1000, 1000, 0},
        {"a song near the disc's start is not restarted", 75, 150, 0, 0x02, 0, 150, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        audio_log().clear();
        SW(CD_START, c.start);
        SW(CD_END, c.end);
        SW(CD_SECTOR, c.sector_before);
        // The handler finds the minute in byte 3 and the second in byte 4 of the result; the bytes
        // before them stay 0 here.
        guest_write(RESULT, std::vector<uint8_t>{0, 0, 0, (uint8_t)c.minute, (uint8_t)c.second}.data(), 5);
        // The report code has a bit set above its low byte and must still count as a position
        // report, unlike codes 2 and 5 in the next test.
        acall(REPORT, {0x101, RESULT});
        EXPECT_EQ(LW(CD_SECTOR), c.sector_after);
        // A play is one CD command, and the fixture's fake accepts it at once, so the log's size
        // is the number of plays.
        EXPECT_EQ(audio_log().size(), c.plays);
    }
}

TEST_F(AudioMusic, AnotherReportPlaysAgainAFewTimesAtMost) {
    SW(CD_START, 225);
    static int refusals;
    refusals = 2;
    // The counter goes 2, 1, 0: two calls are refused and the third is accepted, which makes the
    // three log entries expected below.
    log_fake(CD_COMMAND, "cd", 1, [](const sandbox_args&) { return refusals-- > 0 ? 0u : 1u; });
    acall(REPORT, {2, RESULT});
    EXPECT_EQ(audio_log().size(), 3u) << "until the CD agrees";
    audio_log().clear();
    command_answer = 0;
    // A CD that never agrees: the handler must give up after four tries and report it on stderr
    // instead of looping forever.
    log_fake(CD_COMMAND, "cd", 1, [](const sandbox_args&) { return 0u; });
    ::testing::internal::CaptureStderr();
    acall(REPORT, {5, RESULT});
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(audio_log().size(), 4u);
    EXPECT_NE(log.find("cdmusic: the track does not play again after 4 tries"), std::string::npos);
}

TEST_F(AudioMusic, StopPauseAndResumeSendTheCurrentPosition) {
    SW(CD_START, 225);
    SW(CD_SECTOR, 1275); // + 150 = 1425: 0:19:00
    EXPECT_EQ(sandbox_call(MUSIC_STOP), 1u);
    // The stop command still carries the old position, 1275, as the log below shows; only
    // afterwards does the sector go back to the start. That is why the test sets 1275 again before
    // pausing.
    EXPECT_EQ(LW(CD_SECTOR), 225u) << "stop returns to the song's start";
    SW(CD_SECTOR, 1275);
    EXPECT_EQ(sandbox_call(PAUSE_ALL), 1u);
    // A second pause in a row is not filtered out: it toggles the voices and sends the pause
    // command again.
    EXPECT_EQ(sandbox_call(PAUSE_ALL), 1u);
    EXPECT_EQ(sandbox_call(PAUSE_MUSIC), 1u);
    EXPECT_EQ(sandbox_call(RESUME), 1u);
    EXPECT_EQ(LW(CD_SECTOR), 1275u);
    const std::string pos = ") at 0:25:0\n"; // 1425 sectors: 0:19 in BCD
    // Pausing everything toggles the effect voices before the CD command, while pausing the music
    // alone sends only the command. Resuming toggles first too, then plays (3) from the kept
    // sector.
    EXPECT_EQ(audio_log_text(), "cd(8" + pos + "toggle()\ncd(9" + pos + "toggle()\ncd(9" + pos + "cd(9" + pos + "toggle()\ncd(3" + pos);
    SB(CD_AVAILABLE, 0);
    audio_log().clear();
    sandbox_call(MUSIC_STOP);
    sandbox_call(PAUSE_ALL);
    sandbox_call(RESUME);
    EXPECT_EQ(audio_log_text(), "toggle()\ntoggle()\n") << "without music only the effect voices";
}

TEST_F(AudioMusic, MusicVolumeMapsBetweenTheByteScaleAnd127) {
    log_fake(CD_MIX, "mix", 1);
    log_fake(FRONTEND_VOLUME, "frontend", 0);
    SW(CD_VOLUME, 128);
    // 128 is one above the highest value a set can store, 127, so it does not read back as full
    // volume.
    EXPECT_EQ(sandbox_call(MUSIC_VOLUME_GET), 0u) << "the init's 128 reads 0";
    struct volume_case {
        uint32_t set, stored, read;
    };
    // The expected values fit v x 127 / 255 on the way in and v x 255 / 127 on the way out, both
    // rounded down. So 64 is stored as 31 and reads 62, and a get after a set may come out lower
    // than what was set. 0x1FF counts as 255, its low byte.
    for (const volume_case c : {volume_case{255, 127, 255}, volume_case{64, 31, 62}, volume_case{254, 126, 252},
                                volume_case{128, 63, 126}, volume_case{127, 63, 126}, volume_case{2, 0, 0},
                                volume_case{1, 0, 0}, volume_case{0x1FF, 127, 255}}) {
        SCOPED_TRACE(c.set);
        audio_log().clear();
        acall(MUSIC_VOLUME_SET, {c.set});
        EXPECT_EQ(LW(CD_VOLUME), c.stored);
        // The same volume goes into bytes 0 and 2 of the mix record, with bytes 1 and 3 at zero.
        EXPECT_EQ(LW(CD_MIX_RECORD), c.stored | c.stored << 16);
        EXPECT_EQ(sandbox_call(MUSIC_VOLUME_GET), c.read);
        EXPECT_EQ(audio_log_text(), "frontend()\n" + logged("mix", {(int32_t)CD_MIX_RECORD}) + "\n");
    }
    // While the front-end sample takes the volume, the mix is not applied.
    log_fake(FRONTEND_VOLUME, "frontend", 0, [](const sandbox_args&) { return 0x101u; });
    audio_log().clear();
    acall(MUSIC_VOLUME_SET, {200});
    EXPECT_EQ(audio_log_text(), "frontend()\n");
    // The volume is stored even though the mix was not applied: 200 x 127 / 255 = 99.6, cut to 99.
    EXPECT_EQ(LW(CD_VOLUME), 99u);
}

TEST_F(AudioMusic, StereoFlagSwitchesTheOutputMode) {
    log_fake(snd::STEREO, "stereo", 0);
    log_fake(snd::MONO, "mono", 0);
    // The flag is kept as a byte: 2 reads back as 2 and means stereo, while 256 loses its only set
    // bit and becomes mono.
    for (const auto& c : std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}, {256, 0}, {1, 1}, {0, 0}}) {
        audio_log().clear();
        acall(STEREO_SET, {c.first});
        EXPECT_EQ(sandbox_call(STEREO_GET), c.second);
        EXPECT_EQ(audio_log_text(), c.second ? "stereo()\n" : "mono()\n") << c.first;
    }
}

TEST_F(AudioMusic, SongTextsAndTheByteTable) {
    songs_forget();
    // The entries are distinct marker addresses, not real strings: the routines hand back the
    // pointer from the table, so comparing addresses is enough.
    for (uint32_t n = 0; n < 13; n++) {
        SW(0x800BE8CCu + 4 * n, 0x80110000u + n);
        SW(0x800BE900u + 4 * n, 0x80120000u + n);
    }
    // The text pointer returned for song numbers outside the 13 entries, such as 13 and 255.
    SW(0x8013549Cu, 0x80130000u);
    EXPECT_EQ(acall(SONG_ARTIST, {4}), 0x80110004u);
    // The song number is cut to a byte first, so 0x10C is song 12, the last one with texts.
    EXPECT_EQ(acall(SONG_TITLE, {0x10C}), 0x8012000Cu);
    EXPECT_EQ(acall(SONG_TITLE, {255}), 0x80130000u);
    EXPECT_EQ(acall(SONG_ARTIST, {13}), 0x80130000u);
    std::vector<uint32_t> bytes;
    for (uint32_t n = 0; n < 12; n++) bytes.push_back(200 + n);
    guest_data_plant_values("song_byte_table", bytes);
    EXPECT_EQ(acall(SONG_BYTE, {11}), 211u);
    EXPECT_EQ(acall(SONG_BYTE, {0x100}), 200u);
    // The byte table is one entry shorter than the text tables: song 12 has a title but gets 0
    // here.
    EXPECT_EQ(acall(SONG_BYTE, {12}), 0u);
    EXPECT_EQ(sandbox_call(CURRENT_SONG), 0u);
    SB(CD_SONG, 7);
    EXPECT_EQ(sandbox_call(CURRENT_SONG), 7u);
}

// ---------------------------------------------------------------------------
// The whole road: hle_SongPlay, the real CD library and the replacement music.

std::vector<int16_t> dumped_blanks(const music_folder& folder, int n) {
    std::string path = folder.dir.file("dump.raw");
    // The variable must be set before the environment is forgotten and the blanks run, or the dump
    // would not go to this folder.
    setenv("SK_AUDIODUMP", path.c_str(), 1);
    spu_forget_environment();
    for (int i = 0; i < n; i++) audio_next_blank();
    spu_forget_environment();
    unsetenv("SK_AUDIODUMP");
    std::string bytes = read_file(path);
    std::vector<int16_t> out(bytes.size() / 2);
    // Joins two bytes, low one first. Without the uint8_t casts a low byte of 0x80 or more would
    // be sign-extended and overwrite the high byte.
    for (size_t i = 0; i < out.size(); i++) out[i] = (int16_t)((uint8_t)bytes[2 * i] | (uint8_t)bytes[2 * i + 1] << 8);
    return out;
}

double rms(const std::vector<int16_t>& s) {
    double sum = 0;
    for (int16_t v : s) sum += (double)v * v;
    // An empty dump gives 0 instead of the NaN of 0 / 0.
    return s.empty() ? 0 : std::sqrt(sum / (double)s.size());
}

TEST(AudioMusicRoad, ASongRequestIsHeardFromTheMusicFolder) {
    music_folder folder;
    folder.wav("05 - Song.wav", tone(44100, 2, 44100, 9000));
    audio_reset();
    music_install();
    guest_idle_install(T_IDLE);
    log_fake(VBLANK_WAIT, "wait", 1);
    ASSERT_EQ(sandbox_call(MUSIC_INIT), 1u);
    EXPECT_GE(LHU(CD_TRACKS), 40u);
    EXPECT_EQ(music_track(), -1);
    EXPECT_EQ(acall(PLAY_SONG_ROUTINE, {0xFFFF}), 0u) << "song -1 as 16 bits";
    // The number is stored before the request is refused, so a refused song still changes the
    // current song byte.
    EXPECT_EQ(LBU(CD_SONG), 0xFFu) << "stored all the same";
    EXPECT_EQ(acall(SONG, {3}), 1u) << "song 3 is track 5";
    EXPECT_EQ(music_track(), 5);
    EXPECT_EQ(LBU(CD_SONG), 3u);
    EXPECT_EQ(LW(CD_START), 225u);
    std::vector<int16_t> out = dumped_blanks(folder, 6);
    ASSERT_FALSE(out.empty());
    EXPECT_GT(rms(out), 3000.0) << "the tone of the song's file";
}

TEST(AudioMusicRoad, WithOneTrackNothingIsSent) {
    music_folder folder;
    folder.wav("05 - Song.wav", tone(44100, 2, 4410, 9000));
    audio_reset();
    music_install();
    log_fake(CD_TOC, "toc", 1, [](const sandbox_args&) { return 1u; });
    log_through(CD_COMMAND, "cd", 3);
    log_through(CD_MIX, "mix", 1);
    EXPECT_EQ(sandbox_call(MUSIC_INIT), 0u);
    // Drops what the init itself logged, so the empty log checked below speaks only for the song
    // requests.
    audio_log().clear();
    // A number other than the requested 3, to show that without music the request returns before
    // storing its song, in contrast to the refused song in the test above.
    SB(CD_SONG, 9);
    EXPECT_EQ(acall(SONG, {3}), 1u);
    EXPECT_EQ(acall(PLAY_SONG_ROUTINE, {3}), 1u) << "the game's play-song routine, the same body";
    EXPECT_EQ(LBU(CD_SONG), 9u) << "the song number is not stored";
    EXPECT_TRUE(audio_log().empty()) << audio_log_text();
    EXPECT_EQ(music_track(), -1);
    EXPECT_EQ(sandbox_call(MUSIC_STOP), 1u);
    EXPECT_EQ(sandbox_call(PAUSE_MUSIC), 1u);
    EXPECT_TRUE(audio_log().empty());
}

} // namespace
