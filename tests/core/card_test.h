// What the card tests start from: a fresh guest and card layer, the first card's image file
// named by SK_MEMCARD in a temporary folder (not made yet), no second card, no crash
// injection.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/core/mcd.h"
#include "runtime/platform/files.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

struct card_test : ::testing::Test {
    temp_dir dir;
    std::string path;
    void SetUp() override {
        sandbox_reset();
        mcd_disk_forget_last_resort();
        mcd_reset();
        platform_files_hooks_set_defaults();
        path = dir.file("memcard1.mcd");
        setenv("SK_MEMCARD", path.c_str(), 1);
        unsetenv("SK_MEMCARD2");
    }
    void TearDown() override {
        platform_files_hooks_set_defaults();
        unsetenv("SK_MEMCARD");
    }
};
