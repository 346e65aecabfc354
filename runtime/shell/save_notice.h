// The notice over the game when a memory card or the settings could not be written to disk:
// what failed, the file and the system's reason, in the PC side's own text, for as long as
// the file stays unwritten; then, for a few seconds, that it was written again. A card whose
// changes could not be written and were dropped with it (the cards loaded again) is said to
// have lost them, for a few seconds. The card layer and the settings writer report every
// write of their files here. For a while after a race's load, also that the chosen custom
// track was refused and why (the disc's track is raced).
#pragma once
#include <cstdint>

enum save_notice_file { SAVE_NOTICE_CARD1, SAVE_NOTICE_CARD2, SAVE_NOTICE_SETTINGS, SAVE_NOTICE_FILES };

// How long "... saved to ... again", "... changes lost" and a custom track's refusal stay up.
constexpr uint64_t SAVE_NOTICE_AGAIN_MS = 5000;
constexpr uint64_t SAVE_NOTICE_LOST_MS = 10000;
constexpr uint64_t SAVE_NOTICE_TRACK_MS = 15000;
// The notice's text starts this far from the overlay's left edge and keeps as far from its right
// one: a line holds what fits between (8 pixels a character).
constexpr int SAVE_NOTICE_TEXT_X = 8;
constexpr int SAVE_NOTICE_LINE_MAX = (640 - 2 * SAVE_NOTICE_TEXT_X) / 8;
constexpr int SAVE_NOTICE_TRACK_LINES = 3; // the refused track's name, then its reason on two
constexpr int SAVE_NOTICE_DIAG_LINES = 2; // the render diagnostic: where it went, then its files
// The files' lines (a card's loss beside its new failure), then the track's, then the render
// diagnostic's.
constexpr int SAVE_NOTICE_LINES = SAVE_NOTICE_FILES + 2 + SAVE_NOTICE_TRACK_LINES + SAVE_NOTICE_DIAG_LINES;

// A write of that file (path) ended: 0, or the errno of its failure; now_ms on the monotonic
// clock.
void save_notice_written(save_notice_file file, const char* path, int error, uint64_t now_ms);
// The card's changes that could not be written to path were dropped (error: the last
// failure's errno).
void save_notice_lost(save_notice_file file, const char* path, int error, uint64_t now_ms);
// The custom track `name` was refused for `why` at now_ms (why null: a track is in force, so
// what was said of a refusal is over).
void save_notice_track_refused(const char* name, const char* why, uint64_t now_ms);
// The render diagnostic (F8) was written at now_ms: its files' common name in the working
// folder, whole or not; said for SAVE_NOTICE_AGAIN_MS.
void save_notice_diag_written(const char* name, int whole, uint64_t now_ms);
// The card layer's reports go to save_notice_written and save_notice_lost (mcd_hooks); its
// cards loaded again clear what was said of the cards. The custom tracks' refusals go to
// save_notice_track_refused (track_notice_hooks).
void save_notice_install(void);
// Forgets every notice.
void save_notice_reset(void);

// The notice's lines at now_ms (at most SAVE_NOTICE_LINES, each at most
// SAVE_NOTICE_LINE_MAX characters; a path that does not fit keeps its end), for each file
// whose last write failed, that was written again less than SAVE_NOTICE_AGAIN_MS ago, or whose
// changes were lost less than SAVE_NOTICE_LOST_MS ago, then up to SAVE_NOTICE_TRACK_LINES for
// a custom track refused less than SAVE_NOTICE_TRACK_MS ago, then the render diagnostic's
// two lines for SAVE_NOTICE_AGAIN_MS after it was written (its file names as they are); the
// count.
int save_notice_lines(uint64_t now_ms, char lines[SAVE_NOTICE_LINES][SAVE_NOTICE_LINE_MAX + 1]);
// 1 while there is a notice (on the monotonic clock).
int save_notice_open(void);
// The notice drawn into a 640 x 480 ARGB overlay at the bottom, over what it holds.
void save_notice_render(uint32_t* overlay);
void save_notice_render_at(uint32_t* overlay, uint64_t now_ms);
