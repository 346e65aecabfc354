// Replacement sound effects: the index of recognised game samples with their WAVs, the
// restart rules for overlapping effects, the sample hash and lookup at key-on.
#include "runtime/audio/sounds.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/core/log_repeats.h"
#include "runtime/platform/files.h"
#include "runtime/platform/hash.h"
#include "runtime/platform/env.h"

// Builds a table of known game samples from sounds/index.txt and finds a sample's entry again by
// hashing its bytes in sound memory. sfx_load fills the table, decodes the WAVs, sorts by hash and
// then turns restart.txt into flags and bit masks on each entry. At key-on, sfx_find hashes the
// blocks and searches the sorted table, and sfx_keyon_rules uses the entry's flags to stop or
// rewind other voices. Voices refer to entries by index, so the order must not change after
// loading.
sfx_entry* sfx;
int nsfx;
int sfx_loaded;
int sfx_log;
int sfx_log_all;
int sfx_rules_on;

namespace {
int sfx_cap;
// Set by "restart all"; apply_rules then marks each entry without looking at the patterns.
int rst_all;
char rst_pat[SFX_MAX_RESTART][SFX_PATTERN_MAX + 1];
int n_rst;
// Rule r holds lk_nt[r] trigger patterns here and lk_ng[r] target patterns in lk_tgt. They are
// needed only until apply_rules has turned them into masks.
char lk_trig[SFX_MAX_RULES][SFX_MAX_RULE_SIDE][SFX_PATTERN_MAX + 1];
char lk_tgt[SFX_MAX_RULES][SFX_MAX_RULE_SIDE][SFX_PATTERN_MAX + 1];
int lk_nt[SFX_MAX_RULES], lk_ng[SFX_MAX_RULES];
int n_link;

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool same_nocase(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (lower(*a) != lower(*b)) return false;
    // The loop stops at the first terminator, so the strings are equal only if both end there.
    return *a == *b;
}

bool prefix_nocase(const char* s, const char* prefix, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (s[i] == 0 || lower(s[i]) != lower(prefix[i])) return false;
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A name from index.txt may have folders but must stay inside "sounds/".
bool name_is_safe(const char* name) {
    if (name[0] == '/' || name[0] == '\\') return false;
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
        return false;
    // Two dots count only as a whole part between slashes: "a/../b" is refused, while "a..b"
    // passes. Both slash kinds separate parts.
    const char* part = name;
    for (const char* p = name;; p++) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == 0) break;
            part = p + 1;
        }
    }
    return true;
}

// One index line: hash in hex, base rate in decimal, name. False when a field is missing
// or out of range.
bool parse_index_line(const char* line, uint64_t* hash, long* rate, char* name) {
    const char* p = line;
    char* end;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good line.
    errno = 0;
    unsigned long long h = std::strtoull(p, &end, 16);
    if (end == p || errno == ERANGE) return false;
    p = end;
    errno = 0;
    long r = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE) return false;
    p = end;
    while (is_space(*p)) p++;
    int n = 0;
    // The name ends at white space, so it cannot contain any, and characters beyond SFX_NAME_MAX
    // are dropped.
    while (p[n] && !is_space(p[n]) && n < SFX_NAME_MAX) {
        name[n] = p[n];
        n++;
    }
    name[n] = 0;
    if (n == 0) return false;
    *hash = h;
    *rate = r;
    return true;
}

// Something to read is there (a FIFO or a folder in a WAV's place counts as missing).
bool file_exists(const char* path) { return platform_files_probe(path) != PLATFORM_FILE_MISSING; }

// Decodes a sound file to mono 16-bit samples; null on any failure.
int16_t* decode_mono(const char* path, uint32_t* frames_out, uint32_t* rate_out) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    // Opened here, not by the library, so that nothing waits on a FIFO in the file's place.
    int fd = platform_files_open_fd(path);
    if (fd < 0) return nullptr;
    // SF_FALSE leaves the descriptor with this function, which therefore closes it on each way
    // out, after sf_close when the file was opened.
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (f == nullptr) {
        platform_files_close_fd(fd);
        return nullptr;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(f);
        platform_files_close_fd(fd);
        return nullptr;
    }
    const int ch = info.channels;
    constexpr sf_count_t CHUNK = 4096;
    // Plain float data is read as float and scaled here: the library hands it to 16-bit
    // reads unscaled, which would make every float WAV silent.
    const int sub = info.format & SF_FORMAT_SUBMASK;
    // Decides which of the two read calls the loop uses; the float path needs a second buffer, and
    // its result lands in chunk so that the mixing below is shared.
    const bool as_float = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    short* chunk = (short*)std::malloc(sizeof(short) * (size_t)CHUNK * (size_t)ch);
    float* fchunk = as_float ? (float*)std::malloc(sizeof(float) * (size_t)CHUNK * (size_t)ch) : nullptr;
    int16_t* mono = nullptr;
    uint32_t n = 0, cap = 0;
    bool ok = chunk != nullptr && (!as_float || fchunk != nullptr);
    while (ok) {
        sf_count_t got;
        if (as_float) {
            got = sf_readf_float(f, fchunk, CHUNK);
            for (sf_count_t i = 0; i < got * ch; i++) {
                float x = fchunk[i] * 32768.0f;
                // NaN passes both comparisons of the clamp, so it is made silence before lrint.
                if (std::isnan(x)) x = 0.0f;
                x = x < -32768.0f ? -32768.0f : x > 32767.0f ? 32767.0f : x;
                chunk[i] = (short)std::lrint(x);
            }
        } else {
            got = sf_readf_short(f, chunk, CHUNK);
        }
        // End of file and a read error both stop here; the frames decoded so far are kept.
        if (got <= 0) break;
        // Added in 64 bits so the sum cannot wrap. A file over the limit is refused as a whole,
        // not shortened.
        if ((uint64_t)n + (uint64_t)got > SFX_MAX_FRAMES) {
            ok = false;
            break;
        }
        if (n + (uint32_t)got > cap) {
            // Capacity starts at 65536 frames and doubles until the chunk fits, so a long file
            // needs few reallocations.
            uint32_t want = cap ? cap : 65536u;
            while (want < n + (uint32_t)got) want *= 2;
            // The result goes into its own pointer: on failure mono still owns the old block,
            // which is freed at the end.
            int16_t* grown = (int16_t*)std::realloc(mono, sizeof(int16_t) * want);
            if (grown == nullptr) {
                ok = false;
                break;
            }
            mono = grown;
            cap = want;
        }
        for (sf_count_t i = 0; i < got; i++) {
            int32_t sum = 0;
            for (int c = 0; c < ch; c++) sum += chunk[i * ch + c];
            // The channels are averaged, which cannot exceed 16 bits: 30000 and 20000 give 25000.
            mono[n + i] = (int16_t)(sum / ch);
        }
        n += (uint32_t)got;
    }
    std::free(chunk);
    std::free(fchunk);
    sf_close(f);
    platform_files_close_fd(fd);
    if (!ok || n == 0) {
        std::free(mono);
        return nullptr;
    }
    *frames_out = n;
    *rate_out = (uint32_t)info.samplerate;
    return mono;
}

// Complaints about index.txt's lines, a few of each kind logged.
struct index_complaints {
    log_repeats bad_name, bad_wav;
};

// The WAV of an entry: "sounds/<name>.wav", else "sounds/<last part of name>.wav".
void load_entry_wav(sfx_entry& e, index_complaints* said) {
    char path[sizeof spu_base_dir + SFX_NAME_MAX + 16];
    const char* slash = std::strrchr(e.name, '/');
    // For "voice/jump" the tries are sounds/voice/jump.wav and then sounds/jump.wav; a name
    // without a folder has one try.
    const char* names[2] = {e.name, slash ? slash + 1 : nullptr};
    bool seen = false;
    for (const char* nm : names) {
        if (nm == nullptr || *nm == 0) continue;
        std::snprintf(path, sizeof path, "%ssounds/%s.wav", spu_base_dir, nm);
        if (!file_exists(path)) continue;
        // Separates a WAV that is there but unusable, which is reported, from one that is missing,
        // which passes silently.
        seen = true;
        e.samples = sfx_wav(path, &e.frames, &e.rate);
        if (e.samples != nullptr) return;
    }
    if (seen && log_repeats_take(&said->bad_wav))
        std::fprintf(stderr,
                     "sounds: %s: the WAV cannot be read or is empty; the game's sound plays\n",
                     e.name);
}

// The table may move when it grows, so references to entries taken before this call are no longer
// valid. On failure the old table stays in use.
bool grow_table(void) {
    int want = sfx_cap ? sfx_cap * 2 : SFX_FIRST_CAPACITY;
    sfx_entry* grown = (sfx_entry*)std::realloc(sfx, sizeof(sfx_entry) * (size_t)want);
    if (grown == nullptr) return false;
    sfx = grown;
    sfx_cap = want;
    return true;
}

void read_index(FILE* f) {
    index_complaints said;
    char line[SFX_INDEX_LINE + 1];
    while (std::fgets(line, sizeof line, f)) {
        uint64_t hash;
        long rate;
        char name[SFX_NAME_MAX + 1];
        // Lines that do not parse, such as blank ones, are passed over without a message, as are
        // rates that would not fit the positive int32_t range.
        if (!parse_index_line(line, &hash, &rate, name) || rate < 1 || rate > 0x7FFFFFFFL) continue;
        if (!name_is_safe(name)) {
            if (log_repeats_take(&said.bad_name))
                std::fprintf(stderr, "sounds: a name in index.txt that is not allowed, skipped: %s\n", name);
            continue;
        }
        if (nsfx == sfx_cap && !grow_table()) {
            std::fprintf(stderr, "sounds: out of memory; the first %d entries are used\n", nsfx);
            break;
        }
        // The entry is counted before its WAV is tried and stays without one, so its name still
        // serves the rules and the log.
        sfx_entry& e = sfx[nsfx++];
        std::memset(&e, 0, sizeof e);
        e.hash = hash;
        e.base_rate = (int32_t)rate;
        std::snprintf(e.name, sizeof e.name, "%s", name);
        load_entry_wav(e, &said);
        if (e.samples != nullptr) sfx_loaded++;
    }
    if (uint32_t n = log_repeats_hidden(said.bad_name) + log_repeats_hidden(said.bad_wav))
        std::fprintf(stderr, "sounds: index.txt: %u more warnings like those above (not written one by one)\n",
                     n);
}

void copy_pattern(char* dst, const char* tok) {
    std::snprintf(dst, SFX_PATTERN_MAX + 1, "%s", tok);
}

void read_restart(FILE* f) {
    n_link = 0;
    rst_all = 0;
    n_rst = 0;
    char line[SFX_RESTART_LINE + 1];
    while (std::fgets(line, sizeof line, f)) {
        if (char* hash = std::strchr(line, '#')) *hash = 0;
        // Tokens point into line and each needs a separator from the next, so a line cannot hold
        // more tokens than this array.
        char* toks[SFX_RESTART_LINE];
        int nt = 0;
        // Separators are overwritten with zeros as they are skipped, which ends the token before
        // them; the last token ends at the line's own terminator.
        for (char* p = line; *p;) {
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',') *p++ = 0;
            if (!*p) break;
            toks[nt++] = p;
            while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ',') p++;
        }
        if (nt == 0) continue;
        if (same_nocase(toks[0], "restart")) {
            for (int i = 1; i < nt; i++) {
                if (same_nocase(toks[i], "all")) rst_all = 1;
                else if (n_rst < SFX_MAX_RESTART) copy_pattern(rst_pat[n_rst++], toks[i]);
            }
        } else if (same_nocase(toks[0], "on")) {
            if (n_link >= SFX_MAX_RULES) continue;
            int r = n_link;
            lk_nt[r] = lk_ng[r] = 0;
            bool targets = false;
            for (int i = 1; i < nt; i++) {
                // The arrow must stand alone between separators: "on a b -> c" has triggers a and
                // b and target c, while "a->c" is a single pattern.
                if (std::strcmp(toks[i], "->") == 0) targets = true;
                else if (!targets && lk_nt[r] < SFX_MAX_RULE_SIDE) copy_pattern(lk_trig[r][lk_nt[r]++], toks[i]);
                else if (targets && lk_ng[r] < SFX_MAX_RULE_SIDE) copy_pattern(lk_tgt[r][lk_ng[r]++], toks[i]);
            }
            // A rule lacking either side is not counted, and the next "on" line reuses its slot.
            if (lk_nt[r] > 0 && lk_ng[r] > 0) n_link++;
        }
    }
}

// Expects masks still zero from read_index, since bits are only added. Rule r becomes bit r, so
// rule numbers must stay below 32.
void apply_rules(void) {
    int restarts = 0, triggers = 0, targets = 0;
    for (int i = 0; i < nsfx; i++) {
        sfx_entry& e = sfx[i];
        e.restart = rst_all;
        for (int k = 0; k < n_rst && !e.restart; k++) e.restart = sfx_match(e.name, rst_pat[k]);
        for (int r = 0; r < n_link; r++) {
            for (int k = 0; k < lk_nt[r]; k++)
                if (sfx_match(e.name, lk_trig[r][k])) {
                    e.trigger_mask |= 1u << r;
                    break;
                }
            for (int k = 0; k < lk_ng[r]; k++)
                if (sfx_match(e.name, lk_tgt[r][k])) {
                    e.target_mask |= 1u << r;
                    break;
                }
            triggers += (e.trigger_mask >> r) & 1u;
            targets += (e.target_mask >> r) & 1u;
        }
        restarts += e.restart != 0;
    }
    // Lets key-on skip the scan of the voices when no entry restarts and no rule was read.
    sfx_rules_on = restarts > 0 || n_link > 0;
    std::fprintf(stderr,
                 "sounds: restart.txt: %d efectos con reinicio, %d reglas \"on\" (%d disparadores, "
                 "%d objetivos en el index)\n",
                 restarts, n_link, triggers, targets);
}
} // namespace

// Compares instead of subtracting, because the difference of two 64-bit hashes does not fit an
// int.
int sfx_cmp(const void* a, const void* b) {
    uint64_t x = ((const sfx_entry*)a)->hash, y = ((const sfx_entry*)b)->hash;
    return x < y ? -1 : x > y ? 1 : 0;
}

// A star counts only at the end and is matched against the part after the last slash: "jump*" fits
// "voice/jump2", and "*" alone fits everything. Without a star, the pattern must equal the last
// part or the full name.
int sfx_match(const char* name, const char* pattern) {
    const char* slash = std::strrchr(name, '/');
    const char* last = slash ? slash + 1 : name;
    size_t n = std::strlen(pattern);
    if (n > 0 && pattern[n - 1] == '*') return prefix_nocase(last, pattern, n - 1);
    return same_nocase(pattern, last) || same_nocase(pattern, name);
}

int16_t* sfx_wav(const char* path, uint32_t* frames, uint32_t* rate) {
    return decode_mono(path, frames, rate);
}

// Frees the samples before the table that points to them and zeroes the counts, so it can be
// called again or on an empty table.
void sfx_unload(void) {
    for (int i = 0; i < nsfx; i++) std::free(sfx[i].samples);
    std::free(sfx);
    sfx = nullptr;
    nsfx = sfx_cap = sfx_loaded = 0;
    sfx_rules_on = 0;
    n_link = n_rst = rst_all = 0;
}

void sfx_load(void) {
    sfx_unload();
    // SK_SFXLOG is a switch; 2 or more also logs the sounds the game plays again and again.
    sfx_log = platform_env_on("SK_SFXLOG");
    const char* log = platform_env_get("SK_SFXLOG");
    // The && keeps strtol from running when the switch is off.
    sfx_log_all = sfx_log && std::strtol(log, nullptr, 10) > 1;
    char path[sizeof spu_base_dir + 32];
    std::snprintf(path, sizeof path, "%ssounds/index.txt", spu_base_dir);
    FILE* f = platform_files_open(path);
    if (f == nullptr) return;
    read_index(f);
    std::fclose(f);
    // sfx_find's binary search needs this order. The sort is stable, so entries with the same hash
    // stay in the order of index.txt and the earlier one with a WAV wins.
    std::stable_sort(sfx, sfx + nsfx,
                     [](const sfx_entry& a, const sfx_entry& b) { return sfx_cmp(&a, &b) < 0; });
    std::fprintf(stderr, "sounds: %d efectos sustituidos por WAV (de %d en index.txt)\n", sfx_loaded,
                 nsfx);
    std::snprintf(path, sizeof path, "%ssounds/restart.txt", spu_base_dir);
    f = platform_files_open(path);
    // Without restart.txt the rules stay off, as sfx_unload left them.
    if (f == nullptr) return;
    read_restart(f);
    std::fclose(f);
    apply_rules();
}

uint64_t sfx_hash(uint32_t addr, uint32_t* loop_start, int* repeat) {
    *loop_start = 0;
    *repeat = 0;
    bool loop_seen = false;
    uint64_t h = PLATFORM_HASH_BASIS;
    for (uint32_t b = 0; b < SFX_MAX_BLOCKS; b++) {
        // The mask aligns the address to 16 bytes and wraps it inside the 512 KB of sound memory,
        // so a sample near the top continues at address 0.
        const uint8_t* blk = spu.ram + ((addr + b * 16u) & 0x7FFF0u);
        h = platform_hash(h, blk, 16);
        uint8_t flags = blk[1];
        // Flag bit 2 marks the loop start; the first one counts. A block decodes to 28 samples, so
        // a mark in block 3 gives 84.
        if (!loop_seen && (flags & 4u)) {
            loop_seen = true;
            *loop_start = b * 28u;
        }
        // Bit 0 ends the sample and bit 1 says whether it repeats. An end flag in the first block
        // does not stop the walk. If no end comes within SFX_MAX_BLOCKS, the hash covers that many
        // blocks and repeat stays 0.
        if (b > 0 && (flags & 1u)) {
            *repeat = (flags >> 1) & 1;
            break;
        }
    }
    return h;
}

// Returns the first entry with this hash that has samples, else the first with the hash, else -1.
// Callers must therefore check samples before playing a WAV.
int sfx_find(uint32_t addr, uint32_t* loop_start, int* repeat) {
    uint64_t h = sfx_hash(addr, loop_start, repeat);
    int lo = 0, hi = nsfx;
    while (lo < hi) { // first entry with hash >= h
        int mid = lo + (hi - lo) / 2;
        if (sfx[mid].hash < h) lo = mid + 1;
        else hi = mid;
    }
    // lo equals nsfx when each stored hash is smaller, or the table is empty, so it is tested
    // before the entry is read.
    if (lo == nsfx || sfx[lo].hash != h) return -1;
    for (int i = lo; i < nsfx && sfx[i].hash == h; i++)
        if (sfx[i].samples != nullptr) return i;
    return lo;
}

int sfx_lookup_wanted(void) { return sfx_loaded > 0 || sfx_rules_on || (sfx_log && nsfx > 0); }

// Here v is the voice being keyed on, which is left alone, and e must be a valid index into the
// table.
void sfx_keyon_rules(int v, int e) {
    sfx_entry& E = sfx[e];
    if (sfx_rules_on) {
        for (int j = 0; j < SPU_VOICES; j++) {
            spu_voice& o = spu.vc[j];
            // An index can outlive the table it came from, so it is checked against nsfx before
            // use.
            if (j == v || o.env_state == SPU_ENV_OFF || o.sfx_index < 0 || o.sfx_index >= nsfx)
                continue;
            const sfx_entry& F = sfx[o.sfx_index];
            // Hashes are compared, not indexes, since several entries can share one. The older
            // voice is silenced at once, without a release phase.
            if (E.restart && F.hash == E.hash) {
                o.env_state = SPU_ENV_OFF;
                o.env_level = 0;
                o.pcm = 0;
                o.out = 0;
            } else if (o.pcm != 0 && (E.trigger_mask & F.target_mask) != 0) {
                // The masks share a bit when one rule has this effect as trigger and the other as
                // target: 5 & 4 leaves rule 2. The other voice keeps sounding but starts again
                // from its beginning.
                o.pcm_pos = 0;
            }
        }
    }
    if (sfx_log_all)
        std::fprintf(stderr, "sfx t=%.2fs: %s%s\n", (double)spu.done / SPU_RATE, E.name,
                     E.samples ? "  <- WAV" : "");
    // Each entry is written once until the table is loaded again.
    if (sfx_log && !E.logged) {
        E.logged = 1;
        std::fprintf(stderr, "sfx: %s%s\n", E.name, E.samples ? "  <- WAV de sounds" : "");
    }
}
