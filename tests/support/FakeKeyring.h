#pragma once
// A keyring in memory for tests: it can be made silent (no keyring answers)
// or made to refuse stores (a full or locked keyring).

#include "platform/Keyring.h"

#include <map>
#include <tuple>

class cFakeKeyring : public cKeyring {
public:
    bool Answering = true;
    bool RefuseStores = false;
    std::map<std::tuple<std::string, std::string, std::string>, std::string> Secrets;  // (home, account, kind)
    std::map<std::tuple<std::string, std::string, std::string>, std::string> Labels;

    bool Available() override { return Answering; }
    bool Store(const cSecretKey& key, const std::string& label, const std::string& secret) override
    {
        if (!Answering || RefuseStores) return false;
        Secrets[Id(key)] = secret;
        Labels[Id(key)] = label;
        return true;
    }
    eSecretLookup Lookup(const cSecretKey& key, std::string& secret) override
    {
        if (!Answering) return eSecretLookup::Failed;
        auto it = Secrets.find(Id(key));
        if (it == Secrets.end()) return eSecretLookup::Missing;
        secret = it->second;
        return eSecretLookup::Found;
    }
    bool Remove(const cSecretKey& key) override
    {
        if (!Answering) return false;
        Secrets.erase(Id(key));
        return true;
    }
    // The secret of account and kind in the current home folder; "" when none.
    std::string Get(const std::string& home, const std::string& account, const std::string& kind) const
    {
        auto it = Secrets.find({home, account, kind});
        return it == Secrets.end() ? std::string() : it->second;
    }

private:
    static std::tuple<std::string, std::string, std::string> Id(const cSecretKey& k) { return {k.Home, k.Account, k.Kind}; }
};
