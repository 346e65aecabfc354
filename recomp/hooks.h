// Plain declarations of the host functions that translated code calls (hle_ hooks and the
// other PC entry points). Each follows the guest convention: arguments in R[4..7], the
// result in R[2].
#pragma once
#include <cstdint>
