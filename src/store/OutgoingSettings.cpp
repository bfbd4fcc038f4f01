#include "store/OutgoingSettings.h"

#include "app/AppContext.h"
#include "app/Options.h"
#include "store/AccountFiles.h"

cOutgoingSettings OutgoingSettingsFor(const cMessage& msg)
{
    cOutgoingSettings s;
    s.AddAppId = App().Options ? Get(*App().Options, opt::AddAppID) : opt::AddAppID.Default;
    s.AttachmentsFolder = App().Loc.AttachmentsFolder;
    if (!msg.Account().empty()) s.ExtraHeaders = AccountExtraHeaders(std::string(msg.Account()));
    return s;
}
