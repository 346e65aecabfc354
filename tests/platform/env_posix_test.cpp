/*
 * Checks setting, reading and unsetting environment variables, and reading one as an on/off
 * switch. The tests share one variable, and those that rely on its state set or unset it first, so
 * their order does not matter, though some leave it set behind them. Refusals show in the results:
 * -1 from a set or unset, null from a get.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/platform/env.h"

namespace {
const char* kName = "SK_ENV_TEST_VAR";

TEST(PlatformEnv, SetCopiesTheValueSoTheCallersBufferCanBeReused) {
    platform_env_unset(kName);
    char buf[32];
    std::strcpy(buf, "first");
    ASSERT_EQ(platform_env_set(kName, buf, 1), 0);
    std::strcpy(buf, "other");
    ASSERT_NE(platform_env_get(kName), nullptr);
    EXPECT_STREQ(platform_env_get(kName), "first");
}

TEST(PlatformEnv, WithoutOverrideAnExistingValueWins) {
    platform_env_unset(kName);
    ASSERT_EQ(platform_env_set(kName, "a", 0), 0);
    EXPECT_STREQ(platform_env_get(kName), "a");
    // Keeping the old value is no failure: the call returns 0 just as when it stores one, so only
    // a read tells the two apart.
    EXPECT_EQ(platform_env_set(kName, "b", 0), 0);
    EXPECT_STREQ(platform_env_get(kName), "a");
    EXPECT_EQ(platform_env_set(kName, "c", 1), 0);
    EXPECT_STREQ(platform_env_get(kName), "c");
}

TEST(PlatformEnv, EmptyValueIsSetAndUnsetRemoves) {
    ASSERT_EQ(platform_env_set(kName, "", 1), 0);
    ASSERT_NE(platform_env_get(kName), nullptr);
    EXPECT_STREQ(platform_env_get(kName), "");
    EXPECT_EQ(platform_env_unset(kName), 0);
    EXPECT_EQ(platform_env_get(kName), nullptr);
    EXPECT_EQ(platform_env_unset(kName), 0); // removing again is fine
}

// Every on/off switch reads by one rule: the number 0 and off, no, false are off, any other
// value on, and unset, empty or blank is the switch's own default.
TEST(PlatformEnv, ASwitchIsOffAtZeroOnAtAnyOtherValueAndItsDefaultWhenUnsetOrEmpty) {
    // The value has to be zero or an off word as a whole: "00" is off, but "0x", "10" and "offf"
    // are on. Blanks around the number and the case of letters do not count, as " 0 " and "FALSE"
    // show.
    struct row {
        const char* value; // null: unset
        bool off_by_default, on_by_default;
    } rows[] = {{nullptr, false, true}, {"", false, true},   {"  ", false, true}, {"0", false, false},
                {" 0 ", false, false},  {"00", false, false}, {"1", true, true},   {" 1", true, true},
                {"0x", true, true},     {"yes", true, true},  {"2", true, true},   {"10", true, true},
                {"off", false, false},  {"No", false, false}, {"FALSE", false, false}, {"offf", true, true}};
    for (const row& c : rows) {
        if (c.value)
            ASSERT_EQ(platform_env_set(kName, c.value, 1), 0);
        else
            platform_env_unset(kName);
        // A null pointer must not be streamed into the failure message, so the unset row gets a
        // text of its own.
        const char* shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(platform_env_on(kName), c.off_by_default) << shown;
        EXPECT_EQ(platform_env_on(kName, true), c.on_by_default) << shown;
    }
    platform_env_unset(kName);
}

// An equals sign ends the name in an environment entry, so no name may hold one. The variable A
// has to be absent beforehand, as nothing here unsets it.
TEST(PlatformEnv, BadNamesAreRefused) {
    const char* bad[] = {"", "A=B", "=X"};
    for (const char* n : bad) {
        SCOPED_TRACE(n);
        EXPECT_EQ(platform_env_set(n, "v", 1), -1);
        EXPECT_EQ(platform_env_get(n), nullptr);
        EXPECT_EQ(platform_env_unset(n), -1);
    }
    EXPECT_EQ(platform_env_set(nullptr, "v", 1), -1);
    EXPECT_EQ(platform_env_set(kName, nullptr, 1), -1);
    EXPECT_EQ(platform_env_get(nullptr), nullptr);
    // "A=B" must not have set A to "B" behind our back
    EXPECT_EQ(platform_env_get("A"), nullptr);
}

TEST(PlatformEnv, ValueWithEqualsSignsAndTabsIsKeptWhole) {
    ASSERT_EQ(platform_env_set(kName, "x=1\ty=2\t", 1), 0);
    EXPECT_STREQ(platform_env_get(kName), "x=1\ty=2\t");
}
} // namespace
