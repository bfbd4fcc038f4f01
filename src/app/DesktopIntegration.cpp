/*
 * Runs start-up checks and desktop actions against the shared options. The startup password is
 * asked masked and compared with the unscrambled stored value. The default mail program check
 * offers registration, and a don't-ask answer switches the check off. Sounds play either from a
 * given file or from a [Sounds] entry, and links open in a custom browser or with the desktop's
 * handler. The sound and link calls do nothing when no desktop services are present.
 */
#include "app/DesktopIntegration.h"

#include "context/AppContext.h"
#include "base/IniFile.h"
#include "context/Options.h"
#include "context/Scramble.h"
#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "platform/DefaultMailClient.h"
#include "platform/Desktop.h"
#include "base/Files.h"

bool CheckStartupPassword()
{
    const cIniFile& options = *App().Options;
    if (!Get(options, opt::PromptStartupPwd)) return true;
    cPromptRequest req;
    req.Caption = "Startup prompt";
    req.Title = "Startup password";
    req.Description = "You need to enter a password to launch this program.";
    req.Masked = true;
    std::string typed;
    if (!UI().Prompt(req, typed)) return false;
    // The stored password is unscrambled with a key word read from the same options before it is
    // compared.
    std::string stored = UnscrambleText(Get(options, opt::StartupPwd), ScrambleKeyWord(options));
    if (typed == stored) return true;
    UI().ShowMessage("The password is wrong. QM will now quit", "Bad password", eIcon::Error);
    return false;
}

void CheckDefaultMailClient()
{
    cIniFile& options = *App().Options;
    if (!Get(options, opt::VerifyDefClient)) return;
    const std::string& exe = App().ExecutablePath;
    if (IsDefaultMailClient(exe)) return;
    bool dontAsk = false;
    bool yes = UI().AskDefaultClient(dontAsk);
    if (yes) {
        std::string error;
        if (!RegisterAsDefaultMailClient(exe, error))
            UI().ShowMessage("'" + error + "' has occured while registering QM in the registry.", "Quillmoor", eIcon::None);
    }
    // The check stays on only when the user did not tick don't-ask. This holds whatever the answer
    // was, and even when registration failed.
    Set(options, opt::VerifyDefClient, !dontAsk);
}

void PlayConfiguredSound(const std::string& name, bool direct)
{
    std::string path = name;
    if (!direct) {
        // Without options there is no [Sounds] entry to read, so nothing plays.
        if (!App().Options) return;
        path = ExpandAppDir(App().Options->ReadString("Sounds", name, ""));
    }
    if (path.empty()) return;
    if (cDesktopServices* d = Desktop()) d->PlaySoundFile(path);
}

void OpenLink(const std::string& target)
{
    cDesktopServices* d = Desktop();
    if (!d) return;
    if (App().Options && Get(*App().Options, opt::BrowserUseCustom)) {
        std::string browser = Get(*App().Options, opt::BrowserPath);
        // A custom browser turned on but with an empty path falls back to the system handler.
        if (!browser.empty()) {
            d->StartProgram(browser, {target});
            return;
        }
    }
    d->OpenWithSystem(target);
}

bool RenameIniSection(const std::string& path, const std::string& oldName, const std::string& newName)
{
    return cIniFile::RenameSectionInFile(path, oldName, newName, false) != cIniFile::eRename::Failed;
}
