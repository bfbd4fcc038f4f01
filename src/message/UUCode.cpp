/*
 * Uudecodes line by line. cUUDecoder takes the first non-empty line containing "begin" as the
 * header and keeps the file name from it. Each later line decodes its stated byte count from
 * groups of four characters, and a line of length zero ends the data. TUUCode::DecodeStream reads
 * a stream line by line, reports progress by position, feeds the decoder and writes what each line
 * yields.
 */
#include "message/UUCode.h"

#include <algorithm>

bool cUUDecoder::FeedLine(std::string_view line, std::string& out)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.size() > 80) line = line.substr(0, 80);
    // The length character is (c - 32) & 63: "M" gives 45, while " " and "`" both give 0, which
    // ends the data.
    int length = line.empty() ? 0 : (((unsigned char)line[0] - 32) & 63);
    if (length == 0) {
        if (!begin_) throw EUUError("No begin line");
        return false;
    }
    if (!begin_ && line.find("begin") != std::string_view::npos) {
        begin_ = true;
        // The name starts after the first ten characters: "begin 644 a.txt" gives "a.txt".
        name_ = line.size() > 10 ? std::string(line.substr(10)) : std::string();
        return true;
    }
    auto at = [&](size_t k) -> uint32_t { return k < line.size() ? (((unsigned char)line[k] - 32) & 63) : 0; };
    int remaining = length;
    // Each group of four characters gives three bytes, and the last group is trimmed to what
    // remains. A length of 4 takes two groups, giving 3 + 1 bytes.
    for (size_t k = 1; remaining > 0; k += 4) {
        uint32_t c1 = at(k), c2 = at(k + 1), c3 = at(k + 2), c4 = at(k + 3);
        char b[3] = {(char)((c1 << 2) | (c2 >> 4)), (char)((c2 << 4) | (c3 >> 2)), (char)((c3 << 6) | c4)};
        out.append(b, (size_t)std::min(remaining, 3));
        remaining -= 3;
    }
    return true;
}

void TUUCode::DecodeStream(std::istream& source, std::ostream& dest, std::string& fileName)
{
    std::streampos start = source.tellg();
    source.seekg(0, std::ios::end);
    // The size is measured from the current position to the end of the stream. When tellg fails,
    // the size is 0 and no progress is reported.
    std::streamoff size = start == std::streampos(-1) ? 0 : (std::streamoff)(source.tellg() - start);
    source.clear();
    if (start != std::streampos(-1)) source.seekg(start);
    if (source.peek() == std::char_traits<char>::eof()) throw EUUError("Empty source stream");
    source.clear();

    cUUDecoder dec;
    std::string line, out;
    for (;;) {
        std::streamoff pos = start == std::streampos(-1) ? 0 : (std::streamoff)(source.tellg() - start);
        // A failed read at the end gives an empty line, which FeedLine treats as the end of the
        // data, or as no begin line.
        if (!std::getline(source, line)) line.clear();
        std::string_view view(line);
        while (!view.empty() && view.back() == '\r') view.remove_suffix(1);
        int length = view.empty() ? 0 : (((unsigned char)view[0] - 32) & 63);
        // Repeats FeedLine's tests, so progress is reported only for lines that decode, not for
        // the begin or end line.
        bool dataLine = length != 0 && !(!dec.SawBegin() && view.substr(0, 80).find("begin") != std::string_view::npos);
        if (dataLine && OnDecode && size > 0) OnDecode(this, (int)(pos * 100 / size));
        out.clear();
        if (!dec.FeedLine(view, out)) break;
        dest.write(out.data(), (std::streamsize)out.size());
    }
    fileName = dec.FileName();
}
