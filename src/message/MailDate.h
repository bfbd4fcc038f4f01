#pragma once
// Mail dates: the Date header read and written.

#include <string>
#include <string_view>

// A "Date:" header value as local date-time; 0 when it cannot be read, the
// current time when the text is empty. Two-digit years: 00-49 are 2000-2049,
// 50-99 are 1950-1999.
double ParseMailDate(std::string_view text);
// "Tue, 5 Mar 2024 09:07:03 +0100": always with the current local zone.
std::string FormatMailDate(double dt);
// "GMT" when local time is UTC, else "+hhmm"/"-hhmm" (east of UTC is "+").
std::string LocalZoneText();
// A zone text ("+0200", "-0530", "GMT") as a fraction of a day; named zones
// count 0. With relativeToLocal the local zone's offset is subtracted.
double ZoneOffset(std::string_view zone, bool relativeToLocal);

// For tests: pins the local zone offset (minutes east of UTC) that
// LocalZoneText uses; std::nullopt-like reset with ClearZoneOverride.
void SetZoneOverrideForTests(int minutesEastOfUtc);
void ClearZoneOverrideForTests();
