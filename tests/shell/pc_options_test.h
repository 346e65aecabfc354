// What the PC options page tests share: a working folder of their own with fresh settings
// saved there, the page and the front end's hooks at their start state.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/shell/front_hooks.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "tests/support/tempdir.h"

class PcOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cwd.enter(dir.path));
        settings_reset();
        settings_load();
        settings_set_path(dir.file("skarnel.ini").c_str());
        pc_options_forget();
        front_hooks_set_defaults();
    }
    void TearDown() override {
        pc_options_forget();
        front_hooks_set_defaults();
        ::unsetenv("SK_ORIGINAL_ASSETS");
    }
    temp_dir dir;
    working_folder cwd;
};
