#include "app/HebrewDate.h"
#include "base/DateTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// An independent conversion, counting elapsed days from the calendar's epoch
// year by year (the usual "elapsed days" formula with the two year-length
// corrections) and then month lengths from Tishri. It shares nothing with the
// molad search of the code under test.
constexpr int64_t kFixedOf18991230 = 693594;  // day number with 0001-01-01 = 1
constexpr int64_t kHebrewEpoch = -1373427;    // the day before 1 Tishri of year 1, same count

bool RefLeap(int64_t y) { return (7 * y + 1) % 19 < 7; }

int64_t RefElapsed(int64_t y)
{
    int64_t months = (235 * y - 234) / 19;
    int64_t parts = 12084 + 13753 * months;
    int64_t days = 29 * months + parts / 25920;
    return (3 * (days + 1)) % 7 < 3 ? days + 1 : days;
}

int64_t RefNewYear(int64_t y)
{
    int64_t e0 = RefElapsed(y - 1), e1 = RefElapsed(y), e2 = RefElapsed(y + 1);
    int64_t corr = e2 - e1 == 356 ? 2 : (e1 - e0 == 382 ? 1 : 0);
    return kHebrewEpoch + e1 + corr;
}

cHebrewDate RefFromDays(int64_t daysSince18991230)
{
    int64_t fixed = daysSince18991230 + kFixedOf18991230;
    int64_t y = (fixed - kHebrewEpoch) * 98496 / 35975351 - 1;
    while (RefNewYear(y + 1) <= fixed) ++y;
    int64_t start = RefNewYear(y);
    int64_t len = RefNewYear(y + 1) - start;
    bool leap = RefLeap(y);
    int heshvan = (len % 10 == 5) ? 30 : 29;  // 355 or 385
    int kislev = (len % 10 == 3) ? 29 : 30;   // 353 or 383
    // Month numbers as the code numbers them: a common year has no month 7.
    struct { int month, days; } months[] = {{1, 30}, {2, heshvan}, {3, kislev}, {4, 29}, {5, 30},
                                            {6, leap ? 30 : 29}, {7, leap ? 29 : 0}, {8, 30}, {9, 29},
                                            {10, 30}, {11, 29}, {12, 30}, {13, 29}};
    int64_t off = fixed - start;
    for (auto& m : months) {
        if (off < m.days) return {(int)y, m.month, (int)off + 1};
        off -= m.days;
    }
    return {};
}

std::string Text(int y, int m, int d, int hour = 0) { return HebrewDateText(EncodeDateTime(y, m, d, hour, 30)); }

}  // namespace

// Each row checked against a published Hebrew calendar.
TEST(HebrewDate, KnownDates)
{
    struct { int y, m, d; const char* want; } rows[] = {
        {2024, 10, 3, "1 Tishri 5785"},    {2024, 10, 2, "29 Elul 5784"},
        {2024, 11, 16, "15 Heshvan 5785"}, {2024, 12, 1, "30 Heshvan 5785"},
        {2024, 12, 25, "24 Kislev 5785"},  {2025, 3, 14, "14 AdarI 5785"},
        {2024, 3, 24, "14 AdarII 5784"},   {2024, 4, 23, "15 Nisan 5784"},
        {2000, 1, 1, "23 Tevet 5760"},     {2023, 9, 16, "1 Tishri 5784"},
        {2025, 9, 23, "1 Tishri 5786"},    {2000, 9, 30, "1 Tishri 5761"},
        {1999, 9, 11, "1 Tishri 5760"},    {1948, 5, 14, "5 Iyyar 5708"},
        {1967, 6, 7, "28 Iyyar 5727"},     {2024, 3, 11, "1 AdarII 5784"},
        {2024, 2, 10, "1 AdarI 5784"},     {2022, 3, 17, "14 AdarII 5782"},
    };
    for (auto& r : rows) EXPECT_EQ(Text(r.y, r.m, r.d), r.want) << r.y << "-" << r.m << "-" << r.d;
}

TEST(HebrewDate, TimeOfDayDoesNotMatter)
{
    EXPECT_EQ(Text(2024, 10, 2, 0), "29 Elul 5784");
    EXPECT_EQ(HebrewDateText(EncodeDateTime(2024, 10, 2, 23, 59, 59)), "29 Elul 5784");
    EXPECT_EQ(HebrewDateText(EncodeDateTime(2024, 10, 3, 0, 0, 0)), "1 Tishri 5785");
}

TEST(HebrewDate, EveryDayFrom1900To2100AgreesWithIndependentCount)
{
    // Every day of two centuries: cheap, and no month or weekday is left out.
    double first = EncodeDateTime(1900, 1, 1), last = EncodeDateTime(2100, 12, 31);
    int checked = 0;
    for (int64_t day = (int64_t)first; day <= (int64_t)last; ++day) {
        cHebrewDate want = RefFromDays(day);
        cHebrewDate got = DateToHebrew(day + kHebrewDayOffset);
        ASSERT_EQ(got.Year, want.Year) << day;
        ASSERT_EQ(got.Month, want.Month) << day;
        ASSERT_EQ(got.Day, want.Day) << day;
        ++checked;
    }
    EXPECT_GT(checked, 73000);
}

TEST(HebrewDate, EveryYearBoundaryAndAdarMonthAgreesWithIndependentCount)
{
    // Around each new year (where the postponements decide) and through the
    // Heshvan/Kislev and Adar months of every year 5661-5861.
    for (int64_t y = 5661; y <= 5860; ++y) {
        int64_t ny = RefNewYear(y) - kFixedOf18991230;
        for (int64_t off : {-2, -1, 0, 1, 29, 30, 58, 59, 60, 88, 89, 90, 150, 160, 170, 177, 178, 179, 190, 200}) {
            int64_t day = ny + off;
            cHebrewDate want = RefFromDays(day);
            cHebrewDate got = DateToHebrew(day + kHebrewDayOffset);
            ASSERT_EQ(got.Year, want.Year) << "year " << y << " offset " << off;
            ASSERT_EQ(got.Month, want.Month) << "year " << y << " offset " << off;
            ASSERT_EQ(got.Day, want.Day) << "year " << y << " offset " << off;
        }
    }
}

TEST(HebrewDate, NewYearsOfFiveThousandYearsAgreeWithIndependentCount)
{
    // The postponement after a leap year on a Monday is rare (none falls
    // between 1900 and 2100), so the new years of a far longer span are
    // compared: the day before, the day itself and the day after.
    for (int64_t y = 3000; y <= 8000; ++y) {
        int64_t ny = RefNewYear(y) - kFixedOf18991230;
        for (int64_t off : {-1, 0, 1, 60}) {
            cHebrewDate want = RefFromDays(ny + off);
            cHebrewDate got = DateToHebrew(ny + off + kHebrewDayOffset);
            ASSERT_TRUE(got.Year == want.Year && got.Month == want.Month && got.Day == want.Day)
                << "year " << y << " offset " << off << ": " << got.Day << "/" << got.Month << "/" << got.Year
                << " want " << want.Day << "/" << want.Month << "/" << want.Year;
        }
    }
}

TEST(HebrewDate, YearLengthsAllOccur)
{
    // The independent count must itself cover all six year lengths in the
    // range, or the comparison above would miss the postponement cases.
    bool seen[6] = {};
    const int lengths[6] = {353, 354, 355, 383, 384, 385};
    for (int64_t y = 5661; y <= 5860; ++y) {
        int64_t len = RefNewYear(y + 1) - RefNewYear(y);
        for (int i = 0; i < 6; ++i) seen[i] |= len == lengths[i];
    }
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(seen[i]) << lengths[i];
}
