#include <gtest/gtest.h>
#include "tests/support/sandbox.h"
TEST(MemoryMap, Placeholder) { sandbox_reset(); SW(0x80001000u, 5); EXPECT_EQ(LW(0x00001000u), 5u); }
