#pragma once
// The readable text of an HTML document, for the plain body of mail that
// is sent only as HTML: quoting a reply, finding and the list preview work
// on it. Tags go, entities are decoded, block elements become line breaks;
// script, style and head contents are dropped.

#include <string>
#include <string_view>

std::string HtmlToText(std::string_view html);
