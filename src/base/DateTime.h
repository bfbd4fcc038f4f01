#pragma once
// Date-times are days since 1899-12-30 in local time, the fraction being the
// time of day. These convert them from and to the system's clock.

#include <ctime>
#include <string>

double NowDateTime();
double TimeTToDateTime(time_t t);           // local time
time_t DateTimeToTimeT(double dt);          // local time
// Days since 1899-12-30 of a calendar date and time (no time-zone shift).
double EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);
void DecodeDateTime(double dt, int& year, int& month, int& day, int& hour, int& minute, int& second, int& ms);
// Offset of local time from UTC in minutes at the given local date-time.
int LocalUtcOffsetMinutes(double dt);
// The user's short date and short time, joined by a blank.
std::string FormatShortDateTime(double dt);
// ISO 8601 local time, "2024-03-05T14:07:09".
std::string FormatIsoDateTime(double dt);
