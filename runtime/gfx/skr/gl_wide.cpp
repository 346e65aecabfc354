// The derived rectangles of the draw side and the wide-screen adaptation of a list's
// triangles: full-screen HD art placed in the art rectangle, 2D backgrounds widened beyond
// the 4:3 edge, the menus' 3D pictures moved aside for the PC additions. Plain data work.
#include <cmath>

#include "runtime/gfx/skr/gl.h"

namespace {
constexpr float VIRTUAL_W = 1920.0f, VIRTUAL_H = 1080.0f;

struct virt {
    float x, y;
};
virt to_virtual(const skr_rect& d, float x, float y) {
    return {(x - d.x) * VIRTUAL_W / d.w, (y - d.y) * VIRTUAL_H / d.h};
}
void from_virtual(const skr_rect& d, float vx, float vy, skr_vertex& v) {
    v.x = vx * d.w / VIRTUAL_W + d.x;
    v.y = vy * d.h / VIRTUAL_H + d.y;
}

bool depths_positive(const skr_triangle& t) {
    return t.v[0].camera_z > 0 && t.v[1].camera_z > 0 && t.v[2].camera_z > 0;
}
bool depths_flat(const skr_triangle& t) {
    return t.v[0].camera_z <= 0 && t.v[1].camera_z <= 0 && t.v[2].camera_z <= 0;
}
constexpr uint16_t HD_SAMPLING = SKR_MODE_FONT | SKR_MODE_ITEM | SKR_MODE_ART;

virt centroid_virtual(const skr_rect& d, const skr_triangle& t) {
    float cx = (t.v[0].x + t.v[1].x + t.v[2].x) / 3.0f;
    float cy = (t.v[0].y + t.v[1].y + t.v[2].y) / 3.0f;
    return to_virtual(d, cx, cy);
}

// Every vertex on the triangle's box, and not degenerate: an axis-aligned right triangle.
bool axis_aligned_right(const skr_triangle& t, float* x0, float* y0, float* x1, float* y1) {
    float lx = std::fmin(std::fmin(t.v[0].x, t.v[1].x), t.v[2].x);
    float hx = std::fmax(std::fmax(t.v[0].x, t.v[1].x), t.v[2].x);
    float ly = std::fmin(std::fmin(t.v[0].y, t.v[1].y), t.v[2].y);
    float hy = std::fmax(std::fmax(t.v[0].y, t.v[1].y), t.v[2].y);
    for (const skr_vertex& v : t.v) {
        if (v.x != lx && v.x != hx) return false;
        if (v.y != ly && v.y != hy) return false;
    }
    float twice = std::fabs((t.v[1].x - t.v[0].x) * (t.v[2].y - t.v[0].y) -
                            (t.v[2].x - t.v[0].x) * (t.v[1].y - t.v[0].y));
    if (twice < 0.001f) return false;
    *x0 = lx;
    *y0 = ly;
    *x1 = hx;
    *y1 = hy;
    return true;
}

// Moves the vertices on or beyond D's edges out to A's, texture coordinates following the
// triangle's own affine mapping, so the background continues past the 4:3 edge.
void widen_background(const skr_wide_input& in, skr_triangle& t) {
    const skr_vertex p0 = t.v[0], p1 = t.v[1], p2 = t.v[2];
    // u = a x + b y + c over the unchanged triangle (likewise v)
    const double det =
        (double)(p1.x - p0.x) * (p2.y - p0.y) - (double)(p2.x - p0.x) * (p1.y - p0.y);
    const double dux =
        ((double)(p1.u - p0.u) * (p2.y - p0.y) - (double)(p2.u - p0.u) * (p1.y - p0.y)) / det;
    const double duy =
        ((double)(p2.u - p0.u) * (p1.x - p0.x) - (double)(p1.u - p0.u) * (p2.x - p0.x)) / det;
    const double dvx =
        ((double)(p1.v - p0.v) * (p2.y - p0.y) - (double)(p2.v - p0.v) * (p1.y - p0.y)) / det;
    const double dvy =
        ((double)(p2.v - p0.v) * (p1.x - p0.x) - (double)(p1.v - p0.v) * (p2.x - p0.x)) / det;
    const float left = in.d.x, right = in.d.x + in.d.w, top = in.d.y, bottom = in.d.y + in.d.h;
    for (skr_vertex& v : t.v) {
        float x = v.x, y = v.y;
        if (x <= left)
            x = std::fmin(in.a.x, x);
        else if (x >= right)
            x = std::fmax(in.a.x + in.a.w, x);
        if (y <= top)
            y = std::fmin(in.a.y, y);
        else if (y >= bottom)
            y = std::fmax(in.a.y + in.a.h, y);
        if (x != v.x || y != v.y) {
            v.u = (float)(p0.u + dux * (x - p0.x) + duy * (y - p0.y));
            v.v = (float)(p0.v + dvx * (x - p0.x) + dvy * (y - p0.y));
            v.x = x;
            v.y = y;
        }
        v.flags |= SKR_FLAG_WIDENED;
    }
}

// An opaque untextured 2D quad half across the whole of D's width: a view's clear fill, the
// split screen's divider. On a wide frame it spans the widened width as the picture beside it
// does, instead of stopping at the 4:3 edge.
bool across_display(const skr_wide_input& in, const skr_triangle& t) {
    if (!depths_flat(t)) return false;
    constexpr uint16_t excluded =
        SKR_MODE_TEXTURED | SKR_MODE_SEMI | HD_SAMPLING | SKR_MODE_EXTERNAL | SKR_MODE_EXTERNAL_RAW;
    for (const skr_vertex& v : t.v)
        if ((v.mode & excluded) || (v.flags & (SKR_FLAG_FULLSCREEN_ART | SKR_FLAG_MENU_ART))) return false;
    float x0, y0, x1, y1;
    if (!axis_aligned_right(t, &x0, &y0, &x1, &y1)) return false;
    return x0 <= in.d.x && x1 >= in.d.x + in.d.w;
}

// A full-screen 4:3 background quad half of a custom track's menu: removed.
bool custom_track_backdrop(const skr_wide_input& in, const skr_triangle& t) {
    if (!depths_flat(t)) return false;
    constexpr uint16_t excluded =
        SKR_MODE_SEMI | SKR_MODE_FONT | SKR_MODE_ITEM | SKR_MODE_ART | SKR_MODE_EXTERNAL_RAW;
    for (const skr_vertex& v : t.v)
        if ((v.mode & excluded) || v.flags != 0) return false;
    float x0, y0, x1, y1;
    if (!axis_aligned_right(t, &x0, &y0, &x1, &y1)) return false;
    if (y1 - y0 < 0.9f * in.d.h || x1 - x0 < 0.45f * in.d.w) return false;
    if (std::fabs(y0 - in.d.y) > 0.05f * in.d.h) return false;
    if (std::fabs(y1 - (in.d.y + in.d.h)) > 0.05f * in.d.h) return false;
    return true;
}
} // namespace

float skr_aspect_ratio(int aspect, int drawable_w, int drawable_h) {
    if (aspect == 1) return 16.0f / 9.0f;
    if (aspect == 3) return 21.0f / 9.0f;
    if (aspect == 2 && drawable_h > 0) return (float)drawable_w / (float)drawable_h;
    return 4.0f / 3.0f;
}

skr_rect skr_area_rect(skr_rect d, int aspect, int drawable_w, int drawable_h) {
    if (!skr_wide_aspect(aspect) || !(d.w > 0) || !(d.h > 0) || drawable_w <= 0 || drawable_h <= 0)
        return d;
    skr_rect a = d;
    if (aspect == 1) {
        a.w = 1.3333333f * d.w;
    } else if (aspect == 3) {
        a.w = 1.7499999f * d.w;
    } else {
        const float k = ((float)drawable_w / (float)drawable_h) / 1.3333334f;
        if (k >= 1.0f)
            a.w = k * d.w;
        else
            a.h = d.h / k;
    }
    a.x = d.x - (a.w - d.w) * 0.5f;
    a.y = d.y - (a.h - d.h) * 0.5f;
    return a;
}

skr_side_bands skr_bands_beside(skr_rect d, skr_rect a, int frame_w, int frame_h) {
    skr_side_bands b = {0, 0, 0, 0};
    if (a.w > 0) {
        b.left = std::lround((d.x - a.x) / a.w * (float)frame_w);
        b.right = std::lround((a.x + a.w - d.x - d.w) / a.w * (float)frame_w);
    }
    if (a.h > 0) {
        b.top = std::lround((d.y - a.y) / a.h * (float)frame_h);
        b.bottom = std::lround((a.y + a.h - d.y - d.h) / a.h * (float)frame_h);
    }
    return b;
}

skr_rect skr_art_rect(skr_rect d, skr_rect a, int original_assets) {
    if (original_assets) return d;
    const float w43 = 4.0f / 3.0f * d.w;
    if (a.w > 1.01f * w43) return {d.x + (d.w - w43) * 0.5f, a.y, w43, a.h};
    return a;
}

int skr_wide_wanted(const skr_wide_input& in) {
    return in.menu_track_preview || skr_wide_aspect(in.aspect) || in.fullscreen_art ||
           in.multiplayer_menu;
}

void skr_wide_adapt(const skr_wide_input& in, skr_triangle* tris, int32_t count) {
    const bool wide = skr_wide_aspect(in.aspect);
    const bool menu = in.multiplayer_menu && in.main_menu_overlay && !in.has_3d;
    for (int32_t i = 0; i < count; i++) {
        skr_triangle& t = tris[i];
        const skr_vertex& first = t.v[0];
        // the game's own 3D track picture gives way to the custom track's preview
        if (in.menu_track_preview && depths_positive(t) && !(t.v[0].mode & HD_SAMPLING) &&
            !(t.v[1].mode & HD_SAMPLING) && !(t.v[2].mode & HD_SAMPLING)) {
            virt c = centroid_virtual(in.d, t);
            if (c.x > 1120 && c.x < 1620 && c.y > 670 && c.y < 960) {
                t.v[1] = t.v[0];
                t.v[2] = t.v[0];
                continue;
            }
        }
        // The right-hand part of the menu's full-screen picture moves aside for the
        // multiplayer menu. Taken in the order of the rules, the move would be undone by the
        // placement of full-screen art below (it sets every vertex from u, v); so the
        // triangle is placed first and the move applied to where it is placed.
        bool menu_art_aside = false;
        if (menu && (first.flags & SKR_FLAG_FULLSCREEN_ART) && !(first.mode & SKR_MODE_ART)) {
            virt c = centroid_virtual(in.d, t);
            menu_art_aside = c.x > 1100 && c.y > 600 && c.y < 960;
        }
        if (menu && !(first.mode & HD_SAMPLING) && depths_positive(t)) {
            virt c = centroid_virtual(in.d, t);
            if (c.x > 300 && c.x < 1120 && c.y > 260 && c.y < 600) {
                for (skr_vertex& v : t.v) {
                    virt p = to_virtual(in.d, v.x, v.y);
                    from_virtual(in.d, (p.x - 795) * 0.78f + 850, (p.y - 455) * 0.8f + 420, v);
                }
            }
        }
        if (first.flags & SKR_FLAG_FULLSCREEN_ART) {
            for (skr_vertex& v : t.v) {
                v.x = v.u * in.r.w + in.r.x;
                v.y = v.v * in.r.h + in.r.y;
                if (menu_art_aside) {
                    virt p = to_virtual(in.d, v.x, v.y);
                    from_virtual(in.d, (p.x - 1450) * 0.68f + 1360, (p.y - 785) * 0.9f + 785, v);
                }
            }
            continue;
        }
        if (!wide) continue;
        if (!in.has_3d) {
            if (skr_wide_background(in, t)) {
                widen_background(in, t);
                continue;
            }
            if (in.custom_track && custom_track_backdrop(in, t)) {
                for (skr_vertex& v : t.v) {
                    v.x = -9999.0f;
                    v.y = -9999.0f;
                }
                continue;
            }
        }
        // Where the picture beyond the 4:3 edge is drawn (3D content, or the PC look), a quad
        // across the display goes with it: the views' clear colour (a custom track's sky) and
        // the split screen's divider reach the frame's edges.
        if ((in.has_3d || !in.original_assets) && across_display(in, t)) widen_background(in, t);
    }
}

int skr_wide_background(const skr_wide_input& in, const skr_triangle& t) {
    float x0, y0, x1, y1;
    return !in.has_3d && !in.custom_track && !in.original_assets && depths_flat(t) &&
           !(t.v[0].mode & (SKR_MODE_SEMI | SKR_MODE_FONT | SKR_MODE_ITEM)) &&
           axis_aligned_right(t, &x0, &y0, &x1, &y1) && y1 - y0 >= 0.9f * in.d.h;
}
