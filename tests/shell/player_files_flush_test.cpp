// The player's files reach the disk in the one safe order: each write's temporary file flushed,
// then renamed over the file, then the file's folder flushed, for a memory card, the settings
// and the profile list. A kill keeps what reached the page cache, so only this order, seen at
// the file seam as the system calls are made, shows that a crash of the machine keeps them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/mcd.h"
#include "runtime/platform/files.h"
#include "runtime/shell/profile.h"
#include "runtime/shell/settings.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {

std::vector<std::pair<int, std::string>> seen;
void record(int op, const char* name) { seen.emplace_back(op, name); }

// The steps the seam saw, as "flush NAME", "rename NAME", "flush folder NAME".
std::vector<std::string> steps(void) {
    std::vector<std::string> out;
    for (const auto& s : seen)
        out.push_back((s.first == PLATFORM_SEEN_FLUSH    ? "flush "
                       : s.first == PLATFORM_SEEN_RENAME ? "rename "
                                                         : "flush folder ") +
                      s.second);
    return out;
}

// The three steps of one write of the file at path (its folder folder), the temporary file's
// name replaced by "TMP" when it is one of the file's own.
std::vector<std::string> one_write(const std::string& path, const std::string& folder) {
    return {"flush TMP", "rename " + path, "flush folder " + folder};
}

std::vector<std::string> named(std::vector<std::string> got) {
    for (std::string& s : got)
        if (s.rfind("flush ", 0) == 0 && s.find(".tmp.") != std::string::npos) s = "flush TMP";
    return got;
}

class PlayerFilesFlush : public ::testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        ASSERT_TRUE(cwd.enter(dir.path));
        platform_files_hooks.seen = record;
    }
    void TearDown() override {
        platform_files_hooks_set_defaults();
        unsetenv("SK_MEMCARD");
        unsetenv("SK_PROFILE");
        profile_forget();
        mcd_reset();
    }
    temp_dir dir;
    working_folder cwd;
};

} // namespace

TEST_F(PlayerFilesFlush, ACardTheSettingsAndTheProfileListAreFlushedBeforeTheRenameAndTheFolderAfter) {
    // A memory card: the fresh card's first write.
    const std::string card = dir.file("memcard1.mcd");
    setenv("SK_MEMCARD", card.c_str(), 1);
    sandbox_reset();
    mcd_reset();
    ::testing::internal::CaptureStderr();
    mcd_init();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(named(steps()), one_write(card, dir.path));

    // The settings.
    seen.clear();
    const std::string ini = dir.file("settings.ini");
    settings_reset();
    settings_set_path(ini.c_str());
    ASSERT_EQ(settings_save(), 0);
    EXPECT_EQ(named(steps()), one_write(ini, dir.path));

    // The profile list, when the first profile is chosen (and the card from before profiles
    // is carried into it, made new as a card write is).
    seen.clear();
    setenv("SK_PROFILE", "a", 1);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(profile_select(nullptr, nullptr), 0);
    ::testing::internal::GetCapturedStderr();
    std::vector<std::string> want = one_write("profiles/a/memcard1.mcd", "profiles/a");
    for (const std::string& s : one_write(PROFILE_LIST, PROFILE_FOLDER)) want.push_back(s);
    EXPECT_EQ(named(steps()), want);
}
