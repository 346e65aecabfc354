// The session's key exchange and seals: both sides' keys agree only with the same
// handshakes and the same room secret; a sealed packet opens only once, only in its own
// direction and only whole; the replay window takes late packets and refuses old ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/net/netplay_crypto.h"

namespace {

struct pair_fixture {
    netplay_keypair host_keys{}, joiner_keys{};
    uint8_t host_hello[64], joiner_hello[64];
    netplay_channel host{}, joiner{};

    explicit pair_fixture(const char* host_secret = "", const char* joiner_secret = "") {
        EXPECT_TRUE(netplay_keypair_make(&host_keys));
        EXPECT_TRUE(netplay_keypair_make(&joiner_keys));
        std::memset(host_hello, 'H', sizeof host_hello);
        std::memset(joiner_hello, 'J', sizeof joiner_hello);
        std::memcpy(host_hello + 32, host_keys.public_key, 32);
        std::memcpy(joiner_hello + 32, joiner_keys.public_key, 32);
        derive(host_secret, joiner_secret);
    }
    void derive(const char* host_secret, const char* joiner_secret) {
        EXPECT_TRUE(netplay_channel_derive(&host, 1, &host_keys, joiner_keys.public_key, host_hello, joiner_hello, 64,
                                           reinterpret_cast<const uint8_t*>(host_secret), std::strlen(host_secret)));
        EXPECT_TRUE(netplay_channel_derive(&joiner, 0, &joiner_keys, host_keys.public_key, host_hello, joiner_hello,
                                           64, reinterpret_cast<const uint8_t*>(joiner_secret),
                                           std::strlen(joiner_secret)));
    }
};

std::vector<uint8_t> seal(netplay_channel* c, uint8_t kind, uint8_t fill) {
    uint8_t plain[NETPLAY_SEALED_MAX];
    std::memset(plain, fill, sizeof plain);
    std::vector<uint8_t> out(NETPLAY_SEALED_MAX);
    out.resize(netplay_seal(c, kind, plain, out.data()));
    return out;
}

netplay_unseal_result open(netplay_channel* c, const std::vector<uint8_t>& b, uint8_t* plain = nullptr,
                           uint8_t* kind = nullptr) {
    uint8_t p[NETPLAY_SEALED_MAX], k = 0;
    return netplay_unseal(c, b.data(), b.size(), plain ? plain : p, kind ? kind : &k);
}

TEST(SessionSeals, EveryKindOpensInBothDirectionsWithItsBytes) {
    pair_fixture f;
    const struct {
        uint8_t kind;
        size_t plain;
    } kinds[] = {{SEAL_SESSION, 32}, {SEAL_ROOM, 332}, {SEAL_ENDPOINT, 24}, {SEAL_CONFIRM, 32}, {SEAL_PUNCH, 12}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        EXPECT_EQ(netplay_sealed_size(k.kind), k.plain + 25);
        for (int dir = 0; dir < 2; dir++) {
            netplay_channel* tx = dir ? &f.joiner : &f.host;
            netplay_channel* rx = dir ? &f.host : &f.joiner;
            auto b = seal(tx, k.kind, (uint8_t)(0x30 + dir));
            ASSERT_EQ(b.size(), k.plain + 25);
            // The packet's bytes are not in the clear.
            std::vector<uint8_t> clear(k.plain, (uint8_t)(0x30 + dir));
            EXPECT_EQ(std::search(b.begin(), b.end(), clear.begin(), clear.begin() + 8), b.end());
            uint8_t plain[NETPLAY_SEALED_MAX], kind = 0;
            ASSERT_EQ(open(rx, b, plain, &kind), UNSEAL_OK);
            EXPECT_EQ(kind, k.kind);
            EXPECT_EQ(std::memcmp(plain, clear.data(), k.plain), 0);
        }
    }
    EXPECT_EQ(netplay_sealed_size(0x53), 0u); // 'S': a tagged packet is no sealed one
}

TEST(SessionSeals, KeysAgreeOnlyWithTheSameSecretAndHandshakes) {
    const struct {
        const char *host, *joiner;
        bool agree;
    } cases[] = {{"", "", true}, {"S0123456789A", "S0123456789A", true}, {"S0123456789A", "", false},
                 {"", "S0123456789A", false}, {"S0123456789A", "S0123456789B", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + "/" + c.joiner);
        pair_fixture f(c.host, c.joiner);
        EXPECT_EQ(open(&f.host, seal(&f.joiner, SEAL_CONFIRM, 1)) == UNSEAL_OK, c.agree);
        EXPECT_EQ(open(&f.joiner, seal(&f.host, SEAL_CONFIRM, 1)) == UNSEAL_OK, c.agree);
    }
    // A handshake changed on the way (here the joiner's delay byte) gives other keys.
    pair_fixture f;
    f.joiner_hello[16] ^= 1;
    EXPECT_TRUE(netplay_channel_derive(&f.joiner, 0, &f.joiner_keys, f.host_keys.public_key, f.host_hello,
                                       f.joiner_hello, 64, nullptr, 0));
    EXPECT_EQ(open(&f.host, seal(&f.joiner, SEAL_SESSION, 1)), UNSEAL_FORGED);
}

TEST(SessionSeals, AChangedByteOrAReflectedPacketDoesNotOpen) {
    pair_fixture f;
    auto good = seal(&f.host, SEAL_SESSION, 7);
    for (size_t i = 0; i < good.size(); i++) {
        auto b = good;
        b[i] ^= 0x40;
        SCOPED_TRACE(i);
        netplay_unseal_result r = open(&f.joiner, b);
        // The kind byte changes the size, so that one is malformed; any other byte fails the tag.
        EXPECT_EQ(r, i == 0 ? UNSEAL_MALFORMED : UNSEAL_FORGED);
    }
    auto cut = good;
    cut.pop_back();
    EXPECT_EQ(open(&f.joiner, cut), UNSEAL_MALFORMED);
    // The host's own packet sent back to it: the other direction's nonce and key.
    EXPECT_EQ(open(&f.host, good), UNSEAL_FORGED);
    // A stranger's channel with its own keys.
    pair_fixture stranger;
    EXPECT_EQ(open(&f.joiner, seal(&stranger.host, SEAL_SESSION, 7)), UNSEAL_FORGED);
    EXPECT_EQ(open(&f.joiner, good), UNSEAL_OK); // none of this moved the window
}

TEST(SessionSeals, TheWindowTakesLatePacketsOnceAndRefusesOldOnes) {
    pair_fixture f;
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 600; i++) sent.push_back(seal(&f.host, SEAL_SESSION, (uint8_t)i));
    // Newest first for a while, then a jump: every packet within 256 of the newest opens
    // once, a second copy is a replay, anything older is stale.
    const struct {
        size_t seq;
        netplay_unseal_result want;
    } steps[] = {{10, UNSEAL_OK},       {3, UNSEAL_OK},        {10, UNSEAL_REPLAYED}, {3, UNSEAL_REPLAYED},
                 {4, UNSEAL_OK},        {74, UNSEAL_OK},       {11, UNSEAL_OK},       {10, UNSEAL_REPLAYED},
                 {75, UNSEAL_OK},       {74, UNSEAL_REPLAYED}, {300, UNSEAL_OK},      {74, UNSEAL_REPLAYED},
                 {45, UNSEAL_OK},       {44, UNSEAL_STALE},    {301, UNSEAL_OK},      {45, UNSEAL_STALE},
                 {299, UNSEAL_OK},      {300, UNSEAL_REPLAYED}, {599, UNSEAL_OK},     {343, UNSEAL_STALE},
                 {344, UNSEAL_OK},      {301, UNSEAL_STALE},   {599, UNSEAL_REPLAYED}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.seq);
        EXPECT_EQ(open(&f.joiner, sent[s.seq]), s.want);
    }
    // A forged packet numbered far ahead moves nothing: the next genuine one still opens.
    auto forged = sent[598];
    forged[1] = 0x7F;
    forged[20] ^= 1;
    EXPECT_EQ(open(&f.joiner, forged), UNSEAL_FORGED);
    EXPECT_EQ(open(&f.joiner, sent[598]), UNSEAL_OK);
}

// A window that moves by a step that is no multiple of 64 carries the marks across its
// words: 60 is 40 below 100, and 70 below 130, so its mark moves from the first word into
// the second and a second copy is still a replay.
TEST(SessionSeals, AMarkCarriedIntoTheNextWordStillRefusesTheReplay) {
    pair_fixture f;
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 200; i++) sent.push_back(seal(&f.host, SEAL_SESSION, (uint8_t)i));
    const struct {
        size_t seq;
        netplay_unseal_result want;
    } steps[] = {{100, UNSEAL_OK}, {60, UNSEAL_OK}, {130, UNSEAL_OK}, {60, UNSEAL_REPLAYED},
                 {100, UNSEAL_REPLAYED}, {191, UNSEAL_OK}, {60, UNSEAL_REPLAYED}, {130, UNSEAL_REPLAYED}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.seq);
        EXPECT_EQ(open(&f.joiner, sent[s.seq]), s.want);
    }
}

TEST(SessionSeals, ALowOrderKeyGivesNoChannelAndSecretsMatchOnBothSides) {
    pair_fixture f;
    uint8_t zero[32] = {0};
    netplay_channel c{};
    EXPECT_FALSE(netplay_channel_derive(&c, 1, &f.host_keys, zero, f.host_hello, f.joiner_hello, 64, nullptr, 0));
    EXPECT_FALSE(c.keyed);
    uint8_t a[32], b[32], s[32];
    ASSERT_TRUE(netplay_channel_secret(&f.host, 1, a));
    ASSERT_TRUE(netplay_channel_secret(&f.joiner, 0, b));
    EXPECT_EQ(std::memcmp(a, b, 32), 0);
    pair_fixture other;
    ASSERT_TRUE(netplay_channel_secret(&other.host, 1, s));
    EXPECT_NE(std::memcmp(a, s, 32), 0);
    EXPECT_FALSE(netplay_channel_secret(&c, 1, s));
}

} // namespace
