#pragma once
// The inline markup of status texts: runs introduced by "~~b" (bold), "~~i"
// (italic) or "~~n" (normal). Text in front of the first marker is dropped;
// styles never combine.

#include <string>
#include <string_view>
#include <vector>

enum class eRunStyle { Normal, Bold, Italic };

struct cFormattedPart {
    std::string PartText;
    eRunStyle Style = eRunStyle::Normal;
};

std::vector<cFormattedPart> ParseStatusMarkup(std::string_view text);
