// The STUN servers and the local-address probe as settings: their forms, the defaults, a
// server left out, a refused value, and the settings files' acceptance of the keys.
#include <gtest/gtest.h>

#include <string>

#include "runtime/net/netplay.h"
#include "runtime/platform/env.h"
#include "runtime/shell/settings.h"

namespace {

// The settings are shared by the whole process and read from the environment, so each test sets
// variables and then loads. TearDown has to unset the keys before it loads again; otherwise a
// value from one test would still be in force in the next.
class StunSettings : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* k : {"SK_STUN_SERVER1", "SK_STUN_SERVER2", "SK_LOCAL_ADDRESS_PROBE"}) platform_env_unset(k);
        netplay_settings_load();
    }
    // Loads and returns what the load wrote to stderr, which is how the tests see whether a value
    // was refused.
    std::string load(void) {
        ::testing::internal::CaptureStderr();
        netplay_settings_load();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(StunSettings, DefaultsArePublicServersAndAResolver) {
    load();
    EXPECT_STREQ(netplay_stun_host(0), "stun.l.google.com");
    EXPECT_EQ(netplay_stun_port(0), 19302);
    EXPECT_STREQ(netplay_stun_host(1), "stun.cloudflare.com");
    EXPECT_EQ(netplay_stun_port(1), 3478);
    EXPECT_STREQ(netplay_address_probe(), "8.8.8.8");
    // An index past the second server gives an empty host, and one below zero gives port 0.
    EXPECT_STREQ(netplay_stun_host(2), "");
    EXPECT_EQ(netplay_stun_port(-1), 0);
}

TEST_F(StunSettings, FormsOfAServerAndRefusedValues) {
    struct {
        const char* value;
        const char* host;
        uint16_t port;
        bool logged;
    } cases[] = {
        {"127.0.0.2:40000", "127.0.0.2", 40000, false},
        {"stun.example.org", "stun.example.org", 3478, false},
        {"  stun.example.org:1  ", "stun.example.org", 1, false},
        {"", "", 3478, false}, // left out
        {"host:0", "stun.l.google.com", 19302, true},
        {"host:65536", "stun.l.google.com", 19302, true},
        {"host:12a", "stun.l.google.com", 19302, true},
        {":3478", "stun.l.google.com", 19302, true},
        {"bad host", "stun.l.google.com", 19302, true},
        {"a/b:1", "stun.l.google.com", 19302, true},
    };
    for (auto& c : cases) {
        platform_env_set("SK_STUN_SERVER1", c.value, 1);
        std::string log = load();
        EXPECT_STREQ(netplay_stun_host(0), c.host) << c.value;
        // A server left out has an empty host, and its port is not compared: the 3478 in that row
        // is never checked.
        if (*c.host) { EXPECT_EQ(netplay_stun_port(0), c.port) << c.value; }
        // Compared with the flag in both directions: a refused value must log this line and an
        // accepted one must not.
        EXPECT_EQ(log.find("rollback: SK_STUN_SERVER1 is not a host name or host:port; using stun.l.google.com:19302") !=
                      std::string::npos,
                  c.logged)
            << c.value << ": " << log;
    }
    // Each letter is one a host name may hold, so only the length can get it refused. The second
    // server then falls back to its own default, not to the first one's.
    std::string too_long(254, 'a');
    platform_env_set("SK_STUN_SERVER2", too_long.c_str(), 1);
    load();
    EXPECT_STREQ(netplay_stun_host(1), "stun.cloudflare.com");
}

TEST_F(StunSettings, TheProbeIsADottedAddress) {
    platform_env_set("SK_LOCAL_ADDRESS_PROBE", "10.1.2.3", 1);
    load();
    EXPECT_STREQ(netplay_address_probe(), "10.1.2.3");
    platform_env_set("SK_LOCAL_ADDRESS_PROBE", "resolver.example.org", 1);
    std::string log = load();
    EXPECT_STREQ(netplay_address_probe(), "8.8.8.8");
    EXPECT_NE(log.find("rollback: SK_LOCAL_ADDRESS_PROBE must be an IPv4 address; using 8.8.8.8"), std::string::npos);
}

TEST(StunSettingsFiles, TheKeysMayBeSetInASettingsFile) {
    for (const char* k : {"SK_STUN_SERVER1", "SK_STUN_SERVER2", "SK_LOCAL_ADDRESS_PROBE"})
        EXPECT_EQ(settings_ini_key_allowed(k), 1) << k;
    // This key shares its prefix with the accepted ones, so a check of the prefix alone would fail
    // here.
    EXPECT_EQ(settings_ini_key_allowed("SK_STUN_SERVER3"), 0);
}

} // namespace
