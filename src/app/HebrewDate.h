#pragma once
// Dates of the Hebrew calendar by the arithmetic molad method: time is
// counted in parts (1080 to the hour) from a first molad, the molad of Tishri
// nearest to a date is found, the postponement rules give the first day of
// Tishri, and months are counted back or forward from it.

#include <cstdint>
#include <string>

struct cHebrewDate {
    int Year = 0;
    int Month = 0;  // 1 Tishri ... 6 AdarI, 7 AdarII (leap years only), 8 Nisan ... 13 Elul
    int Day = 0;
};

// The method's day count of a date: whole days since 1899-12-30 + this.
inline constexpr int64_t kHebrewDayOffset = 2067022;

cHebrewDate DateToHebrew(int64_t dayCount);

// "Tishri", "Heshvan", ... "Elul"; empty for a number outside 1..13.
const char* HebrewMonthName(int month);

// Day, month name and year of a local date-time, e.g. "1 Tishri 5785". The
// time of day plays no part (the Hebrew day is not advanced at sunset).
std::string HebrewDateText(double dateTime);
