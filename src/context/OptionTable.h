#pragma once
// Every key of "Options.ini" that the program reads, as one list: what
// "quillmoor-cli options" accepts without --force and the options dialog
// walks. The defaults are those of context/Options.h.

#include "context/Options.h"

#include <string>
#include <variant>
#include <vector>

struct cOptionInfo {
    std::variant<const cBoolKey*, const cIntKey*, const cTextKey*> Key;
    const char* Section() const;
    const char* Name() const;
    // The default as it is written in the file ("1"/"0" for a switch).
    std::string DefaultText() const;
};

const std::vector<cOptionInfo>& KnownOptions();
// The known key of section and key (compared without regard to case, as
// the file is read); null when there is none.
const cOptionInfo* FindOption(const std::string& section, const std::string& key);

// The value the program uses: the stored one, or the default when the key
// is missing.
std::string EffectiveOptionText(const cIniFile& ini, const cOptionInfo& info);
// Writes value as the key's type wants it. Empty on success, otherwise why
// the value was refused ("not a number", ...); nothing is written then.
std::string SetOptionText(cIniFile& ini, const cOptionInfo& info, const std::string& value);
