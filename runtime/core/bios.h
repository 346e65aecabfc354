// The console kernel (its BIOS), served in host code on guest registers and guest memory:
// the A0/B0/C0 kernel calls, the event table, the interrupt chains and the exception entry
// with its return through B0:17h, the per-vblank pad reports and VSync event, the kernel
// heap and the random seed. See docs/kernel.md.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------------------
// Events
constexpr uint32_t BIOS_EVENT_SLOTS = 32;
constexpr uint32_t BIOS_EVENT_HANDLE = 0xF1000000u; // handle of slot i: BIOS_EVENT_HANDLE + i
constexpr uint32_t BIOS_EVENT_NONE = 0xFFFFFFFFu;   // B0:08h with every slot in use

constexpr uint32_t BIOS_MODE_CALL = 0x1000u;  // delivery calls the handler
constexpr uint32_t BIOS_MODE_READY = 0x2000u; // delivery marks the slot ready

constexpr uint32_t BIOS_STATE_DISABLED = 1;
constexpr uint32_t BIOS_STATE_ENABLED = 2;
constexpr uint32_t BIOS_STATE_READY = 3;

// Classes and specs that the emulation delivers itself.
constexpr uint32_t BIOS_CLASS_VSYNC = 0xF2000003u; // vertical-blank root counter
constexpr uint32_t BIOS_SPEC_VSYNC = 0x0002u;
constexpr uint32_t BIOS_CLASS_SPU_DMA = 0xF0000009u; // end of a sound DMA transfer
constexpr uint32_t BIOS_SPEC_SPU_DMA = 0x0020u;
constexpr uint32_t BIOS_CLASS_CARD_HW = 0xF0000011u; // card hardware
constexpr uint32_t BIOS_CLASS_CARD_SW = 0xF4000001u; // card software
constexpr uint32_t BIOS_SPEC_CARD_DONE = 0x0004u;
constexpr uint32_t BIOS_SPEC_CARD_NOCARD = 0x0100u;
constexpr uint32_t BIOS_SPEC_CARD_NEW = 0x2000u; // opened by the card library, never delivered
constexpr uint32_t BIOS_SPEC_CARD_ERROR = 0x8000u;

struct bios_event {
    uint32_t cls;     // event class, e.g. 0xF0000011
    uint32_t spec;    // event specifier, e.g. 0x0004
    uint32_t mode;    // BIOS_MODE_CALL, BIOS_MODE_READY, anything else does nothing
    uint32_t handler; // guest address called in BIOS_MODE_CALL, 0 = none
    uint32_t used;    // 0 free, 1 open
    uint32_t state;   // BIOS_STATE_...
};

// ---------------------------------------------------------------------------
// Interrupt chains: four heads, each the guest address of the first entry or 0.
// An entry is 16 bytes of guest memory.
constexpr uint32_t BIOS_CHAINS = 4;
constexpr uint32_t BIOS_CHAIN_LIMIT = 64; // entries walked per chain (a loop cannot hang us)
constexpr uint32_t IRQ_ENTRY_NEXT = 0;    // u32 next entry, 0 = end
constexpr uint32_t IRQ_ENTRY_SECOND = 4;  // u32 second handler, called with the first's result
constexpr uint32_t IRQ_ENTRY_FIRST = 8;   // u32 first handler
constexpr uint32_t IRQ_ENTRY_SIZE = 16;

// The hook jump buffer (A0:13h writes it, B0:19h registers it, the exception entry resumes
// it): 12 words of guest memory.
constexpr uint32_t HOOK_RA = 0;  // where the exit resumes
constexpr uint32_t HOOK_SP = 4;
constexpr uint32_t HOOK_FP = 8;
constexpr uint32_t HOOK_S0 = 12; // s0..s7, one word each, up to +40
constexpr uint32_t HOOK_GP = 44;
constexpr uint32_t HOOK_SIZE = 48;

// ---------------------------------------------------------------------------
// Pad reports: 4 bytes written at every vertical blank into the buffers of B0:12h.
constexpr uint32_t PAD_REPORT_SIZE = 4;

// Heap blocks: an 8-byte header whose first word is the block size (header included, a
// multiple of 8) with bit 0 set while the block is in use. The data follows the header.
constexpr uint32_t HEAP_HEADER = 8;
constexpr uint32_t HEAP_USED = 1;
constexpr uint32_t HEAP_RAM_SIZE = 0x200000u; // the heap is kept inside the 2 MiB of main RAM

constexpr uint32_t BIOS_RND_RESET = 0x24040001u;
constexpr uint32_t BIOS_CARD_FDS = 16; // card_async flags, indexed by descriptor & 15

// B0:56h and B0:57h: where the kernel's C0 and B0 function tables would be.
constexpr uint32_t BIOS_C0_TABLE = 0x674u;
constexpr uint32_t BIOS_B0_TABLE = 0x874u;

// Formatted print (A0:3Fh)
constexpr uint32_t BIOS_PRINTF_BUFFER = 1024;    // at most 1,023 characters a call
constexpr uint32_t BIOS_PRINTF_CONVERSION = 255; // at most 255 characters a conversion
constexpr uint32_t BIOS_PRINTF_FORM_MAX = 29;    // flag, width and precision characters

// ---------------------------------------------------------------------------
// Kernel state: plain words, no host pointers, so a snapshot is a copy.
struct bios_state_t {
    bios_event ev[BIOS_EVENT_SLOTS];
    uint32_t irq_chain[BIOS_CHAINS];
    uint32_t hook_entry; // guest address of the registered hook jump buffer, 0 = none
    uint32_t pad_buf[2]; // guest addresses of the pad report buffers, 0 = none
    uint32_t pad_len[2]; // kept, never used
    uint32_t heap_lo;    // first block
    uint32_t heap_hi;    // end of the heap (exclusive)
    uint32_t rnd;        // seed of the kernel's random generator
    uint32_t card_async[BIOS_CARD_FDS];
};
extern bios_state_t bios_state;

// ---------------------------------------------------------------------------
// Seams the kernel calls out through. Defaults: no card layer (every card call fails, no
// card is present, B0:41h is unserved, nothing happens to cards at a vertical blank) and no
// pads.
struct bios_card_t {
    int32_t (*mcd_open)(const char* name, uint32_t mode);                // descriptor or -1
    int32_t (*mcd_lseek)(uint32_t fd, int32_t offset, int32_t origin);   // position or -1
    int32_t (*mcd_rw)(uint32_t fd, uint32_t buf, int32_t len, int write); // count or -1
    int32_t (*mcd_close)(uint32_t fd);                                   // fd or -1
    uint32_t (*mcd_firstfile)(const char* pattern, uint32_t record);     // record or 0
    uint32_t (*mcd_nextfile)(uint32_t record);                           // record or 0
    int32_t (*mcd_erase)(const char* name);                              // 1 or 0
    int32_t (*mcd_sector)(uint32_t port, uint32_t frame, uint32_t buf, int write); // 1 or 0
    int32_t (*mcd_present)(uint32_t port);                               // 1 or 0
    int32_t (*mcd_format)(const char* name); // 1 or 0; null: B0:41h stays unserved
    void (*mcd_vblank)(void); // at every vertical blank, after the VSync event; may be null
};
extern bios_card_t bios_card;

struct bios_host_t {
    int (*host_pad_connected)(uint32_t port);       // non-zero when a pad is on the port
    uint32_t (*host_pad_buttons_port)(uint32_t port); // pad_bits, 1 = pressed
    // Where the console's standard output goes (B0:35h on descriptor 1, B0:3Dh, B0:3Fh and
    // the kernel's printf); null: the host's standard output, flushed at once.
    void (*console_write)(const uint8_t* bytes, uint32_t n);
};
extern bios_host_t bios_host;

void bios_set_defaults(void); // both seams back to "absent"

// ---------------------------------------------------------------------------
// Operations
void bios_install(void); // puts bios_call, bios_vblank and bios_exception into psx_hooks
void bios_reset(void);   // the kernel part of the console reset
// Back to the state of process start for the once-per-process log lines (the heap clamp,
// the unserved kernel rows), for tests.
void bios_forget_environment(void);
void bios_calls_forget(void); // the unserved rows' flags (part of bios_forget_environment)

void bios_call(uint32_t vector, uint32_t number);
void bios_deliver_event(uint32_t cls, uint32_t spec);
void bios_exception(void);
void bios_vblank(void);
uint32_t bios_get_rnd(void);
void bios_set_rnd(uint32_t seed);

uint32_t heap_alloc(uint32_t size); // guest address of the data, 0 when nothing fits

// ---------------------------------------------------------------------------
// Between the kernel's files.
void bios_heap_init(uint32_t start, uint32_t size);        // A0:39h
uint32_t bios_heap_alloc_zeroed(uint32_t n, uint32_t size); // A0:37h
void bios_heap_free(uint32_t addr);                         // A0:34h
void bios_return_from_exception(void);                      // B0:17h; returns only outside one
void bios_event_call(uint32_t number);                      // B0:07h-0Dh, 20h
void bios_chain_insert(uint32_t priority, uint32_t entry);  // C0:02h
void bios_chain_remove(uint32_t priority, uint32_t entry);  // C0:03h
// A0:3Fh: formats with the format at R[4] and the arguments after it into out
// (BIOS_PRINTF_BUFFER bytes); returns the length (zero bytes may be part of the text).
uint32_t bios_format(char* out);
