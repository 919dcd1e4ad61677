/*
 * Turns label text into measured lines and draws them as SVG. read_markup splits raw text into
 * styled pieces: tag and markdown styles, icons and line breaks. layout_text joins the pieces into
 * runs line by line, wrapping by measured width and trimming edge spaces, and stores each line's
 * width. draw_text writes one <text> element per line, with tspans for style and baseline changes
 * and paths for icons. Lines are placed from the widths layout_text stored, so both steps should
 * be given the same Measurer and size.
 */
#include "text.h"

#include "util.h"

#include <algorithm>
#include <cstdio>

namespace mermaid {

namespace {

// A span of one style, a line break (newline set, no text), or an icon (outline path not empty).
struct Piece {
    std::string text;
    bool bold = false, italic = false, newline = false;
    // +1 is superscript, -1 is subscript and 0 is normal.
    int script = 0;
    IconOutline icon;
};

constexpr double kScriptScale = 0.75;  // the size of sub- and superscripts

double run_size(double size, int script) {
    return script != 0 ? size * kScriptScale : size;
}

// Only a '<' followed by a letter, or by '/' and a letter, counts as a tag. "a < b", "<3" and a
// '<' at the very end stay literal text.
bool is_tag_start(std::string_view s, std::size_t i) {
    if (s[i] != '<' || i + 1 >= s.size())
        return false;
    char c = s[i + 1];
    if (c == '/')
        c = i + 2 < s.size() ? s[i + 2] : ' ';
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits raw label text into styled pieces: tags toggle styles, <br> and line feeds break lines.
std::vector<Piece> read_markup(std::string_view s, bool markdown, bool bold_all) {
    std::vector<Piece> out;
    bool tag_bold = false, tag_italic = false, md_bold = false, md_italic = false;
    int script = 0;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) {
            // Entities are decoded only after splitting, so an encoded "&lt;b&gt;" comes out as
            // the text "<b>" and is never read as a tag.
            out.push_back({decode_entities(cur),
                           bold_all || tag_bold || md_bold,
                           tag_italic || md_italic,
                           false,
                           script,
                           {}});
            cur.clear();
        }
    };
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == '\n') {
            flush();
            out.push_back({"", false, false, true});
            ++i;
            continue;
        }
        if (c == '<' && is_tag_start(s, i)) {
            std::size_t close = s.find('>', i);
            if (close != std::string_view::npos) {
                // The name is lowercased and cut at a space or '/', so "<BR/>" and "<br />" both
                // break lines. An unrecognised tag such as <span> is dropped, while the text
                // around it is kept.
                std::string tag = to_lower(s.substr(i + 1, close - i - 1));
                bool end = !tag.empty() && tag[0] == '/';
                std::string name = tag.substr(end ? 1 : 0);
                std::size_t stop = name.find_first_of(" /\t");
                if (stop != std::string::npos)
                    name.resize(stop);
                flush();
                if (name == "br") {
                    out.push_back({"", false, false, true});
                } else if (name == "b" || name == "strong") {
                    // Tags set the style rather than count nesting. In "<b><b>x</b>y", y is not
                    // bold.
                    tag_bold = !end;
                } else if (name == "i" || name == "em") {
                    tag_italic = !end;
                } else if (name == "sub" || name == "sup") {
                    // Any closing sub or sup tag returns to the normal baseline, whichever one was
                    // open.
                    script = end ? 0 : name == "sup" ? 1 : -1;
                }
                i = close + 1;
                continue;
            }
        }
        std::string_view prefix, icon_name;
        // Icon references are looked for only at an 'f' that begins a word, so an 'f' inside a
        // longer word is ordinary text.
        if (c == 'f' && (i == 0 || !is_ident_char(s[i - 1])))
            if (std::size_t n = match_icon_reference(s.substr(i), prefix, icon_name)) {
                // A known icon is drawn; an unknown name leaves nothing rather than its code.
                flush();
                if (auto icon = find_icon(prefix, icon_name))
                    out.push_back({"", bold_all, false, false, 0, *icon});
                else if (i + n < s.size() && s[i + n] == ' ')
                    ++n;  // and its space, so no double space is left behind
                i += n;
                continue;
            }
        if (markdown && (c == '*' || c == '_')) {
            bool is_double = i + 1 < s.size() && s[i + 1] == c;
            std::string_view marker = s.substr(i, is_double ? 2 : 1);
            // A doubled marker toggles bold and a single one toggles italic: "**x**" is bold and
            // "_x_" is italic.
            bool& state = is_double ? md_bold : md_italic;
            // An underscore inside a word, as in snake_case, never opens italic, but it may still
            // close an italic that is already open.
            bool word_inside = c == '_' && i > 0 && is_ident_char(s[i - 1]) && !state;
            // Opens only when a closing marker follows on the same line.
            std::size_t line_end = s.find_first_of("\n", i + marker.size());
            std::size_t closer = s.find(marker, i + marker.size());
            bool can_open =
                closer != std::string_view::npos && (line_end == std::string_view::npos || closer < line_end);
            // A marker with no partner later on its line stays literal: "*a" prints its asterisk,
            // while "*a*" is italic.
            if (!word_inside && (state || can_open)) {
                flush();
                state = !state;
                i += marker.size();
                continue;
            }
        }
        cur += c;
        ++i;
    }
    flush();
    return out;
}

}  // namespace

TextBlock layout_text(std::string_view label, const TextStyle& style, const Measurer& measurer) {
    TextBlock block;
    // A line is 1.5 times the font size, so size 16 gives 24.
    block.size = style.size;
    block.line_height = style.size * 1.5;
    std::vector<Piece> pieces = read_markup(label, style.markdown, style.bold);
    block.lines.emplace_back();
    // A word is merged into the line's last run when the styles match and that run is not an icon,
    // so a line holds only as many runs as it has style changes. Width is added at the
    // script-scaled size.
    auto add_word = [&](const std::string& word, const Piece& p) {
        TextLine& line = block.lines.back();
        const TextRun* last = line.runs.empty() ? nullptr : &line.runs.back();
        if (last && last->bold == p.bold && last->italic == p.italic && last->script == p.script &&
            last->icon.path.empty()) {
            line.runs.back().text += word;
        } else {
            line.runs.push_back({word, p.bold, p.italic, p.script, {}});
        }
        line.width += measurer.width(word, run_size(style.size, p.script), p.bold);
    };
    for (const Piece& p : pieces) {
        if (p.newline) {
            block.lines.emplace_back();
            continue;
        }
        if (!p.icon.path.empty()) {
            // An icon is one em high and as wide as its outline's proportions make it.
            const double w = style.size * p.icon.width / p.icon.height;
            // An icon moves to a new line only when the current line already has content, so an
            // icon wider than the wrap width still sits on an empty line.
            if (style.wrap_width > 0 && block.lines.back().width > 0 &&
                block.lines.back().width + w > style.wrap_width)
                block.lines.emplace_back();
            block.lines.back().runs.push_back({"", p.bold, false, 0, p.icon});
            block.lines.back().width += w;
            continue;
        }
        if (style.wrap_width <= 0) {
            // Without a wrap width, each piece stays whole on its line.
            add_word(p.text, p);
            continue;
        }
        // Words keep their following space so that measured widths add up.
        std::size_t start = 0;
        while (start < p.text.size()) {
            std::size_t sp = p.text.find(' ', start);
            std::size_t end = sp == std::string::npos ? p.text.size() : sp + 1;
            std::string word = p.text.substr(start, end - start);
            // The width is measured without the trailing space, so a word fits if its visible part
            // does. Example: wrap 100, line at 70 and a word measuring 30 fits, because only more
            // than 100 breaks.
            double w = measurer.width(trim(word), run_size(style.size, p.script), p.bold);
            TextLine& line = block.lines.back();
            // The width > 0 test means the first word of a line never moves, so a word wider than
            // the wrap width overflows its own line instead of looping.
            if (line.width > 0 && line.width + w > style.wrap_width) {
                // Drop the trailing space of the finished line.
                if (!line.runs.empty() && !line.runs.back().text.empty() &&
                    line.runs.back().text.back() == ' ') {
                    line.runs.back().text.pop_back();
                    line.width -= measurer.width(" ", style.size, line.runs.back().bold);
                }
                block.lines.emplace_back();
            }
            add_word(word, p);
            start = end;
        }
    }
    for (TextLine& line : block.lines) {
        // Leading and trailing spaces are not drawn centred; measure without them.
        while (!line.runs.empty() && line.runs.back().text.empty() && line.runs.back().icon.path.empty())
            line.runs.pop_back();
        if (!line.runs.empty()) {
            std::string& last = line.runs.back().text;
            while (!last.empty() && last.back() == ' ') {
                last.pop_back();
                line.width -= measurer.width(" ", style.size, line.runs.back().bold);
            }
            std::string& first = line.runs.front().text;
            while (!first.empty() && first.front() == ' ') {
                first.erase(0, 1);
                line.width -= measurer.width(" ", style.size, line.runs.front().bold);
            }
        }
        // Subtracting the widths of removed spaces could take the width below zero, so it is
        // clamped.
        if (line.width < 0)
            line.width = 0;
        block.width = std::max(block.width, line.width);
    }
    bool any = false;
    for (const TextLine& line : block.lines)
        for (const TextRun& r : line.runs)
            any = any || !r.text.empty() || !r.icon.path.empty();
    // A label with no text and no icon, such as an empty one or one holding only tags or breaks,
    // gets no lines and zero size. draw_text then draws nothing for it.
    if (!any) {
        block.lines.clear();
        block.width = 0;
        block.height = 0;
        return block;
    }
    // Blank lines count toward the height. At size 16, "a<br><br>b" has three lines and a height
    // of 72.
    block.height = block.line_height * static_cast<double>(block.lines.size());
    return block;
}

namespace {

// The top of line `i`'s em box, where an icon's outline starts.
double top_of_line(const TextBlock& block, double top, std::size_t i) {
    // Line i is centred at top + line_height × (i + 0.5), and the em box starts half a size above
    // that. Example: size 16, line height 24 and i = 0 give a centre of 12 and an icon top of 4.
    return top + block.line_height * (static_cast<double>(i) + 0.5) - block.size / 2;
}

// Scale factors need more digits than coordinates.
std::string num_fine(double v) {
    char buf[32];
    // "%.5g" keeps small factors such as 0.03125 exact to five significant digits.
    std::snprintf(buf, sizeof buf, "%.5g", v);
    return buf;
}

}  // namespace

void draw_text(std::string& svg, const TextBlock& block, double x, double cy, Anchor anchor,
               std::string_view color, std::string_view family, const Measurer& measurer,
               std::string_view extra_attributes) {
    if (block.lines.empty())
        return;
    // The block is centred vertically on cy. Each line's baseline is the line's centre plus the
    // measurer's baseline offset for the size.
    double top = cy - block.height / 2;
    double shift = measurer.baseline_offset(block.size);
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        const TextLine& line = block.lines[i];
        if (line.runs.empty())
            continue;
        // Start puts the line's left edge at x, Middle centres the line on x, and End puts its
        // right edge at x, all using the width stored by layout_text.
        double lx = anchor == Anchor::Start    ? x
                    : anchor == Anchor::Middle ? x - line.width / 2
                                               : x - line.width;
        double y = top + block.line_height * (static_cast<double>(i) + 0.5) + shift;
        auto open_text = [&](double at) {
            svg += "<text x=\"" + num(at) + "\" y=\"" + num(y) + "\" font-family=\"";
            append_escaped(svg, family);
            svg += "\" font-size=\"" + num(block.size) + "\" fill=\"";
            append_escaped(svg, color);
            svg += "\" xml:space=\"preserve\"";
            if (!extra_attributes.empty()) {
                svg += ' ';
                svg += extra_attributes;
            }
            svg += '>';
        };
        // Icons stand between texts of their own; sub- and superscripts shift the baseline and back.
        double at = lx, shifted = 0;
        bool open = false;
        for (const TextRun& run : line.runs) {
            if (!run.icon.path.empty()) {
                if (open)
                    svg += "</text>", open = false;
                // The outline is scaled to one em (k = size / outline height), and `at` advances
                // by its scaled width, which matches the width layout_text gave it.
                const double k = block.size / run.icon.height;
                const double icon_top = top_of_line(block, top, i);
                svg += "<path transform=\"translate(" + num(at) + "," + num(icon_top) + ") scale(" +
                       num_fine(k) + ")\" fill=\"";
                append_escaped(svg, color);
                svg += "\" d=\"";
                svg += run.icon.path;
                svg += "\"/>";
                at += run.icon.width * k;
                continue;
            }
            if (!open)
                open_text(at), open = true, shifted = 0;
            // `at` only positions whatever follows, so it advances before this run is written.
            at += measurer.width(run.text, run_size(block.size, run.script), run.bold);
            const double want = run.script > 0 ? -0.4 * block.size : run.script < 0 ? 0.25 * block.size : 0;
            // A plain run already on the right baseline is written straight into the open <text>,
            // without a tspan.
            if (!run.bold && !run.italic && want == shifted) {
                append_escaped(svg, run.text);
                continue;
            }
            svg += "<tspan";
            if (run.bold)
                svg += " font-weight=\"bold\"";
            if (run.italic)
                svg += " font-style=\"italic\"";
            if (run.script != 0)
                svg += " font-size=\"" + num(run_size(block.size, run.script)) + "\"";
            // dy is relative, so the change from the current shift is written. Superscript sits at
            // -0.4 × size and subscript at +0.25 × size. At size 20, going from superscript back
            // to normal gives dy = 0 − (−8) = 8.
            if (want != shifted)
                svg += " dy=\"" + num(want - shifted) + "\"", shifted = want;
            svg += '>';
            append_escaped(svg, run.text);
            svg += "</tspan>";
        }
        if (open)
            svg += "</text>";
    }
}

}  // namespace mermaid
