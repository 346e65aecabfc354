// The transcendental functions of the custom-track code, computed here in a fixed order of
// double operations (range reduction, then a series), so that road frames and cameras come
// out bit for bit the same on every machine and C library: the C library's sin, cos, acos
// and atan2 may differ in their last bits between systems, and these results reach guest
// memory. Accurate to a few units in the last place over the ranges the code uses.
#pragma once

double track_sin(double x);
double track_cos(double x);
double track_atan2(double y, double x);
double track_acos(double c); // c clamped to -1..1 by the caller
double track_log10(double x); // x > 0
