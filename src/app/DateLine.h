#pragma once
// The date line a composition may start with: the short date and time,
// optionally followed by today's Hebrew calendar date.
#include <string>

std::string ComposeDateLine(double now, bool withHebrewDate);
