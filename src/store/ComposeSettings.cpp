/*
 * Copies each composition option from the loaded options file into a cComposeOptions. With no
 * options file loaded, the defaults that cComposeOptions sets itself are returned unchanged.
 */
#include "store/ComposeSettings.h"

#include "context/AppContext.h"
#include "context/Options.h"

cComposeOptions ComposeOptionsFromOptions()
{
    cComposeOptions o;
    const cIniFile* ini = App().Options.get();
    if (!ini) return o;
    o.PreserveSenderCC = Get(*ini, opt::PreserveSenderCC);
    o.InsertSignature = Get(*ini, opt::InsertSignature);
    // Any non-zero stored value means the reply goes above the quote.
    o.ReplyAboveQuote = Get(*ini, opt::ReplyAboveQuote) != 0;
    o.InsertDateTime = Get(*ini, opt::InsertDateTime);
    o.InsertJewishDateTime = Get(*ini, opt::InsertJewishDateTime);
    o.ColorQuotedText = Get(*ini, opt::ColorQuotedText);
    o.QuoteReplies = Get(*ini, opt::QuoteReplies);
    o.QuoteForwards = Get(*ini, opt::QuoteForwards);
    o.AutoWrap = Get(*ini, opt::AutoWrapMessage);
    o.NumberSubjects = Get(*ini, opt::IncrementSubject);
    o.WrapColumn = Get(*ini, opt::WrapColumnSize);
    o.QuoteChar = Get(*ini, opt::QuoteChar);
    o.IntroLine = Get(*ini, opt::IntroLine);
    o.ReplyPrefix = Get(*ini, opt::ReplySubjectPrefix);
    o.ForwardPrefix = Get(*ini, opt::ForwardSubjectPrefix);
    return o;
}
