// A git graph's colours: eight lane colours stepped from the theme's own, and the label colours.
#pragma once

#include <array>
#include <string>

#include "common/theme.h"
#include "mermaid/config.h"

namespace mermaid {

struct GitColors {
    std::array<std::string, 8> lane;          // bullets, lines and branch label boxes
    std::array<std::string, 8> lane_inverse;  // the outer square of a highlighted commit
    std::array<std::string, 8> branch_text;
    std::string mark;  // a merge's inner circle, a reversal's cross, a highlight's inner square
    std::string commit_text, commit_box, tag_text, tag_box, tag_border, tag_hole, branch_line, title;
};

// The theme's colours with the user's git0…git7, gitInv0…, gitBranchLabel0…, commitLabelColor,
// commitLabelBackground, tagLabelColor, tagLabelBackground and tagLabelBorder on top.
GitColors git_colors(const Theme& theme, const Config& config);

}  // namespace mermaid
