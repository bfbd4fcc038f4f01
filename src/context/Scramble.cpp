#include "context/Scramble.h"

#include "context/Options.h"
#include "base/TextUtils.h"

#include <cstdio>

namespace {

int KeyValue(std::string_view keyWord, size_t position1)
{
    size_t m = position1 % 4;
    if (m == 0 || m > keyWord.size()) return 0;
    return (unsigned char)keyWord[m - 1];
}

}  // namespace

std::string ScrambleText(std::string_view text, std::string_view keyWord)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        int v = (unsigned char)text[i] + KeyValue(keyWord, i + 1) + 4 - 97;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%3d", v);
        out += buf;
    }
    return out;
}

std::string UnscrambleText(std::string_view text, std::string_view keyWord)
{
    // Profile readers strip the leading blanks of a value, which eats the
    // padding of the first field; fields are right-aligned, so restoring the
    // blanks in front gives the fields back.
    std::string padded;
    if (text.size() % 3 != 0) {
        padded = std::string(3 - text.size() % 3, ' ') + std::string(text);
        text = padded;
    }
    std::string out;
    size_t n = 1;
    while (!text.empty()) {
        std::string_view field = text.substr(0, 3);
        text.remove_prefix(field.size());
        int v;
        if (!ParseInt(TrimBlanks(field), v)) v = 0;
        v -= KeyValue(keyWord, n) + 4 - 97;
        out += char(v & 0xFF);
        ++n;
    }
    return out;
}

std::string ScrambleKeyWord(const cIniFile& options) { return Get(options, opt::ScrambleKey); }
