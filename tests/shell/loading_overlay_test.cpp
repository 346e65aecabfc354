// The pictures shown while a session switch loads: the loading overlay says "LOADING RACE"
// (or "RETURNING TO MULTIPLAYER" while the offline game is restored) at (40, 110) in white;
// the online wait says that it waits for the other player, the session's status and how to
// cancel, each on its own line and colour.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/shell/online_glue.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/shell.h"

namespace {
constexpr uint32_t BACKGROUND = 0xFF101018u;

// The x just past the last pixel of colour c in the 16 rows from y (0 when there is none),
// and whether any pixel of another colour than c or the background is there.
struct text_line {
    int right = 0;
    bool foreign = false;
};
text_line line_at(int y, uint32_t c) {
    text_line t;
    for (int row = y; row < y + 16; row++)
        for (int x = 0; x < SHELL_OVL_W; x++) {
            const uint32_t p = ovl_px[row * SHELL_OVL_W + x];
            if (p == c) {
                if (x + 1 > t.right) t.right = x + 1;
                EXPECT_GE(x, 40) << "row " << row;
            } else if (p != BACKGROUND) {
                t.foreign = true;
            }
        }
    return t;
}

bool blank_rows(int y0, int y1) {
    for (int row = y0; row < y1; row++)
        for (int x = 0; x < SHELL_OVL_W; x++)
            if (ovl_px[row * SHELL_OVL_W + x] != BACKGROUND) return false;
    return true;
}

// A clock a second further at every reading, so the wait draws whatever an earlier pump drew.
uint32_t seconds_apart() {
    static uint32_t t = 0;
    return t += 1000;
}
} // namespace

TEST(LoadingOverlay, SaysWhatIsLoadingAtItsPlace) {
    struct {
        int restoring;
        int chars;
    } cases[] = {{0, 12}, {1, 24}}; // "LOADING RACE", "RETURNING TO MULTIPLAYER"
    for (const auto& c : cases) {
        restoring_offline = c.restoring;
        show_loading_overlay();
        const text_line t = line_at(110, 0xFFFFFFFFu);
        EXPECT_FALSE(t.foreign) << c.restoring;
        // 8-pixel cells: the last character's ink ends inside the text's last cell
        EXPECT_GT(t.right, 40 + (c.chars - 1) * 8) << c.restoring;
        EXPECT_LE(t.right, 40 + c.chars * 8) << c.restoring;
        EXPECT_TRUE(blank_rows(0, 110)) << c.restoring;
        EXPECT_TRUE(blank_rows(126, SHELL_OVL_H)) << c.restoring;
    }
    restoring_offline = 0;
}

TEST(LoadingOverlay, OnlineWaitShowsTheStatusBetweenItsTwoLines) {
    const int was_headless = headless, was_loading = core_loading;
    uint32_t (*was_ticks)(void) = online_glue_ticks;
    headless = 0;
    core_loading = 1;
    online_glue_ticks = seconds_apart;
    ASSERT_EQ(online_pump(nullptr, "HOST FOUND"), 1);
    const text_line wait = line_at(110, 0xFFFFFFFFu), status = line_at(140, 0xFFB0B0B0u),
                    cancel = line_at(170, 0xFF808080u);
    EXPECT_GT(wait.right, 40 + 38 * 8); // "LOADING RACE - WAITING FOR OTHER PLAYER"
    EXPECT_GT(status.right, 40 + 9 * 8); // "HOST FOUND"
    EXPECT_LE(status.right, 40 + 10 * 8);
    EXPECT_GT(cancel.right, 40 + 18 * 8); // "PRESS ESC TO CANCEL"
    EXPECT_FALSE(wait.foreign || status.foreign || cancel.foreign);
    EXPECT_TRUE(blank_rows(0, 110));
    EXPECT_TRUE(blank_rows(186, SHELL_OVL_H));
    headless = was_headless;
    core_loading = was_loading;
    online_glue_ticks = was_ticks;
}
