/*
 * Converts a day count into a Hebrew calendar date by molad arithmetic. A moment is kept as a day
 * plus parts of a day. It is advanced by whole cycles, then by years of 12 or 13 months, until the
 * molad lies past a point shortly before the day. FirstOfTishri turns such a molad into a year's
 * first day. DateToHebrew places the day on or after that start, shortly before it, or further
 * back. HeshvanKislev settles the two months whose lengths depend on the year's length.
 */
#include "app/HebrewDate.h"

#include <cmath>

namespace {

constexpr int64_t kPartsPerDay = 25920;
constexpr int64_t kPartsPerMonth = 765433;
constexpr int64_t kPartsPerCycle = 179876755;
constexpr int64_t kFirstMolad = 31524;
constexpr int64_t kNoon = 19440;
constexpr int64_t kTuesdayLimit = 9924;
constexpr int64_t kMondayLimit = 16789;

// Months in each year of the 19-year cycle; the years with 13 months are the leap years IsLeap
// reports.
constexpr int kMonthsPerYear[19] = {12, 12, 13, 12, 12, 13, 12, 13, 12, 12, 13, 12, 12, 13, 12, 12, 13, 12, 13};

bool IsLeap(int yearInCycle) { return kMonthsPerYear[yearInCycle] == 13; }

bool FollowsLeap(int yearInCycle)
{
    switch (yearInCycle) {
    case 0: case 3: case 6: case 8: case 11: case 14: case 17: return true;
    default: return false;
    }
}

// Floor division and modulo: the day counts are positive for every date the
// program meets, but a negative count must not break the arithmetic.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// Always in [0, b) for positive b. For example, FloorDiv(-3, 7) is -1, so FloorMod(-3, 7) = -3 + 7
// = 4.
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// A molad as cycle, year within the cycle, and a moment of Day plus Parts; AddParts keeps Parts
// below kPartsPerDay.
struct cMolad {
    int64_t Cycle = 0;
    int YearInCycle = 0;
    int64_t Day = 0;
    int64_t Parts = 0;
};

// Carries whole days out of the parts. For example, 25000 parts plus 1000 become one more day with
// 80 parts.
void AddParts(cMolad& m, int64_t parts)
{
    m.Parts += parts;
    m.Day += FloorDiv(m.Parts, kPartsPerDay);
    m.Parts = FloorMod(m.Parts, kPartsPerDay);
}

// Starts from an estimated cycle and steps whole cycles while the molad is too early, then steps
// year by year. YearInCycle can end at 19 when every year of the cycle was passed.
cMolad NearestTishriMolad(int64_t d)
{
    cMolad m;
    m.Cycle = FloorDiv(d + 310, 6940);
    int64_t total = kFirstMolad + m.Cycle * kPartsPerCycle;
    m.Day = FloorDiv(total, kPartsPerDay);
    m.Parts = FloorMod(total, kPartsPerDay);
    while (m.Day < d - 6940 + 310) {
        ++m.Cycle;
        AddParts(m, kPartsPerCycle);
    }
    m.YearInCycle = 0;
    while (m.YearInCycle < 19 && m.Day <= d - 74) {
        AddParts(m, kMonthsPerYear[m.YearInCycle] * kPartsPerMonth);
        ++m.YearInCycle;
    }
    return m;
}

// Moves the molad day on by one when the molad is at or after kNoon, or on weekday 2 of a non-leap
// year past kTuesdayLimit, or on weekday 1 after a leap year past kMondayLimit. It adds one more
// day when the result lands on weekday 0, 3 or 5, counted as FloorMod(day, 7).
int64_t FirstOfTishri(int yearInCycle, int64_t moladDay, int64_t parts)
{
    int64_t t = moladDay;
    int64_t w = FloorMod(moladDay, 7);
    // A year-in-cycle of 19 (the loop above ran off the cycle) is the first
    // year of the next cycle.
    int y = yearInCycle % 19;
    if (parts >= kNoon || (!IsLeap(y) && w == 2 && parts >= kTuesdayLimit) ||
        (FollowsLeap(y) && w == 1 && parts >= kMondayLimit)) {
        ++t;
        w = (w + 1) % 7;
    }
    if (w == 0 || w == 3 || w == 5) ++t;
    return t;
}

// The year's length t2 - t gives Heshvan 30 days for 355 or 385, otherwise 29. Here k counts days
// into Heshvan, so k = 31 with 29 Heshvan days gives Kislev 2.
cHebrewDate HeshvanKislev(int year, int64_t d, int64_t t, int64_t t2)
{
    cHebrewDate r;
    r.Year = year;
    int64_t len = t2 - t;
    int64_t k = d - t - 29;
    int heshvanDays = (len == 355 || len == 385) ? 30 : 29;
    if (k <= heshvanDays) {
        r.Month = 2;
        r.Day = (int)k;
    } else {
        r.Month = 3;
        r.Day = (int)(k - heshvanDays);
    }
    return r;
}

}  // namespace

cHebrewDate DateToHebrew(int64_t d)
{
    cMolad m = NearestTishriMolad(d);
    int64_t t = FirstOfTishri(m.YearInCycle, m.Day, m.Parts);
    cHebrewDate r;
    // On or after the year's start, Tishri covers t to t + 29 and Heshvan begins at t + 30. Days
    // past t + 58 need the next year's first day.
    if (d >= t) {
        r.Year = (int)(19 * m.Cycle + m.YearInCycle + 1);
        if (d < t + 30) {
            r.Month = 1;
            r.Day = (int)(d - t + 1);
        } else if (d < t + 59) {
            r.Month = 2;
            r.Day = (int)(d - t - 29);
        } else {
            cMolad next = m;
            // The next molad is this year's months later; % 19 maps a year-in-cycle of 19 back to
            // index 0.
            AddParts(next, kMonthsPerYear[m.YearInCycle % 19] * kPartsPerMonth);
            int64_t t2 = FirstOfTishri((m.YearInCycle + 1) % 19, next.Day, next.Parts);
            return HeshvanKislev(r.Year, d, t, t2);
        }
        return r;
    }

    // Before t, the day belongs to the year before, and its last months are counted back from t.
    r.Year = (int)(19 * m.Cycle + m.YearInCycle);
    if (d >= t - 177) {
        // Each entry tells how far before t a month starts. For example, d = t - 10 passes d > t -
        // 30 first, giving month 13, day 20.
        struct { int64_t back; int month; } const tail[] = {{30, 13}, {60, 12}, {89, 11}, {119, 10}, {148, 9}};
        for (const auto& s : tail) {
            if (d > t - s.back) {
                r.Month = s.month;
                r.Day = (int)(d - t + s.back);
                return r;
            }
        }
        r.Month = 8;
        r.Day = (int)(d - t + 178);
        return r;
    }

    // Further back, k counts from a fixed point before t. The code tries months 7, 6 and 5 in a
    // leap year, or 6 and 5 otherwise, and then month 4 with 29 days.
    int64_t k = d - t + 207;
    int64_t day;
    if (IsLeap((int)FloorMod(r.Year - 1, 19))) {
        r.Month = 7;
        day = k;
        if (day <= 0) { r.Month = 6; day = k + 30; }
        if (day <= 0) { r.Month = 5; day = k + 60; }
    } else {
        r.Month = 6;
        day = k;
        if (day <= 0) { r.Month = 5; day = k + 30; }
    }
    if (day <= 0) {
        r.Month = 4;
        day += 29;
    }
    if (day > 0) {
        r.Day = (int)day;
        return r;
    }
    // Heshvan or Kislev: the first day of this year comes from the molad a
    // year earlier; the Tishri found above begins the next year.
    int64_t t2 = t;
    cMolad prev = NearestTishriMolad(m.Day - 365);
    int64_t t1 = FirstOfTishri(prev.YearInCycle, prev.Day, prev.Parts);
    return HeshvanKislev(r.Year, d, t1, t2);
}

const char* HebrewMonthName(int month)
{
    static const char* const names[] = {"Tishri", "Heshvan", "Kislev", "Tevet", "Shevat", "AdarI", "AdarII",
                                        "Nisan", "Iyyar", "Sivan", "Tammuz", "Av", "Elul"};
    // Months outside 1 to 13 give an empty name instead of reading past the table.
    if (month < 1 || month > 13) return "";
    return names[month - 1];
}

std::string HebrewDateText(double dateTime)
{
    // trunc drops the time of day, and kHebrewDayOffset shifts the whole days into the count
    // DateToHebrew takes.
    int64_t day = (int64_t)std::trunc(dateTime);
    cHebrewDate h = DateToHebrew(day + kHebrewDayOffset);
    return std::to_string(h.Day) + " " + HebrewMonthName(h.Month) + " " + std::to_string(h.Year);
}
