// This binary's tests between them enter every translated function: a whole run of it checks
// that they did (tests/support/test_main.cpp).
extern "C" const bool sk_tests_enter_every_translated_function = true;
