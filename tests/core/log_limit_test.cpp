// The runtime's one rule for lines logged only for the first few events of a kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/core/log_repeats.h"

namespace {
// Each row replays one run of events against a single counter and compares every result with its
// letter; the rest covers a counter at its maximum and the two helpers.
TEST(LogLimit, TheFirstFewAreShownTheLastOfThemSaysSoAndTheCountNeverStartsOver) {
    struct row {
        uint32_t shown;
        const char* steps; // S shown, L the last shown, Q only counted
    };
    // With a limit of 1 the first event is also the last shown, so that row has no S.
    const row rows[] = {{1, "LQQQ"}, {3, "SSLQQ"}, {8, "SSSSSSSLQ"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.shown);
        uint32_t seen = 0;
        for (const char* s = r.steps; *s; s++) {
            const log_limit step = log_limit_count(&seen, r.shown);
            EXPECT_EQ(step, *s == 'S' ? LOG_LIMIT_SHOW : *s == 'L' ? LOG_LIMIT_SHOW_LAST : LOG_LIMIT_QUIET)
                << "event " << seen;
        }
        EXPECT_EQ(seen, (uint32_t)std::char_traits<char>::length(r.steps));
    }
    // The first call brings the counter to UINT32_MAX and the second must leave it there.
    uint32_t seen = UINT32_MAX - 1;
    EXPECT_EQ(log_limit_count(&seen, 8), LOG_LIMIT_QUIET);
    EXPECT_EQ(log_limit_count(&seen, 8), LOG_LIMIT_QUIET) << "a wrapped count would log again";
    EXPECT_EQ(seen, UINT32_MAX);
    uint32_t once = 0;
    EXPECT_TRUE(log_limit_first(&once));
    EXPECT_FALSE(log_limit_first(&once));
    log_repeats file_lines;
    for (uint32_t k = 0; k < LOG_REPEATS_SHOWN; k++) EXPECT_TRUE(log_repeats_take(&file_lines));
    EXPECT_FALSE(log_repeats_take(&file_lines));
    // Only the refused take counts as hidden, not the LOG_REPEATS_SHOWN granted before it.
    EXPECT_EQ(log_repeats_hidden(file_lines), 1u);
}
} // namespace
