// Parameterised tests whose cases are structs print the case's description in the test
// listing: GoogleTest's default prints a struct's raw bytes, pointer values among them, so
// the listing (and every ctest name made from it) would differ between runs.
#pragma once
#include <ostream>

// In the namespace of the case type, after it: SK_PRINT_CASE(decode_case, what).
#define SK_PRINT_CASE(type, member) \
    [[maybe_unused]] inline void PrintTo(const type& c, std::ostream* os) { *os << c.member; }
