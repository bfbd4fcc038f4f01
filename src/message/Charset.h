#pragma once
// Character set names as the converters of this folder use them.

#include <string>
#include <string_view>

// A declared charset name made comparable: lower case, without quotes or an
// RFC 2231 language, with names that mailers write and glibc does not know
// replaced by glibc's.
std::string NormalizeCharset(std::string_view charset);
