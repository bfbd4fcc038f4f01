#pragma once
// Small text helpers shared by every subsystem. Text is bytes (UTF-8 on this
// platform); "case" means ASCII case, as the stored files expect.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string_view TrimBlanks(std::string_view s);        // blanks and tabs
std::string_view TrimControls(std::string_view s);      // blanks and every byte below 33
std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view s, std::string_view prefix);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from = 0);
void ReplaceAll(std::string& s, std::string_view from, std::string_view to);

// Whole-string decimal integer with optional sign and surrounding blanks, or
// "$"/"0x" hexadecimal as profile files accept; false when it is not a number.
bool ParseInt(std::string_view s, int& out);
bool ParseInt64(std::string_view s, int64_t& out);

// "512 bytes", "1.50 KB", "2,048.00 KB", "3.25 MB".
std::string FormatByteSize(int64_t n);

// A decimal with two places and thousands separators ("%.2n").
std::string FormatNumber2(double v);

struct cMailtoParts {
    std::string Address;
    std::string Subject;
};
// "mailto:" (exact) is removed, the rest lower-cased and split at the first
// "?subject="; no percent-decoding and no other parameters.
cMailtoParts ParseMailtoUrl(std::string_view text);

// Splits text at CR LF, LF or CR into lines (a final line break adds no
// empty line).
std::vector<std::string> SplitLines(std::string_view text);
// Lines each followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

// Upper-case, colon-separated form of a SHA-256 fingerprint typed with or
// without colons or blanks, in any case; empty when it is not 32 bytes of hex.
std::string NormalizeFingerprint(std::string_view text);
