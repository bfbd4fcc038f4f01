/*
 * Builds the settings for composing a message's outgoing mail from options, locations and its
 * account.
 */
#include "store/OutgoingSettings.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "store/AccountFiles.h"

cOutgoingSettings OutgoingSettingsFor(const cMessage& msg)
{
    cOutgoingSettings s;
    // Before options are loaded, the option's default value is used.
    s.AddAppId = App().Options ? Get(*App().Options, opt::AddAppID) : opt::AddAppID.Default;
    s.AttachmentsFolder = App().Loc.AttachmentsFolder;
    if (!msg.Account().empty()) s.ExtraHeaders = AccountExtraHeaders(std::string(msg.Account()));
    return s;
}
