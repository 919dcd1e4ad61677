// Quadrant chart text: axes as "Low --> High", quadrant labels, "Name: [x, y]" points with styles.
#include <charconv>
#include <cmath>

#include "common/diagram.h"
#include "quadrant.h"

namespace mermaid {

namespace {

// Trims, then strips one pair of double quotes only when they sit at both ends.
std::string unquote(std::string_view s) {
    s = trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return std::string(s);
}

// A trailing "px" is allowed. The whole remaining text must parse, and the result must be finite.
std::optional<double> number(std::string_view s) {
    s = trim(s);
    if (s.ends_with("px"))
        s.remove_suffix(2);
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// "radius: 12, color: #ff3300, stroke-color: #10f0f0, stroke-width: 5px"
std::expected<void, std::string> read_style(std::string_view s, QuadrantStyle& style) {
    // Declarations are split at commas and each must be "name: value". An empty or all-space
    // string changes nothing. radius and stroke-width take 0 to 1000, colours must pass
    // is_safe_style_value, and any other name is an error.
    while (!trim(s).empty()) {
        std::size_t comma = s.find(',');
        std::string_view decl = s.substr(0, comma);
        s = comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
        std::size_t colon = decl.find(':');
        if (colon == std::string_view::npos)
            return std::unexpected("expected \"name: value\" in \"" + std::string(trim(decl)) + "\"");
        std::string key(trim(decl.substr(0, colon)));
        std::string_view value = trim(decl.substr(colon + 1));
        if (key == "radius" || key == "stroke-width") {
            auto v = number(value);
            if (!v || *v < 0 || *v > 1000)
                return std::unexpected(key + " needs a number");
            (key == "radius" ? style.radius : style.stroke_width) = *v;
        } else if (key == "color" || key == "stroke-color") {
            if (!is_safe_style_value(value))
                return std::unexpected("unusable colour \"" + std::string(value) + "\"");
            (key == "color" ? style.color : style.stroke_color) = std::string(value);
        } else {
            return std::unexpected("unknown style \"" + key + "\"");
        }
    }
    return {};
}

}  // namespace

std::expected<QuadrantChart, Error> parse_quadrant(std::string_view body, std::size_t first_line) {
    QuadrantChart q;
    std::vector<SourceLine> lines = split_lines(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t line_no = first_line + lines[i].number - 1;
        std::string_view line = trim(lines[i].text);
        if (line.empty() || line.starts_with("%%"))
            continue;
        // Accessibility lines go to read_accessibility, which is given the whole line list and the
        // current index.
        if (read_accessibility(lines, i, q.accessibility))
            continue;
        // The text after the keyword splits at the first "-->", as in "x-axis Low --> High".
        // Without an arrow, only the low label is set and the high label is cleared.
        auto axis = [&](std::size_t skip, std::string& low, std::string& high) {
            std::string_view rest = trim(line.substr(skip));
            std::size_t arrow = rest.find("-->");
            low = unquote(rest.substr(0, arrow));
            high = arrow == std::string_view::npos ? std::string() : unquote(rest.substr(arrow + 3));
        };
        if (starts_with_word(line, "title")) {
            q.title = unquote(line.substr(5));
        } else if (line.starts_with("x-axis")) {
            axis(6, q.x_low, q.x_high);
        } else if (line.starts_with("y-axis")) {
            axis(6, q.y_low, q.y_high);
        } else if (line.starts_with("quadrant-") && line.size() > 9 && line[9] >= '1' && line[9] <= '4') {
            q.quadrants[static_cast<std::size_t>(line[9] - '1')] = unquote(line.substr(10));
        } else if (starts_with_word(line, "classDef")) {
            std::string_view rest = trim(line.substr(8));
            // The class name ends at the first space or tab; the styles follow it. A later
            // classDef with the same name replaces the earlier one.
            std::size_t sp = rest.find_first_of(" \t");
            QuadrantStyle style;
            if (sp == std::string_view::npos)
                return std::unexpected(syntax_error(line_no, "classDef needs a name and styles"));
            if (auto r = read_style(rest.substr(sp + 1), style); !r)
                return std::unexpected(syntax_error(line_no, r.error()));
            q.classes[std::string(rest.substr(0, sp))] = style;
        } else {
            std::size_t open = line.find('[');
            // ']' is searched for from '['. The colon is the last one before '[', so a name like
            // "A:::hot: [0.3, 0.6]" still splits correctly.
            std::size_t close = line.find(']', open == std::string_view::npos ? 0 : open);
            std::size_t colon = line.rfind(':', open);
            if (open == std::string_view::npos || close == std::string_view::npos ||
                colon == std::string_view::npos)
                return std::unexpected(
                    syntax_error(line_no, "expected a point such as \"Campaign A: [0.3, 0.6]\""));
            QuadrantPoint p;
            std::string_view name = trim(line.substr(0, colon));
            // A ":::" suffix on the name gives the point a single class.
            if (std::size_t cls = name.find(":::"); cls != std::string_view::npos) {
                p.classes.emplace_back(trim(name.substr(cls + 3)));
                name = trim(name.substr(0, cls));
            }
            p.label = unquote(name);
            std::string_view coords = line.substr(open + 1, close - open - 1);
            // The coordinates split at the first comma, and both must be numbers from 0 to 1.
            std::size_t comma = coords.find(',');
            auto x = number(coords.substr(0, comma));
            auto y = comma == std::string_view::npos ? std::nullopt : number(coords.substr(comma + 1));
            if (!x || !y || *x < 0 || *x > 1 || *y < 0 || *y > 1)
                return std::unexpected(
                    syntax_error(line_no, "point coordinates are two numbers from 0 to 1"));
            p.x = *x, p.y = *y;
            // Styles may follow the closing bracket, as in "A: [0.3, 0.6] radius: 10".
            if (auto r = read_style(line.substr(close + 1), p.style); !r)
                return std::unexpected(syntax_error(line_no, r.error()));
            q.points.push_back(std::move(p));
            // Parsing stops with an error once a chart passes 5000 points.
            if (q.points.size() > 5000)
                return std::unexpected(
                    Error{ErrorKind::TooLarge, "quadrant chart has more than 5000 points", 0});
        }
    }
    return q;
}

}  // namespace mermaid
