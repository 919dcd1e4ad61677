#include "text.h"

#include "util.h"

#include <algorithm>

namespace mermaid {

namespace {

struct Piece {
    std::string text;
    bool bold = false, italic = false, newline = false;
};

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
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) {
            out.push_back(
                {decode_entities(cur), bold_all || tag_bold || md_bold, tag_italic || md_italic, false});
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
                    tag_bold = !end;
                } else if (name == "i" || name == "em") {
                    tag_italic = !end;
                }
                i = close + 1;
                continue;
            }
        }
        if (markdown && (c == '*' || c == '_')) {
            bool is_double = i + 1 < s.size() && s[i + 1] == c;
            std::string_view marker = s.substr(i, is_double ? 2 : 1);
            bool& state = is_double ? md_bold : md_italic;
            bool word_inside = c == '_' && i > 0 && is_ident_char(s[i - 1]) && !state;
            // Opens only when a closing marker follows on the same line.
            std::size_t line_end = s.find_first_of("\n", i + marker.size());
            std::size_t closer = s.find(marker, i + marker.size());
            bool can_open =
                closer != std::string_view::npos && (line_end == std::string_view::npos || closer < line_end);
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
    block.size = style.size;
    block.line_height = style.size * 1.5;
    std::vector<Piece> pieces = read_markup(label, style.markdown, style.bold);
    block.lines.emplace_back();
    auto add_word = [&](const std::string& word, bool bold, bool italic) {
        TextLine& line = block.lines.back();
        if (!line.runs.empty() && line.runs.back().bold == bold && line.runs.back().italic == italic) {
            line.runs.back().text += word;
        } else {
            line.runs.push_back({word, bold, italic});
        }
        line.width += measurer.width(word, style.size, bold);
    };
    for (const Piece& p : pieces) {
        if (p.newline) {
            block.lines.emplace_back();
            continue;
        }
        if (style.wrap_width <= 0) {
            add_word(p.text, p.bold, p.italic);
            continue;
        }
        // Words keep their following space so that measured widths add up.
        std::size_t start = 0;
        while (start < p.text.size()) {
            std::size_t sp = p.text.find(' ', start);
            std::size_t end = sp == std::string::npos ? p.text.size() : sp + 1;
            std::string word = p.text.substr(start, end - start);
            double w = measurer.width(trim(word), style.size, p.bold);
            TextLine& line = block.lines.back();
            if (line.width > 0 && line.width + w > style.wrap_width) {
                // Drop the trailing space of the finished line.
                if (!line.runs.empty() && !line.runs.back().text.empty() &&
                    line.runs.back().text.back() == ' ') {
                    line.runs.back().text.pop_back();
                    line.width -= measurer.width(" ", style.size, line.runs.back().bold);
                }
                block.lines.emplace_back();
            }
            add_word(word, p.bold, p.italic);
            start = end;
        }
    }
    for (TextLine& line : block.lines) {
        // Leading and trailing spaces are not drawn centred; measure without them.
        while (!line.runs.empty() && line.runs.back().text.empty())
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
        if (line.width < 0)
            line.width = 0;
        block.width = std::max(block.width, line.width);
    }
    bool any = false;
    for (const TextLine& line : block.lines)
        for (const TextRun& r : line.runs)
            any = any || !r.text.empty();
    if (!any) {
        block.lines.clear();
        block.width = 0;
        block.height = 0;
        return block;
    }
    block.height = block.line_height * static_cast<double>(block.lines.size());
    return block;
}

void draw_text(std::string& svg, const TextBlock& block, double x, double cy, Anchor anchor,
               std::string_view color, std::string_view family, const Measurer& measurer,
               std::string_view extra_attributes) {
    if (block.lines.empty())
        return;
    double top = cy - block.height / 2;
    double shift = measurer.baseline_offset(block.size);
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        const TextLine& line = block.lines[i];
        if (line.runs.empty())
            continue;
        double lx = anchor == Anchor::Start    ? x
                    : anchor == Anchor::Middle ? x - line.width / 2
                                               : x - line.width;
        double y = top + block.line_height * (static_cast<double>(i) + 0.5) + shift;
        svg += "<text x=\"" + num(lx) + "\" y=\"" + num(y) + "\" font-family=\"";
        append_escaped(svg, family);
        svg += "\" font-size=\"" + num(block.size) + "\" fill=\"";
        append_escaped(svg, color);
        svg += "\" xml:space=\"preserve\"";
        if (!extra_attributes.empty()) {
            svg += ' ';
            svg += extra_attributes;
        }
        svg += '>';
        for (const TextRun& run : line.runs) {
            if (!run.bold && !run.italic) {
                append_escaped(svg, run.text);
                continue;
            }
            svg += "<tspan";
            if (run.bold)
                svg += " font-weight=\"bold\"";
            if (run.italic)
                svg += " font-style=\"italic\"";
            svg += '>';
            append_escaped(svg, run.text);
            svg += "</tspan>";
        }
        svg += "</text>";
    }
}

}  // namespace mermaid
