// The colours of GitHub's Markdown pages, light and dark, as the renderer uses them.
#pragma once

#include <string_view>

#include "host/styled_text.h"

namespace tavi {

struct GithubColors {
    SrgbColor foreground;
    SrgbColor mutedForeground;
    SrgbColor border;       // table borders, thematic breaks, quote bars
    SrgbColor mutedBorder;  // the rule under large headings
    SrgbColor canvas;
    SrgbColor subtleCanvas;  // code boxes, table header and every other body row
    SrgbColor codeChip;      // behind inline code, translucent
    SrgbColor accent;        // links, notes
    SrgbColor success;       // tips
    SrgbColor done;          // important
    SrgbColor attention;     // warnings
    SrgbColor danger;        // cautions
};

const GithubColors& githubColors(bool dark);

// The colour of an alert kind ("note", "tip", "important", "warning", "caution"); none for others.
std::optional<SrgbColor> alertColor(std::string_view kind, bool dark);

}  // namespace tavi
