// Song names for the game's menus, and the hooks that replace the game's song routines.
#include "runtime/audio/songs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/music.h"
#include "runtime/core/cpu.h"
#include "runtime/core/display_text.h"
#include "runtime/guest/hooks.h"
#include "runtime/platform/files.h"

char txt_name[MUSIC_TRACKS][SONG_NAME_MAX + 1];
uint32_t song_tit[SONGS_MAX];
uint32_t song_art[SONGS_MAX];
int nsongs = SONGS_GAME;
uint32_t local_song_rng = SONG_RNG_SEED;

namespace {
constexpr size_t SONGS_TXT_MAX = 4u << 20; // a larger songs.txt is read this far

// The display text of a title or artist: the game's font, at most 28 characters,
// underscores as spaces, no trailing spaces.
void clean(const char* in, char* out) {
    int n = display_text_map(in, out, SONG_TEXT_CHARS);
    for (int i = 0; i < n; i++)
        if (out[i] == '_') out[i] = ' ';
    while (n > 0 && out[n - 1] == ' ') out[--n] = 0;
}

void read_songs_txt(void) {
    std::memset(txt_name, 0, sizeof txt_name);
    char path[sizeof spu_base_dir + 16];
    std::snprintf(path, sizeof path, "%smusic/songs.txt", spu_base_dir);
    // A FIFO, device or folder in the file's place counts as missing: nothing waits on a
    // writer, and a link to /dev/zero is not read for megabytes.
    FILE* f = platform_files_open(path);
    if (!f) return;
    char* text = static_cast<char*>(std::malloc(SONGS_TXT_MAX));
    size_t n = text ? std::fread(text, 1, SONGS_TXT_MAX, f) : 0;
    if (n == SONGS_TXT_MAX && std::fgetc(f) != EOF)
        std::fprintf(stderr, "music: %s is over %u bytes; it is read only that far\n", path,
                     (unsigned)SONGS_TXT_MAX);
    std::fclose(f);
    if (text) songs_txt_parse(text, n, txt_name);
    std::free(text);
}

// A string into the song strings of psx_hoststr: its guest address, or 0 when it no
// longer fits.
uint32_t store_string(const char* s, uint32_t* next) {
    uint32_t len = (uint32_t)std::strlen(s);
    if (*next + len + 1 > SONG_STRINGS_END) return 0;
    std::memcpy(psx_hoststr + *next, s, len + 1);
    uint32_t addr = PSX_HOSTSTR_BASE + *next;
    *next += len + 1;
    return addr;
}

// Splits "artist - title"; without " - " the whole text is the title.
void split_name(const char* src, char* artist, char* title) {
    const char* dash = std::strstr(src, " - ");
    if (!dash) {
        artist[0] = 0;
        std::snprintf(title, SONG_NAME_MAX + 1, "%s", src);
        return;
    }
    size_t a = (size_t)(dash - src);
    if (a > (size_t)SONG_NAME_MAX) a = SONG_NAME_MAX;
    std::memcpy(artist, src, a);
    artist[a] = 0;
    std::snprintf(title, SONG_NAME_MAX + 1, "%s", dash + 3);
}

int multiplayer(void) {
    return music_hooks.multiplayer_vanilla() || music_hooks.multiplayer_race_mode();
}

// Calls a guest routine from a hook, keeping the guest's return address and stack pointer.
void call_guest(uint32_t addr) {
    uint32_t ra = R[31], sp = R[29];
    psx_call(addr);
    R[31] = ra;
    R[29] = sp;
}

void play_selected(uint32_t song) {
    R[4] = song;
    call_guest(LW(GAME_AUDIO_PLAY_SONG));
}

// The jukebox: stop the music and play the song next to the current one.
void juke_step(int forward) {
    uint32_t s16 = R[16], s17 = R[17];
    call_guest(LW(GAME_AUDIO_CURRENT_SONG));
    int c = (int)(R[2] & 0xFFu);
    call_guest(LW(GAME_AUDIO_STOP_MUSIC));
    int s;
    if (forward) s = c + 1 < nsongs ? c + 1 : 0;
    else s = c - 1 >= nsongs ? 0 : c == 0 ? nsongs - 1 : c - 1;
    play_selected((uint32_t)s);
    R[16] = s16;
    R[17] = s17;
}

void song_text(const uint32_t* table, uint32_t game_table) {
    uint32_t n = R[4] & 0xFFu;
    if (n == SONG_DEFAULT_INDEX) R[2] = LW(GAME_DEFAULT_NAME);
    else if (table[n] != 0) R[2] = table[n];
    else if (n < (uint32_t)SONGS_GAME) R[2] = LW(game_table + 4 * n);
    else R[2] = LW(GAME_DEFAULT_NAME);
}
} // namespace

void store_song_name(int track, const char* text) {
    if (track < 0 || track >= MUSIC_TRACKS) return;
    song_display_name(text, mname[track]);
}

int song_id3(const char* path, char* title, char* artist) {
    FILE* f = platform_files_open(path);
    if (!f) return 0;
    uint8_t header[ID3_HEADER_SIZE];
    int version = 0;
    uint32_t size = 0;
    if (std::fread(header, 1, sizeof header, f) == sizeof header) size = id3_tag_size(header, &version);
    int ok = 0;
    if (size >= ID3_FRAME_HEADER_SIZE) {
        uint32_t want = size < ID3_READ_MAX ? size : ID3_READ_MAX;
        uint8_t* tag = static_cast<uint8_t*>(std::malloc(want));
        if (tag && std::fread(tag, 1, want, f) == want) {
            id3_frames(tag, want, version, title, artist);
            ok = 1;
        }
        std::free(tag);
    }
    std::fclose(f);
    return ok;
}

void spu_song_names(void) {
    scan_dir();
    read_songs_txt();
    nsongs = SONGS_GAME;
    for (int t = SONG_TXT_LAST_TRACK; t >= MUSIC_FIRST_TRACK; t--)
        if (mpath[t][0] || txt_name[t][0]) {
            if (t - 1 > nsongs) nsongs = t - 1;
            break;
        }
    // The core reset cleared the strings: addresses of an earlier build would point into
    // whatever is stored there now.
    std::memset(song_tit, 0, sizeof song_tit);
    std::memset(song_art, 0, sizeof song_art);
    psx_hoststr[0] = 0;
    uint32_t next = 1;
    for (int j = 0; j < nsongs; j++) {
        int t = j + MUSIC_FIRST_TRACK;
        char title[SONG_NAME_MAX + 1] = "", artist[SONG_NAME_MAX + 1] = "";
        const char* src = nullptr;
        if (txt_name[t][0]) {
            src = txt_name[t];
        } else if (mpath[t][0]) {
            song_id3(mpath[t], title, artist);
            if (!title[0] && mname[t][0]) src = mname[t];
        }
        if (src) split_name(src, artist, title);
        char shown_title[SONG_TEXT_SIZE], shown_artist[SONG_TEXT_SIZE];
        clean(title, shown_title);
        clean(artist, shown_artist);
        if (!shown_title[0]) {
            if (j < SONGS_GAME) continue; // the game's own name stays
            std::snprintf(shown_title, sizeof shown_title, "TRACK %02d", t);
        }
        song_tit[j] = store_string(shown_title, &next);
        song_art[j] = shown_artist[0] ? store_string(shown_artist, &next) : PSX_HOSTSTR_BASE;
        std::fprintf(stderr, "song name %d: %s / %s\n", t, shown_artist, shown_title);
    }
    if (nsongs > SONGS_GAME) std::fprintf(stderr, "music: %d canciones en OPTIONS\n", nsongs);
}

void songs_restart(void) {
    if (multiplayer()) local_song_rng = SONG_RNG_SEED;
}

void songs_forget(void) {
    std::memset(txt_name, 0, sizeof txt_name);
    std::memset(song_tit, 0, sizeof song_tit);
    std::memset(song_art, 0, sizeof song_art);
    nsongs = SONGS_GAME;
    local_song_rng = SONG_RNG_SEED;
}

// ---------------------------------------------------------------------------
// The hooks

void hle_SongPlay(void) {
    if (LBU(GAME_CD_MUSIC) == 0) { // the game found no CD music at its start
        R[2] = 1;
        return;
    }
    int32_t n = (int16_t)(uint16_t)R[4];
    SB(GAME_CD_SONG, (uint32_t)n & 0xFFu);
    if (n < 0 || n >= (int32_t)LHU(GAME_CD_TRACK_COUNT)) {
        R[2] = 0;
        return;
    }
    R[4] = GAME_CD_MIX_RECORD;
    call_guest(GAME_CD_MIX_ENTRY);
    R[4] = (uint32_t)n * GAME_SECTORS_PER_SONG;
    R[5] = (uint32_t)n * GAME_SECTORS_PER_SONG + GAME_SECTORS_PER_SONG;
    call_guest(GAME_CD_PLAY_SECTORS);
    R[2] = (R[2] & 0xFFu) ? 1 : 0;
}

void hle_SongNext(void) {
    int s = (int)LBU(GAME_SELECTED_SONG);
    s = s + 1 < nsongs ? s + 1 : 0;
    SB(GAME_SELECTED_SONG, (uint32_t)s);
    play_selected((uint32_t)s);
}

void hle_SongPrev(void) {
    int s = (int)LBU(GAME_SELECTED_SONG);
    s = s > 0 && s < nsongs ? s - 1 : nsongs - 1;
    SB(GAME_SELECTED_SONG, (uint32_t)s);
    play_selected((uint32_t)s);
}

void hle_SongRandom(void) {
    uint32_t s;
    if (multiplayer()) {
        // The same sequence on both machines of a session.
        local_song_rng = local_song_rng * SONG_RNG_MUL + SONG_RNG_ADD;
        s = (local_song_rng >> 16) % (uint32_t)(nsongs > 0 ? nsongs : SONGS_GAME);
    } else {
        R[4] = (uint32_t)nsongs;
        call_guest(LW(GAME_SYSTEM_RANDOM));
        s = (R[2] & 0xFFFFu) % (uint32_t)nsongs;
    }
    SB(GAME_SELECTED_SONG, s);
}

void hle_JukeNext(void) { juke_step(1); }
void hle_JukePrev(void) { juke_step(0); }

void hle_SongArtist(void) { song_text(song_art, GAME_SONG_ARTISTS); }
void hle_SongTitle(void) { song_text(song_tit, GAME_SONG_TITLES); }
