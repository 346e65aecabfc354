// The test-made disc: a console executable and a data file in the game's formats, made from
// the manifests beside the translated code and the tests' fixture builders, so that the whole
// translated game can run as one program without the player's files.
//
// The executable holds every data item a manifest names: the manifest's values where it gives
// them, else the values of this tool's tables (test-made where the game's own are unknown, and
// said so at each entry); the zero-initialised data is left to the console's start-up. The
// data file holds the packages and files the translated code loads, each made by the fixture
// builder the owning subsystem's tests use.
//
// A manifest item that no table plants, an entry that names no item, a text longer than its
// room or a placed table that overlaps an item is a problem: the disc is not written, and the
// build of the disc fails naming it.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct test_disc_state {
    std::string name;    // what the state is ("start prompt", "main menu")
    uint32_t descriptor; // its state descriptor's guest address
};

struct test_disc {
    std::vector<uint8_t> exe; // ZNQPSX.EXE
    std::vector<uint8_t> big; // ZNQPSX.BIG
    std::vector<std::string> problems;
    std::vector<test_disc_state> states; // the state machine's test-made states
};

// True when the folder is the project's own: it holds the translated code's manifests
// (recomp/) and the mods' manifest beside the tests' guest data.
bool test_disc_project_folder(const std::string& source_dir);
// Builds the disc from the manifests under source_dir (the project folder) and any further
// manifest files or folders given.
test_disc test_disc_build(const std::string& source_dir, const std::vector<std::string>& more_manifests = {});
// Writes ZNQPSX.EXE and ZNQPSX.BIG into the folder (made when missing); false when either
// cannot be written.
bool test_disc_write(const test_disc& disc, const std::string& folder);
// The name of the state whose descriptor is at that address, or its address in hex.
std::string test_disc_state_name(const test_disc& disc, uint32_t descriptor);
// A car's model pack (file CAR) as the disc holds it for car `car` (0..40; its rating bytes,
// header +304, hold the number), with the header words `changed` (offset, value) in place of
// the disc's: the pack a mod brings for a car of its own.
std::vector<uint8_t> test_disc_car_pack(int car, const std::vector<std::pair<uint32_t, int32_t>>& changed = {});
