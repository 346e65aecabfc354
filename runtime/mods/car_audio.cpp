// Custom car audio: the clip files of a car's folders read through libsndfile within their
// limits, the voice tags of the game's car-sound routines with their two guards, and the
// choice at key-on of the clip a tagged voice plays.
#include "runtime/mods/car_audio.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/audio/car_audio_seam.h"
#include "runtime/core/cpu.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"

car_audio_voice_tag car_audio_pending[CAR_AUDIO_VOICES];

namespace {

car_audio_stored_clip clips[CAR_ID_COUNT][CAR_AUDIO_CLIPS_PER_CAR];
int counts[CAR_ID_COUNT];
uint64_t pcm_bytes;
void (*detach)(void);

bool same_key(const car_audio_stored_clip& a, const car_audio_stored_clip& b) {
    return a.kind == b.kind && a.program == b.program && a.tone == b.tone && a.event == b.event;
}

// Digits (hexadecimal ones when hex) from *s; false when there are none or the value passes
// the limit.
bool number(const char** s, bool hex, uint32_t limit, uint32_t* out) {
    const char* p = *s;
    uint64_t v = 0;
    int n = 0;
    for (;; p++, n++) {
        int d;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        else break;
        v = v * (hex ? 16 : 10) + (uint64_t)d;
        if (v > limit) return false;
    }
    if (n == 0) return false;
    *out = (uint32_t)v;
    *s = p;
    return true;
}

// The whole file: mono 16-bit samples within the limits and the budget left, or null.
int16_t* read_wav(const char* path, uint64_t room, uint32_t* frames_out, uint32_t* rate_out) {
    int fd = platform_files_open_fd(path);
    if (fd < 0) return nullptr;
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!f) {
        platform_files_close_fd(fd);
        return nullptr;
    }
    int16_t* mono = nullptr;
    const uint64_t frames = info.frames > 0 ? (uint64_t)info.frames : 0;
    const uint32_t rate = info.samplerate > 0 ? (uint32_t)info.samplerate : 0;
    bool ok = (info.channels == 1 || info.channels == 2) && rate >= CAR_AUDIO_RATE_MIN &&
              rate <= CAR_AUDIO_RATE_MAX && frames >= 1 && frames <= CAR_AUDIO_FRAMES_MAX &&
              frames <= (uint64_t)CAR_AUDIO_SECONDS_MAX * rate && frames * 2 <= room;
    int16_t* all = nullptr;
    sf_count_t got = 0;
    if (ok) {
        // Float data is scaled to the 16-bit range (unscaled it would read as silence).
        sf_command(f, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
        all = static_cast<int16_t*>(std::malloc((size_t)frames * (size_t)info.channels * sizeof(int16_t)));
        mono = static_cast<int16_t*>(std::malloc((size_t)frames * sizeof(int16_t)));
        ok = all && mono;
    }
    if (ok) {
        got = sf_readf_short(f, all, (sf_count_t)frames);
        ok = got >= 1;
    }
    if (ok) {
        for (sf_count_t i = 0; i < got; i++)
            mono[i] = info.channels == 2 ? (int16_t)(((int32_t)all[2 * i] + all[2 * i + 1]) / 2) : all[i];
        *frames_out = (uint32_t)got;
        *rate_out = rate;
    }
    std::free(all);
    sf_close(f);
    platform_files_close_fd(fd);
    if (!ok) {
        std::free(mono);
        return nullptr;
    }
    return mono;
}

void sorted_files(const char* folder, std::vector<std::string>* out) {
    out->clear();
    auto take = [](const char* name, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name);
    };
    if (platform_folder_files(folder, take, out) != 0) return;
    std::sort(out->begin(), out->end());
}

bool ram_address(uint32_t a, uint32_t last) { return a != 0 && (a & 0x1FFFFFFFu) <= last; }

// The car id a tagged slot sounds for: the car object table's model in a race, else for the
// first two slots the players' chosen cars; -1 when there is none.
int slot_car(int slot) {
    // Only the six cars have a row of the table; what follows it is other data.
    if (slot < CAR_AUDIO_TABLE_SLOTS) {
        uint32_t model = LW(CAR_AUDIO_OBJECT_TABLE + 12 * (uint32_t)slot);
        if (ram_address(model, 0x1FFFE0u)) {
            uint32_t visual = LW(model + 16);
            if (ram_address(visual, 0x1FFFEFu)) return (int)LBU(visual + 16);
        }
    }
    if (slot <= 1) {
        uint32_t profile = LW(CAR_AUDIO_PROFILES + 4 * (uint32_t)slot);
        if (ram_address(profile, 0x1FFFEFu)) return (int)LBU(profile + CAR_AUDIO_PROFILE_CAR);
    }
    return -1;
}

int voice_of(uint32_t a0) { return (int)(int16_t)(a0 & 0xFFFF); }

const car_audio_clip* take_hook(int voice, uint32_t) { return car_audio_take(voice); }

} // namespace

int car_audio_name_clip(const char* name, car_audio_stored_clip* clip) {
    char low[CAR_AUDIO_NAME_MAX + 1];
    size_t n = std::strlen(name);
    if (n > CAR_AUDIO_NAME_MAX) return 0;
    for (size_t i = 0; i <= n; i++) low[i] = name[i] >= 'A' && name[i] <= 'Z' ? (char)(name[i] - 'A' + 'a') : name[i];
    std::memset(clip, 0, sizeof *clip);
    clip->program = clip->tone = -1;
    if (std::strcmp(low, "engine.wav") == 0) {
        clip->kind = CAR_CLIP_ENGINE;
        clip->play.loop = 1;
        return 1;
    }
    if (std::strcmp(low, "engine_layer.wav") == 0) {
        clip->kind = CAR_CLIP_LAYER;
        clip->play.loop = 1;
        return 1;
    }
    if (std::strcmp(low, "announce.wav") == 0 || std::strcmp(low, "announcer.wav") == 0) {
        clip->kind = CAR_CLIP_ANNOUNCER;
        clip->play.loop = 0;
        return 1;
    }
    const char* s = low;
    uint32_t a, b;
    // sample_<program>_<tone>.wav: plain decimal numbers (no sign) whose OR is at most 127.
    if (std::strncmp(s, "sample_", 7) == 0) {
        s += 7;
        if (!number(&s, false, 0xFFFF, &a) || *s++ != '_' || !number(&s, false, 0xFFFF, &b) ||
            std::strcmp(s, ".wav") != 0 || (a | b) > 127)
            return 0;
        clip->kind = CAR_CLIP_SAMPLE;
        clip->program = (int32_t)a;
        clip->tone = (int32_t)b;
        clip->play.loop = -1;
        return 1;
    }
    // event_<the sound routine's guest address in hexadecimal>.wav
    if (std::strncmp(s, "event_", 6) == 0) {
        s += 6;
        if (!number(&s, true, 0xFFFFFFFFu, &a) || std::strcmp(s, ".wav") != 0) return 0;
        clip->kind = CAR_CLIP_EVENT;
        clip->event = a;
        clip->play.loop = -1;
        return 1;
    }
    return 0;
}

void car_audio_load(int id, const char* folder) {
    if (id < 0 || id >= CAR_ID_COUNT || !folder) return;
    std::vector<std::string> names;
    sorted_files(folder, &names);
    for (const std::string& name : names) {
        car_audio_stored_clip clip;
        if (name.size() > CAR_AUDIO_NAME_MAX || !car_audio_name_clip(name.c_str(), &clip)) continue;
        int place = -1;
        for (int i = 0; i < counts[id]; i++)
            if (same_key(clips[id][i], clip)) place = i;
        if (place < 0 && counts[id] >= CAR_AUDIO_CLIPS_PER_CAR) {
            std::fprintf(stderr, "car-audio: too many clips for id=%d\n", id);
            continue;
        }
        std::string path = std::string(folder) + "/" + name;
        // The clip it replaces gives its bytes back to the budget.
        uint64_t old = place >= 0 ? 2ull * clips[id][place].play.frames : 0;
        uint64_t room = CAR_AUDIO_PCM_BUDGET - pcm_bytes + old;
        uint32_t frames = 0, rate = 0;
        int16_t* samples = path.size() <= CAR_AUDIO_PATH_MAX ? read_wav(path.c_str(), room, &frames, &rate) : nullptr;
        if (!samples) {
            std::fprintf(stderr, "car-audio: invalid/oversized WAV %s; original retained\n", name.c_str());
            continue;
        }
        if (place >= 0) {
            // A voice may still play the old samples: the sound processor lets go of every
            // clip before one is freed.
            if (detach) detach();
            std::free(const_cast<int16_t*>(clips[id][place].play.samples));
            pcm_bytes -= old;
        } else {
            place = counts[id]++;
        }
        clip.play.samples = samples;
        clip.play.frames = frames;
        clip.play.rate = rate;
        clips[id][place] = clip;
        pcm_bytes += 2ull * frames;
        std::fprintf(stderr, "car-audio: loaded id=%d %s (%u Hz, %u frames)\n", id, name.c_str(), rate, frames);
    }
}

void car_audio_reset(void) {
    if (detach) detach();
    for (int id = 0; id < CAR_ID_COUNT; id++) {
        for (int i = 0; i < counts[id]; i++) std::free(const_cast<int16_t*>(clips[id][i].play.samples));
        counts[id] = 0;
    }
    std::memset(clips, 0, sizeof clips);
    pcm_bytes = 0;
    car_audio_clear_pending();
}

void car_audio_set_detach(void (*callback)(void)) { detach = callback; }

void car_audio_clear_pending(void) { std::memset(car_audio_pending, 0, sizeof car_audio_pending); }

const car_audio_stored_clip* car_audio_clips(int id, int* count) {
    if (id < 0 || id >= CAR_ID_COUNT) {
        *count = 0;
        return nullptr;
    }
    *count = counts[id];
    return clips[id];
}

uint64_t car_audio_pcm_bytes(void) { return pcm_bytes; }

void car_audio_tag_voice(uint32_t slot, uint32_t kind, uint32_t event) {
    int voice = voice_of(R[4]);
    if (voice < 0 || voice >= CAR_AUDIO_VOICES) return;
    car_audio_voice_tag& t = car_audio_pending[voice];
    t.set = 1;
    t.slot = (int32_t)slot;
    // The engine start keys two voices: the one on the car's own voice number is the engine,
    // the other its layer.
    t.kind = kind == CAR_CLIP_ENGINE && (uint32_t)voice != slot ? CAR_CLIP_LAYER : (int32_t)kind;
    t.program = (int32_t)(int16_t)(R[6] & 0xFFFF);
    t.tone = (int32_t)(int16_t)(R[7] & 0xFFFF);
    t.event = event;
    t.caller = R[31];
}

void car_audio_wrapper_guard(void) {
    int voice = voice_of(R[4]);
    if (voice < 0 || voice >= CAR_AUDIO_VOICES) return;
    if (R[31] != car_audio_pending[voice].caller) car_audio_pending[voice].set = 0;
}

void car_audio_sdk_guard(void) {
    int voice = voice_of(R[4]);
    if (voice < 0 || voice >= CAR_AUDIO_VOICES) return;
    uint32_t ra = R[31];
    bool from_wrapper = ra >= CAR_AUDIO_WRAPPER_FIRST && ra <= CAR_AUDIO_WRAPPER_LAST;
    if (ra != car_audio_pending[voice].caller && !from_wrapper) car_audio_pending[voice].set = 0;
}

const car_audio_clip* car_audio_take(int voice) {
    if (voice < 0 || voice >= CAR_AUDIO_VOICES) return nullptr;
    car_audio_voice_tag tag = car_audio_pending[voice];
    car_audio_pending[voice].set = 0;
    if (!tag.set || tag.slot < 0 || tag.slot >= CAR_AUDIO_SLOTS) return nullptr;
    int id = slot_car(tag.slot);
    if (id < 0) return nullptr;
    const car_audio_stored_clip *sample = nullptr, *of_kind = nullptr, *event = nullptr, *engine = nullptr;
    for (int i = 0; i < counts[id]; i++) {
        const car_audio_stored_clip& c = clips[id][i];
        if (c.kind == CAR_CLIP_SAMPLE && c.program == tag.program && c.tone == tag.tone) sample = &c;
        if (tag.kind >= CAR_CLIP_ENGINE && tag.kind <= CAR_CLIP_ANNOUNCER && c.kind == tag.kind) of_kind = &c;
        if (c.kind == CAR_CLIP_EVENT && c.event == tag.event) event = &c;
        if (c.kind == CAR_CLIP_ENGINE) engine = &c;
    }
    const car_audio_stored_clip* chosen = sample   ? sample
                                          : of_kind ? of_kind
                                          : event   ? event
                                          : tag.kind == CAR_CLIP_LAYER ? engine
                                                                        : nullptr;
    if (platform_env_on("SK_CAR_AUDIO_LOG"))
        std::fprintf(stderr, "car-audio: id=%d slot=%d voice=%d kind=%d sample_%d_%d.wav event_%08x.wav %s\n", id,
                     tag.slot, voice, tag.kind, tag.program, tag.tone, tag.event, chosen ? "CUSTOM" : "ORIGINAL");
    return chosen ? &chosen->play : nullptr;
}

void car_audio_install(void) {
    // The sound processor lets go of its car clips before any is freed; it registers this
    // itself when its output opens, which may come before the mod layer starts.
    detach = car_pcm_detach;
    car_audio_seam.before_keyon = car_audio_sdk_guard;
    car_audio_seam.tag = car_audio_tag_voice;
    car_audio_seam.before_wrapper = car_audio_wrapper_guard;
    car_audio_seam.engine_template = car_catalog_engine_template;
    spu_hooks.car_audio_take = take_hook;
    spu_hooks.car_audio_set_detach = car_audio_set_detach;
    spu_hooks.car_audio_clear_pending = car_audio_clear_pending;
}
