// The game's 41 cars planted in guest memory for the catalog and hook tests: resource names
// "gcar00".."gcar40", display names "GAME CAR 00".., costs 9000 + 50 x id, preview rows and
// car-name text rows with patterns that tell the car apart.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/mods/car_catalog.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

constexpr uint32_t GAME_NAMES_AT = 0x80100000u;  // 16 bytes per car
constexpr uint32_t GAME_TITLES_AT = 0x80101000u; // 32 bytes per car
constexpr uint32_t CATALOG = PSX_CATALOG_BASE;

inline std::string game_name(int id) {
    char b[16];
    std::snprintf(b, sizeof b, "gcar%02d", id);
    return b;
}
inline uint32_t game_cost(int id) { return 9000u + 50u * (uint32_t)id; }
inline uint8_t preview_byte(int id, int k) { return (uint8_t)(id * 16 + k + 1); }
inline std::string text_row(int id) {
    char b[CAR_TEXT_ROW];
    std::memset(b, 0, sizeof b);
    std::snprintf(b, sizeof b, "GAME CAR %02d|row of car %d|", id, id);
    for (int k = 60; k < (int)CAR_TEXT_ROW; k++) b[k] = (char)(0x30 + (id + k) % 40);
    return std::string(b, sizeof b);
}

inline void plant_game_cars() {
    std::vector<uint32_t> names, titles, costs;
    for (int id = 0; id < GAME_CAR_COUNT; id++) {
        guest_write_string(GAME_NAMES_AT + 16u * (uint32_t)id, game_name(id));
        char t[32];
        std::snprintf(t, sizeof t, "GAME CAR %02d", id);
        guest_write_string(GAME_TITLES_AT + 32u * (uint32_t)id, t);
        names.push_back(GAME_NAMES_AT + 16u * (uint32_t)id);
        titles.push_back(GAME_TITLES_AT + 32u * (uint32_t)id);
        costs.push_back(game_cost(id));
        uint8_t row[CAR_PREVIEW_ROW];
        for (int k = 0; k < (int)CAR_PREVIEW_ROW; k++) row[k] = preview_byte(id, k);
        guest_write(CAR_GAME_PREVIEW_ROWS + CAR_PREVIEW_ROW * (uint32_t)id, row, sizeof row);
        std::string text = text_row(id);
        guest_write(CAR_GAME_TEXT_ROWS + CAR_TEXT_ROW * (uint32_t)id, text.data(), CAR_TEXT_ROW);
    }
    guest_data_plant_values("car_resource_names", names);
    guest_data_plant_values("car_display_names", titles);
    guest_data_plant_values("car_race_costs", costs);
}

// A fresh guest with the game's cars and a freshly reset catalog.
struct CatalogTest : ::testing::Test {
    void SetUp() override {
        sandbox_reset();
        car_hooks_set_defaults();
        std::memset(car_catalog_mem, 0, sizeof car_catalog_mem);
        std::memset(car_preview_mem, 0, sizeof car_preview_mem);
        plant_game_cars();
        car_catalog_init();
    }
    void TearDown() override { car_hooks_set_defaults(); }
    // Registers without the log line in the test output.
    static int add(int id, const char* resource, int donor, const char* title,
                   std::string* log = nullptr) {
        ::testing::internal::CaptureStderr();
        int r = car_catalog_register(id, resource, donor, title);
        std::string l = ::testing::internal::GetCapturedStderr();
        if (log) *log = l;
        return r;
    }
};

// A valid preview: n single pixels, then one transparent run for the rest.
inline std::vector<uint8_t> preview_with_pixels(uint32_t singles, uint16_t first = 0x1234) {
    std::vector<uint8_t> v;
    auto word = [&v](uint16_t w) {
        v.push_back((uint8_t)w);
        v.push_back((uint8_t)(w >> 8));
    };
    for (uint32_t i = 0; i < singles; i++) word((uint16_t)(first + i % 0x100));
    if (singles < CAR_PREVIEW_PIXELS) {
        word(CAR_PREVIEW_RUN);
        word((uint16_t)(CAR_PREVIEW_PIXELS - singles));
    }
    return v;
}
