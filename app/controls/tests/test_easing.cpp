// The 31 easing curves: their ends for any begin and change, their midpoints, their values
// before the start and past the end, and the symmetries between the in, out and in-out form
// of each family.
#include "controls/AKEasing.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace controls::AKEasing;

namespace {

// The value each curve reaches halfway from 0 to 1, worked out by hand from its formula.
constexpr double kMidpoint[31] = {
    0.5,                    // linear
    0.25, 0.75, 0.5,        // quad
    0.125, 0.875, 0.5,      // cubic
    0.0625, 0.9375, 0.5,    // quart
    0.03125, 0.96875, 0.5,  // quint
    0.2928932188134524, 0.7071067811865475, 0.5,  // sine: 1 - cos(pi/4), sin(pi/4)
    0.03125, 0.96875, 0.5,                        // expo: 2^-5
    0.1339745962155614, 0.8660254037844386, 0.5,  // circ: 1 - sqrt(3/4), sqrt(3/4)
    -0.015625, 1.015625, 0.5,                     // elastic: a swing of 2^-6 past the half
    -0.0876975, 1.0876975, 0.5,                   // back: (2.70158 / 2 - 1.70158) / 4
    0.234375, 0.765625, 0.5,                      // bounce: 7.5625 (1/2 - 6/11)^2 + 3/4
};

struct Begin {
    double b, c, d;
};

// Begins and changes of both signs and sizes, over durations of microseconds and seconds.
constexpr Begin kCases[] = {{0, 1, 1}, {10, -40, 250000}, {-5, 7.3, 0.003}, {1e6, -3.3, 1e9},
                            {-200, 0.1, 17}};

}  // namespace

TEST(EasingTest, BothEndsAndEverythingBetween) {
    for (int m = 0; m <= 30; ++m) {
        for (const Begin &k : kCases) {
            SCOPED_TRACE(testing::Message() << "method " << m << " b " << k.b << " c " << k.c);
            // Exact up to the rounding of the sums and of sin and cos.
            const double slack = 1e-12 * (std::fabs(k.b) + std::fabs(k.c));
            EXPECT_NEAR(getEaseValue(m, 0, k.b, k.c, k.d), k.b, slack);
            EXPECT_NEAR(getEaseValue(m, k.d, k.b, k.c, k.d), k.b + k.c, slack);
            EXPECT_EQ(getEaseValue(m, 5, k.b, k.c, 0), k.b + k.c) << "no duration: the end at once";
            for (int i = 1; i < 100; ++i) {
                const double value = getEaseValue(m, k.d * i / 100, k.b, k.c, k.d);
                EXPECT_TRUE(std::isfinite(value)) << "at " << i << "%";
            }
        }
    }
}

// Only a duration of 0 has an answer of its own: a negative one keeps to the formula, where
// every curve but in-out bounce (which picks its half by t < d/2) reads time as a share of
// the duration.
TEST(EasingTest, NegativeDurationsFollowTheFormula) {
    EXPECT_EQ(getEaseValue(0, 0.5, 10, 4, -1), 8) << "linear: b + t c / d";
    EXPECT_EQ(getEaseValue(1, 0.5, 10, 4, -1), 11) << "quad: b + c (t / d)^2";
    EXPECT_EQ(getEaseValue(30, -0.5, 0, 1, -1), 0.5 * easeOutBounce(-1 + 1, 0, 1, -1) + 0.5) << "in-out bounce";
    for (int m = 0; m < 30; ++m)
        for (const Begin &k : kCases)
            for (double share : {0.0, 0.25, 0.5, 0.9, 1.0})
                EXPECT_NEAR(getEaseValue(m, -share * k.d, k.b, k.c, -k.d), getEaseValue(m, share * k.d, k.b, k.c, k.d),
                            1e-9 * (std::fabs(k.b) + std::fabs(k.c)))
                    << "method " << m << " b " << k.b << " share " << share;
}

// Before the start and past the end each curve keeps to its formula: a late frame gets a
// value past the target, not the target.
TEST(EasingTest, TimeOutsideTheDurationFollowsTheFormula) {
    const struct {
        int method;
        double u;      // time as a share of the duration
        double value;  // the curve from 0 by 1, worked out by hand
    } cases[] = {
        {0, 1.5, 1.5},            // linear keeps growing
        {0, -0.5, -0.5},
        {1, 2, 4},                // in quad: u^2
        {2, 2, 0},                // out quad comes back to its start
        {4, -1, -1},              // in cubic: u^3
        {5, 2, 2},                // out cubic: (u - 1)^3 + 1
        {13, 2, 2},               // in sine: 1 - cos(pi)
        {16, 2, 1024},            // in expo: 2^(10 (u - 1))
        {17, 2, 1 - 1.0 / (1 << 20)},
        {25, -1, -4.40316},       // in back: u^2 (2.70158 u - 1.70158)
        {29, 1.5, 3.234375},      // out bounce, last branch: 7.5625 (6/11)^2 + 0.984375
        {30, 1.5, 5.125},         // in-out bounce: (7.5625 (23/22)^2 + 0.984375) / 2 + 1/2
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " at " << c.u);
        EXPECT_NEAR(getEaseValue(c.method, c.u, 0, 1, 1), c.value, 1e-9);
        EXPECT_NEAR(getEaseValue(c.method, c.u * 250000, 10, -40, 250000), 10 - 40 * c.value, 1e-6);
    }
    // The circle has no value past its end.
    EXPECT_TRUE(std::isnan(getEaseValue(19, 2, 0, 1, 1)));
}

TEST(EasingTest, MidpointsAndNoChange) {
    for (int m = 0; m <= 30; ++m) {
        SCOPED_TRACE(testing::Message() << "method " << m);
        EXPECT_NEAR(getEaseValue(m, 0.5, 0, 1, 1), kMidpoint[m], 1e-12);
        // The same curve stretched: begin 10, change -40, over 250 ms in microseconds.
        EXPECT_NEAR(getEaseValue(m, 125000, 10, -40, 250000), 10 - 40 * kMidpoint[m], 1e-9);
        for (double t : {0.1, 0.37, 0.5, 0.81})
            EXPECT_NEAR(getEaseValue(m, t, 3, 0, 1), 3, 1e-12) << "no change stays at b, t " << t;
    }
}

TEST(EasingTest, NumbersOutsideTheTableAnswerZero) {
    for (int m : {-1, 31, 1000})
        for (double t : {0.0, 0.5, 1.0}) EXPECT_EQ(getEaseValue(m, t, 7, 3, 1), 0) << m;
}

TEST(EasingTest, InOutAndInOutSymmetries) {
    using Curve = double (*)(double, double, double, double);
    struct Family {
        const char *name;
        Curve in, out, inOut;
        bool inOutIsDoubleSpeedIn;  // the first half of in-out is the in curve at double speed
    };
    const Family families[] = {
        {"quad", easeInQuad, easeOutQuad, easeInOutQuad, true},
        {"cubic", easeInCubic, easeOutCubic, easeInOutCubic, true},
        {"quart", easeInQuart, easeOutQuart, easeInOutQuart, true},
        {"quint", easeInQuint, easeOutQuint, easeInOutQuint, true},
        {"sine", easeInSine, easeOutSine, easeInOutSine, true},
        {"expo", easeInExpo, easeOutExpo, easeInOutExpo, true},
        {"circ", easeInCirc, easeOutCirc, easeInOutCirc, true},
        {"elastic", [](double t, double b, double c, double d) { return easeInElastic(t, b, c, d, -1, -1); },
         [](double t, double b, double c, double d) { return easeOutElastic(t, b, c, d, 0, 0); },
         [](double t, double b, double c, double d) { return easeInOutElastic(t, b, c, d, 0, 0); }, false},
        {"back", [](double t, double b, double c, double d) { return easeInBack(t, b, c, d, -1); },
         [](double t, double b, double c, double d) { return easeOutBack(t, b, c, d, -1); },
         [](double t, double b, double c, double d) { return easeInOutBack(t, b, c, d, -1); }, false},
        {"bounce", easeInBounce, easeOutBounce, easeInOutBounce, true},
    };
    const double b = -12, c = 30, d = 8;
    for (const Family &f : families) {
        for (double t : {0.3, 1.0, 2.5, 3.9, 5.2, 7.7}) {
            SCOPED_TRACE(testing::Message() << f.name << " at " << t);
            EXPECT_NEAR(f.out(t, b, c, d), 2 * b + c - f.in(d - t, b, c, d), 1e-9);
            EXPECT_NEAR(f.inOut(t, b, c, d), 2 * b + c - f.inOut(d - t, b, c, d), 1e-9);
            if (f.inOutIsDoubleSpeedIn && t < d / 2) {
                EXPECT_NEAR(f.inOut(t, b, c, d), b + (f.in(2 * t, b, c, d) - b) / 2, 1e-9);
            }
        }
    }
}

TEST(EasingTest, OvershootAndElasticArguments) {
    // The back curves leave the range by about a tenth of the change; the elastic ones swing
    // around the end.
    EXPECT_LT(getEaseValue(25, 0.2, 0, 100, 1), 0);
    EXPECT_GT(getEaseValue(26, 0.8, 0, 100, 1), 100);
    EXPECT_NEAR(easeInBack(0.5, 0, 1, 1, 0), 0.125, 1e-15) << "an overshoot of 0 is used as given";
    // A period or amplitude of 0 counts as not given, also with no change (asin(0/0) before).
    for (double t : {0.2, 0.5, 0.9}) {
        EXPECT_EQ(easeInElastic(t, 4, 2, 1, 0, 0), easeInElastic(t, 4, 2, 1, -1, -1));
        EXPECT_EQ(easeOutElastic(t, 4, 0, 1, 0, 0), 4);
        EXPECT_EQ(easeInOutElastic(t, 4, 0, 1, 0, 0), 4);
        EXPECT_EQ(easeInElastic(t, 4, 0, 1, 0, 0), 4);
    }
    // An amplitude above the change is used as given.
    EXPECT_NE(easeOutElastic(0.5, 0, 1, 1, 2, 0.3), easeOutElastic(0.5, 0, 1, 1, 0, 0.3));
}
