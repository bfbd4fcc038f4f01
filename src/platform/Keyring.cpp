/*
 * Chooses the process keyring once, lazily, under a mutex; SetKeyring marks the choice as made, so
 * the Secret Service never replaces an installed keyring or null.
 */
#include "platform/Keyring.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex gMutex;
bool gChosen = false;
std::shared_ptr<cKeyring> gKeyring;

}  // namespace

std::shared_ptr<cKeyring> Keyring()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gChosen) {
        gChosen = true;
        const char* choice = std::getenv("QUILLMOOR_KEYRING");
        if (!(choice && std::strcmp(choice, "none") == 0)) gKeyring = MakeSecretServiceKeyring();
    }
    return gKeyring;
}

void SetKeyring(std::shared_ptr<cKeyring> keyring)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gChosen = true;
    gKeyring = std::move(keyring);
}
