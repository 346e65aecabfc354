// The last step of a presented frame: the frame image reaches the window box through the
// bloom (three strengths, "shaders/bloom.txt") and the player's own fragment shader from
// the "shaders" folder (the choice remembered in "shaders/current.txt"), or as a plain copy
// when neither is active; and the texts the settings page shows for both.
//
// Main thread only, inside the presentation, with the context current.
#pragma once
#include <cstdint>

// A frame buffer with an RGBA8 texture of width x height (texture unit 3, linear, clamped);
// the pair is created when *fbo is 0, the texture re-specified and attached otherwise.
// The frame buffer stays bound; texture unit 0 is active again afterwards.
void bl_target(uint32_t* fbo, uint32_t* texture, int width, int height);

// Shows the frame image (texture frame_texture, fw x fh) in the window box (x, y, width,
// height in GL's bottom-up pixels of the bound default frame buffer): the user shader is
// re-read when due, then bloom and the user shader are applied when active; otherwise the
// image is copied into the box, filtered linearly when smooth is non-zero, else nearest.
void skr_post_present(uint32_t frame_texture, int fw, int fh, const int32_t box[4], int smooth);

// 1 when the next skr_post_present will be a plain copy that covers its whole box (no user
// shader selected, bloom off); the shader list is read first when it has not been yet.
int skr_post_fills_box(void);

// User shaders.
void skr_shader_rescan(void);
void skr_shader_cycle(int direction);
void skr_shader_disable(void);
void skr_shader_label(char* buffer, int size);
// Case-insensitive name order of the shader list.
int sh_cmp(const char* a, const char* b);

// Bloom.
void skr_bloom_cycle(int direction);
void skr_bloom_set(int level);
const char* skr_bloom_label(void);

// Back to the start state (list unscanned, nothing selected, bloom unread, no programs or
// targets), for tests and for a new context. GL objects are forgotten, not deleted (the
// context that owned them is gone).
void skr_post_forget(void);
