// Plain declarations of the host functions that translated code calls (hle_ hooks and the
// other PC entry points). Each follows the guest convention: arguments in R[4..7], the
// result in R[2].
#pragma once
#include <cstdint>

// ---------------------------------------------------------------------------
// CD library (runtime/core/psx_cd.cpp): the disc image behind the library's entry points.
void hle_CdInit(void);       // v0 = 1
void hle_CdReset(void);      // v0 = 1
void hle_CdReady(void);      // v0 = 2
void hle_CdCallback(void);   // v0 = 0
void hle_CdSearchFile(void); // a0 file record, a1 name; v0 = a0 when found, else 0
void hle_CdControl(void);    // a0 command, a1 parameter, a2 result; v0 = 1
void hle_CdControlB(void);   // as hle_CdControl
void hle_CdControlF(void);   // a0 command, a1 parameter; v0 = 1
void hle_CdRead(void);       // a0 sectors, a1 destination; v0 = 1 when read, else 0
void hle_CdReadSync(void);   // a0 mode, a1 result; v0 = 0 (complete)
void hle_CdSync(void);       // a0 mode, a1 result; v0 = 2
void hle_CdIntToPos(void);   // a0 sector, a1 position record; v0 = a1
void hle_CdPosToInt(void);   // a0 position record; v0 = the sector
void hle_CdGetToc(void);     // a0 track table; v0 = music tracks
void hle_CdMix(void);        // a0 CD mix record; v0 = 1

// Packages of the data file (runtime/core/file_directory.cpp).
void hle_PackageOpen(void); // a0 package name; v0 = 1 when open, else 0

// Car catalog (runtime/mods/car_catalog.cpp): the game's car routines over all 256 car ids.
void hle_CarLookup(void);     // a0 resource name; v0 = the lowest registered id of that name, else -1
void hle_CarAvailable(void);  // a0 car id (low byte), a1 player profile; v0 = 1 when selectable
void hle_CarNext(void);       // a0 player (low byte, 0 = first); the player's car choice moves on
void hle_CarPrevious(void);   // as hle_CarNext, backwards
void hle_CarModulo(void);     // a0 car id (low byte); v0 = a0 modulo the ids in use if registered, else 0
void hle_CarRaceBudget(void); // v0 = 1 when the race roster's average cost is within the budget
// These two take and give host values rather than registers.
uint32_t car_catalog_relocate(uint32_t addr); // the enlarged copy of a game car table, else addr
void car_catalog_tick(void);                  // mod cars' rows follow their donors

// ---------------------------------------------------------------------------
// The game's system core (runtime/shell/game_hooks.cpp).
//
// The main menu's filter of event posts, asked first by every post with the post's registers
// (a0 the machine, a1 the event id): it may replace a1 and return 0, or take the event, set v0
// to 0 and return non-zero, after which the post does nothing more. Default: 0, nothing
// changed; the main menu's patches put their filter in when the front end is installed.
int main_menu_event(void);
// Non-zero while this process runs an online or multiplayer race session (the shell's flag).
extern int multiplayer_race_mode;
// The state trace (runtime/shell/state_trace.cpp), a test switch: the state machine tells it
// every state that becomes current (host values; no register or guest memory changes).
void state_machine_entered(uint32_t machine, uint32_t state);
// The game's fatal error (a host value: its message). The console only idled on a stopped
// game; the PC side reports the message and ends the program. Default: nothing (the game
// idles as on the console).
void game_fatal_stop(const char* message);
// The seed of cosmetic random draws in multiplayer races (0x5A5A5A5A at start): the system
// table's install draws from it in place of the game's seed and leaves it advanced.
extern uint32_t mp_cosmetic_rng_seed;

// ---------------------------------------------------------------------------
// Songs (runtime/audio/songs.cpp): the game's song routines over the replacement music.
void hle_SongPlay(void);   // a0 song; v0 = 1 when it plays (or there is no CD music), else 0
void hle_SongNext(void);   // selects the next song and plays it
void hle_SongPrev(void);   // selects the previous song and plays it
void hle_SongRandom(void); // selects a random song (not played)
void hle_JukeNext(void);   // jukebox: stops the music, plays the song after the current one
void hle_JukePrev(void);   // jukebox: stops the music, plays the song before the current one
void hle_SongArtist(void); // a0 song (low byte); v0 = guest address of its artist
void hle_SongTitle(void);  // a0 song (low byte); v0 = guest address of its title

// Custom car audio (runtime/audio/car_audio_seam.cpp): called first by the sound library's
// key-on with the registers as the game left them (a0 the voice, ra its return address);
// it changes no register and no guest memory.
void car_audio_before_sdk(void);

// Frame hook (runtime/core/hooks.cpp), at the start of every race frame the game draws.
void hook_FrameUpdate(void); // a0 frame time in milliseconds

// ---------------------------------------------------------------------------
// Graphics and geometry libraries.
//
// The renderer (runtime/gfx/skr/publish.cpp): a0 = the ordering-table entry where the next
// linked-list walk starts; recorded as a table the frame will send while the renderer runs.
void skr_expect_ot_hook(void);

// Custom-track precision (runtime/seams/track_precision.cpp), around the matrix times 32-bit
// vector routine: begin decides from the routine's matrix, input and output addresses
// whether the record is active and keeps the exact results; finish stores them over the
// routine's output (and t0..t2) when it is. These take host values rather than registers.
struct track_precision_record {
    uint32_t out;       // the output vector's address
    uint32_t result[3]; // the exact results
    uint32_t active;    // 0: the routine's own results stand
};
void track_precision_begin(track_precision_record* record, uint32_t matrix, uint32_t in, uint32_t out);
void track_precision_finish(const track_precision_record* record);

// ---------------------------------------------------------------------------
// The game's frame manager, views and controller module.
//
// The renderer (runtime/gfx/skr/publish.cpp): a0 = the ordering-table entry where the frame's
// drawing starts, a1, a2, a3 = x, y and width and the word at sp+16 = height of its draw
// area; recorded for the table while the renderer runs and the area lies inside VRAM.
void skr_expect_frame_area_hook(void);

// Custom tracks (runtime/seams/track_view.cpp); these take host values. Without a custom track
// none is active, the view hook does nothing and the width shown is the half width given.
int track_mods_active(void);                              // 1 while a custom track is in force
void track_mods_view(uint32_t matrix);                    // the matrix a set view is given
uint32_t track_original_view_width(uint32_t half_width); // the world width shown, rounded up

// The online race flag (runtime/shell/main.cpp): non-zero while this process runs an online
// race; the controller module's frame input then leaves the players to the online layer.
extern int multiplayer_race_mode;

// ---------------------------------------------------------------------------
// Menu patches (runtime/shell/main_menu.cpp): the main menu's native rows, the cup menu's
// load/save choice and the options screen's PC OPTIONS row. Arguments in R[4..7] and the
// result in R[2] unless host values are named; a guard also gives its answer as a host
// value, 1 when the game's routine returns at once.
void main_menu_neighbor(void);           // a0 cursor row, a1 -1 or +1; v0 = the new row
void main_menu_begin_update(void);       // entry of the main menu's text step
void main_menu_end_update(void);         // end of the text step
void main_menu_draw(void);               // the draw step and its six per-row variants
void main_menu_arrow_position(void);     // entry of the row-arrow routine (may clear a3)
void main_menu_primary_mask(void);       // a0 the input step's enable mask; v0 = the mask
int main_menu_loadsave(void);            // entry of the confirm and the race action
void skc_menu_lock_loadsave(void);       // entry of the cup menu's two text steps
int skc_menu_block_cycle(void);          // entry of its two choice-cycling routines
int skc_menu_hide_loadsave_arrows(void); // guard of its arrow step
void pc_options_draw(void);                    // end of the options screen's draw step
int pc_options_cursor(int dir);                // entry of its cursor steps: -1 up, +1 down
int pc_options_confirm(void);                  // entry of its confirm step
uint32_t pc_options_input_mask(uint32_t mask); // its input step's enable mask


// ---------------------------------------------------------------------------
// The front end's track choice.
//
// Custom tracks (the seam in runtime/seams/track_menu.cpp, filled by the track selector of
// runtime/tracks); these take and give host values. The game's next (+1) and previous (-1)
// track steps ask the cycle first and return at once when it answers 1 (the custom-track layer
// made the step itself); the main menu's text step passes the game's track name to the
// caption and prints the name it returns (its own unless a custom track is chosen). Without
// custom tracks the cycle answers 0 and the caption is the game's name.
int track_menu_cycle(int direction);
uint32_t track_menu_caption(uint32_t name);

// ---------------------------------------------------------------------------
// The game's level load, world frame and track pass.
//
// Custom tracks (runtime/seams/track_world.cpp); these take host values and leave the guest
// registers alone. Without a custom track nothing is reset or prepared and the track pass
// draws the game's own track (try_draw answers 0).
void track_render_reset(void);   // before the level reset's own work
void track_render_preload(void); // after the level reset's own work
// Asked first by the track pass: 1 when the custom track was drawn in its place (it then
// clears the background-shown byte and writes its clear colour into the frame state).
int track_render_try_draw(void);
void track_precision_view_capture(uint32_t matrix); // the view's world-to-camera transform
void track_render_after_world(void);                // after each world frame's own work

// The PC shell's UI assets (runtime/gfx/ui_fonts.cpp, filled by runtime/shell/ui_font.cpp);
// these take host values and write no guest memory. Without the shell's assets they do
// nothing and no font is known (-1).
void ui_assets_reset(void);                       // first in the UI reset
int ui_font_kind_from_name(uint32_t name);        // the font name as the loader is given it
void ui_font_loaded(uint32_t slot, int kind);     // last in the font loader

// ---------------------------------------------------------------------------
// The online race's set-up and the race session's online part. Each passes to a seam of the
// online layer whose default is the offline answer: the roster and the viewports hooks
// (runtime/shell/game_hooks.cpp) do nothing, the network input (runtime/core/race_hooks.cpp)
// does nothing, and the race stepper answers 0 without a session.
void multiplayer_setup_4car_roster(void); // rewrites the race set-up record's roster for the online race
void multiplayer_setup_viewports(void);   // one full-screen view for the local player (the frame hook's seam)
void multiplayer_prepare_player_input(uint32_t player); // the player's network input into player 0's record
// host_netplay_race_tick_step: runs this frame's online ticks through tick; non-zero when an
// online session ran them (frame_ms then holds the frame time), 0 without one.
int race_netplay_tick_step(void (*tick)(void), uint32_t* frame_ms);

// ---------------------------------------------------------------------------
// The vehicle simulation's custom-track hooks.
//
// Custom tracks (runtime/seams/track_actors.cpp); these take host values and, apart from what
// each says it writes, leave the guest registers alone. Without a custom track none of them
// does anything and the landing guard answers 0.
void track_mods_ai_tick(uint32_t tick_ms);     // the custom track's computer drivers write their controls
int track_mods_body_landed(uint32_t actor);    // 1 when the native contacts ended the car's flight (its flight state cleared)
void track_mods_rank(uint32_t tick_ms);        // the custom track's race positions, in place of the game's
void track_mods_reset_trace(uint32_t actor, uint32_t routine, uint32_t caller); // a respawn's diagnostic line
void track_mods_spawn(uint32_t actor);         // places a respawned or new car on the custom geometry

// ---------------------------------------------------------------------------
// The collision world, the physics step and the car bodies.
//
// Custom tracks (runtime/seams/track_physics.cpp); these take host values. Without a custom track
// the physics step runs its own track contact stage (contacts answers 0) and the car hook
// changes nothing. The car body set-up also calls track_mods_reset_trace and track_mods_spawn
// above.
int track_mods_contacts(void);                 // in place of the track contact stage: 1 when it ran
void track_mods_actor_physics(uint32_t actor); // entry of the car body set-up, before its physics mode is read
// The track queries on a custom track: each writes the guest words it names through the
// address map. Without a custom track the wrong-way hook does nothing and the other two
// answer 0 with nothing written.
void track_mods_wrong_way(uint32_t actor, uint32_t dt_ms);                 // keeps the actor's wrong-way time (+2160)
int track_mods_camera_clip(uint32_t actor_index, uint32_t position);       // 1 when it pulled the position in
int track_mods_camera_road(uint32_t actor_index, uint32_t forward, uint32_t up); // 1 when it wrote the road frame

// ---------------------------------------------------------------------------
// The game's audio.
//
// Custom car audio (runtime/audio/car_audio_seam.cpp); these read the guest registers as
// stated and change nothing the guest relies on. Without custom car audio they do nothing
// and every engine name stays.
// Just before a key-on of the game's audio, with the key-on's registers standing (a0 the
// voice, a2 the program, a3 the tone, ra the calling routine): owner the car slot, kind 1
// engine, 3 announcer, 0 any other; event the calling routine's guest address.
void car_audio_tag(uint32_t owner, uint32_t kind, uint32_t event);
void car_audio_before_wrapper(void); // entry of the looped key-on: a0 the voice, ra the caller
void car_audio_init_engine(void);    // entry of the engine set-up: may replace a1, the engine name

// ---------------------------------------------------------------------------
// The game's cars: the car-part render queue, the model relocation and the car effects.
//
// Custom tracks (runtime/seams/track_cars.cpp); these take host values. Without a custom track
// the queued transform stays as given and nothing is captured or linked.
void track_precision_car_queue(uint32_t part, uint32_t transform); // first in the queue append
void track_mods_render_queue(void);                                // first in the queue flush
void track_mods_capture_part(uint32_t part);                       // before each part is drawn
void track_render_after_cars(void);                                // last in the queue flush
// External car models (runtime/mods/external_models.cpp); these take host values. Without
// external models nothing is kept and every part is drawn by the game (draw_part answers 0).
void external_models_capture_car(uint32_t car, uint32_t block); // a model block in its file form
int external_models_draw_part(uint32_t part); // 1 when a replacement was drawn for the part
// The car catalog (runtime/mods/car_catalog.cpp): the donor of a registered car id (a game
// car 0..40 is its own), else -1. The car effects take a catalog car's rows from its donor.
int car_catalog_template(int id);

// ---------------------------------------------------------------------------
// The race set-up's launchers.
//
// AI opponent choice (runtime/mods/car_ai.cpp, through its seam); these take and give host
// values and leave every guest register, LO and HI as they were. Without the mod layer, or
// without mod cars, the launcher's roster stays.
// After the roster is filled: its computer slots drawn from every race-available car no player
// drives, through the game's random routine; the slots filled, 0 when it changed nothing.
int car_ai_select(void);
void car_ai_log_roster(void); // the roster's mod-car opponents, in the log

// ---------------------------------------------------------------------------
// The game's own track renderer (runtime/seams/track_view.cpp, the custom-track view seam);
// these take host values and leave the guest registers alone. Without a custom track the
// bounds are the OpenGL renderer's world rectangle while it runs, else (0, 0, width, height),
// and no cell is drawn in the game's place.
// The displayed world rectangle for a native drawing size: left, top, right, bottom into out.
const float* track_original_view_bounds(float* out, uint32_t width, uint32_t height);
int track_render_cell(uint32_t cell); // 1 while a custom track draws in the cell's place
// The online layer (runtime/net/netplay.cpp); a host value: the local player's index, 0 on the
// hosting side and outside an online session.
uint32_t netplay_local_player(void);

// ---------------------------------------------------------------------------
// The game's pick-ups.
//
// Custom tracks (runtime/seams/track_items.cpp); these take no values and change no guest
// register. Without a custom track they do nothing. The ready hook runs last in the pick-up
// start (it may link the track's authored pick-ups into the game's types through the game's
// list and type routines, by guest address); the stop hook runs first in the pick-up end.
void track_mods_items_ready(void);
void track_mods_items_stop(void);

// ---------------------------------------------------------------------------
// The register bus (runtime/core/io_dispatch.cpp), for the waits' stretches: host values that
// leave the bus as it is. For the GPU-ready wait: the guest cycle from which a word load of
// `addr` finds GPUSTAT ready, with the cycles a load while busy adds in *busy_read_cycles; 0
// when `addr` is not the bus's GPUSTAT, a recorder watches the bus, or no GPU tells (the wait
// then polls pass by pass).
uint64_t gpu_status_ready_at(uint32_t addr, uint32_t* busy_read_cycles);
// For the controller driver's time-out waits: for a halfword or word load of `addr` that
// reaches a root counter's count on this bus, unobserved, the first guest cycle from now at
// which the count reaches the least of values[0..n) above what it reads now, or wraps; every
// read before then reads from now's count up to that value, less one. 0 when `addr` is no
// count of this bus or a recorder watches the bus. The counter is left as it is.
uint64_t root_counter_reaches_at(uint32_t addr, const uint32_t* values, int n);
// The guest cycle of the controller's pending acknowledge (the first read of the interrupt or
// serial status from then on raises it), ~0 with none pending.
uint64_t pad_acknowledge_at(void);
