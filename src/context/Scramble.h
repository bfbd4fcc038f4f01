#pragma once
// The reversible form in which passwords are kept in INI files. Each
// character becomes a three-character decimal field; the key word's first
// three letters shift positions 1, 2 and 3 of every group of four.

#include <string>
#include <string_view>

class cIniFile;

std::string ScrambleText(std::string_view text, std::string_view keyWord);
std::string UnscrambleText(std::string_view text, std::string_view keyWord);

// The key word configured in "Options.ini" (default when none is set).
std::string ScrambleKeyWord(const cIniFile& options);
