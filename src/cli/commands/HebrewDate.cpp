// quillmoor-cli hebrew-date YYYY-MM-DD: the Hebrew date text that the
// composition window puts behind its date line.

#include "CliCommand.h"

#include "app/HebrewDate.h"
#include "base/DateTime.h"

#include <cstdio>
#include <iostream>

namespace {

void AddHebrewDate(CLI::App& app)
{
    static std::string day;
    auto* c = app.add_subcommand("hebrew-date", "Print the Hebrew calendar date of a day");
    c->add_option("DATE", day, "The day, YYYY-MM-DD")->required();
    c->callback([] {
        int y = 0, m = 0, d = 0;
        char tail = 0;
        // No field widths here, but a trailing character still fills tail: "2024-02-03x" returns 4
        // and is refused.
        if (std::sscanf(day.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3 || y < 1 || m < 1 || m > 12 || d < 1)
            throw cCliError("expected a date as YYYY-MM-DD, got '" + day + "'");
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Gregorian rule: 2024 and 2000 are leap years, 1900 is not. So "2000-02-29" passes (28 +
        // 1), while "1900-02-29" is rejected as no such day.
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        if (d > days[m - 1] + (m == 2 && leap ? 1 : 0)) throw cCliError("no such day: '" + day + "'");
        std::cout << HebrewDateText(EncodeDateTime(y, m, d)) << "\n";
    });
}

}  // namespace

QM_CLI_COMMAND(AddHebrewDate)
