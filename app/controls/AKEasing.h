// Easing curves: for an elapsed time t out of a duration d, the value that has moved from b by
// part of a total change c. getEaseValue picks a curve by number (0 linear ... 30 in-out
// bounce); the move task calls it once per coordinate and frame.
#pragma once

#include <cstdint>

namespace controls::AKEasing {

// Curve number method at time t. A number outside 0 to 30 gives 0. A duration of 0 or less
// gives the end value b + c at once. A time before 0 or past d follows the curve's formula on,
// so a caller a little late gets a value a little past the end (and the circ curves, whose
// square root has no value there, NaN).
double getEaseValue(int32_t method, double t, double b, double c, double d);

double linearTween(double t, double b, double c, double d);
double easeInQuad(double t, double b, double c, double d);
double easeOutQuad(double t, double b, double c, double d);
double easeInOutQuad(double t, double b, double c, double d);
double easeInCubic(double t, double b, double c, double d);
double easeOutCubic(double t, double b, double c, double d);
double easeInOutCubic(double t, double b, double c, double d);
double easeInQuart(double t, double b, double c, double d);
double easeOutQuart(double t, double b, double c, double d);
double easeInOutQuart(double t, double b, double c, double d);
double easeInQuint(double t, double b, double c, double d);
double easeOutQuint(double t, double b, double c, double d);
double easeInOutQuint(double t, double b, double c, double d);
double easeInSine(double t, double b, double c, double d);
double easeOutSine(double t, double b, double c, double d);
double easeInOutSine(double t, double b, double c, double d);
double easeInExpo(double t, double b, double c, double d);
double easeOutExpo(double t, double b, double c, double d);
double easeInOutExpo(double t, double b, double c, double d);
double easeInCirc(double t, double b, double c, double d);
double easeOutCirc(double t, double b, double c, double d);
double easeInOutCirc(double t, double b, double c, double d);
// Amplitude a and period p: easeInElastic takes -1 for "not given", the other two 0; a period
// or amplitude of 0 always counts as not given.
double easeInElastic(double t, double b, double c, double d, double a, double p);
double easeOutElastic(double t, double b, double c, double d, double a, double p);
double easeInOutElastic(double t, double b, double c, double d, double a, double p);
// Overshoot s: -1 for "not given" (1.70158).
double easeInBack(double t, double b, double c, double d, double s);
double easeOutBack(double t, double b, double c, double d, double s);
double easeInOutBack(double t, double b, double c, double d, double s);
double easeInBounce(double t, double b, double c, double d);
double easeOutBounce(double t, double b, double c, double d);
double easeInOutBounce(double t, double b, double c, double d);

}  // namespace controls::AKEasing
