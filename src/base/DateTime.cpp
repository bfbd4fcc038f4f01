/*
 * Converts between the program's date-times (days since 1899-12-30, with the time of day as the
 * fraction) and calendar fields, time_t and text. EncodeDateTime and DecodeDateTime do the
 * calendar arithmetic themselves, with no time zone. The time_t and formatting functions go
 * through localtime_r and mktime, so their results depend on the process's local time zone.
 */
#include "base/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March, so the leap day ends the year and January and February belong
    // to the year before. Traced for 1970-01-01: y becomes 1969, doy 306, doe 135080, and the
    // result is 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = (int)(doy - (153 * mp + 2) / 5 + 1);
    m = (int)(mp < 10 ? mp + 3 : mp - 9);
    y = (int)(yy + (m <= 2));
}

constexpr long long kEpochShift = 25569;  // days from 1899-12-30 to 1970-01-01

}  // namespace

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    // For 1970-01-01 06:00 this gives 25569 + 0.25 = 25569.25.
    double days = (double)(DaysFromCivil(year, (unsigned)month, (unsigned)day) + kEpochShift);
    double frac = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + ms) / 86400000.0;
    // Days before 1899-12-30 keep the time as a positive fraction with a negative whole part.
    return days >= 0 ? days + frac : days - frac;
}

void DecodeDateTime(double dt, int& year, int& month, int& day, int& hour, int& minute, int& second, int& ms)
{
    // trunc and fabs undo EncodeDateTime's sign rule: -1.5 splits into day -1 plus half a day,
    // which is 12:00 on 1899-12-29.
    double whole = std::trunc(dt);
    double frac = std::fabs(dt - whole);
    long long msOfDay = std::llround(frac * 86400000.0);
    // Rounding a fraction just below 1 can give a whole day of milliseconds. That value then
    // counts as 00:00 of the next day, one further from zero.
    if (msOfDay >= 86400000LL) {
        msOfDay -= 86400000LL;
        whole += dt >= 0 ? 1 : -1;
    }
    CivilFromDays((long long)whole - kEpochShift, year, month, day);
    hour = (int)(msOfDay / 3600000);
    minute = (int)(msOfDay / 60000 % 60);
    second = (int)(msOfDay / 1000 % 60);
    ms = (int)(msOfDay % 1000);
}

double TimeTToDateTime(time_t t)
{
    struct tm lt {};
    localtime_r(&t, &lt);
    // Seconds only: the milliseconds are zero.
    return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
}

double NowDateTime()
{
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Milliseconds since the epoch are split into whole seconds for localtime_r and a remainder
    // passed as ms.
    time_t secs = (time_t)(ms / 1000);
    struct tm lt {};
    localtime_r(&secs, &lt);
    return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, (int)(ms % 1000));
}

time_t DateTimeToTimeT(double dt)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    struct tm lt {};
    lt.tm_year = y - 1900;
    lt.tm_mon = mo - 1;
    lt.tm_mday = d;
    lt.tm_hour = h;
    lt.tm_min = mi;
    lt.tm_sec = s;
    // -1 lets mktime decide whether daylight saving applies. The milliseconds of dt are dropped.
    lt.tm_isdst = -1;
    return mktime(&lt);
}

int LocalUtcOffsetMinutes(double dt)
{
    time_t t = DateTimeToTimeT(dt);
    struct tm lt {};
    localtime_r(&t, &lt);
    // tm_gmtoff is in seconds and positive east of UTC; it is the offset in force at dt.
    return (int)(lt.tm_gmtoff / 60);
}

std::string FormatShortDateTime(double dt)
{
    time_t t = DateTimeToTimeT(dt);
    struct tm lt {};
    localtime_r(&t, &lt);
    char buf[128];
    // strftime returns 0 when the text does not fit, which gives an empty string.
    size_t n = strftime(buf, sizeof buf, "%x %H:%M", &lt);
    return std::string(buf, n);
}

std::string FormatIsoDateTime(double dt)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    char buf[64];
    // The milliseconds are left out.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    return buf;
}
