#pragma once
// Case-insensitive comparison of UTF-8 text: both sides are folded to one
// case first. Folding maps every letter to its lower-case form (A-Z, and
// Latin, Greek, Cyrillic and the other scripts with case), "ß" and "ẞ" to
// "ss" and the final sigma to sigma, so that "Straße" = "STRASSE" and
// "ΟΔΟΣ" = "οδος". Accents are kept: "é" = "É", but "é" differs from "e".
// Bytes that are not part of a UTF-8 sequence are kept as they are.

#include <string>
#include <string_view>

// Replaces out by the folded form of in (out's capacity is reused, which
// matters when one buffer folds many texts in turn).
void FoldCase(std::string_view in, std::string& out);
std::string FoldCase(std::string_view in);
// The folded form in the first bytes of buf, returning its length. buf only
// grows, so that folding text after text into one buffer does not fill it
// anew each time.
size_t FoldCaseInto(std::string_view in, std::string& buf);

// Whether text holds needle (given folded) without regard to case. Text in
// plain ASCII is searched as it is, without a folded copy; other text is
// folded into scratch first.
bool ContainsFolded(std::string_view text, std::string_view foldedNeedle, std::string& scratch);
