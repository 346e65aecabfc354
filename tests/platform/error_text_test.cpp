// The texts of file errors: the program's one table (which the crash handler reads) says what
// the C library's strerror says, but for a link whose file is missing; any other code is
// "error N", cut to the buffer.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "runtime/platform/files.h"

TEST(PlatformErrorText, TheTableSaysWhatTheSystemSays) {
    int in_table = 0;
    for (int error = 1; error < 256; error++) {
        SCOPED_TRACE(error);
        char buf[32];
        const char* safe = platform_error_text_safe(error, buf, sizeof buf);
        if (error == ENOLINK) {
            EXPECT_STREQ(safe, "The file its link names is missing");
            EXPECT_STREQ(platform_error_text(error), safe);
            continue;
        }
        // Copied at once: the C library's text for an unknown code lives until its next call.
        const std::string text = platform_error_text(error);
        const std::string system = std::strerror(error);
        EXPECT_EQ(text, system);
        if (safe == buf) {
            EXPECT_EQ(std::string(buf), "error " + std::to_string(error));
            continue;
        }
        in_table++;
        EXPECT_EQ(safe, system);
    }
    EXPECT_GT(in_table, 20);
}

TEST(PlatformErrorText, TheErrorsOfAPlayersFileAreNamedInSignalContextToo) {
    for (int error : {ENOSPC, EDQUOT, EACCES, EPERM, EROFS, ENOENT, EIO, EFBIG, EISDIR, ENOTDIR, ENAMETOOLONG, ELOOP,
                      EEXIST, EXDEV, EBUSY, EMFILE, ENFILE, ENOMEM, EINVAL, ESTALE}) {
        char buf[32];
        EXPECT_NE(platform_error_text_safe(error, buf, sizeof buf), buf) << error << " has no name";
    }
}

TEST(PlatformErrorText, AnyOtherCodeIsItsNumberCutToTheBuffer) {
    struct row {
        int error;
        size_t size;
        const char* text;
    } rows[] = {
        {4095, 32, "error 4095"}, {INT_MAX, 32, "error 2147483647"}, {INT_MIN, 32, "error -2147483648"},
        {-1, 32, "error -1"},     {0, 32, "error 0"},                {4095, 8, "error 4"},
        {4095, 1, ""},
    };
    for (const row& r : rows) {
        char buf[32];
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_STREQ(platform_error_text_safe(r.error, buf, r.size), r.text) << r.error << " in " << r.size;
        if (r.size < sizeof buf) {
            EXPECT_EQ(buf[r.size], 'Z') << "written past the buffer";
        }
    }
    EXPECT_STREQ(platform_error_text_safe(4095, nullptr, 0), "");
}
