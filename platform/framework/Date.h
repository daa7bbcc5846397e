// The framework's date: a moment told as seconds since 1 January 1904 00:00:00 on the date's
// own clock, which runs GMTOffset hours ahead of GMT. Changing the offset keeps the moment and
// moves the seconds; changing the seconds moves the moment.
#pragma once

namespace framework {

class Date {
public:
    Date();  // now, with the local time zone's current offset
    // The moment `gmtSeconds` after 1 January 1904 GMT, on a clock `gmtOffset` hours ahead of GMT.
    Date(double gmtSeconds, double gmtOffset) : myGMTSeconds(gmtSeconds), myGMTOffset(gmtOffset) {}

    double TotalSeconds() const { return myGMTSeconds + myGMTOffset * 3600.0; }
    void SetTotalSeconds(double seconds) { myGMTSeconds = seconds - myGMTOffset * 3600.0; }
    double GMTOffset() const { return myGMTOffset; }  // hours
    void SetGMTOffset(double hours) { myGMTOffset = hours; }

    // Seconds from 1 January 1904 to 1 January 1970, both GMT.
    static constexpr double kSecondsFrom1904To1970 = 2082844800.0;

private:
    double myGMTSeconds;  // seconds since 1904 in GMT
    double myGMTOffset;
};

}  // namespace framework
