#pragma once
// Opening composition windows: a new message, a reply or forward, a stored
// message continued, and the redirect dialog. Each returns null (or false)
// when nothing was opened; the reason has been shown.
#include "people/Composition.h"

#include <string>

class QWidget;
class TfrmCompose;

TfrmCompose* ComposeMessage(cFolderTree& tree, cComposeParams params);
TfrmCompose* ContinueEditing(cFolderTree& tree, const std::string& ref, bool asNew);
// TfrmRedirectEmail for the message at ref; false when cancelled or failed.
bool RedirectMessage(cFolderTree& tree, const std::string& ref, QWidget* parent);
