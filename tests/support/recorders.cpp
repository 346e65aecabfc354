/*
 * Records what translated code asks of the kernel and the register bus, and enters such code from
 * prepared states. The recording functions sit in psx_hooks, append to file-level lists that tests
 * read back, and either pass the access on or answer with a set value. The idle and resume parts
 * put small test functions into the function table and call them by address, with their inputs
 * left in file-level variables because table functions take no parameters. There is thus one
 * recorder of each kind, and starting it again empties its lists.
 */
#include "tests/support/recorders.h"

#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "tests/support/sandbox.h"

// ---------------------------------------------------------------------------
// Kernel calls

namespace {

std::vector<kernel_call> k_calls;
std::string k_console;
std::vector<console_write> k_writes;
bool k_real;
uint32_t k_answer;
bool k_answers;

void recording_kernel(uint32_t vector, uint32_t fn) {
    // R[4] is the descriptor; writes to any other descriptor are recorded as ordinary kernel
    // calls.
    if (vector == 0xB0 && fn == 0x35 && R[4] == 1) {
        console_write w{R[4], R[5], R[6], {}};
        // The bytes are copied now, since the guest may reuse its buffer later. For "\r\n" the
        // write keeps both characters and the console text only the "\n".
        for (uint32_t i = 0; i < R[6]; i++) {
            char c = (char)LBU(R[5] + i);
            w.bytes += c;
            if (c != '\r') k_console += c;
        }
        k_writes.push_back(w);
    } else {
        kernel_call k = kernel_call_of(vector, fn, R[4], R[5], R[6], R[7]);
        k.t2 = R[10];
        k_calls.push_back(k);
    }
    // Passing on comes after recording, because a call that does not return here would otherwise
    // be missing from the lists.
    if (k_real)
        bios_call(vector, fn); // the real kernel answers (B0:17h leaves from here)
    else if (k_answers)
        R[2] = k_answer;
}

} // namespace

int kernel_call_arguments(uint32_t vector, uint32_t fn) {
    struct row {
        uint32_t vector, fn;
        int args;
    };
    static const row rows[] = {
        {0xA0, 0x33, 1}, {0xA0, 0x34, 1}, {0xA0, 0x39, 2}, {0xA0, 0x44, 0}, {0xA0, 0x49, 1}, {0xA0, 0x72, 0},
        {0xB0, 0x07, 2}, {0xB0, 0x08, 4}, {0xB0, 0x09, 1}, {0xB0, 0x0A, 1}, {0xB0, 0x0B, 1}, {0xB0, 0x0C, 1},
        {0xB0, 0x0D, 1}, {0xB0, 0x17, 0}, {0xB0, 0x18, 0}, {0xB0, 0x19, 1}, {0xB0, 0x20, 2}, {0xB0, 0x32, 2},
        {0xB0, 0x33, 3}, {0xB0, 0x34, 3}, {0xB0, 0x35, 3}, {0xB0, 0x36, 1}, {0xB0, 0x41, 1}, {0xB0, 0x4A, 1},
        {0xB0, 0x56, 0}, {0xB0, 0x57, 0}, {0xB0, 0x5B, 1}, {0xC0, 0x02, 2}, {0xC0, 0x03, 2}, {0xC0, 0x0A, 2},
    };
    for (const row& r : rows)
        if (r.vector == vector && r.fn == fn) return r.args;
    // An unlisted function counts as taking four arguments, so whatever its registers held takes
    // part in comparisons.
    return 4;
}

kernel_call kernel_call_of(uint32_t vector, uint32_t fn, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    // Both arrays start with the same values, then a is cleared from the first unused argument on:
    // B0:32h takes two, so a[2] and a[3] become 0 while raw keeps them.
    kernel_call k{vector, fn, {a0, a1, a2, a3}, {a0, a1, a2, a3}, 0};
    for (int i = kernel_call_arguments(vector, fn); i < 4; i++) k.a[i] = 0;
    return k;
}

bool kernel_call::operator==(const kernel_call& o) const {
    return vector == o.vector && fn == o.fn && a[0] == o.a[0] && a[1] == o.a[1] && a[2] == o.a[2] &&
           a[3] == o.a[3];
}

// A call without arguments prints as {a0:44h()}. Numbers are hexadecimal, and the stream is set
// back to decimal for what follows.
std::ostream& operator<<(std::ostream& os, const kernel_call& k) {
    os << std::hex << "{" << k.vector << ":" << k.fn << "h(";
    for (int i = 0; i < kernel_call_arguments(k.vector, k.fn); i++) os << (i ? ", " : "") << k.a[i];
    return os << ")}" << std::dec;
}

void kernel_recorder_start(bool real) {
    k_calls.clear();
    k_console.clear();
    k_writes.clear();
    k_real = real;
    // An answer from an earlier recording is dropped here, so kernel_recorder_answer has to be
    // called after the start.
    k_answers = false;
    psx_hooks.bios_call = recording_kernel;
}

void kernel_recorder_answer(uint32_t v0) {
    k_answers = true;
    k_answer = v0;
}

// These return the recorder's own containers by reference, so a test can clear them between two
// steps.
std::vector<kernel_call>& kernel_calls(void) { return k_calls; }
std::string& kernel_console(void) { return k_console; }
std::vector<console_write>& kernel_console_writes(void) { return k_writes; }

// ---------------------------------------------------------------------------
// Register bus

namespace {

std::vector<bus_access> b_writes, b_reads;
bool b_real;
uint32_t b_read_value;

uint32_t recording_io_read(uint32_t addr, int size) {
    uint32_t v = b_real ? psx_io_read(addr, size) : b_read_value;
    // Masking gives one address for every segment: an access at 0xBF801070 is recorded as
    // 0x1F801070.
    b_reads.push_back({addr & 0x1FFFFFFFu, v, size});
    return v;
}

void recording_io_write(uint32_t addr, uint32_t value, int size) {
    b_writes.push_back({addr & 0x1FFFFFFFu, value, size});
    if (b_real) psx_io_write(addr, value, size);
}

} // namespace

std::ostream& operator<<(std::ostream& os, const bus_access& a) {
    return os << std::hex << "{0x" << a.addr << "=0x" << a.value << std::dec << " (" << a.size << ")}";
}

void bus_recorder_start(bool real, uint32_t read_value) {
    b_writes.clear();
    b_reads.clear();
    b_real = real;
    b_read_value = read_value;
    psx_hooks.io_read = recording_io_read;
    psx_hooks.io_write = recording_io_write;
}

std::vector<bus_access>& bus_writes(void) { return b_writes; }
std::vector<bus_access>& bus_reads(void) { return b_reads; }

// Accepts the address in any segment, as it is masked like the recorded ones, and returns copies
// in the order of writing.
std::vector<bus_access> bus_writes_to(uint32_t addr) {
    std::vector<bus_access> out;
    for (const auto& w : b_writes)
        if (w.addr == (addr & 0x1FFFFFFFu)) out.push_back(w);
    return out;
}

// ---------------------------------------------------------------------------
// The idle main flow

namespace {

uint64_t idle_until;
uint32_t idle_addr = 0x807F0000u;

// Returns at once when the clock has already reached the target cycle.
void T_idle(void) { T_ENTRY(807f0000);
    while (psx_cycles < idle_until) BACKEDGE(8);
}

} // namespace

void guest_idle_install(uint32_t addr) {
    // Remembered so that guest_idle_until calls the address registered last.
    idle_addr = addr;
    functable_add(addr, T_idle);
}

void guest_idle_until(uint64_t cycle) {
    idle_until = cycle;
    R[31] = 0;
    psx_call(idle_addr);
}

// ---------------------------------------------------------------------------
// Resuming entries

namespace {

taken_state resuming;
uint32_t resume_target;
std::function<void(void)> resume_adjust;

void T_resume(void) { T_ENTRY(807f0000);
    guest_write(resuming.sp, resuming.stack.data(), (uint32_t)resuming.stack.size());
    // The sandbox's canaries depend only on the register number, so those the routine saved in the
    // taken stack equal the ones sandbox_call has just planted, and its epilogue can restore them.
    for (int r : {16, 17, 18, 19, 20, 21, 22, 23, 30}) R[r] = resuming.regs[r];
    R[29] = resuming.sp;
    // Runs after the stack and registers are back, so its changes are not overwritten.
    if (resume_adjust) resume_adjust();
    psx_jump(resume_target);
}

} // namespace

taken_state take_state(void) {
    taken_state t;
    for (int r = 0; r < 32; r++) t.regs[r] = R[r];
    t.sp = R[29];
    // With sp at 0x801FFEC0 this reads 0x50 bytes: a frame of 0x40 and the caller's 16 bytes of
    // home slots. sp must not lie above SANDBOX_SP + 16, or the unsigned length wraps.
    t.stack = guest_read(R[29], SANDBOX_SP + 16 - R[29]);
    return t;
}

// R[29] must stand where it stood when the original routine was called, since the entry's epilogue
// brings sp back to that value and sandbox_call compares it.
uint32_t resume_entry(const taken_state& state, uint32_t entry, std::function<void(void)> adjust, uint32_t addr) {
    resuming = state;
    resume_target = entry;
    resume_adjust = std::move(adjust);
    functable_add(addr, T_resume);
    return sandbox_call(addr);
}
