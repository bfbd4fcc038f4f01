#pragma once
// The settings that parsing and showing received mail take, read from
// today's options and locations in one place.

#include "message/ParseMessage.h"
#include "message/TextToHtml.h"

// Attachments placed by a cAttachmentPlacement over the Attachments folder
// and its organisation, the temporary folder, failures shown through the
// installed user interface.
cParseSettings ParseSettingsFromOptions();
// The quotation and signature colours, the muting of long quotations, the
// wrap width and automatic wrapping, the Attachments folder.
cRenderSettings RenderSettingsFromOptions();
