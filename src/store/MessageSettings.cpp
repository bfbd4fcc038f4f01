/*
 * Builds the settings for parsing and showing received mail from the current options and
 * locations. Every option is read through OptionInt or OptionBool, so the builders still work when
 * no options are loaded. In that case each key falls back to its own default.
 */
#include "store/MessageSettings.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "context/UserInterface.h"
#include "store/AttachmentPlacement.h"

#include <memory>

namespace {

// Returns the key's Default when App().Options is null, so these builders can run before any
// options file is loaded.
int OptionInt(const cIntKey& key) { return App().Options ? Get(*App().Options, key) : key.Default; }
bool OptionBool(const cBoolKey& key) { return App().Options ? Get(*App().Options, key) : key.Default; }

eAttachmentOrganisation Organisation()
{
    // Stored values 1 and 2 choose year or year-and-month folders. Any other value, including one
    // out of range, gives the flat layout.
    switch (OptionInt(opt::AttachmentsOrganization)) {
    case 1: return eAttachmentOrganisation::ByYear;
    case 2: return eAttachmentOrganisation::ByYearAndMonth;
    default: return eAttachmentOrganisation::Flat;
    }
}

}  // namespace

cParseSettings ParseSettingsFromOptions()
{
    cParseSettings s;
    s.Attachments = std::make_shared<cAttachmentPlacement>(App().Loc.AttachmentsFolder, Organisation());
    s.TempFolder = App().Loc.TempFolder;
    s.ReportFailure = [](const std::string& prefix, const std::string& error) { ShowFailure(prefix, error); };
    return s;
}

cRenderSettings RenderSettingsFromOptions()
{
    cRenderSettings s;
    s.QuoteColour = ColorToHtml(OptionInt(opt::SingleQuoteColour));
    s.DoubleQuoteColour = ColorToHtml(OptionInt(opt::DoubleQuoteColour));
    s.SignatureColour = ColorToHtml(OptionInt(opt::SignatureColour));
    s.LimitQuotedLines = OptionBool(opt::LimitQuotedLines);
    s.QuotedLinesLimit = OptionInt(opt::QuotedLinesLimit);
    s.WrapColumn = OptionInt(opt::WrapColumnSize);
    s.AutoWrap = OptionBool(opt::AutoWrapMessage);
    s.AttachmentsFolder = App().Loc.AttachmentsFolder;
    return s;
}
