/*
 * Reads and writes the date of a mail header as a floating date-time whose whole part counts days
 * and whose fraction is the time of day. ParseMailDate splits the header into blank-separated
 * tokens and reads the day, month, year, time and an optional AM/PM marker. It then shifts the
 * result by the header's zone measured against the local zone, so the value it returns is local
 * time. FormatMailDate goes the other way and always names the local zone through LocalZoneText.
 * The local offset comes from localtime_r unless a test has pinned it in gZoneOverride.
 */
#include "message/MailDate.h"

#include "base/DateTime.h"
#include "base/TextUtils.h"

#include <cmath>
#include <ctime>
#include <optional>
#include <vector>

namespace {

// Days are indexed with Sunday at 0, as FormatMailDate's dow computes them; months are indexed
// from January at 0, so a month number m reads kMonthNames[m - 1].
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Empty unless a test pinned it; while it is set it replaces the system's offset everywhere in
// this file, parsing included.
std::optional<int> gZoneOverride;  // minutes east of UTC

// Minutes east of UTC now.
int LocalMinutesEast()
{
    if (gZoneOverride) return *gZoneOverride;
    time_t now = time(nullptr);
    struct tm tmv{};
    localtime_r(&now, &tmv);
    // tm_gmtoff is in seconds east of UTC, so 3600 for a +0100 zone becomes 60 minutes.
    return (int)(tmv.tm_gmtoff / 60);
}

bool AllDigits(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool ReadNumber(std::string_view s, int& out)
{
    // At most nine digits, so the value stays below 1,000,000,000 and fits an int; an empty or
    // signed text is refused.
    if (!AllDigits(s) || s.size() > 9) return false;
    out = 0;
    for (char c : s) out = out * 10 + (c - '0');
    return true;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; ParseMailDate only calls this after it has found the month in
    // kMonthNames.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

}  // namespace

void SetZoneOverrideForTests(int minutesEastOfUtc) { gZoneOverride = minutesEastOfUtc; }
void ClearZoneOverrideForTests() { gZoneOverride.reset(); }

std::string LocalZoneText()
{
    // A zone 60 minutes east gives bias -60 and the text "+0100"; a zone 300 minutes west gives
    // bias 300 and "-0500".
    int bias = -LocalMinutesEast();  // UTC minus local
    if (bias == 0) return "GMT";
    int a = std::abs(bias);
    char buf[16];
    snprintf(buf, sizeof buf, "%c%02d%02d", bias < 0 ? '+' : '-', a / 60, a % 60);
    return buf;
}

double ZoneOffset(std::string_view zone, bool relativeToLocal)
{
    // Only the first five characters count, so "+0200 (CEST)" reads as "+0200". Anything that is
    // not a sign, four digits, hours below 24 and minutes below 60 counts as offset 0.
    std::string_view t = TrimControls(zone).substr(0, 5);
    double offset = 0;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        int h = 0, m = 0;
        if (t.size() == 5 && ReadNumber(t.substr(1, 2), h) && ReadNumber(t.substr(3, 2), m) && h < 24 && m < 60) {
            // Example: "-0530" gives (5 * 60 + 30) / 1440 = 0.229..., which is then negated.
            offset = (h * 60 + m) / 1440.0;
            if (t[0] == '-') offset = -offset;
        }
    }
    // The inner call passes false, so it recurses only one level; a zone equal to the local one
    // then yields 0.
    if (relativeToLocal) offset -= ZoneOffset(LocalZoneText(), false);
    return offset;
}

double ParseMailDate(std::string_view text)
{
    // 0 is the failure value below, so callers can tell an unreadable date from the current time.
    if (text.empty()) return NowDateTime();
    std::string s(text);
    // The weekday and its comma go first, and a trailing comment such as "(UTC)" is cut off at its
    // opening parenthesis.
    if (size_t c = s.find(','); c != std::string::npos) s.erase(0, c + 1);
    if (size_t p = s.find('('); p != std::string::npos) s.erase(p);
    s = ToUpperAscii(TrimControls(s));
    ReplaceAll(s, "\xC2\xA0", " ");  // a non-breaking space written in UTF-8

    std::vector<std::string> tok;
    size_t i = 0;
    // For "5 Mar 2024 09:07:03 +0100" the tokens are 5, MAR, 2024, 09:07:03 and +0100.
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\xA0')) ++i;
        size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\xA0') ++i;
        if (i > b) tok.emplace_back(s.substr(b, i - b));
    }
    // Fewer than four tokens means there is no time token to read.
    if (tok.size() < 4) return 0;

    // Hour, minute and second from the time token: the hour has one or two
    // digits, minute and second two each; the seconds may be missing and
    // anything after them is ignored.
    int hour = 0, minute = 0, second = 0;
    {
        const std::string& t = tok[3];
        size_t c1 = t.find(':');
        // The colon must follow one or two hour digits, so "9:07" and "09:07" pass but ":07" and
        // "123:00" do not.
        if (c1 == std::string::npos || c1 == 0 || c1 > 2) return 0;
        if (!ReadNumber(std::string_view(t).substr(0, c1), hour)) return 0;
        if (t.size() < c1 + 3 || !ReadNumber(std::string_view(t).substr(c1 + 1, 2), minute)) return 0;
        size_t rest = c1 + 3;
        if (t.size() > rest) {
            if (t[rest] != ':' || t.size() < rest + 3 || !ReadNumber(std::string_view(t).substr(rest + 1, 2), second))
                return 0;
        }
    }
    // The marker is recognised only as the fifth token, and the hour must be 1 to 12 before
    // conversion; "9:30 PM" becomes 21:30. Removing the marker moves any zone token into fifth
    // place.
    if (tok.size() >= 5 && (StartsWith(tok[4], "AM") || StartsWith(tok[4], "PM"))) {
        bool pm = tok[4][1] == 'M' && tok[4][0] == 'P';
        if (hour < 1 || hour > 12) return 0;
        if (pm && hour != 12) hour += 12;  // 12 PM is noon
        if (!pm && hour == 12) hour = 0;   // 12 AM is midnight
        tok.erase(tok.begin() + 4);
    }
    // With no zone token the local zone is assumed, so ZoneOffset returns 0 and the time stays as
    // written.
    if (tok.size() == 4) tok.push_back(LocalZoneText());

    int day = 0, year = 0, month = 0;
    if (!ReadNumber(tok[0], day)) return 0;
    // Only the first three letters are compared, so "MARCH" matches as well as "MAR".
    std::string mon = tok[1].substr(0, 3);
    for (int m = 0; m < 12; ++m)
        if (EqualsNoCase(mon, kMonthNames[m])) month = m + 1;
    if (month == 0) return 0;
    if (!ReadNumber(tok[2], year)) return 0;
    // Two-digit years are the obsolete form: 00-49 lie in this century and
    // 50-99 in the last; three-digit years count from 1900.
    if (tok[2].size() <= 2) year += year < 50 ? 2000 : 1900;
    else if (tok[2].size() == 3) year += 1900;
    // Impossible dates are refused: "29 Feb 2023" fails because DaysInMonth gives 28.
    if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return 0;
    if (hour > 23 || minute > 59 || second > 59) return 0;
    double offset = ZoneOffset(tok[4], true);
    // Subtracting the zone's distance from local time gives local time: with a local zone of
    // +0000, "09:07:03 +0100" becomes 08:07:03.
    double result = EncodeDateTime(year, month, day, hour, minute, second, 0) - offset;
    return result;
}

std::string FormatMailDate(double dt)
{
    int y, mo, d, h, mi, s, ms;
    // Round to the second first so 09:07:02.9996 does not print as :02.
    double rounded = std::round(dt * 86400.0) / 86400.0;
    DecodeDateTime(rounded, y, mo, d, h, mi, s, ms);
    long long whole = (long long)std::floor(rounded);
    // The double modulo keeps days before the epoch right: whole -1 gives ((-1 + 6) % 7 + 7) % 7 =
    // 5, a Friday.
    int dow = (int)(((whole + 6) % 7 + 7) % 7);  // 1899-12-30 was a Saturday
    char buf[96];
    // The zone written is always the local one, so dt must already be local time, as ParseMailDate
    // returns it.
    snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %s", kDayNames[dow], d, kMonthNames[mo - 1], y, h, mi,
             s, LocalZoneText().c_str());
    return buf;
}
