/*
 * Keeps the sender addresses whose remote pictures load without asking, as boolean keys in one INI
 * section of a file in the config folder. Both functions lowercase the address first, so
 * differently cased spellings share one key. Both refuse any key that StorableAddress rejects.
 */
#include "ui/RemotePictureSenders.h"

#include "context/AppContext.h"
#include "base/IniFile.h"
#include "context/Options.h"
#include "base/TextUtils.h"

namespace {

std::string SendersFile() { return App().Loc.ConfigFolder + opt::RemotePicturesFile; }

// An address usable as a key: one "@", no blanks, no control characters and
// nothing that the INI layout gives a meaning ("=", brackets, a leading ";").
bool StorableAddress(const std::string& a)
{
    // An empty address, one over 320 characters, one with no "@" or one starting with ";" is
    // refused.
    if (a.empty() || a.size() > 320 || a.find('@') == std::string::npos || a[0] == ';') return false;
    for (unsigned char c : a)
        if (c <= ' ' || c == 0x7f || c == '=' || c == '[' || c == ']') return false;
    return true;
}

}  // namespace

bool AlwaysLoadPicturesFrom(const std::string& address)
{
    const std::string key = ToLowerAscii(address);
    // Without a config folder there is no file to consult, so the answer is no.
    if (!StorableAddress(key) || App().Loc.ConfigFolder.empty()) return false;
    cIniFile ini(SendersFile());
    return ini.ReadBool(opt::RemotePicturesSenders, key, false);
}

bool RememberPicturesFrom(const std::string& address, std::string& why)
{
    const std::string key = ToLowerAscii(address);
    if (!StorableAddress(key)) {
        why = "the sender has no usable address";
        return false;
    }
    cIniFile ini(SendersFile());
    if (!ini.WriteBool(opt::RemotePicturesSenders, key, true)) {
        // The reason names the file so the person can find it.
        why = "\"" + SendersFile() + "\" could not be written";
        return false;
    }
    return true;
}
