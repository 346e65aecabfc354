// TEST-ONLY stand-in for the post-process chain while runtime/gfx/skr/post.cpp is not in the
// tree: the frame image is copied into the window box (linear when smooth, else nearest),
// which is what the chain does with no bloom and no user shader. CMakeLists.txt links it
// only while post.cpp is missing; delete this file (and that block) once it is there.
#include <epoxy/gl.h>

#include "runtime/gfx/skr/post.h"

void bl_target(uint32_t* fbo, uint32_t* texture, int width, int height) {
    if (!*fbo) {
        glGenFramebuffers(1, fbo);
        glGenTextures(1, texture);
    }
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
}

void skr_post_present(uint32_t frame_texture, int fw, int fh, const int32_t box[4], int smooth) {
    GLint draw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    GLuint read = 0;
    glGenFramebuffers(1, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame_texture, 0);
    glBlitFramebuffer(0, 0, fw, fh, box[0], box[1], box[0] + box[2], box[1] + box[3],
                      GL_COLOR_BUFFER_BIT, smooth ? GL_LINEAR : GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw);
}

void skr_post_install(void) {}
void skr_post_forget(void) {}
