/*
 * Formats the short date and time, appending the Hebrew date when asked.
 */
#include "app/DateLine.h"

#include "app/HebrewDate.h"
#include "base/DateTime.h"

std::string ComposeDateLine(double now, bool withHebrewDate)
{
    std::string line = FormatShortDateTime(now);
    if (withHebrewDate) line += " " + HebrewDateText(now);
    return line;
}
