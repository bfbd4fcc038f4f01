/*
 * Declares the one quoted-printable decoding function.
 */
#pragma once
// Quoted-printable text.

#include <string>
#include <string_view>

std::string DecodeQuotedPrintable(std::string_view text, bool underscoreIsSpace);
