/*
 * Reads each key with its own default and writes it under its own section and key through
 * cIniFile, so callers never pass a default themselves.
 */
#include "context/Options.h"

bool Get(const cIniFile& ini, const cBoolKey& k) { return ini.ReadBool(k.Section, k.Key, k.Default); }
int Get(const cIniFile& ini, const cIntKey& k) { return ini.ReadInteger(k.Section, k.Key, k.Default); }
std::string Get(const cIniFile& ini, const cTextKey& k) { return ini.ReadString(k.Section, k.Key, k.Default); }

bool Set(cIniFile& ini, const cBoolKey& k, bool v) { return ini.WriteBool(k.Section, k.Key, v); }
bool Set(cIniFile& ini, const cIntKey& k, int v) { return ini.WriteInteger(k.Section, k.Key, v); }

bool Set(cIniFile& ini, const cTextKey& k, const std::string& v, bool quoted)
{
    return ini.WriteString(k.Section, k.Key, quoted ? "\"" + v + "\"" : v);
}
