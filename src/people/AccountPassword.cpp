/*
 * Decides, for each account and kind (POP3 or SMTP), whether the password lives in the keyring or
 * scrambled in the account's INI, and keeps the two in step. Keyring entries are addressed by
 * program folder, account name and kind. Reads move a scrambled INI value into the keyring, writes
 * prefer the keyring and blank the INI key, and rename and delete walk both kinds through the
 * keyring.
 */
#include "people/AccountPassword.h"

#include "context/AppContext.h"
#include "base/IniFile.h"
#include "context/Options.h"
#include "context/Scramble.h"
#include "platform/Keyring.h"
#include "store/AccountFiles.h"

namespace {

constexpr ePasswordKind kKinds[] = {ePasswordKind::POP3, ePasswordKind::SMTP};

const char* Section(ePasswordKind kind) { return kind == ePasswordKind::POP3 ? "POP3" : "SMTP"; }

// Without loaded options the option's default key word is used, so scrambling still works before
// Options exists.
std::string KeyWord() { return App().Options ? ScrambleKeyWord(*App().Options) : std::string(opt::ScrambleKey.Default); }

cSecretKey KeyOf(const std::string& account, ePasswordKind kind)
{
    // The key combines program folder, account and kind, so renaming an account needs
    // MoveAccountPasswords to keep its secrets reachable.
    return {App().Loc.ProgramFolder, account, kind == ePasswordKind::POP3 ? "pop3" : "smtp"};
}

std::string LabelOf(const std::string& account, ePasswordKind kind)
{
    return std::string("Quillmoor ") + Section(kind) + " password of account \"" + account + "\"";
}

// The keyring when one answers now.
std::shared_ptr<cKeyring> AnsweringKeyring()
{
    auto k = Keyring();
    // A keyring that exists but does not answer is treated as absent, and every caller then falls
    // back to the INI.
    return k && k->Available() ? k : nullptr;
}

}  // namespace

const char* PasswordPlaceName(ePasswordPlace place)
{
    switch (place) {
    case ePasswordPlace::Keyring: return "keyring";
    case ePasswordPlace::Settings: return "settings";
    case ePasswordPlace::None: break;
    }
    return "";
}

std::string ReadAccountPassword(const std::string& account, cIniFile& ini, ePasswordKind kind, ePasswordPlace* place)
{
    ePasswordPlace where = ePasswordPlace::None;
    std::string value = UnscrambleText(ini.ReadString(Section(kind), "Password", ""), KeyWord());
    auto keyring = AnsweringKeyring();
    if (!value.empty()) {
        where = ePasswordPlace::Settings;
        // We never leave a value in the file while the keyring holds one, so
        // a value here is newer than anything in the keyring (an older
        // program, or no keyring at the last save): it replaces it there.
        if (keyring && keyring->Store(KeyOf(account, kind), LabelOf(account, kind), value) &&
            ini.WriteString(Section(kind), "Password", ""))
            where = ePasswordPlace::Keyring;
    } else if (keyring && keyring->Lookup(KeyOf(account, kind), value) == eSecretLookup::Found && !value.empty()) {
        where = ePasswordPlace::Keyring;
    } else {
        // Lookup may have written into value before reporting a miss; clearing it makes the result
        // "" with place None.
        value.clear();
    }
    if (place) *place = where;
    return value;
}

bool WriteAccountPassword(const std::string& account, cIniFile& ini, ePasswordKind kind, const std::string& value)
{
    auto keyring = AnsweringKeyring();
    if (keyring) {
        cSecretKey key = KeyOf(account, kind);
        // An empty value removes the keyring entry. Only when the keyring reports success is the
        // INI key blanked; otherwise the scrambled value is written to the file below.
        bool kept = value.empty() ? keyring->Remove(key) : keyring->Store(key, LabelOf(account, kind), value);
        if (kept) return ini.WriteString(Section(kind), "Password", "");
    }
    return ini.WriteString(Section(kind), "Password", ScrambleText(value, KeyWord()));
}

void MoveAccountPasswords(const std::string& oldName, const std::string& newName)
{
    auto keyring = AnsweringKeyring();
    if (!keyring || oldName == newName) return;
    for (ePasswordKind kind : kKinds) {
        std::string value;
        if (keyring->Lookup(KeyOf(oldName, kind), value) != eSecretLookup::Found) continue;
        bool moved = keyring->Store(KeyOf(newName, kind), LabelOf(newName, kind), value);
        // When the keyring refuses the new name, the secret is scrambled into the renamed
        // account's settings instead. The old entry is removed only after one of the two has taken
        // it.
        if (!moved) moved = AccountSettings(newName)->WriteString(Section(kind), "Password", ScrambleText(value, KeyWord()));
        if (moved) keyring->Remove(KeyOf(oldName, kind));
    }
}

void RemoveAccountPasswords(const std::string& account)
{
    auto keyring = AnsweringKeyring();
    if (!keyring) return;
    for (ePasswordKind kind : kKinds) keyring->Remove(KeyOf(account, kind));
}
