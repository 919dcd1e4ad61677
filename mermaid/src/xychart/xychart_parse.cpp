// XY chart text: "x-axis "title" [a, b]" or "x-axis 1 --> 10", "y-axis "title" 0 --> 50",
// "bar [1, 2]" and "line "name" [1, 2]".
#include <charconv>
#include <cmath>

#include "common/diagram.h"
#include "xychart.h"

namespace mermaid {

namespace {

// Parses the whole trimmed string as a number. A leading "+" is dropped first because
// std::from_chars does not accept it. Text after the number, NaN, infinities and values larger
// than 1e15 in size all give nothing.
std::optional<double> number(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v) ||
        std::abs(v) > 1e15)
        return std::nullopt;
    return v;
}

// A leading "quoted title" or bare word; `s` is left after it.
std::string take_title(std::string_view& s) {
    // A quoted title runs to the next quote, or to the end when no quote closes it, and s is left
    // after the closing quote.
    s = trim(s);
    if (!s.empty() && s.front() == '"') {
        std::size_t close = s.find('"', 1);
        std::string out(s.substr(1, close == std::string_view::npos ? close : close - 1));
        s = close == std::string_view::npos ? std::string_view{} : trim(s.substr(close + 1));
        return out;
    }
    // A list, a digit or a minus sign means there is no title, so s is left as it was for the list
    // or range that follows.
    if (s.empty() || s.front() == '[' || (s.front() >= '0' && s.front() <= '9') || s.front() == '-')
        return {};
    // A bare title ends at the first space, tab or "[": "Sales [a, b]" gives "Sales" and leaves
    // "[a, b]".
    std::size_t end = s.find_first_of(" \t[");
    std::string out(s.substr(0, end));
    s = end == std::string_view::npos ? std::string_view{} : trim(s.substr(end));
    return out;
}

// "[a, "b c", d]" as its items; nothing when it is not a bracketed list.
std::optional<std::vector<std::string>> list(std::string_view s) {
    s = trim(s);
    if (s.size() < 2 || s.front() != '[' || s.back() != ']')
        return std::nullopt;
    std::vector<std::string> out;
    // Strips the brackets and reads items until only blanks remain. A quoted item keeps its inner
    // blanks and commas, while a bare one runs to the next comma and is trimmed. "[a,,b]" gives
    // three items, the middle one empty. Anything other than a comma after an item makes the whole
    // list invalid.
    s = s.substr(1, s.size() - 2);
    while (!trim(s).empty()) {
        s = trim(s);
        std::string item;
        if (s.front() == '"') {
            std::size_t close = s.find('"', 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            item = std::string(s.substr(1, close - 1));
            s = trim(s.substr(close + 1));
        } else {
            std::size_t comma = s.find(',');
            item = std::string(trim(s.substr(0, comma)));
            s = s.substr(comma == std::string_view::npos ? s.size() : comma);
        }
        out.push_back(std::move(item));
        if (!s.empty() && s.front() == ',')
            s.remove_prefix(1);
        else if (!trim(s).empty())
            return std::nullopt;
    }
    return out;
}

std::optional<std::pair<double, double>> range(std::string_view s) {
    // Splits at the first "-->", so "-5 --> 5" gives (-5, 5). The two ends are not put in order
    // here.
    std::size_t arrow = s.find("-->");
    if (arrow == std::string_view::npos)
        return std::nullopt;
    auto lo = number(s.substr(0, arrow)), hi = number(s.substr(arrow + 3));
    if (!lo || !hi)
        return std::nullopt;
    return std::pair{*lo, *hi};
}

}  // namespace

std::expected<XyChart, Error> parse_xychart(std::string_view body, std::size_t first_line) {
    XyChart c;
    std::vector<SourceLine> lines = split_lines(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t line_no = first_line + lines[i].number - 1;
        std::string_view line = trim(lines[i].text);
        // The first line holds what followed the chart type: nothing, "vertical" or "horizontal".
        if (i == 0) {
            if (line.empty() || line == "vertical" || line == "horizontal") {
                c.horizontal = line == "horizontal";
                continue;
            }
            return std::unexpected(
                syntax_error(line_no, "expected vertical or horizontal after the chart type"));
        }
        if (line.empty() || line.starts_with("%%"))
            continue;
        if (read_accessibility(lines, i, c.accessibility))
            continue;
        if (starts_with_word(line, "title")) {
            std::string_view rest = line.substr(5);
            // The first word or quoted text becomes the title, and the rest is added after one
            // space, so "title Monthly sales" keeps both words.
            c.title = take_title(rest);
            if (!rest.empty())
                c.title += " " + std::string(rest);
        } else if (line.starts_with("x-axis") || line.starts_with("y-axis")) {
            bool x = line[0] == 'x';
            std::string_view rest = line.substr(6);
            (x ? c.x_title : c.y_title) = take_title(rest);
            if (rest.empty())
                continue;
            if (x && rest.front() == '[') {
                auto items = list(rest);
                if (!items)
                    return std::unexpected(syntax_error(line_no, "expected categories such as [jan, feb]"));
                c.categories = std::move(*items);
            } else if (auto r = range(rest)) {
                (x ? c.x_range : c.y_range) = *r;
            } else {
                return std::unexpected(syntax_error(line_no, "expected a range such as 0 --> 100"));
            }
        } else if (starts_with_word(line, "bar") || starts_with_word(line, "line")) {
            XySeries s;
            // The keyword's first letter picks the series type. The keyword's length, 3 or 4,
            // gives where the name starts.
            s.bar = line[0] == 'b';
            std::string_view rest = line.substr(s.bar ? 3 : 4);
            s.name = take_title(rest);
            auto items = list(rest);
            if (!items)
                return std::unexpected(syntax_error(line_no, "expected values such as [1, 2.5, 3]"));
            for (const std::string& item : *items) {
                auto v = number(item);
                if (!v)
                    return std::unexpected(syntax_error(line_no, "\"" + item + "\" is not a number"));
                s.values.push_back(*v);
            }
            if (s.values.size() > 10000)
                return std::unexpected(Error{ErrorKind::TooLarge, "series has more than 10000 values", 0});
            c.series.push_back(std::move(s));
            if (c.series.size() > 100)
                return std::unexpected(Error{ErrorKind::TooLarge, "chart has more than 100 series", 0});
        } else {
            return std::unexpected(syntax_error(line_no, "expected title, x-axis, y-axis, bar or line"));
        }
    }
    return c;
}

}  // namespace mermaid
