#pragma once
// Base64, whole or in slices.

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

// Incremental RFC 2045 decoder: feed it any slices of the text; characters
// outside the alphabet (line breaks, blanks, "=") are skipped. A last group
// of 2 or 3 characters gives 1 or 2 bytes at Finish.
class cBase64Decoder {
public:
    // Appends the decoded bytes of the slice to out.
    void Feed(std::string_view text, std::string& out);
    // Writes to out, which must hold text.size() / 4 * 3 + 3 bytes; returns
    // how many were written.
    size_t Feed(std::string_view text, char* out);
    void Finish(std::string& out);

private:
    uint32_t acc_ = 0;
    int count_ = 0;
};

void Base64DecodeStream(std::istream& source, std::ostream& dest);
std::string Base64Decode(std::string_view text);
// Lines of at most 76 characters (57 bytes each); every line is passed to
// emit without its line break. A source whose length is a multiple of 57
// (an empty one too) ends with one empty line.
void EncodeBase64Lines(std::istream& source, const std::function<void(std::string_view)>& emit);
void EncodeBase64Lines(std::istream& source, std::ostream& dest);  // lines each followed by CR LF
std::string Base64Encode(std::string_view bytes);                   // one line, no break
