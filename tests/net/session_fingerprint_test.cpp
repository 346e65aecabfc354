// The content fingerprint: its byte sequence, the files' part kept while the files stay the
// same (and only then: not for other files with the same sizes and times), a touched file,
// another description, the messages, a cancel in the first block, the version tag, and the
// text that names which of the fingerprint's parts differ from a peer's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/net/netplay.h"
#include "runtime/net/netplay_content.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/session_support.h"
#include "tests/support/tempdir.h"

namespace {

uint64_t fnv(uint64_t h, const std::string& bytes) { return netplay_hash(h, bytes.data(), bytes.size()); }

std::string size_bytes(uint64_t n) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; i++) s[i] = (char)(n >> (8 * i));
    return s;
}

// The fingerprint as the byte sequence defines it, computed here from the files' bytes.
uint64_t expected(const std::string& exe, const std::string& big, const std::string& description) {
    uint64_t h = fnv(0xCBF29CE484222325ull, std::string(NETPLAY_VERSION_TAG, 18));
    h = fnv(h, std::string("EXE", 4) + size_bytes(exe.size()) + exe);
    h = fnv(h, std::string("BIG", 4) + size_bytes(big.size()) + big);
    return fnv(h, description + std::string(1, '\0'));
}

struct progress_count {
    int calls = 0;
    int cancel_at = -1; // the call that answers 0
    std::string text;
    std::function<void()> during;
};

int progress(void* user, const char* text) {
    progress_count* p = static_cast<progress_count*>(user);
    p->text = text;
    if (p->during) p->during();
    return p->calls++ == p->cancel_at ? 0 : 1;
}

class Fingerprint : public ::testing::Test {
protected:
    temp_dir dir;
    std::string exe_bytes = std::string(70000, 'x') + "end";
    std::string big_bytes;
    std::string exe, big;
    progress_count p;
    char error[320];
    void SetUp() override {
        big_bytes.resize(200000);
        for (size_t i = 0; i < big_bytes.size(); i++) big_bytes[i] = (char)(i * 7 + i / 300);
        exe = dir.put("ZNQPSX.EXE", exe_bytes);
        big = dir.put("ZNQPSX.BIG", big_bytes);
    }
    // The fingerprint, or 0 with the message in error.
    uint64_t of(const std::string& description, const std::string& e, const std::string& b) {
        uint64_t out = 0;
        p.calls = 0;
        ::testing::internal::CaptureStderr();
        int ok = netplay_content_fingerprint("skarnel", e.c_str(), b.c_str(), description.c_str(), &out, error,
                                             sizeof error, progress, &p);
        log = ::testing::internal::GetCapturedStderr();
        return ok ? out : 0;
    }
    uint64_t of(const std::string& description) { return of(description, exe, big); }
    std::string log;
};

TEST_F(Fingerprint, TheSameWithAndWithoutTheCacheAndAsTheBytesDefineIt) {
    const uint64_t want = expected(exe_bytes, big_bytes, "desc=1");
    EXPECT_EQ(of("desc=1"), want);
    EXPECT_EQ(p.calls, 2 + 4); // 64 KiB blocks: two of the executable, four of the data file
    EXPECT_EQ(p.text, "Comprobando archivos de la partida...");
    char line[128];
    std::snprintf(line, sizeof line, "online41: content fingerprint=%016llx (base=", (unsigned long long)want);
    EXPECT_EQ(count_of(log, line), 1u) << log;
    EXPECT_EQ(of("desc=1"), want);
    EXPECT_EQ(p.calls, 0); // the files were not read again
    EXPECT_EQ(error[0], 0);
}

TEST_F(Fingerprint, ATouchedFileIsReadAgainAndGivesTheSameValue) {
    const uint64_t first = of("d");
    ASSERT_NE(first, 0u);
    auto t = std::filesystem::last_write_time(big);
    std::filesystem::last_write_time(big, t + std::chrono::seconds(5));
    EXPECT_EQ(of("d"), first);
    EXPECT_EQ(p.calls, 6);
}

TEST_F(Fingerprint, AnotherDescriptionGivesAnotherValueOverTheKeptBase) {
    const uint64_t a = of("cars=1/2;track=3");
    const uint64_t b = of("cars=1/2;track=4");
    EXPECT_NE(a, b);
    EXPECT_EQ(p.calls, 0);
    EXPECT_EQ(b, expected(exe_bytes, big_bytes, "cars=1/2;track=4"));
}

TEST_F(Fingerprint, OtherFilesWithTheSameSizesAndTimesAreNotTakenForTheKeptOnes) {
    const uint64_t a = of("d");
    temp_dir other;
    std::string changed = big_bytes;
    changed[100] ^= 1;
    std::string e2 = other.put("ZNQPSX.EXE", exe_bytes), b2 = other.put("ZNQPSX.BIG", changed);
    std::filesystem::last_write_time(e2, std::filesystem::last_write_time(exe));
    std::filesystem::last_write_time(b2, std::filesystem::last_write_time(big));
    EXPECT_EQ(of("d", e2, b2), expected(exe_bytes, changed, "d"));
    EXPECT_NE(of("d", e2, b2), a);
}

TEST_F(Fingerprint, Messages) {
    const std::string missing = dir.file("none.BIG");
    const std::string empty = dir.put("empty.BIG", "");
    std::filesystem::create_directory(dir.file("folder.BIG"));
    const std::string fifo = dir.file("fifo.BIG");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct {
        const char* what;
        std::string exe, big, message;
    } cases[] = {
        {"no data file", exe, missing, "Falta ZNQPSX.BIG o no es valido: " + missing},
        {"an empty data file", exe, empty, "Falta ZNQPSX.BIG o no es valido: " + empty},
        {"a folder for the data file", exe, dir.file("folder.BIG"), "Falta ZNQPSX.BIG o no es valido: " + dir.file("folder.BIG")},
        {"a FIFO for the data file", exe, fifo, "Falta ZNQPSX.BIG o no es valido: " + fifo},
        {"no executable", dir.file("none.EXE"), big, "Falta ZNQPSX.EXE o no es valido: " + dir.file("none.EXE")},
        {"neither: the data file first", dir.file("none.EXE"), missing, "Falta ZNQPSX.BIG o no es valido: " + missing},
    };
    for (auto& c : cases) {
        EXPECT_EQ(of("d", c.exe, c.big), 0u) << c.what;
        EXPECT_EQ(std::string(error), c.message) << c.what;
    }
    // A long path is cut in the message, which always fits its buffer.
    std::string deep = dir.path + "/" + std::string(200, 'p') + ".BIG";
    EXPECT_EQ(of("d", exe, deep), 0u);
    EXPECT_EQ(std::strlen(error), std::strlen("Falta ZNQPSX.BIG o no es valido: ") + 180);
    // No buffer: no message, no fingerprint.
    uint64_t out = 7;
    EXPECT_EQ(netplay_content_fingerprint("", exe.c_str(), big.c_str(), "d", &out, error, 0, nullptr, nullptr), 0);
    EXPECT_EQ(out, 7u);
}

TEST_F(Fingerprint, ACancelInTheFirstBlockGivesNoFingerprint) {
    p.cancel_at = 0;
    uint64_t out = 7;
    p.calls = 0;
    EXPECT_EQ(netplay_content_fingerprint("", exe.c_str(), big.c_str(), "d", &out, error, sizeof error, progress, &p), 0);
    EXPECT_STREQ(error, "Conexion cancelada.");
    EXPECT_EQ(out, 7u);
    EXPECT_EQ(p.calls, 1);
    // Nothing was kept: the next call reads the files again.
    p.cancel_at = -1;
    EXPECT_EQ(of("d"), expected(exe_bytes, big_bytes, "d"));
    EXPECT_EQ(p.calls, 6);
}

TEST_F(Fingerprint, AFileThatGrowsWhileItIsReadIsRefused) {
    p.during = [&] {
        if (p.calls == 3) write_file(big, big_bytes + "more");
    };
    EXPECT_EQ(of("d"), 0u);
    EXPECT_EQ(std::string(error), "Archivo modificado o ilegible: " + big);
    uint64_t h = 1;
    char e[320];
    EXPECT_EQ(hash_file(&h, "BIG", dir.file("gone").c_str(), e, sizeof e, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(e), "Falta un archivo de la sesion: " + dir.file("gone"));
    EXPECT_EQ(h, 1u);
}

TEST(VersionTag, SeventeenCharactersOfTheProgramAndItsBuild) {
    EXPECT_EQ(std::strlen(NETPLAY_VERSION_TAG), 17u);
    EXPECT_EQ(std::string(NETPLAY_VERSION_TAG, 8), "SKDR100-");
    for (int i = 8; i < 17; i++) EXPECT_TRUE(std::isxdigit((unsigned char)NETPLAY_VERSION_TAG[i])) << NETPLAY_VERSION_TAG;
}

} // namespace

namespace {
// This side's parts: set-up 1, cars 2 and 3 (player 1's a mod car here), track 4.
netplay_content_parts own_parts(void) {
    netplay_content_parts p{};
    const uint64_t hashes[CONTENT_PARTS] = {1, 2, 3, 4};
    std::memcpy(p.hash, hashes, sizeof hashes);
    std::snprintf(p.name[CONTENT_CAR1], NETPLAY_PART_NAME, "Bolt GT");
    std::snprintf(p.name[CONTENT_CAR2], NETPLAY_PART_NAME, "SPEEDSTER");
    std::snprintf(p.name[CONTENT_TRACK], NETPLAY_PART_NAME, "oval.glb");
    p.mod_cars = 1;
    return p;
}

const char* const kModWord = "; a mod car races without the lobby only where both machines have the same car "
                             "(the lobby races its donor where it is missing)";
} // namespace

// Which parts differ, named as this machine names them; the disc or the build when none does;
// nothing when either side's parts are not known. A mod car that differs adds the word on the
// lobby's donors.
TEST(GameFilesDiffer, TheTextNamesEachPartThatDiffersAsThisMachineNamesIt) {
    const struct {
        const char* what;
        uint64_t peer[CONTENT_PARTS];
        bool own_known;
        std::string text;
    } rows[] = {
        {"only the disc", {1, 2, 3, 4}, true, "the game disc or the program's build"},
        {"the set-up", {9, 2, 3, 4}, true, "the race set-up (its laps or the online settings)"},
        {"player 2's game car", {1, 2, 9, 4}, true, "player 2's car (SPEEDSTER here)"},
        {"player 1's mod car", {1, 9, 3, 4}, true, std::string("player 1's car (Bolt GT here)") + kModWord},
        {"the track", {1, 2, 3, 9}, true, "the track (oval.glb here)"},
        {"two parts", {1, 2, 9, 9}, true, "player 2's car (SPEEDSTER here) and the track (oval.glb here)"},
        {"three parts", {9, 2, 9, 9}, true,
         "the race set-up (its laps or the online settings), player 2's car (SPEEDSTER here) and the track "
         "(oval.glb here)"},
        {"the peer's not known", {0, 0, 0, 0}, true, ""},
        {"ours not known", {9, 9, 9, 9}, false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        netplay_reset_session();
        if (r.own_known) net.options.parts = own_parts();
        handshake_packet peer{};
        std::memcpy(peer.parts, r.peer, sizeof peer.parts);
        char text[NETPLAY_ERROR_SIZE];
        EXPECT_EQ(netplay_difference_text(&peer, text, sizeof text), r.text.size());
        EXPECT_EQ(text, r.text);
    }
    // Cut to the room given, whole characters and a terminator.
    netplay_reset_session();
    net.options.parts = own_parts();
    handshake_packet peer{};
    const uint64_t all[CONTENT_PARTS] = {9, 9, 9, 9};
    std::memcpy(peer.parts, all, sizeof all);
    char small[20];
    EXPECT_EQ(netplay_difference_text(&peer, small, sizeof small), sizeof small - 1);
    EXPECT_STREQ(small, "the race set-up (it");
    netplay_reset_session();
}
