// Mindmap text: one node per line, its parent the nearest line above it that is indented less.
#include <array>

#include "common/diagram.h"
#include "mindmap.h"

namespace mermaid {

namespace {

// An opening and closing delimiter pair, and the shape it marks.
struct ShapeToken {
    std::string_view open, close;
    MindmapShape shape;
};

// Longer tokens first, so that "((" is not read as "(".
constexpr std::array<ShapeToken, 6> kShapes = {{{"((", "))", MindmapShape::Circle},
                                                {"))", "((", MindmapShape::Bang},
                                                {"{{", "}}", MindmapShape::Hexagon},
                                                {"(", ")", MindmapShape::Rounded},
                                                {")", "(", MindmapShape::Cloud},
                                                {"[", "]", MindmapShape::Square}}};

// Counts leading blanks, a tab as 4 spaces, so mixed indents compare by that count.
std::size_t indent_of(std::string_view line) {
    std::size_t n = 0;
    for (char c : line) {
        if (c == ' ')
            ++n;
        else if (c == '\t')
            n += 4;
        else
            break;
    }
    return n;
}

// Reads "id[text]", "id((text))" ... or plain text into the node; false when a shape is not closed.
bool read_node(std::string_view text, MindmapNode& node) {
    // The first bracket decides the shape. A lone '{' is not a shape, so the whole text becomes
    // both label and id.
    std::size_t open = text.find_first_of("[(){");
    if (open == std::string_view::npos || (text[open] == '{' && text.substr(open, 2) != "{{")) {
        node.label = std::string(text);
        node.id = node.label;
        return true;
    }
    for (const ShapeToken& t : kShapes) {
        // The shape's closing token must end the text; any text after it leaves the shape
        // unclosed.
        if (text.substr(open, t.open.size()) != t.open)
            continue;
        std::string_view inner = text.substr(open + t.open.size());
        if (!inner.ends_with(t.close))
            return false;
        inner = trim(inner.substr(0, inner.size() - t.close.size()));
        // The text before the bracket is the id; with none, the label doubles as the id. For
        // example, "a((hi))" gives id a, label hi and a circle, and "x))boom((" is a bang.
        node.id = std::string(trim(text.substr(0, open)));
        node.shape = t.shape;
        // Quotes are stripped, and backticks just inside them mark a markdown label.
        if (inner.size() >= 2 && inner.front() == '"' && inner.back() == '"') {
            inner = inner.substr(1, inner.size() - 2);
            if (inner.size() >= 2 && inner.front() == '`' && inner.back() == '`') {
                inner = inner.substr(1, inner.size() - 2);
                node.markdown = true;
            }
        }
        node.label = std::string(inner);
        if (node.id.empty())
            node.id = node.label;
        return true;
    }
    node.label = std::string(text);
    node.id = node.label;
    return true;
}

}  // namespace

std::expected<Mindmap, Error> parse_mindmap(std::string_view body, std::size_t first_line) {
    Mindmap map;
    std::vector<SourceLine> lines = split_lines(body);
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // (indent, node index) of the open ancestors
    constexpr std::size_t kMaxNodes = 5000;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t line_no = first_line + lines[i].number - 1;
        std::string_view raw = lines[i].text;
        std::string_view text = trim(raw);
        if (text.empty() || text.starts_with("%%"))
            continue;
        // A non-blank first body line is refused, so nodes start on a later line.
        if (i == 0)
            return std::unexpected(syntax_error(line_no, "the first node goes on a line of its own"));
        if (read_accessibility(lines, i, map.accessibility))
            continue;
        if (text.starts_with("::icon(")) {
            if (map.nodes.empty() || !text.ends_with(")"))
                return std::unexpected(
                    syntax_error(line_no, "an icon follows its node, as ::icon(fa fa-book)"));
            // Drops the 7-character "::icon(" and the closing bracket, and attaches the icon to
            // the last node read.
            map.nodes.back().icon = std::string(trim(text.substr(7, text.size() - 8)));
            continue;
        }
        if (text.starts_with(":::")) {
            if (map.nodes.empty())
                return std::unexpected(syntax_error(line_no, "classes follow their node"));
            // Class names after ":::" are split at spaces, empty pieces are skipped, and the rest
            // are added to the last node.
            std::string_view rest = text.substr(3);
            while (!rest.empty()) {
                std::size_t sp = rest.find(' ');
                if (std::string_view c = trim(rest.substr(0, sp)); !c.empty())
                    map.nodes.back().classes.emplace_back(c);
                rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
            }
            continue;
        }
        // A markdown string may run over several lines, up to its closing "`\"".
        std::string joined;
        // An opening "` with no closing `" on the same line pulls in the following lines, each
        // trimmed and joined by newlines, until one of them closes it.
        if (std::size_t q = text.find("\"`");
            q != std::string_view::npos && text.find("`\"", q + 2) == std::string_view::npos) {
            joined = std::string(text);
            std::size_t j = i;
            while (j + 1 < lines.size() && joined.find("`\"", q + 2) == std::string::npos) {
                joined += '\n';
                joined += trim(lines[++j].text);
            }
            if (joined.find("`\"", q + 2) == std::string::npos)
                return std::unexpected(syntax_error(line_no, "unterminated markdown string"));
            // The lines taken in are skipped. Indentation still comes from the first line, since
            // raw is unchanged.
            i = j;
            text = joined;
        }
        MindmapNode node;
        node.line = line_no;
        if (!read_node(text, node))
            return std::unexpected(syntax_error(line_no, "the node's shape is not closed"));
        std::size_t indent = indent_of(raw);
        // Ancestors indented as far or further are closed, and the parent is the nearest one left
        // open. For example, with root at 0, A at 2 and B at 4, a node at 2 pops B and A and
        // becomes root's child.
        while (!stack.empty() && stack.back().first >= indent)
            stack.pop_back();
        // An empty stack after the root means a second node at root level, which is refused.
        if (stack.empty()) {
            if (!map.nodes.empty())
                return std::unexpected(
                    syntax_error(line_no, "a mindmap has one root: indent \"" + node.label + "\" under it"));
            // The root has index 0 and so is its own parent.
            node.parent = 0;
            node.depth = 0;
        } else {
            node.parent = stack.back().second;
            node.depth = map.nodes[node.parent].depth + 1;
        }
        stack.emplace_back(indent, map.nodes.size());
        map.nodes.push_back(std::move(node));
        if (map.nodes.size() > kMaxNodes)
            return std::unexpected(Error{ErrorKind::TooLarge, "mindmap has more than 5000 nodes", 0});
    }
    return map;
}

}  // namespace mermaid
