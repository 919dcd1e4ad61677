// Flowchart text to model. A hand-written scanner over the whole body: statements end at a line feed
// or ";", node shapes and link kinds are recognised by their punctuation.
#include <algorithm>
#include <unordered_map>

#include "common/diagram.h"
#include "common/util.h"
#include "flowchart.h"

namespace mermaid {

namespace {

// One row of the shape table: the opener that follows a node id, the closer that ends its label,
// and the shape given to the node. The opener is matched with starts_with and the closer is
// searched for by read_label.
struct Bracket {
    std::string_view open;
    std::string_view close;  // for "[/" and "[\\" the other slash closes the trapezoid forms
    Shape shape;
};

// Longest openers first.
constexpr Bracket kBrackets[] = {
    {"(((", ")))", Shape::DoubleCircle}, {"((", "))", Shape::Circle},     {"([", "])", Shape::Stadium},
    {"(", ")", Shape::Rounded},          {"[[", "]]", Shape::Subroutine}, {"[(", ")]", Shape::Cylinder},
    {"[/", "/]", Shape::LeanRight},      {"[\\", "\\]", Shape::LeanLeft}, {"[", "]", Shape::Rect},
    {"{{", "}}", Shape::Hexagon},        {"{", "}", Shape::Diamond},      {">", "]", Shape::Asymmetric},
};

// Graphviz walks nested clusters recursively; deeper nesting is refused here.
constexpr std::size_t kMaxSubgraphDepth = 24;

// Single-pass recursive-descent reader over one flowchart body. The cursor p_ only moves forward
// and line_ counts every line feed it passes. Nodes, subgraphs and edges are appended to chart_ as
// they are met, so a node's index is fixed the first time its id is seen.
class Parser {
  public:
    Parser(std::string_view text, std::size_t first_line) : s_(text), line_(first_line) {}

    // Reads the header's direction word and then statements until the end of the text. Line feeds,
    // ";" and blank runs between statements are skipped here, and "%%" starts a comment that runs
    // to the line feed. Each statement consumes its own text and leaves the cursor at its end.
    std::expected<Flowchart, Error> run() {
        if (auto r = header(); !r)
            return std::unexpected(r.error());
        while (true) {
            skip_blank();
            if (eof())
                break;
            char c = s_[p_];
            if (c == '\n') {
                ++line_, ++p_;
                continue;
            }
            if (c == ';') {
                ++p_;
                continue;
            }
            if (rest().starts_with("%%")) {
                skip_to_eol();
                continue;
            }
            if (auto r = statement(); !r)
                return std::unexpected(r.error());
        }
        // Any index still on the stack belongs to a subgraph that was never closed. The error
        // names the innermost one and the line where it was opened.
        if (!stack_.empty()) {
            const FlowSubgraph& sg = chart_.subgraphs[stack_.back()];
            return std::unexpected(
                syntax_error(sg.line, "subgraph \"" + sg.id + "\" is not closed by \"end\""));
        }
        // Runs last because a linkStyle index refers to an edge by its position in chart_.edges,
        // and that edge may be written after the linkStyle line.
        apply_link_styles();
        return std::move(chart_);
    }

  private:
    using Result = std::expected<void, Error>;

    std::string_view s_;
    std::size_t p_ = 0;
    // Starts at first_line and grows by one for every line feed consumed, including line feeds
    // inside quoted labels and blocks. Error messages report this value.
    std::size_t line_;
    Flowchart chart_;
    // Maps each id to its index in chart_.nodes, so repeated mentions of an id reach the same
    // node.
    std::unordered_map<std::string, int> node_index_;
    // Indices into chart_.subgraphs of the subgraphs still open, with the innermost last. New
    // nodes and subgraphs take their parent from back().
    std::vector<int> stack_;

    bool eof() const { return p_ >= s_.size(); }
    std::string_view rest() const { return s_.substr(p_); }
    // Returns '\0' past the end, so lookahead tests such as peek(1) == '{' are simply false at the
    // end of the text.
    char peek(std::size_t k = 0) const { return p_ + k < s_.size() ? s_[p_ + k] : '\0'; }
    // Line feeds are not skipped here: they end statements and must be counted in line_ by the
    // caller.
    void skip_blank() {
        while (!eof() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\r'))
            ++p_;
    }
    void skip_to_eol() {
        while (!eof() && s_[p_] != '\n')
            ++p_;
    }
    // Also skips the blanks it looks past, so the cursor moves even when the answer is false.
    bool at_statement_end() {
        skip_blank();
        return eof() || peek() == '\n' || peek() == ';' || rest().starts_with("%%");
    }
    Error error(std::string message) const { return syntax_error(line_, std::move(message)); }
    // Copies p_ so that decoding does not move the cursor. A whole UTF-8 code point is decoded so
    // the message quotes a full character rather than a single byte.
    Error unexpected_here() const {
        if (eof())
            return error("unexpected end of diagram");
        std::size_t pos = p_;
        std::string ch;
        append_utf8(ch, next_code_point(s_, pos));
        if (ch == "\n")
            return error("unexpected end of line");
        return error("unexpected \"" + ch + "\"");
    }
    // Rest of the current statement line (up to a line feed), consumed.
    std::string_view take_line() {
        // Unlike take_statement, this reads past ";", so a style list such as "fill:#f9f;" reaches
        // parse_style, which removes the trailing semicolons.
        std::size_t start = p_;
        skip_to_eol();
        return trim(s_.substr(start, p_ - start));
    }

    // The direction is the first word, ending at a blank, line feed or ";". Text after it on the
    // same line is left to the statement loop. An empty word keeps the chart's default direction.
    Result header() {
        skip_blank();
        std::size_t start = p_;
        while (!eof() && s_[p_] != '\n' && s_[p_] != ';' && s_[p_] != ' ' && s_[p_] != '\t')
            ++p_;
        std::string_view dir = trim(s_.substr(start, p_ - start));
        if (!dir.empty()) {
            auto d = parse_direction(dir);
            if (!d)
                return std::unexpected(error("unknown direction \"" + std::string(dir) + "\""));
            chart_.direction = *d;
        }
        return {};
    }

    // Maps a direction word to the letter of the side the flow runs toward, for example "LR"
    // becomes "lr" through to_lower and then 'R'. Any other word gives nullopt, which callers
    // report as an error.
    static std::optional<char> parse_direction(std::string_view d) {
        std::string u = to_lower(d);
        if (u == "tb" || u == "td" || u == "v")
            return 'B';
        if (u == "bt" || u == "^")
            return 'T';
        if (u == "lr" || u == ">")
            return 'R';
        if (u == "rl" || u == "<")
            return 'L';
        return std::nullopt;
    }

    // Keywords are tested before anything else. A statement that starts with none of them is read
    // by chain() as nodes and links.
    Result statement() {
        std::string_view r = rest();
        if (starts_with_word(r, "subgraph"))
            return subgraph();
        // "end-" and "end." are left to chain(), because those characters can continue an id such
        // as "end-x".
        if (starts_with_word(r, "end") && !r.starts_with("end-") && !r.starts_with("end.")) {
            std::size_t save = p_;
            p_ += 3;
            // Only a bare "end", optionally followed by blanks, closes the innermost open
            // subgraph. A lone "end" with nothing open is an error.
            if (at_statement_end()) {
                if (stack_.empty())
                    return std::unexpected(error("\"end\" without a subgraph"));
                stack_.pop_back();
                return {};
            }
            p_ = save;  // "end" starting a longer statement is a node named end...
        }
        // Inside a subgraph the direction applies to the innermost open subgraph; outside any
        // subgraph it applies to the whole chart.
        if (starts_with_word(r, "direction")) {
            p_ += 9;
            std::string_view d = take_statement();
            auto dir = parse_direction(d);
            if (!dir)
                return std::unexpected(error("unknown direction \"" + std::string(d) + "\""));
            if (stack_.empty())
                chart_.direction = *dir;
            else
                chart_.subgraphs[stack_.back()].direction = *dir;
            return {};
        }
        if (starts_with_word(r, "classDef"))
            return class_def();
        if (starts_with_word(r, "class"))
            return class_statement();
        if (starts_with_word(r, "style"))
            return style_statement();
        if (starts_with_word(r, "linkStyle"))
            return link_style();
        // These statements do not affect the drawing, so the rest of the line is dropped.
        if (starts_with_word(r, "click") || starts_with_word(r, "accTitle") || starts_with_word(r, "call")) {
            skip_to_eol();
            return {};
        }
        // Two forms are accepted. The brace form may span lines, and every line feed in it is
        // counted. Without a brace, the description ends at the line feed.
        if (starts_with_word(r, "accDescr")) {
            p_ += 8;
            skip_blank();
            if (peek() == '{') {
                while (!eof() && s_[p_] != '}') {
                    if (s_[p_] == '\n')
                        ++line_;
                    ++p_;
                }
                if (eof())
                    return std::unexpected(error("unterminated accDescr block"));
                ++p_;
            } else {
                skip_to_eol();
            }
            return {};
        }
        return chain();
    }

    // Text up to the end of the statement (line feed or semicolon).
    std::string_view take_statement() {
        // Stops at ";" as well as at a line feed, so "direction LR; A-->B" leaves "A-->B" for the
        // next statement.
        skip_blank();
        std::size_t start = p_;
        while (!eof() && s_[p_] != '\n' && s_[p_] != ';')
            ++p_;
        return trim(s_.substr(start, p_ - start));
    }

    // Builds a subgraph from the forms: "subgraph", "subgraph \"Title\"", "subgraph id[Title]" and
    // "subgraph words". Forms without a usable id get "subGraph" followed by the current subgraph
    // count. For example, if two subgraphs already exist, a bare "subgraph" becomes "subGraph2".
    Result subgraph() {
        std::size_t line = line_;
        p_ += 8;
        std::string_view spec = take_statement();
        FlowSubgraph sg;
        sg.line = line;
        sg.parent = stack_.empty() ? -1 : stack_.back();
        if (spec.empty()) {
            sg.id = "subGraph" + std::to_string(chart_.subgraphs.size());
        } else if (spec.front() == '"' || spec.front() == '`') {
            auto t = unquote(spec, line);
            if (!t)
                return std::unexpected(t.error());
            sg.title = *t;
            sg.markdown = true;
            sg.id = "subGraph" + std::to_string(chart_.subgraphs.size());
        } else {
            std::size_t br = spec.find('[');
            // Only a spec ending in "]" is split at its first "[". For "one[My box]" the id is
            // "one" and the title is "My box". For "[My box]" the id part is empty, so an id is
            // generated.
            if (br != std::string_view::npos && spec.back() == ']') {
                sg.id = std::string(trim(spec.substr(0, br)));
                std::string_view inner = trim(spec.substr(br + 1, spec.size() - br - 2));
                if (!inner.empty() && (inner.front() == '"' || inner.front() == '`')) {
                    auto t = unquote(inner, line);
                    if (!t)
                        return std::unexpected(t.error());
                    sg.title = *t;
                    sg.markdown = true;
                } else {
                    sg.title = std::string(inner);
                }
                if (sg.id.empty())
                    sg.id = "subGraph" + std::to_string(chart_.subgraphs.size());
            } else {
                // "subgraph Some title": the words are both id and title.
                sg.id = std::string(spec);
                sg.title = std::string(spec);
            }
        }
        // A bracket form with an empty title, such as "x[]", keeps the empty title. Every other
        // form without a title shows its id.
        if (sg.title.empty() && spec.find('[') == std::string_view::npos)
            sg.title = sg.id;
        // The depth limit is checked before the push, so at most 24 subgraphs can be open at once.
        if (stack_.size() >= kMaxSubgraphDepth)
            return std::unexpected(
                error("subgraphs nested deeper than " + std::to_string(kMaxSubgraphDepth)));
        // The index is taken before push_back, so it equals the position the new subgraph takes in
        // chart_.subgraphs.
        stack_.push_back(static_cast<int>(chart_.subgraphs.size()));
        chart_.subgraphs.push_back(std::move(sg));
        return {};
    }

    // A quoted label "…" or "`…`": the text between the quotes.
    std::expected<std::string, Error> unquote(std::string_view spec, std::size_t line) const {
        // The closing quote is the first matching character after the opening one. Text after the
        // closing quote is ignored.
        char q = spec.front();
        std::size_t close = spec.find(q, 1);
        if (close == std::string_view::npos)
            return std::unexpected(syntax_error(line, "unterminated string"));
        std::string_view inner = spec.substr(1, close - 1);
        // Backticks just inside double quotes are also removed. For example, "\"`x`\"" gives "x".
        if (q == '"' && inner.size() >= 2 && inner.front() == '`' && inner.back() == '`')
            inner = inner.substr(1, inner.size() - 2);
        return std::string(inner);
    }

    // Turns "key:value" items separated by commas into (key, value) pairs. Commas inside
    // parentheses do not split, so "stroke:rgb(1,2,3)" stays one item. Keys go through to_lower,
    // values are trimmed and a trailing "!important" is removed. Items without a colon, with an
    // empty key, or with a value that is_safe_style_value rejects are dropped.
    static StyleProps parse_style(std::string_view text) {
        StyleProps out;
        // "classDef a fill:#f9f;" – a closing semicolon ends the statement, not the last value.
        text = trim(text);
        while (!text.empty() && text.back() == ';')
            text = trim(text.substr(0, text.size() - 1));
        std::size_t start = 0;
        int depth = 0;
        // Runs one step past the end and treats that step as a comma, so the last item is emitted
        // without a separate flush.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            char c = i < text.size() ? text[i] : ',';
            if (c == '(')
                ++depth;
            // A stray ")" cannot drive depth below zero, so commas after it still split.
            if (c == ')' && depth > 0)
                --depth;
            if (c == ',' && depth == 0) {
                std::string_view item = trim(text.substr(start, i - start));
                std::size_t colon = item.find(':');
                if (colon != std::string_view::npos) {
                    std::string key = to_lower(trim(item.substr(0, colon)));
                    std::string value(trim(item.substr(colon + 1)));
                    if (value.ends_with("!important"))
                        value = std::string(trim(value.substr(0, value.size() - 10)));
                    if (!key.empty() && is_safe_style_value(value))
                        out.props.emplace_back(key, value);
                }
                start = i + 1;
            }
        }
        return out;
    }

    // Splits on commas, trims each item and drops empty items. For example, "a, ,b" gives {"a",
    // "b"}.
    static std::vector<std::string> split_list(std::string_view text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == ',') {
                std::string_view item = trim(text.substr(start, i - start));
                if (!item.empty())
                    out.emplace_back(item);
                start = i + 1;
            }
        }
        return out;
    }

    // "names rest": the first whitespace-separated word and the remainder.
    static std::pair<std::string_view, std::string_view> split_first(std::string_view text) {
        text = trim(text);
        std::size_t sp = text.find_first_of(" \t");
        if (sp == std::string_view::npos)
            return {text, {}};
        return {text.substr(0, sp), trim(text.substr(sp))};
    }

    // "classDef a,b fill:#f9f" adds two entries, "a" and "b", with the same style. A name with no
    // properties is accepted and gets an empty style.
    Result class_def() {
        p_ += 8;
        auto [names, props] = split_first(take_line());
        if (names.empty())
            return std::unexpected(error("classDef needs a class name"));
        StyleProps style = parse_style(props);
        for (const std::string& name : split_list(names))
            chart_.class_defs.emplace_back(name, style);
        return {};
    }

    // The class name is everything after the id list. Ids that match a subgraph give the class to
    // that subgraph; any other id gives it to a node, creating the node if it has not been seen
    // yet.
    Result class_statement() {
        p_ += 5;
        auto [ids, cls] = split_first(take_statement());
        if (ids.empty() || cls.empty())
            return std::unexpected(error("class needs node ids and a class name"));
        for (const std::string& id : split_list(ids)) {
            int sg = find_subgraph(id);
            if (sg >= 0)
                chart_.subgraphs[sg].classes.emplace_back(cls);
            else
                chart_.nodes[node(id)].classes.emplace_back(cls);
        }
        return {};
    }

    // Properties are appended to the target's existing list, so a later style statement follows an
    // earlier one for the same id. A subgraph with the id takes priority over a node with the same
    // id.
    Result style_statement() {
        p_ += 5;
        auto [id, props] = split_first(take_line());
        if (id.empty())
            return std::unexpected(error("style needs a node id"));
        StyleProps style = parse_style(props);
        int sg = find_subgraph(id);
        StyleProps& target = sg >= 0 ? chart_.subgraphs[sg].style : chart_.nodes[node(id)].style;
        for (auto& kv : style.props)
            target.props.push_back(kv);
        return {};
    }

    // "default" replaces the default link style. Otherwise each comma-separated index is queued
    // with the style and matched to edges at the end of the run. For example, "linkStyle 0,2
    // stroke:red" queues indices 0 and 2.
    Result link_style() {
        p_ += 9;
        auto [which, props] = split_first(take_line());
        StyleProps style = parse_style(props);
        if (which == "default") {
            chart_.default_link_style = style;
            return {};
        }
        for (const std::string& item : split_list(which)) {
            std::size_t index = 0;
            for (char c : item) {
                if (c < '0' || c > '9')
                    return std::unexpected(error("linkStyle index \"" + item + "\" is not a number"));
                // The index is capped at 2^30 so a long run of digits cannot overflow. Such an
                // index simply matches no edge.
                index = std::min<std::size_t>(index * 10 + static_cast<std::size_t>(c - '0'), 1u << 30);
            }
            // Links styled before they exist are remembered by index.
            pending_link_styles_.emplace_back(index, style);
        }
        return {};
    }

    // Linear search that returns the first subgraph with the id, or -1 if there is none.
    int find_subgraph(std::string_view id) const {
        for (std::size_t i = 0; i < chart_.subgraphs.size(); ++i)
            if (chart_.subgraphs[i].id == id)
                return static_cast<int>(i);
        return -1;
    }

    // Returns the index for id, creating the node on first sight. A new node's label is its id,
    // its line is the current line, and its subgraph is the innermost open one. An existing node
    // only joins a subgraph if it is not in one yet, so the first subgraph it was seen in keeps
    // it.
    int node(std::string_view id) {
        auto it = node_index_.find(std::string(id));
        if (it != node_index_.end()) {
            // A node listed inside a subgraph joins it, even when it was first seen outside.
            FlowNode& n = chart_.nodes[it->second];
            if (n.subgraph < 0 && !stack_.empty())
                n.subgraph = stack_.back();
            return it->second;
        }
        FlowNode n;
        n.id = std::string(id);
        n.label = n.id;
        n.line = line_;
        n.subgraph = stack_.empty() ? -1 : stack_.back();
        int index = static_cast<int>(chart_.nodes.size());
        chart_.nodes.push_back(std::move(n));
        node_index_.emplace(std::string(id), index);
        return index;
    }

    // In "my-node" the "-" lies between id characters and stays part of the id. In "A-->B" the
    // first "-" is followed by another "-", so the id ends at "A".
    bool id_char_at(std::size_t i) const {
        if (i >= s_.size())
            return false;
        char c = s_[i];
        if (is_ident_char(c))
            return true;
        // "-" and "." belong to an id only between id characters, so "A-->B" splits at the link.
        if ((c == '-' || c == '.') && i + 1 < s_.size() && is_ident_char(s_[i + 1]) && i > 0 &&
            is_ident_char(s_[i - 1]))
            return true;
        return false;
    }

    // Returns an empty view when the cursor is not on an id character. Callers treat that as "no
    // id here".
    std::string_view read_id() {
        std::size_t start = p_;
        while (id_char_at(p_))
            ++p_;
        return s_.substr(start, p_ - start);
    }

    // Label text inside a shape: quoted, or raw up to the closing bracket.
    std::expected<std::pair<std::string, bool>, Error> read_label(std::string_view close,
                                                                  std::string_view alt_close,
                                                                  std::size_t& used_close) {
        // Returns the label text and whether it was quoted (the markdown flag). used_close reports
        // which closer ended it: 0 for close, 1 for alt_close.
        skip_blank();
        if (peek() == '"' || peek() == '`') {
            char q = peek();
            // A quoted label may run across lines; its line feeds are counted. After the closing
            // quote, only blanks may come before the closer.
            std::size_t end = s_.find(q, p_ + 1);
            if (end == std::string_view::npos)
                return std::unexpected(error("unterminated string"));
            std::string_view inner = s_.substr(p_ + 1, end - p_ - 1);
            for (char c : inner)
                if (c == '\n')
                    ++line_;
            p_ = end + 1;
            if (q == '"' && inner.size() >= 2 && inner.front() == '`' && inner.back() == '`')
                inner = inner.substr(1, inner.size() - 2);
            skip_blank();
            if (rest().starts_with(close)) {
                used_close = 0;
                p_ += close.size();
            } else if (!alt_close.empty() && rest().starts_with(alt_close)) {
                used_close = 1;
                p_ += alt_close.size();
            } else {
                return std::unexpected(
                    error("expected \"" + std::string(close) + "\" after the quoted text"));
            }
            return std::pair{std::string(inner), true};
        }
        // Unquoted text ends at whichever closer comes first and must end before the next line
        // feed. For example, in "A[/x\]" the alternative "\]" ends the label first, so used_close
        // is 1.
        std::size_t a = s_.find(close, p_);
        std::size_t b = alt_close.empty() ? std::string_view::npos : s_.find(alt_close, p_);
        std::size_t nl = s_.find('\n', p_);
        std::size_t end = std::min(a, b);
        if (end == std::string_view::npos || (nl != std::string_view::npos && nl < end))
            return std::unexpected(error("unterminated node text: missing \"" + std::string(close) + "\""));
        used_close = end == a ? 0 : 1;
        std::string text(trim(s_.substr(p_, end - p_)));
        p_ = end + (used_close == 0 ? close.size() : alt_close.size());
        return std::pair{std::move(text), false};
    }

    // Reads the "@{ … }" block into n. Keys go through to_lower. Values are either quoted with "
    // or ', or run unquoted to a comma, "}" or line feed. Keys other than shape, label, icon and
    // img are read and ignored.
    Result shape_data(FlowNode& n) {
        // A@{ key: value, ... } – values may be quoted; the block may span lines.
        p_ += 2;
        while (true) {
            // Commas and all whitespace, including line feeds, separate entries, so "{ a: 1,, b: 2
            // }" and a block split over lines both parse.
            while (!eof() && (is_space(s_[p_]) || s_[p_] == ',')) {
                if (s_[p_] == '\n')
                    ++line_;
                ++p_;
            }
            if (eof())
                return std::unexpected(error("unterminated shape data: missing \"}\""));
            if (s_[p_] == '}') {
                ++p_;
                break;
            }
            std::size_t start = p_;
            while (!eof() && s_[p_] != ':' && s_[p_] != '}' && s_[p_] != '\n' && s_[p_] != ',')
                ++p_;
            std::string key = to_lower(trim(s_.substr(start, p_ - start)));
            if (peek() != ':')
                return std::unexpected(error("expected \"key: value\" in shape data"));
            ++p_;
            skip_blank();
            std::string value;
            if (peek() == '"' || peek() == '\'') {
                char q = peek();
                std::size_t end = s_.find(q, p_ + 1);
                if (end == std::string_view::npos)
                    return std::unexpected(error("unterminated string"));
                for (std::size_t i = p_; i < end; ++i)
                    if (s_[i] == '\n')
                        ++line_;
                value = std::string(s_.substr(p_ + 1, end - p_ - 1));
                p_ = end + 1;
            } else {
                std::size_t vstart = p_;
                while (!eof() && s_[p_] != ',' && s_[p_] != '}' && s_[p_] != '\n')
                    ++p_;
                value = std::string(trim(s_.substr(vstart, p_ - vstart)));
            }
            // An unknown shape name is an error.
            if (key == "shape") {
                auto shape = shape_from_name(value);
                if (!shape)
                    return std::unexpected(error("unknown shape \"" + value + "\""));
                n.shape = *shape;
            } else if (key == "label") {
                if (value.size() >= 2 && value.front() == '`' && value.back() == '`')
                    value = value.substr(1, value.size() - 2);
                n.label = value;
                n.markdown = true;
            } else if (key == "icon") {
                n.icon = value;
                // An icon only changes the shape while it is still Rect. So "shape: circle, icon:
                // x" stays a circle, and a later "shape" key overrides the icon shape.
                if (n.shape == Shape::Rect)
                    n.shape = Shape::Icon;
            } else if (key == "img") {
                n.icon = value;
                n.shape = Shape::Image;
            }
        }
        // An icon or image node with no label of its own gets an empty label, so its id is not
        // drawn as text.
        if ((n.shape == Shape::Icon || n.shape == Shape::Image) && n.label == n.id)
            n.label.clear();
        n.shaped = true;
        return {};
    }

    // "A e1@--> B" names the link e1; the name only serves to style it with "e1@{ … }" later.
    bool skip_edge_id() {
        // For "e1@-->", the id is recorded and the cursor is left on the link. If the id is not
        // followed by "@" and a link, the cursor goes back so the text can be read as a node.
        std::size_t save = p_;
        std::string_view id = read_id();
        if (!id.empty() && peek() == '@' && peek(1) != '{') {
            ++p_;
            if (at_link()) {
                edge_ids_.emplace_back(id);
                return true;
            }
        }
        p_ = save;
        return false;
    }

    // Reads one node mention: id, then an optional "@{…}" block or bracket shape, then an optional
    // ":::class". It returns the node index, or -1 for a property block of a named link. A mention
    // without a shape leaves any earlier label and shape of that node unchanged.
    std::expected<int, Error> node_statement() {
        std::size_t line = line_;
        std::string_view id = read_id();
        if (id.empty())
            return std::unexpected(unexpected_here());
        // Once an id has named a link, any "id@{…}" is read and discarded, even if a node has the
        // same id.
        if (peek() == '@' && peek(1) == '{' &&
            std::find(edge_ids_.begin(), edge_ids_.end(), id) != edge_ids_.end()) {
            // Properties of a named link (animation): nothing to draw in a still picture.
            FlowNode scratch;
            if (auto r = shape_data(scratch); !r)
                return std::unexpected(r.error());
            return -1;
        }
        int index = node(id);
        if (chart_.nodes[index].line == 0)
            chart_.nodes[index].line = line;
        if (peek() == '@' && peek(1) == '{') {
            if (auto r = shape_data(chart_.nodes[index]); !r)
                return std::unexpected(r.error());
        } else {
            // The first opener that matches wins, so the table's longest-first order keeps "((("
            // from being read as "(".
            for (const Bracket& b : kBrackets) {
                if (!rest().starts_with(b.open))
                    continue;
                p_ += b.open.size();
                std::string_view alt;
                if (b.open == "[/")
                    alt = "\\]";
                if (b.open == "[\\")
                    alt = "/]";
                std::size_t used = 0;
                auto label = read_label(b.close, alt, used);
                if (!label)
                    return std::unexpected(label.error());
                FlowNode& n = chart_.nodes[index];
                n.label = label->first;
                n.markdown = label->second;
                n.shape = b.shape;
                // The other slash closes the label as a trapezoid. "[/x\]" gives Trapezoid and
                // "[\x/]" gives InvTrapezoid.
                if (used == 1)
                    n.shape = b.open == "[/" ? Shape::Trapezoid : Shape::InvTrapezoid;
                n.shaped = true;
                break;
            }
        }
        if (rest().starts_with(":::")) {
            p_ += 3;
            std::size_t start = p_;
            // Class names after ":::" are id characters plus "-". An empty name is an error.
            while (!eof() && (is_ident_char(s_[p_]) || s_[p_] == '-'))
                ++p_;
            if (p_ == start)
                return std::unexpected(error("expected a class name after \":::\""));
            chart_.nodes[index].classes.emplace_back(s_.substr(start, p_ - start));
        }
        return index;
    }

    // "A & B & C" gives the three node indices in order. Link property blocks (-1) are left out. A
    // line feed directly after "&" is consumed and counted, so the group can continue on the next
    // line.
    std::expected<std::vector<int>, Error> node_group() {
        std::vector<int> group;
        while (true) {
            skip_blank();
            auto n = node_statement();
            if (!n)
                return std::unexpected(n.error());
            if (*n >= 0)
                group.push_back(*n);
            skip_blank();
            if (peek() != '&')
                break;
            ++p_;
            skip_blank();
            // "A &\n B" continues the group on the next line.
            if (peek() == '\n')
                ++line_, ++p_;
        }
        return group;
    }

    static bool is_link_char(char c) { return c == '-' || c == '=' || c == '.' || c == '~'; }

    // Does not move the cursor. A link is an optional "<", or an "o" or "x" followed by a link
    // character, then at least two of "-", "=", "." and "~". For example, "o--o" and "-.->" both
    // qualify, but "oB" does not.
    bool at_link() const {
        std::size_t i = p_;
        char c = peek();
        if (c == '<' || ((c == 'o' || c == 'x') && (peek(1) == '-' || peek(1) == '=' || peek(1) == '.')))
            ++i;
        std::size_t n = 0;
        while (i + n < s_.size() && is_link_char(s_[i + n]))
            ++n;
        return n >= 2 || (n == 1 && i + 1 < s_.size() && s_[i] == '-' && s_[i + 1] == '.');
    }

    // length is the number of ranks the link spans, from 1 to 10.
    struct LinkShape {
        Stroke stroke = Stroke::Normal;
        Tip start = Tip::None, end = Tip::None;
        int length = 1;
    };

    // Tildes take priority over "=", and "=" over ".". The count of the deciding character gives
    // the length, less the characters of the bare arrow. For example, "--" with an arrow gives 2-1
    // = 1, "---" without a tip gives 3-2 = 1, "-..-" gives 2 dots and so 2, and "~~~" gives 1. An
    // invisible link also loses its end tip.
    static LinkShape classify(std::string_view body, Tip start, Tip end) {
        LinkShape k;
        k.start = start;
        k.end = end;
        int dashes = 0, eq = 0, dots = 0, tildes = 0;
        for (char c : body)
            dashes += c == '-', eq += c == '=', dots += c == '.', tildes += c == '~';
        if (tildes > 0) {
            k.stroke = Stroke::Invisible;
            k.end = Tip::None;
            k.length = std::max(1, tildes - 2);
        } else if (eq > 0) {
            k.stroke = Stroke::Thick;
            k.length = std::max(1, eq - (end == Tip::None ? 2 : 1));
        } else if (dots > 0) {
            k.stroke = Stroke::Dotted;
            k.length = std::max(1, dots);
        } else {
            k.length = std::max(1, dashes - (end == Tip::None ? 2 : 1));
        }
        k.length = std::min(k.length, 10);
        return k;
    }

    Tip read_end_tip() {
        char c = peek();
        if (c == '>') {
            ++p_;
            return Tip::Arrow;
        }
        // "o" or "x" is a tip only when no id character follows it. So "A---xray" links to the
        // node "xray", while "A --x B" ends in a cross.
        if ((c == 'o' || c == 'x') && !id_char_at(p_ + 1)) {
            ++p_;
            return c == 'o' ? Tip::Circle : Tip::Cross;
        }
        return Tip::None;
    }

    // Reads the start tip, the run of link characters and the end tip, then classifies them. It
    // also reads text written in the middle of the link and any "|label|" after it, and returns an
    // edge without endpoints.
    std::expected<FlowEdge, Error> link() {
        FlowEdge e;
        e.line = line_;
        Tip start = Tip::None;
        char c = peek();
        if (c == '<') {
            start = Tip::Arrow;
            ++p_;
        } else if (c == 'o' || c == 'x') {
            start = c == 'o' ? Tip::Circle : Tip::Cross;
            ++p_;
        }
        std::size_t body_start = p_;
        while (!eof() && is_link_char(s_[p_]))
            ++p_;
        std::string_view body = s_.substr(body_start, p_ - body_start);
        Tip end = read_end_tip();
        LinkShape k = classify(body, start, end);
        // For "A -- yes --> B", the body "--" has no tip, so the label is "yes" and the closing
        // "-->" decides the stroke and length. The text must not contain the closer and must end
        // before the next line feed.
        if (end == Tip::None && k.stroke != Stroke::Invisible &&
            (body == "--" || body == "==" || body == "-.")) {
            // "-- text -->", "== text ==>", "-. text .->": the text runs up to the closing link.
            std::string_view closer = body == "--" ? "--" : body == "==" ? "==" : ".-";
            std::size_t nl = s_.find('\n', p_);
            std::size_t found = s_.find(closer, p_);
            if (found == std::string_view::npos || (nl != std::string_view::npos && found > nl))
                return std::unexpected(error("unterminated link text: missing the closing link"));
            e.label = std::string(trim(s_.substr(p_, found - p_)));
            if (e.label.size() >= 2 && e.label.front() == '"' && e.label.back() == '"') {
                e.label = e.label.substr(1, e.label.size() - 2);
                if (e.label.size() >= 2 && e.label.front() == '`' && e.label.back() == '`')
                    e.label = e.label.substr(1, e.label.size() - 2);
                e.markdown = true;
            }
            p_ = found;
            std::size_t cstart = p_;
            while (!eof() && is_link_char(s_[p_]))
                ++p_;
            std::string_view closing = s_.substr(cstart, p_ - cstart);
            end = read_end_tip();
            k = classify(closing, start, end);
            // A link opened with "-." stays dotted whatever run closes it.
            if (body == "-.")
                k.stroke = Stroke::Dotted;
        }
        e.stroke = k.stroke;
        e.start = k.start;
        e.end = k.end;
        e.length = k.length;
        skip_blank();
        // A "|label|" must close before the next line feed. It replaces any text found inside the
        // link.
        if (peek() == '|') {
            ++p_;
            std::size_t close = s_.find('|', p_);
            std::size_t nl = s_.find('\n', p_);
            if (close == std::string_view::npos || (nl != std::string_view::npos && nl < close))
                return std::unexpected(error("unterminated link label: missing \"|\""));
            std::string_view text = trim(s_.substr(p_, close - p_));
            if (text.size() >= 2 && (text.front() == '"' || text.front() == '`') &&
                text.back() == text.front()) {
                text = text.substr(1, text.size() - 2);
                if (text.size() >= 2 && text.front() == '`' && text.back() == '`')
                    text = text.substr(1, text.size() - 2);
                e.markdown = true;
            }
            e.label = std::string(text);
            p_ = close + 1;
        }
        return e;
    }

    // Each link joins every node of the previous group to every node of the next. "A & B --> C &
    // D" gives four edges, A-C, A-D, B-C and B-D, in that order. The right-hand group then becomes
    // the left-hand group, so "A-->B-->C" chains.
    Result chain() {
        auto left = node_group();
        if (!left)
            return std::unexpected(left.error());
        std::vector<int> prev = std::move(*left);
        while (true) {
            skip_blank();
            if (!at_link() && !skip_edge_id())
                break;
            auto e = link();
            if (!e)
                return std::unexpected(e.error());
            skip_blank();
            // A link must be followed by a node on the same line.
            if (peek() == '\n' || eof())
                return std::unexpected(error("expected a node after the link"));
            auto right = node_group();
            if (!right)
                return std::unexpected(right.error());
            for (int a : prev)
                for (int b : *right) {
                    FlowEdge edge = *e;
                    edge.from = a;
                    edge.to = b;
                    chart_.edges.push_back(std::move(edge));
                    // The statement fails once the chart holds more than 100000 edges, since group
                    // cross products can grow fast.
                    if (chart_.edges.size() > 100000)
                        return std::unexpected(error("too many links"));
                }
            prev = std::move(*right);
        }
        // Anything left on the line that is neither a link nor a statement end is reported at the
        // first character not read.
        if (!at_statement_end())
            return std::unexpected(unexpected_here());
        return {};
    }

    void apply_link_styles() {
        // Queued styles whose index has a matching edge are appended to that edge's style. Indices
        // beyond the last edge stay in the list and are not applied.
        for (auto it = pending_link_styles_.begin(); it != pending_link_styles_.end();) {
            if (it->first < chart_.edges.size()) {
                for (auto& kv : it->second.props)
                    chart_.edges[it->first].style.props.push_back(kv);
                it = pending_link_styles_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // (edge index, style) pairs queued by linkStyle in statement order.
    std::vector<std::pair<std::size_t, StyleProps>> pending_link_styles_;
    // Ids written as "id@" before a link. A later "id@{…}" with one of these ids is read as link
    // properties and discarded.
    std::vector<std::string> edge_ids_;
};

}  // namespace

// Uses one parser per call. first_line is the line number the body starts at, and error lines are
// counted from it.
std::expected<Flowchart, Error> parse_flowchart(std::string_view body, std::size_t first_line) {
    Parser parser(body, first_line);
    return parser.run();
}

}  // namespace mermaid
