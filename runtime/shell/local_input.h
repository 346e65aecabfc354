// Input routing: which pad_bits word the guest sees on each of its two pads and whether a
// pad is plugged in, chosen among the multiplayer boot script, the lobby, the online
// layer's inputs and the local devices (keyboard, SDL game controllers, raw joysticks),
// with scripted input and the automatic answer to the game's save questions on top. Also
// the draining of SDL's event queue while the game runs.
#pragma once
#include <cstdint>

struct _SDL_Joystick;
typedef struct _SDL_Joystick SDL_Joystick;

// pad_bits, 1 = pressed
constexpr uint32_t PAD_SELECT = 0x0001, PAD_L3 = 0x0002, PAD_R3 = 0x0004, PAD_START = 0x0008;
constexpr uint32_t PAD_UP = 0x0010, PAD_RIGHT = 0x0020, PAD_DOWN = 0x0040, PAD_LEFT = 0x0080;
constexpr uint32_t PAD_L2 = 0x0100, PAD_R2 = 0x0200, PAD_L1 = 0x0400, PAD_R1 = 0x0800;
constexpr uint32_t PAD_TRIANGLE = 0x1000, PAD_CIRCLE = 0x2000, PAD_CROSS = 0x4000;
constexpr uint32_t PAD_SQUARE = 0x8000;

// Scripts and the automatic answers.
constexpr int PAD_SCRIPT_HOLD = 6;       // vblanks an entry presses its button
constexpr int PAD_SCRIPT_MAX = 512;      // entries kept of one script
constexpr int PAD_SCRIPT_NAME_MAX = 15;  // characters of a button name
constexpr int AUTOSTART_AFTER = 120;     // SK_AUTOSTART pulses only above this vblank
constexpr int AUTOSTART_PERIOD = 120;    // start + cross on the first 30 vblanks of 120
constexpr int SAVE_PROMPT_REARM = 120;   // a save question re-arms after this many vblanks
constexpr int LOCAL_JOYSTICK_MIN_BUTTONS = 4;
// Player 1's pad pulled out in an offline race gives the game's start (its pause) for this
// many vblanks, as a press of Escape does.
constexpr int LOCAL_UNPLUG_PAUSE_VBLANKS = 2;

// Sources, first match wins: multiplayer boot script, lobby / race not yet accepting input
// (nothing), the online session, then the offline pads.
uint32_t host_pad_buttons_port(int port);
uint32_t host_pad_buttons(void); // port 0
int host_pad_connected(int port);
// The offline pad_bits: autostart pulse, script, autosave answer, local devices.
uint32_t host_pad_raw_port(int port);
// The game asked one of its save questions.
void save_prompt_call(void);
// The lobby's and the online layer's local buttons: the raw port 0 when headless, else the
// menu buttons with the pad script's presses on top.
uint32_t local_input_menu_sample(void);
uint32_t online_sample_local_input(void);

// What a port holds for the current vblank, sampled once per vblank: the kernel's pad
// reports and the register bus's pad exchange see the same word. local_input_publish puts
// the sample into host_pad_ports for the register bus.
uint32_t local_input_sample_buttons(int port);
int local_input_sample_connected(int port);
void local_input_publish(void);
// Session start: forgets the sample, the save question and the scripts' parse.
void local_input_reset(void);

// Local devices. Refreshing drops a device pulled out (player 1's in an offline race pauses the
// race: start at the next two vblanks) and takes each one plugged in, slot 0 (player 1) first.
int local_input_refresh(void); // returns the number of joysticks SDL reports
void local_input_close(void);
int local_input_connected(int port);
uint32_t local_input_buttons(int port);
uint32_t local_input_menu_buttons(void);
uint32_t fallback_joystick_bits(SDL_Joystick* joystick);

// Drains SDL's event queue for the running game.
void poll_events(void);

// Pad scripts: "frame:name,frame:name,...". Parses up to max entries into frames/bits
// (a name that is no button gives bits 0); stops at the first entry that does not match.
// Returns the number of entries kept; *stopped (when given) points at the entry where the
// parse stopped, or is null when the whole text was taken. The start-up logs both cases.
int pad_script_parse(const char* text, int32_t* frames, uint32_t* bits, int max,
                     const char** stopped = nullptr);
