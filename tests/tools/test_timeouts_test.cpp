// Every ctest entry of this build has a time-out, so a routine that waits for ever fails its
// own entry by name instead of stalling the whole run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "generated/test_paths.h"
#include "tests/support/tempdir.h"

namespace {

TEST(TestRegistration, EveryCtestEntryHasATimeOut) {
    std::string out;
    ASSERT_EQ(run_command(std::string(SK_CTEST " --test-dir " SK_BINARY_DIR " --show-only=json-v1 2>/dev/null"), &out), 0)
        << out;
    nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << out.substr(0, 400);
    ASSERT_TRUE(j.contains("tests"));
    size_t entries = 0;
    for (const auto& t : j["tests"]) {
        std::string name = t.value("name", std::string());
        if (name.size() > 10 && name.compare(name.size() - 10, 10, "_NOT_BUILT") == 0) continue; // before the first build
        double timeout = 0;
        if (t.contains("properties"))
            for (const auto& p : t["properties"])
                if (p.value("name", std::string()) == "TIMEOUT") timeout = p["value"].get<double>();
        EXPECT_GT(timeout, 0) << name << " has no time-out";
        EXPECT_LE(timeout, 300) << name;
        entries++;
    }
    // The whole build's listing: every case of a normal build (over a thousand), or the
    // shards of each binary in a sanitizer build (about forty).
    EXPECT_GT(entries, 20u);
}

} // namespace
