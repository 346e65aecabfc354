// The custom-track code's maths: a 3-vector of doubles with its operators, and the
// transcendental functions, computed here in a fixed order of
// double operations (range reduction, then a series), so that road frames and cameras come
// out bit for bit the same on every machine and C library: the C library's sin, cos, acos
// and atan2 may differ in their last bits between systems, and these results reach guest
// memory. Accurate to a few units in the last place over the ranges the code uses.
#pragma once

#include <cmath>

double track_sin(double x);
double track_cos(double x);
double track_atan2(double y, double x);
double track_acos(double c); // c clamped to -1..1 by the caller
double track_log10(double x); // x > 0

// A point or direction in doubles: the spatial queries and the road frames compute in it.
namespace track_vec {
struct vec {
    double x, y, z;
};
inline vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec operator*(vec a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline vec of(const float p[3]) { return {p[0], p[1], p[2]}; }
inline void put(float out[3], vec v) {
    out[0] = (float)v.x;
    out[1] = (float)v.y;
    out[2] = (float)v.z;
}
inline bool finite(vec v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
} // namespace track_vec
