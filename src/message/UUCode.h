#pragma once
// Uuencoded text.

#include <functional>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

class EUUError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TUUCode;
using TUUNotifyEvent = std::function<void(TUUCode* sender, int percent)>;

// Decodes uuencoded data; encoding is not offered.
class TUUCode {
public:
    TUUNotifyEvent OnEncode;  // never raised
    TUUNotifyEvent OnDecode;  // before each data line, with the position in percent

    // Throws EUUError "Empty source stream" / "No begin line".
    void DecodeStream(std::istream& source, std::ostream& dest, std::string& fileName);
};

// Line-wise uudecoding as DecodeStream does it, for callers that hold the
// lines already. Feed lines (without their break) until it returns false
// (the data ended); Finish throws "No begin line" when none was seen.
class cUUDecoder {
public:
    bool FeedLine(std::string_view line, std::string& out);
    bool SawBegin() const { return begin_; }
    const std::string& FileName() const { return name_; }

private:
    bool begin_ = false;
    std::string name_;
};
