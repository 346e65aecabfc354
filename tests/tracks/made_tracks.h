// Tracks made straight from triangles for the queries, for the tests that write no GLB file:
// the GLB writer brings the JSON library, a large part of a test file's compile time.
#pragma once
#include <gtest/gtest.h>

#include "tests/tracks/made_track_records.h"
