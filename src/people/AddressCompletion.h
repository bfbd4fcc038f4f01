#pragma once
// Completing addresses typed into To, CC and BCC from the contacts.
#include <string>
#include <string_view>
#include <vector>

// The texts offered: for the main contact list and then every further group,
// for each contact in file order and each of its addresses (Email, then
// SecondaryEmail), the bare address and then "Name <address>".
std::vector<std::string> BuildAutoCompleteList();

struct cCompletion {
    std::string Text;          // the field's new text
    size_t SelectionStart = 0;  // bytes; the completed part runs to the end
};
// The completion of the last entry of a field's text (after its last ","):
// the first list entry that begins with what was typed there, compared
// without regard to ASCII case. False when nothing was typed or none fits.
bool CompleteAddress(std::string_view text, const std::vector<std::string>& list, cCompletion& out);
