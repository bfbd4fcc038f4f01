#include "app/StatusMarkup.h"

std::vector<cFormattedPart> ParseStatusMarkup(std::string_view text)
{
    std::vector<cFormattedPart> runs;
    size_t marker = text.find("~~");
    while (marker != std::string_view::npos) {
        cFormattedPart part;
        char code = marker + 2 < text.size() ? text[marker + 2] : '\0';
        // A code other than b or i reads as normal: such texts are never produced.
        part.Style = code == 'b' ? eRunStyle::Bold : code == 'i' ? eRunStyle::Italic : eRunStyle::Normal;
        size_t start = marker + 3 <= text.size() ? marker + 3 : text.size();
        marker = text.find("~~", start);
        part.PartText = std::string(text.substr(start, marker == std::string_view::npos ? std::string_view::npos : marker - start));
        runs.push_back(std::move(part));
    }
    return runs;
}
