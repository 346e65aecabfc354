// libFuzzer target of the car data a mod supplies: the input is a car's 308-byte parameter
// block (as the model check copies it out of the model file) and the race's option word. The
// handling set-up takes it, then the contact geometry, the force pass and the wheel rates run
// on it with every contact on the ground. A contact count outside 1..6 leaves the actor as it
// was; whatever the block holds, nothing outside the actor's record may change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"

namespace {
constexpr uint32_t HANDLING = 0x8004528Cu, GEOMETRY = 0x80040A90u, DYNAMICS = 0x800427A8u, WHEELS = 0x80044FC4u;
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352, PARAMS = 1596, PARAMS_SIZE = 308;
constexpr uint32_t OPTIONS = 0x800D2644u;
constexpr uint32_t GUARD_FROM = 0x80128000u, GUARD_TO = 0x8012E000u;
constexpr uint8_t GUARD_BYTE = 0x5A;
void nothing(void) { R[2] = 0; }
bool guarded(uint32_t addr) { return addr < ACTORS || addr >= ACTORS + ACTOR_SIZE; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < PARAMS_SIZE + 4) return 0;
    psx_hooks_set_defaults();
    psx_core_reset();
    R[29] = 0x801FFF00u;
    R[28] = 0x800D0B48u;
    psx_fn_80060138 = nothing; // the drivetrain
    psx_call_cache_clear();
    for (uint32_t addr = GUARD_FROM; addr < GUARD_TO; addr++)
        if (guarded(addr)) SB(addr, GUARD_BYTE);
    for (uint32_t i = 0; i < PARAMS_SIZE; i++) SB(ACTORS + PARAMS + i, data[i]);
    uint32_t options;
    std::memcpy(&options, data + PARAMS_SIZE, 4);
    SW(OPTIONS, options);
    for (uint32_t k = 0; k < 6; k++) SB(ACTORS + 536 + 136 * k + 60, 1);

    guest_call(HANDLING, ACTORS);
    uint32_t count = LBU(ACTORS + 1352), wanted = data[124];
    if (wanted >= 1 && wanted <= 6 ? count != wanted : count != 0) std::abort();
    guest_call(GEOMETRY, ACTORS);
    guest_call(DYNAMICS, ACTORS);
    guest_call(WHEELS, ACTORS);
    for (uint32_t addr = GUARD_FROM; addr < GUARD_TO; addr++)
        if (guarded(addr) && LBU(addr) != GUARD_BYTE) std::abort();
    return 0;
}
