#pragma once
// Where an account's POP3 and SMTP passwords are kept: in the desktop keyring
// when one answers, else scrambled in the account's "Settings.ini" (the
// value stays empty there while the keyring holds it). A scrambled value
// found while a keyring answers is moved into the keyring; it leaves the INI
// file only once the keyring has taken it.

#include <string>

class cIniFile;

enum class ePasswordKind { POP3, SMTP };
enum class ePasswordPlace { None, Keyring, Settings };

// "keyring", "settings" or "" for none.
const char* PasswordPlaceName(ePasswordPlace place);

// The password in clear ("" when none is stored). ini is the account's
// "Settings.ini"; a scrambled value in it is moved to the keyring here.
std::string ReadAccountPassword(const std::string& account, cIniFile& ini, ePasswordKind kind,
                                ePasswordPlace* place = nullptr);
// Stores value (an empty one removes the password). Writes the INI value
// into ini, which may be in the middle of an update.
bool WriteAccountPassword(const std::string& account, cIniFile& ini, ePasswordKind kind, const std::string& value);

// Follow an account's rename and delete. A secret the keyring cannot take
// under the new name goes into the renamed account's settings instead.
void MoveAccountPasswords(const std::string& oldName, const std::string& newName);
void RemoveAccountPasswords(const std::string& account);
