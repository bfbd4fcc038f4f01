#pragma once
// Secrets kept outside our own files: the desktop's keyring when one answers.
// Account code reaches it only through this interface, so that tests can put
// a fake in its place and a machine without a keyring simply has none.

#include <memory>
#include <string>

// One secret is found by the home folder it belongs to (two home folders may
// both hold an account "Work"), the account name and its kind ("pop3",
// "smtp").
struct cSecretKey {
    std::string Home, Account, Kind;
};

enum class eSecretLookup { Found, Missing, Failed };

class cKeyring {
public:
    virtual ~cKeyring() = default;
    // True when a keyring answers; may take a short while the first time.
    virtual bool Available() = 0;
    // Replaces any secret under the same key. label is what keyring managers
    // show for the entry; it never holds the secret.
    virtual bool Store(const cSecretKey& key, const std::string& label, const std::string& secret) = 0;
    virtual eSecretLookup Lookup(const cSecretKey& key, std::string& secret) = 0;
    // True when nothing is left under the key (also when there was nothing).
    virtual bool Remove(const cSecretKey& key) = 0;
};

// The keyring of this process: the Secret Service unless
// $QUILLMOOR_KEYRING is "none" or another one was installed; null when
// there is none.
std::shared_ptr<cKeyring> Keyring();
// Installs a keyring (tests); null means "no keyring".
void SetKeyring(std::shared_ptr<cKeyring> keyring);

// The freedesktop.org Secret Service on the session bus (GNOME Keyring,
// KWallet), through libsecret.
std::shared_ptr<cKeyring> MakeSecretServiceKeyring();
