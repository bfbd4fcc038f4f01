#pragma once
// The composition options as today's "Options.ini" holds them.
#include "message/ComposeText.h"

cComposeOptions ComposeOptionsFromOptions();
