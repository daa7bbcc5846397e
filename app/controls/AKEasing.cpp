/*
 * Holds easing curves that each map an elapsed time t in 0..d to a value running from b at t = 0
 * to b + c at t = d, with its own shape in between. The elastic and back curves take extra shape
 * values, where a marker (-1 or 0) means "not given" and a default is chosen instead. getEaseValue
 * selects a curve by number: 0 to 21 come from a table of the four-argument curves, 22 to 30 are
 * called with their markers, and other numbers give 0.
 */
#include "AKEasing.h"

#include <cmath>

namespace controls::AKEasing {

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kOvershoot = 1.70158;

// -1 marks an overshoot that was not given; the default 1.70158 is used in that case.
double Overshoot(double s) { return s == -1 ? kOvershoot : s; }

// Amplitude and phase of an elastic curve whose period p is already chosen. An amplitude not
// given, 0 or below |c| gives amplitude c and phase p/4 (also for c = 0, where asin(c/a)
// would be 0/0).
struct Elastic {
    double A;
    double s;
};

// With c = 100 and a = 50, the amplitude lies below |c|, so A = 100 and s = p/4. With a = 200 and
// p = 0.3, s = 0.3/2π · asin(0.5) = 0.025.
Elastic ElasticShape(double c, double a, double p, double notGiven) {
    if (a == notGiven || a == 0 || a < std::fabs(c)) return {c, p / 4};
    return {a, p / kTwoPi * std::asin(c / a)};
}

// With d = 1000 and no period given, easeOutElastic uses p = 0.3 · 1000 = 300.
double Period(double p, double notGiven, double d, double share) {
    return (p == notGiven || p == 0) ? share * d : p;
}

}  // namespace

double linearTween(double t, double b, double c, double d) { return b + (t * c) / d; }

double easeInQuad(double t, double b, double c, double d) {
    const double u = t / d;
    return b + c * u * u;
}

double easeOutQuad(double t, double b, double c, double d) {
    const double u = t / d;
    // b − c·u(u − 2) equals b + c(2u − u²), which reaches b + c at u = 1 with zero slope.
    return b - c * u * (u - 2);
}

double easeInOutQuad(double t, double b, double c, double d) {
    // v counts time in half durations, from 0 to 2; below 1 the curve accelerates and above 1 it
    // decelerates.
    const double v = t / (d / 2);
    if (v < 1) return b + (c / 2) * v * v;
    // At v = 1.5, (0.5)(−1.5) − 1 = −1.75, which gives b + 0.875c.
    return b - (c / 2) * ((v - 1) * (v - 3) - 1);
}

double easeInCubic(double t, double b, double c, double d) { return b + c * std::pow(t / d, 3); }

double easeOutCubic(double t, double b, double c, double d) {
    const double w = t / d - 1;
    return b + c * (w * w * w + 1);
}

double easeInOutCubic(double t, double b, double c, double d) {
    const double v = t / (d / 2);
    if (v < 1) return b + (c / 2) * v * v * v;
    const double w = v - 2;
    return b + (c / 2) * (w * w * w + 2);
}

double easeInQuart(double t, double b, double c, double d) { return b + c * std::pow(t / d, 4); }

double easeOutQuart(double t, double b, double c, double d) {
    const double w = t / d - 1;
    return b - c * (std::pow(w, 4) - 1);
}

double easeInOutQuart(double t, double b, double c, double d) {
    const double v = t / (d / 2);
    if (v < 1) return b + (c / 2) * std::pow(v, 4);
    return b - (c / 2) * (std::pow(v - 2, 4) - 2);
}

double easeInQuint(double t, double b, double c, double d) { return b + c * std::pow(t / d, 5); }

double easeOutQuint(double t, double b, double c, double d) {
    return b + c * (std::pow(t / d - 1, 5) + 1);
}

double easeInOutQuint(double t, double b, double c, double d) {
    const double v = t / (d / 2);
    if (v < 1) return b + (c / 2) * std::pow(v, 5);
    return b + (c / 2) * (std::pow(v - 2, 5) + 2);
}

double easeInSine(double t, double b, double c, double d) {
    // The cosine falls from 1 to 0, so the value climbs from b to b + c.
    return b + c - c * std::cos(t / d * kHalfPi);
}

double easeOutSine(double t, double b, double c, double d) {
    return b + c * std::sin(t / d * kHalfPi);
}

double easeInOutSine(double t, double b, double c, double d) {
    return b - (c / 2) * (std::cos(t * kPi / d) - 1);
}

double easeInExpo(double t, double b, double c, double d) {
    // 2^(10(0 − 1)) is about 0.001, not 0, so t = 0 is answered exactly with b.
    if (t == 0) return b;
    return b + c * std::pow(2, 10 * (t / d - 1));
}

double easeOutExpo(double t, double b, double c, double d) {
    // Likewise 1 − 2^−10 falls short of 1, so t = d returns b + c exactly.
    if (t == d) return b + c;
    return b + c * (1 - std::pow(2, -10 * t / d));
}

double easeInOutExpo(double t, double b, double c, double d) {
    if (t == 0) return b;
    if (t == d) return b + c;
    const double v = t / (d / 2);
    const double w = v - 1;
    if (v < 1) return b + (c / 2) * std::pow(2, 10 * w);
    return b + (c / 2) * (2 - std::pow(2, -10 * w));
}

double easeInCirc(double t, double b, double c, double d) {
    const double u = t / d;
    // With u = 0.6, √(1 − 0.36) − 1 = −0.2, which gives b + 0.2c.
    return b - c * (std::sqrt(1 - u * u) - 1);
}

double easeOutCirc(double t, double b, double c, double d) {
    const double w = t / d - 1;
    return b + c * std::sqrt(1 - w * w);
}

double easeInOutCirc(double t, double b, double c, double d) {
    const double v = t / (d / 2);
    if (v < 1) return b - (c / 2) * (std::sqrt(1 - v * v) - 1);
    const double w = v - 2;
    return b + (c / 2) * (std::sqrt(1 - w * w) + 1);
}

double easeInElastic(double t, double b, double c, double d, double a, double p) {
    if (t == 0) return b;
    const double u = t / d;
    if (u == 1) return b + c;
    p = Period(p, -1, d, 0.3);
    const Elastic e = ElasticShape(c, a, p, -1);
    const double w = u - 1;
    // Here w runs from −1 to 0, so 2^(10w) grows toward 1 while the sine wave oscillates. The
    // subtraction makes the swing grow in amplitude toward the end.
    return b - e.A * std::pow(2, 10 * w) * std::sin((w * d - e.s) * kTwoPi / p);
}

double easeOutElastic(double t, double b, double c, double d, double a, double p) {
    if (t == 0) return b;
    const double u = t / d;
    // Unlike easeInElastic, the Out and InOut variants treat 0 as "not given"; getEaseValue passes
    // each variant its own marker.
    if (u == 1) return b + c;
    p = Period(p, 0, d, 0.3);
    const Elastic e = ElasticShape(c, a, p, 0);
    return b + c + e.A * std::pow(2, -10 * u) * std::sin((u * d - e.s) * kTwoPi / p);
}

double easeInOutElastic(double t, double b, double c, double d, double a, double p) {
    if (t == 0) return b;
    const double v = t / (d / 2);
    // v = 2 is t = d, which is returned exactly as b + c.
    if (v == 2) return b + c;
    p = Period(p, 0, d, 0.45);
    const Elastic e = ElasticShape(c, a, p, 0);
    const double w = v - 1;
    const double wave = std::sin((w * d - e.s) * kTwoPi / p);
    // Each half of the curve carries half the amplitude, and the second half is measured from b +
    // c.
    if (v < 1) return b - 0.5 * e.A * std::pow(2, 10 * w) * wave;
    return b + c + 0.5 * e.A * std::pow(2, -10 * w) * wave;
}

double easeInBack(double t, double b, double c, double d, double s) {
    s = Overshoot(s);
    const double u = t / d;
    // u²((s + 1)u − s) is negative until u = s/(s + 1), about 0.63 with the default, so the value
    // first dips below b.
    return b + c * u * u * ((s + 1) * u - s);
}

double easeOutBack(double t, double b, double c, double d, double s) {
    s = Overshoot(s);
    const double w = t / d - 1;
    return b + c * (w * w * ((s + 1) * w + s) + 1);
}

double easeInOutBack(double t, double b, double c, double d, double s) {
    // The overshoot is scaled by 1.525 for the two-half curve: with the default, S is about 2.595.
    const double S = Overshoot(s) * 1.525;
    const double v = t / (d / 2);
    if (v < 1) return b + (c / 2) * v * v * ((S + 1) * v - S);
    const double w = v - 2;
    return b + (c / 2) * (w * w * ((S + 1) * w + S) + 2);
}

double easeInBounce(double t, double b, double c, double d) {
    // This mirrors easeOutBounce in time and value, so the bounces come at the start.
    return b + c - easeOutBounce(d - t, 0, c, d);
}

double easeOutBounce(double t, double b, double c, double d) {
    const double u = t / d;
    // At u = 0.5 the second branch applies: w = −0.04545, 7.5625w² = 0.015625, and adding 0.75
    // gives b + 0.765625c. At u = 1 the last branch gives 0.015625 + 0.984375 = 1, which is
    // exactly b + c.
    if (u < 0.36363636363636365) return b + c * 7.5625 * u * u;
    double w, lift;
    if (u < 0.7272727272727273) {
        w = u - 0.5454545454545454;
        lift = 0.75;
    } else if (u < 0.9090909090909091) {
        w = u - 0.8181818181818182;
        lift = 0.9375;
    } else {
        w = u - 0.9545454545454546;
        lift = 0.984375;
    }
    return b + c * (7.5625 * w * w + lift);
}

double easeInOutBounce(double t, double b, double c, double d) {
    // Each half runs a full bounce curve over doubled time, scaled to half of c; the second half
    // starts at b + c/2.
    if (t < d / 2) return b + 0.5 * easeInBounce(2 * t, 0, c, d);
    return b + 0.5 * easeOutBounce(2 * t - d, 0, c, d) + 0.5 * c;
}

double getEaseValue(int32_t method, double t, double b, double c, double d) {
    using Curve = double (*)(double, double, double, double);
    // The index of each entry in this table equals its method number, 0 to 21.
    static constexpr Curve kPlain[] = {
        linearTween,    easeInQuad,     easeOutQuad,     easeInOutQuad,  easeInCubic,
        easeOutCubic,   easeInOutCubic, easeInQuart,     easeOutQuart,   easeInOutQuart,
        easeInQuint,    easeOutQuint,   easeInOutQuint,  easeInSine,     easeOutSine,
        easeInOutSine,  easeInExpo,     easeOutExpo,     easeInOutExpo,  easeInCirc,
        easeOutCirc,    easeInOutCirc};
    // An unknown method yields 0 and not b. When d = 0 the value is returned before any curve
    // would divide t by zero.
    if (method < 0 || method > 30) return 0;
    if (d == 0) return b + c;  // no time to move: already there
    switch (method) {
    case 22: return easeInElastic(t, b, c, d, -1, -1);
    case 23: return easeOutElastic(t, b, c, d, 0, 0);
    case 24: return easeInOutElastic(t, b, c, d, 0, 0);
    case 25: return easeInBack(t, b, c, d, -1);
    case 26: return easeOutBack(t, b, c, d, -1);
    case 27: return easeInOutBack(t, b, c, d, -1);
    case 28: return easeInBounce(t, b, c, d);
    case 29: return easeOutBounce(t, b, c, d);
    case 30: return easeInOutBounce(t, b, c, d);
    default: return kPlain[method](t, b, c, d);
    }
}

}  // namespace controls::AKEasing
