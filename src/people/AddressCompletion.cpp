/*
 * Builds the completion list from every contact group, main list first, and completes the last
 * comma-separated entry of an address field by case-insensitive prefix against that list, keeping
 * list order.
 */
#include "people/AddressCompletion.h"

#include "base/TextUtils.h"
#include "people/Contacts.h"

std::vector<std::string> BuildAutoCompleteList()
{
    // The main group is put first and skipped in the loop, so it is listed once and its entries
    // win ties.
    std::vector<std::string> files = {GroupFile(kMainGroup)};
    for (const auto& g : ListGroups())
        if (g != kMainGroup) files.push_back(GroupFile(g));
    std::vector<std::string> out;
    for (const auto& file : files)
        for (const auto& name : ContactNames(file)) {
            // A fresh cContact for each name, so addresses never carry over from the previous
            // contact.
            cContact c;
            ReadContactFromFile(file, name, false, c);
            for (const std::string* a : {&c.Email, &c.SecondaryEmail}) {
                if (a->empty()) continue;
                out.push_back(*a);
                out.push_back(name + " <" + *a + ">");
            }
        }
    return out;
}

bool CompleteAddress(std::string_view text, const std::vector<std::string>& list, cCompletion& out)
{
    size_t comma = text.rfind(',');
    std::string head, partial;
    if (comma == std::string_view::npos) {
        partial = std::string(text);
    } else {
        std::string_view h = text.substr(0, comma + 1);
        while (!h.empty() && (h.back() == ' ' || h.back() == '\t')) h.remove_suffix(1);
        head = std::string(h);
        std::string_view p = text.substr(comma + 1);
        while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
        partial = std::string(p);
    }
    if (partial.empty()) return false;
    const std::string key = ToLowerAscii(partial);
    for (const auto& entry : list)
        if (StartsWith(ToLowerAscii(entry), key)) {
            out.Text = head + entry;
            // Selection starts right after the typed part, so only the completed tail is selected
            // and further typing replaces it.
            out.SelectionStart = head.size() + partial.size();
            return true;
        }
    return false;
}
