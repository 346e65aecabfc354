#include "runtime/tracks/track_math.h"

#include <cmath>

namespace {

constexpr double PI = 3.14159265358979311600e+00;
constexpr double PIO2 = 1.57079632679489655800e+00;
constexpr double PIO4 = 7.85398163397448278999e-01;
// pi / 2 split so that k x PIO2_HI is exact for the k the code meets.
constexpr double PIO2_HI = 1.57079632673412561417e+00;
constexpr double PIO2_LO = 6.07710050650619224932e-11;
constexpr double TWO_OVER_PI = 6.36619772367581382433e-01;
constexpr double LN2 = 6.93147180559945286227e-01;
constexpr double LN10 = 2.30258509299404590109e+00;
constexpr double SQRT_HALF = 7.07106781186547572737e-01;

// sin and cos of |r| <= pi / 4 by their Taylor series, highest term first.
double sin_small(double r) {
    const double r2 = r * r;
    double s = 0;
    for (int k = 21; k >= 3; k -= 2) s = (1.0 - s * r2 / ((double)(k - 1) * (double)k));
    // s now holds 1 - r^2/(2*3) (1 - r^2/(4*5) (...)); the loop above starts from the top
    return r * s;
}
double cos_small(double r) {
    const double r2 = r * r;
    double c = 0;
    for (int k = 22; k >= 2; k -= 2) c = (1.0 - c * r2 / ((double)(k - 1) * (double)k));
    return c;
}

// The quadrant and the remainder of x / (pi / 2).
double reduce(double x, long* quadrant) {
    const double k = std::floor(x * TWO_OVER_PI + 0.5);
    *quadrant = (long)std::fmod(k, 4.0);
    if (*quadrant < 0) *quadrant += 4;
    return (x - k * PIO2_HI) - k * PIO2_LO;
}

// atan of 0 <= t <= 1.
double atan_unit(double t) {
    double base = 0;
    if (t > 0.41421356237309503) { // tan(pi / 8)
        base = PIO4;
        t = (t - 1.0) / (t + 1.0);
    }
    // Halve the angle once more: atan(t) = 2 atan(t / (1 + sqrt(1 + t^2))).
    const double h = t / (1.0 + std::sqrt(1.0 + t * t));
    const double h2 = h * h;
    double s = 0;
    for (int k = 29; k >= 1; k -= 2) s = 1.0 / (double)k - h2 * s;
    return base + 2.0 * h * s;
}

} // namespace

double track_sin(double x) {
    if (!std::isfinite(x)) return NAN;
    long q = 0;
    const double r = reduce(x, &q);
    switch (q) {
    case 0: return sin_small(r);
    case 1: return cos_small(r);
    case 2: return -sin_small(r);
    default: return -cos_small(r);
    }
}

double track_cos(double x) {
    if (!std::isfinite(x)) return NAN;
    long q = 0;
    const double r = reduce(x, &q);
    switch (q) {
    case 0: return cos_small(r);
    case 1: return -sin_small(r);
    case 2: return -cos_small(r);
    default: return sin_small(r);
    }
}

double track_atan2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return NAN;
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (ax == 0 && ay == 0) return 0;
    double a;
    if (std::isinf(ax) || std::isinf(ay))
        a = std::isinf(ax) && std::isinf(ay) ? PIO4 : std::isinf(ax) ? 0.0 : PIO2;
    else
        a = ay <= ax ? atan_unit(ay / ax) : PIO2 - atan_unit(ax / ay);
    if (x < 0) a = PI - a;
    return y < 0 ? -a : a;
}

double track_acos(double c) {
    if (std::isnan(c)) return NAN;
    if (c > 1) c = 1;
    if (c < -1) c = -1;
    return track_atan2(std::sqrt((1.0 - c) * (1.0 + c)), c);
}

double track_log10(double x) {
    if (!(x > 0) || !std::isfinite(x)) return NAN;
    int e = 0;
    double m = std::frexp(x, &e); // x = m 2^e, 0.5 <= m < 1
    if (m < SQRT_HALF) {
        m *= 2;
        e -= 1;
    }
    // ln m = 2 atanh(z), z = (m - 1) / (m + 1), |z| <= 0.172
    const double z = (m - 1.0) / (m + 1.0);
    const double z2 = z * z;
    double s = 0;
    for (int k = 25; k >= 1; k -= 2) s = 1.0 / (double)k + z2 * s;
    return (2.0 * z * s + (double)e * LN2) / LN10;
}
