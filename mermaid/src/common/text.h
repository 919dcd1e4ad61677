// Labels: markup (line breaks, bold, italic), wrapping, measuring and drawing as SVG text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "icons.h"
#include "measure.h"

namespace mermaid {

struct TextRun {
    std::string text;
    bool bold = false;
    bool italic = false;
    int script = 0;    // 1 superscript, -1 subscript: smaller and raised or lowered
    IconOutline icon;  // an icon in place of text when its path is not empty
};

struct TextLine {
    std::vector<TextRun> runs;
    double width = 0;
};

struct TextBlock {
    std::vector<TextLine> lines;
    double width = 0;
    double height = 0;
    double size = 16;
    double line_height = 24;
    bool empty() const { return width <= 0; }
};

struct TextStyle {
    double size = 16;
    bool markdown = false;  // **bold**, *italic*, _italic_
    double wrap_width = 0;  // 0: no wrapping
    bool bold = false;      // the whole label is bold
};

// Breaks the label at <br> and line feeds, reads inline HTML <b>/<i>/<sub>/<sup> and, with markdown,
// emphasis; decodes entities; turns "fa:fa-name" into the icon (or nothing, for a name it does not know);
// wraps long lines at spaces.
TextBlock layout_text(std::string_view label, const TextStyle& style, const Measurer& measurer);

enum class Anchor { Start, Middle, End };

// Writes the block with its lines centred vertically on `cy`; `x` is the left edge, centre or right
// edge depending on the anchor.
void draw_text(std::string& svg, const TextBlock& block, double x, double cy, Anchor anchor,
               std::string_view color, std::string_view family, const Measurer& measurer,
               std::string_view extra_attributes = {});

}  // namespace mermaid
