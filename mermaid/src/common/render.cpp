// The driver: reads front matter, init directives and comments, finds the diagram type and hands the
// text to that type's renderer.
#include "mermaid/render.h"

#include <charconv>

#include "config_internal.h"
#include "diagram.h"
#include "measure.h"
#include "registry.h"
#include "theme.h"
#include "util.h"

namespace mermaid {

namespace {

// The result of reading a diagram's text before drawing: the type chosen by its header word, the
// source with its title and body offset, and the caller's configuration with front matter and init
// directives applied on top.
struct Prepared {
    const DiagramType* type = nullptr;  // null for a type we do not draw
    DiagramSource source;
    Config config;
};

// Strips surrounding space and one pair of matching quotes. Mismatched quotes, or a lone quote
// character, stay as they are.
std::string unquote_yaml(std::string_view v) {
    v = trim(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// A YAML scalar as a JSON value: numbers and booleans bare, anything else a string.
std::string json_value(std::string_view yaml) {
    std::string v = unquote_yaml(yaml);
    double number = 0;
    // The parse must consume the whole string for it to count as a number. "12px" parses 12 but
    // stops early, so it is quoted as a string.
    auto res = std::from_chars(v.data(), v.data() + v.size(), number);
    const bool numeric = !v.empty() && res.ec == std::errc() && res.ptr == v.data() + v.size();
    if (v == "true" || v == "false" || numeric)
        return v;
    std::string out = "\"";
    for (char c : v) {
        // Quotes and backslashes are escaped, while control characters below 0x20 are dropped, so
        // the result stays a valid JSON string.
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out + "\"";
}

// Only these subsections of "config:" become per-type settings. themeVariables is handled on its
// own, and any other subsection is ignored.
bool has_settings(std::string_view type) {
    for (std::string_view t : {"flowchart", "sequence", "pie", "gantt", "gitGraph", "xyChart", "mindmap",
                               "timeline", "journey", "quadrantChart"})
        if (type == t)
            return true;
    return false;
}

// Front matter understands "title:", "displayMode:" (a gantt setting) and "config:" with "theme:",
// "darkMode:", "wrap:", "themeVariables:" and the per-type settings beneath it. Keys inside a nested
// block are named with a dot: "xAxis.showLabel".
std::expected<void, Error> read_front_matter(const std::vector<SourceLine>& lines, std::size_t begin,
                                             std::size_t end, Prepared& out) {
    std::string section, subsection, nested;
    std::size_t nested_indent = 0;
    std::size_t level = 0;  // the indentation of the keys directly under "config:"
    std::string settings;   // the per-type settings, gathered as JSON
    std::string open_type;
    // A new "type":{ object opens whenever the type differs from the last one written; otherwise a
    // comma separates keys. Example: gantt displayMode then pie textPosition 0.5 build
    // "gantt":{"displayMode":"compact"},"pie":{"textPosition":0.5 and the closing braces are added
    // at the end.
    auto add_setting = [&](const std::string& type, const std::string& key, std::string_view value) {
        if (open_type != type) {
            settings += std::string(settings.empty() ? "" : "},") + "\"" + type + "\":{";
            open_type = type;
        } else {
            settings += ',';
        }
        settings += json_value(key) + ":" + json_value(value);
    };
    for (std::size_t i = begin; i < end; ++i) {
        std::string_view raw = lines[i].text;
        std::size_t indent = 0;
        while (indent < raw.size() && (raw[indent] == ' ' || raw[indent] == '\t'))
            ++indent;
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string key = unquote_yaml(line.substr(0, colon));
        std::string_view value = trim(line.substr(colon + 1));
        // A key at the left margin starts a section; only title and displayMode are used directly.
        // Any later top-level key ends "config:" and resets the key level.
        if (indent == 0) {
            section = key;
            level = 0;
            if (key == "title")
                out.source.title = unquote_yaml(value);
            else if (key == "displayMode" && !value.empty())
                add_setting("gantt", key, value);
            continue;
        }
        if (section != "config")
            continue;
        // The first indented line under "config:" fixes the indentation of its direct keys.
        if (level == 0)
            level = indent;
        // At that level, a key without a value opens a subsection and a key with a value clears
        // it. theme, darkMode and wrap are read here, and the last two are true only for exactly
        // "true".
        if (indent <= level) {
            subsection = value.empty() ? key : std::string();
            nested.clear();
            if (key == "theme")
                out.config.theme = unquote_yaml(value);
            else if (key == "darkMode")
                out.config.dark_mode = unquote_yaml(value) == "true";
            else if (key == "wrap")
                out.config.wrap = unquote_yaml(value) == "true";
            continue;
        }
        // A deeper key without a value opens a nested block whose name prefixes later keys with a
        // dot; a line no deeper than that block's key closes it. Only the innermost block's name
        // is kept.
        if (!nested.empty() && indent <= nested_indent)
            nested.clear();
        if (value.empty()) {
            nested = key;
            nested_indent = indent;
            continue;
        }
        if (!nested.empty())
            key = nested + "." + key;
        if (subsection == "themeVariables")
            out.config.theme_variables.emplace_back(key, unquote_yaml(value));
        else if (has_settings(subsection))
            add_setting(subsection, key, value);
    }
    if (settings.empty())
        return {};
    // A type named twice keeps its later settings, as the JSON object's later key wins.
    if (auto r = apply_config_json(out.config, "{" + settings + "}}", false); !r)
        return std::unexpected(Error{ErrorKind::Config, "invalid front matter configuration: " + r.error(),
                                     lines[begin].number});
    return {};
}

// Leading blank lines are skipped. Front matter is read only when the first non-blank line is
// "---" and must be closed by another. Then comment and directive lines are skipped up to the
// header line.
std::expected<Prepared, Error> prepare(std::string_view text, const Config& base) {
    Prepared out;
    out.config = base;
    out.source.text = text;
    std::vector<SourceLine> lines = split_lines(text);
    std::size_t i = 0;
    while (i < lines.size() && trim(lines[i].text).empty())
        ++i;
    if (i < lines.size() && trim(lines[i].text) == "---") {
        std::size_t close = i + 1;
        while (close < lines.size() && trim(lines[close].text) != "---")
            ++close;
        if (close == lines.size())
            return std::unexpected(
                Error{ErrorKind::Syntax, "front matter is not closed by \"---\"", lines[i].number});
        if (auto r = read_front_matter(lines, i + 1, close, out); !r)
            return std::unexpected(r.error());
        i = close + 1;
    }
    for (; i < lines.size(); ++i) {
        std::string_view line = trim(lines[i].text);
        if (line.empty())
            continue;
        if (line.starts_with("%%{")) {
            // %%{init: {...}}%% – the object may carry a theme and theme variables, and may run over
            // several lines up to the one holding "}%%".
            const std::size_t first = i;
            while (i < lines.size() && lines[i].text.find("}%%") == std::string_view::npos)
                ++i;
            if (i == lines.size())
                return std::unexpected(
                    Error{ErrorKind::Syntax, "directive is not closed by \"}%%\"", lines[first].number});
            // The view is widened from the start of the directive's first line to the end of the
            // line holding "}%%". This relies on the lines being views into the same text, so a
            // directive spread over several lines parses as one string.
            const char* from = line.data();
            std::string_view last = lines[i].text;
            line = std::string_view(from, static_cast<std::size_t>(last.data() + last.size() - from));
            std::size_t end = line.rfind("}%%");
            // Example: %%{init: {"theme":"dark"}}%% gives the name init and the object
            // {"theme":"dark"}. A directive with any other name is skipped without error.
            std::string_view inner = line.substr(3, end - 3);
            std::size_t colon = inner.find(':');
            std::string_view name = trim(inner.substr(0, colon));
            if ((name == "init" || name == "initialize") && colon != std::string_view::npos) {
                if (auto r = apply_config_json(out.config, trim(inner.substr(colon + 1)), true); !r)
                    return std::unexpected(Error{ErrorKind::Config, "invalid init directive: " + r.error(),
                                                 lines[first].number});
            }
            continue;
        }
        // Any other line opening with "%%" is a comment.
        if (line.starts_with("%%"))
            continue;
        break;
    }
    if (i == lines.size())
        return out;  // nothing but comments: unknown
    std::string_view line = trim(lines[i].text);
    std::size_t word_end = 0;
    // The header word takes identifier characters and '-', so "stateDiagram-v2" and
    // "flowchart-elk" are read whole, while "graph TD" stops at the space and gives "graph".
    while (word_end < line.size() && (is_ident_char(line[word_end]) || line[word_end] == '-'))
        ++word_end;
    std::string_view word = line.substr(0, word_end);
    out.type = find_diagram_type(word);
    out.source.header_line = lines[i].number;
    // The offset points just past the header word in the original text, so the renderer parses the
    // rest of that line and everything after it. It is a pointer difference, which relies on the
    // trimmed line still viewing into `text`.
    out.source.body_offset = static_cast<std::size_t>(line.data() - text.data()) + word_end;
    return out;
}

}  // namespace

std::string describe(const Error& error) {
    if (error.line > 0)
        return "line " + std::to_string(error.line) + ": " + error.message;
    return error.message;
}

std::string detect_diagram_type(std::string_view text) {
    // Uses the default configuration; any preparation error or unrecognised header gives an empty
    // string.
    auto p = prepare(text, Config{});
    if (!p || p->type == nullptr)
        return {};
    return std::string(p->type->name);
}

std::expected<std::string, Error> render(const Request& request) {
    Deadline deadline(request.deadline);
    // An already expired deadline returns before any text is read.
    if (deadline.passed())
        return std::unexpected(deadline_error());
    // Used when the request carries no configuration, so defaults still apply.
    static const Config kDefault;
    auto prepared = prepare(request.text, request.config ? *request.config : kDefault);
    if (!prepared)
        return std::unexpected(prepared.error());
    if (prepared->type == nullptr)
        return std::unexpected(Error{ErrorKind::UnknownDiagram, "unknown diagram type", 0});
    Theme theme = resolve_theme(prepared->config);
    Measurer measurer(request.fonts);
    RenderContext ctx{theme,    measurer,         request.id_prefix,
                      deadline, prepared->config, request.now.value_or(std::chrono::system_clock::now())};
    return prepared->type->render(prepared->source, ctx);
}

}  // namespace mermaid
