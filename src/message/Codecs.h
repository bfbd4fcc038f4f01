#pragma once
// Every conversion between Internet mail text and the program's own values,
// for callers that use several; a caller that needs one includes its header.

#include "message/Base64.h"
#include "message/Charset.h"
#include "message/ContentTypes.h"
#include "message/EncodedWords.h"
#include "message/MailDate.h"
#include "message/QuotedPrintable.h"
#include "message/UUCode.h"
