#pragma once
// Character sets: UTF-8 checks and conversions to UTF-8 through iconv.

#include <string>
#include <string_view>

// A declared charset name made comparable: lower case, without quotes or an
// RFC 2231 language, with names that mailers write and glibc does not know
// replaced by glibc's.
std::string NormalizeCharset(std::string_view charset);

bool IsValidUtf8(std::string_view s);
// The text with every broken UTF-8 sequence replaced by U+FFFD.
std::string RepairUtf8(std::string_view s);
bool HasEightBit(std::string_view s);
// Converts bytes from charset to UTF-8 with iconv. False (out untouched)
// when the charset is unknown. Bytes that are invalid in the charset become
// U+FFFD.
bool ConvertToUtf8(std::string_view bytes, std::string_view charset, std::string& out);
// Text whose charset was not declared: kept when it is ASCII or valid UTF-8,
// read as Windows-1252 otherwise.
std::string UndeclaredToUtf8(std::string_view bytes);
// Text with a declared charset (may be empty: undeclared). An unknown
// charset leaves the bytes as they are; broken sequences in declared UTF-8
// become U+FFFD.
std::string DeclaredToUtf8(std::string_view bytes, std::string_view charset);
// The same for a text of its own: it is handed back without a copy when it
// is already the answer.
std::string DeclaredToUtf8(std::string&& bytes, std::string_view charset);
inline std::string DeclaredToUtf8(const char* bytes, std::string_view charset)
{
    return DeclaredToUtf8(std::string_view(bytes), charset);
}
