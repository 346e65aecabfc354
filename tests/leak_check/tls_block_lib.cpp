// A library with a thread-local block of its own, loaded at run time: each thread's copy is
// allocated on the thread's first access, through __tls_get_addr.
#include <cstddef>

namespace {
thread_local char block[48];
} // namespace

extern "C" __attribute__((visibility("default"))) void* tls_block_touch(void* keep) {
    // The block holds the only pointer to `keep`: the leak checker must find it there.
    *reinterpret_cast<void**>(block) = keep;
    return block;
}
