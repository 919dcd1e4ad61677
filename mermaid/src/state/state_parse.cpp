// State diagrams, line by line: composite states and their regions are tracked on an explicit stack.
#include <unordered_map>

#include "common/diagram.h"
#include "common/graph_parse.h"
#include "state_diagram.h"

namespace mermaid {

namespace {

// Far more states than any diagram can lay out; beyond this the parser stops reading.
constexpr std::size_t kMaxStates = 5000;

// Characters a state name may hold: anything but whitespace, ':', '{', '}' and '"'. So "[*]" and
// names with '-' or '.' pass, while a name stops at the first colon, brace or quote.
bool is_state_char(char c) {
    return !is_space(c) && c != ':' && c != '{' && c != '}' && c != '"';
}

// One Parser is made per call from parse_state_diagram and builds a StateDiagram from the lines
// after the header. States are found by key through index_, and open composite states sit on
// stack_ so that scope() tells which cluster a newly named state belongs to.
class Parser {
  public:
    explicit Parser(std::size_t first_line) : first_line_(first_line) {}

    std::expected<StateDiagram, Error> run(std::string_view body) {
        std::vector<SourceLine> lines = split_lines(body);
        for (const SourceLine& sl : lines) {
            line_ = first_line_ + sl.number - 1;
            std::string_view line = trim(sl.text);
            if (sl.number == 1) {
                if (!line.empty() && !line.starts_with("%%"))
                    return fail("unexpected text after \"stateDiagram\"");
                continue;
            }
            // Note text is checked before blanks and "%%" comments, so inside a note those lines
            // are kept as text.
            if (note_ >= 0) {
                // Accepts "end note" with any spacing between the two words; substr(3) skips
                // "end".
                if (starts_with_word(line, "end") && trim(line.substr(3)) == "note") {
                    note_ = -1;
                    continue;
                }
                std::string& text = d_.notes[note_].text;
                // Lines are joined with "\n", so a blank line inside the note adds an empty line,
                // except before the first text line.
                text += text.empty() ? "" : "\n";
                text += line;
                continue;
            }
            if (skip_accessibility_line(line, in_acc_block_))
                continue;
            if (line.empty() || line.starts_with("%%"))
                continue;
            if (auto r = statement(line); !r)
                return std::unexpected(r.error());
            // States and clusters (composites and regions) count together. The check runs after
            // every statement, so the error names the line that went over 5000.
            if (d_.states.size() + d_.clusters.size() > kMaxStates)
                return std::unexpected(
                    Error{ErrorKind::TooLarge,
                          "state diagram has more than " + std::to_string(kMaxStates) + " states and regions",
                          line_});
        }
        if (note_ >= 0)
            return std::unexpected(syntax_error(note_line_, "note is not closed by \"end note\""));
        // The innermost unclosed composite is reported, at the line where its cluster was first
        // made.
        if (!stack_.empty())
            return std::unexpected(syntax_error(d_.clusters[stack_.back().composite].line,
                                                "composite state is not closed by \"}\""));
        return std::move(d_);
    }

  private:
    // One entry per composite whose "{" is not yet closed; both fields index d_.clusters.
    struct Open {
        int composite = 0;  // cluster of the composite state
        int region = -1;    // cluster of the current region, once the state has several
    };

    std::unexpected<Error> fail(std::string message) const {
        return std::unexpected(syntax_error(line_, std::move(message)));
    }

    // Gives the cluster that a state named now belongs to: the current region once "--" has split
    // the innermost composite, else the composite itself, or -1 at the top level.
    int scope() const {
        if (stack_.empty())
            return -1;
        return stack_.back().region >= 0 ? stack_.back().region : stack_.back().composite;
    }

    // Returns the index in d_.states for a name, making the state on first use. Named states are
    // keyed by their id alone, so one name in two composites is a single state, and its scope
    // stays the one in effect when it was first named. Start and end states are keyed per scope:
    // "[*]" in cluster 2 gives key "[*]@2" and "[*]end" gives "[*]end@2", so each scope has at
    // most one start and one end.
    int state(std::string_view id) {
        StateKind kind = StateKind::Normal;
        std::string key(id);
        if (id == "[*]") {
            // The start and the end of each scope are states of their own; which one is meant
            // depends on the side of the arrow, so the caller passes "[*]start" or "[*]end".
            kind = StateKind::Start;
        } else if (id == "[*]end") {
            kind = StateKind::End;
        }
        if (kind != StateKind::Normal)
            key += "@" + std::to_string(scope());
        auto it = index_.find(key);
        if (it != index_.end())
            return it->second;
        StateNode s;
        // Start and end states get an empty id and label; only their kind and scope tell them
        // apart.
        s.id = kind == StateKind::Normal ? std::string(id) : std::string();
        s.label = s.id;
        s.kind = kind;
        s.scope = scope();
        d_.states.push_back(std::move(s));
        int index = static_cast<int>(d_.states.size() - 1);
        index_.emplace(std::move(key), index);
        return index;
    }

    // An end of a transition: "[*]", or a name with an optional ":::class".
    std::expected<int, Error> endpoint(std::string_view text, bool is_target) {
        // A class after ":::" is split off before the name is checked, so "A:::hot" names A. The
        // class text is taken as written and appended on every mention, even if the state already
        // has it.
        text = trim(text);
        std::string cls;
        if (std::size_t c = text.find(":::"); c != std::string_view::npos) {
            cls = std::string(trim(text.substr(c + 3)));
            text = trim(text.substr(0, c));
        }
        if (text.empty())
            return fail(is_target ? "expected a state after \"-->\"" : "expected a state before \"-->\"");
        for (char c : text)
            if (!is_state_char(c))
                return fail("\"" + std::string(text) + "\" is not a state name");
        // The same "[*]" is the scope's start state on the left of the arrow and its end state on
        // the right.
        int index = text == "[*]" ? state(is_target ? "[*]end" : "[*]") : state(text);
        if (!cls.empty())
            d_.states[index].classes.push_back(std::move(cls));
        return index;
    }

    // With exactly one description the state shows that text as its label. From the second
    // description on, the label goes back to the id, replacing a label set by "state \"...\" as
    // id", and the renderer draws the id as a title over the list.
    void describe_state(int index, std::string_view text) {
        StateNode& s = d_.states[index];
        s.descriptions.emplace_back(trim(text));
        s.label = s.descriptions.size() == 1 ? s.descriptions[0] : s.id;
    }

    // Reads what follows "state": an optional quoted label with "as", then a name, an optional
    // <<choice>>, <<fork>> or <<join>>, and finally either ": description", a lone "{" opening a
    // composite, or nothing.
    std::expected<void, Error> state_statement(std::string_view rest) {
        std::string label;
        std::string_view id;
        if (rest.starts_with("\"")) {
            // The label runs to the next quote, with no escapes. An empty label ("") leaves the
            // state's label unchanged.
            std::size_t close = rest.find('"', 1);
            if (close == std::string_view::npos)
                return fail("unterminated string");
            label = std::string(rest.substr(1, close - 1));
            rest = trim(rest.substr(close + 1));
            if (!starts_with_word(rest, "as"))
                return fail("expected \"as\" and a name after the state's description");
            rest = trim(rest.substr(2));
        }
        std::size_t n = 0;
        while (n < rest.size() && is_state_char(rest[n]))
            ++n;
        id = rest.substr(0, n);
        std::string cls;
        if (std::size_t c = id.find(":::"); c != std::string_view::npos) {
            cls = std::string(id.substr(c + 3));
            id = id.substr(0, c);
        }
        if (id.empty() || id == "[*]")
            return fail("expected a state name after \"state\"");
        rest = trim(rest.substr(n));
        int index = state(id);
        if (!cls.empty())
            d_.states[index].classes.push_back(cls);
        if (!label.empty())
            d_.states[index].label = label;
        if (rest.starts_with("<<")) {
            std::size_t close = rest.find(">>");
            if (close == std::string_view::npos)
                return fail("\"<<\" is not closed by \">>\"");
            // The kind is matched case-insensitively, so <<Fork>> works; it also changes the kind
            // of a state made earlier.
            std::string kind = to_lower(trim(rest.substr(2, close - 2)));
            if (kind == "choice")
                d_.states[index].kind = StateKind::Choice;
            else if (kind == "fork")
                d_.states[index].kind = StateKind::Fork;
            else if (kind == "join")
                d_.states[index].kind = StateKind::Join;
            else
                return fail("unknown state kind <<" + kind + ">>");
            rest = trim(rest.substr(close + 2));
        }
        if (rest.starts_with(":")) {
            describe_state(index, rest.substr(1));
            return {};
        }
        // "{" must be all that is left on the line. Opening the same state again reuses its
        // cluster, so both blocks fill one composite. At most 64 composites may be open at once.
        if (rest == "{") {
            if (stack_.size() >= 64)
                return fail("composite states nested too deeply");
            int cluster = d_.states[index].cluster;
            if (cluster < 0) {
                cluster = static_cast<int>(d_.clusters.size());
                // The new cluster records the state, the state's own scope as parent, and the
                // opening line. A region is told apart later by its state being -1.
                d_.clusters.push_back({index, d_.states[index].scope, line_});
                d_.states[index].cluster = cluster;
            }
            stack_.push_back({cluster, -1});
            return {};
        }
        if (!rest.empty())
            return fail("unexpected \"" + std::string(rest) + "\" after the state");
        return {};
    }

    // Handles "--" inside the innermost open composite. The first one turns everything read so far
    // into a region cluster, and every "--" then adds a new region that becomes current. Example:
    // for composite 3 with clusters 0..4 made, the first "--" makes region 5 for the old content
    // and region 6 for what follows.
    std::expected<void, Error> region_separator() {
        if (stack_.empty())
            return fail("\"--\" separates regions only inside a composite state");
        Open& open = stack_.back();
        if (open.region < 0) {
            // What was read so far becomes the first region.
            int first = static_cast<int>(d_.clusters.size());
            d_.clusters.push_back({-1, open.composite, line_});
            // States and child clusters directly in the composite are moved into the first region.
            // The loop over clusters stops before the region just pushed, whose parent is the
            // composite itself.
            for (StateNode& s : d_.states)
                if (s.scope == open.composite)
                    s.scope = first;
            for (std::size_t c = 0; c + 1 < d_.clusters.size(); ++c)
                if (d_.clusters[c].parent == open.composite)
                    d_.clusters[c].parent = first;
            // Starts and ends already made belong to the first region now.
            std::unordered_map<std::string, int> moved;
            // The '@' keeps "@3" from matching keys of scope 13. Entries are collected in moved
            // first, because inserting into index_ while iterating it could rehash it.
            std::string old_suffix = "@" + std::to_string(open.composite);
            for (auto it = index_.begin(); it != index_.end();) {
                if (it->first.starts_with("[*]") && it->first.ends_with(old_suffix)) {
                    std::string key = it->first.substr(0, it->first.size() - old_suffix.size());
                    moved.emplace(key + "@" + std::to_string(first), it->second);
                    it = index_.erase(it);
                } else {
                    ++it;
                }
            }
            index_.merge(moved);
        }
        // From here on scope() returns this region, so new states and "[*]" keys land in it.
        open.region = static_cast<int>(d_.clusters.size());
        d_.clusters.push_back({-1, open.composite, line_});
        return {};
    }

    // Order matters here. "}" and "--" are whole-line forms checked first, styling lines are tried
    // before the keyword and arrow forms, and "-->" is looked for only after "note" and "state"
    // lines are ruled out.
    std::expected<void, Error> statement(std::string_view line) {
        if (line == "}") {
            if (stack_.empty())
                return fail("\"}\" closes nothing");
            stack_.pop_back();
            return {};
        }
        if (line == "--")
            return region_separator();
        // read_direction_statement gives an error, a direction, or nothing when the line is not a
        // direction. Only a top-level direction is kept; one inside a composite is accepted and
        // dropped.
        if (auto dir = read_direction_statement(line); !dir || *dir) {
            if (!dir)
                return fail(dir.error());
            if (stack_.empty())
                d_.direction = **dir;
            return {};
        }
        for (std::string_view ignored : {"title", "hide", "scale", "click"})
            if (starts_with_word(line, ignored))
                return {};
        // A styling line naming an unknown state creates it, in the current scope.
        auto target = [&](std::string_view name) {
            StateNode& s = d_.states[state(name)];
            return StyleTarget{s.classes, s.style};
        };
        auto styled = read_styling(line, d_.class_defs, "state", target);
        if (!styled)
            return fail(styled.error());
        if (*styled)
            return {};
        if (starts_with_word(line, "note"))
            return note(trim(line.substr(4)));
        if (starts_with_word(line, "state"))
            return state_statement(trim(line.substr(5)));
        // The left side is everything before the first "-->". The label is searched only on the
        // right, so a colon on the left makes the source name invalid.
        if (std::size_t arrow = line.find("-->"); arrow != std::string_view::npos) {
            std::string_view right = line.substr(arrow + 3);
            std::string label;
            // The label follows the first single colon; ":::" belongs to the state.
            for (std::size_t i = 0; i < right.size(); ++i) {
                if (right[i] != ':')
                    continue;
                // Example: for "B:::hot : go" the ":::" is skipped (i += 2 plus the loop's ++i),
                // then the loop stops at the next colon, giving label "go" and target text
                // "B:::hot ".
                if (right.substr(i, 3) == ":::") {
                    i += 2;
                    continue;
                }
                label = std::string(trim(right.substr(i + 1)));
                right = right.substr(0, i);
                break;
            }
            // The source is resolved before the target, so in "[*] --> [*]" the start state is
            // made before the end state.
            auto from = endpoint(line.substr(0, arrow), false);
            if (!from)
                return std::unexpected(from.error());
            auto to = endpoint(right, true);
            if (!to)
                return std::unexpected(to.error());
            d_.transitions.push_back({*from, *to, std::move(label)});
            return {};
        }
        // "id", "id:::class" or "id : description".
        std::size_t n = 0;
        // Reads a bare "id", "id:::class" or "id : description"; the class ends at the first
        // whitespace.
        while (n < line.size() && is_state_char(line[n]))
            ++n;
        std::string_view id = line.substr(0, n);
        std::string_view rest = trim(line.substr(n));
        if (rest.starts_with(":::")) {
            std::size_t end = 3;
            while (end < rest.size() && !is_space(rest[end]))
                ++end;
            int index = state(id);
            d_.states[index].classes.emplace_back(rest.substr(3, end - 3));
            rest = trim(rest.substr(end));
            if (rest.empty())
                return {};
        }
        if (id.empty() || id == "[*]")
            return fail("expected a state, a transition or a statement, found \"" + std::string(line) + "\"");
        int index = state(id);
        if (rest.empty())
            return {};
        // Any other text after the name, such as "{" without "state", is an error.
        if (rest.front() != ':')
            return fail("unexpected \"" + std::string(rest) + "\" after the state");
        describe_state(index, rest.substr(1));
        return {};
    }

    // "note left of X : text" is a one-line note. Without ": text" the note stays open and run()
    // appends the following lines until "end note". The side defaults to right, and the target
    // state is made if unknown.
    std::expected<void, Error> note(std::string_view rest) {
        if (rest.starts_with("\""))
            return {};  // a floating note ("note \"text\" as N") is not drawn
        StateNote n;
        if (starts_with_word(rest, "left"))
            n.left = true, rest = trim(rest.substr(4));
        else if (starts_with_word(rest, "right"))
            rest = trim(rest.substr(5));
        else
            return fail("expected \"note left of\" or \"note right of\"");
        if (!starts_with_word(rest, "of"))
            return fail("expected \"of\" and a state after the note's side");
        rest = trim(rest.substr(2));
        std::size_t n_end = 0;
        while (n_end < rest.size() && is_state_char(rest[n_end]))
            ++n_end;
        if (n_end == 0)
            return fail("expected a state after \"of\"");
        n.target = state(rest.substr(0, n_end));
        rest = trim(rest.substr(n_end));
        d_.notes.push_back(std::move(n));
        if (rest.starts_with(":")) {
            d_.notes.back().text = std::string(trim(rest.substr(1)));
            return {};
        }
        if (!rest.empty())
            return fail("unexpected \"" + std::string(rest) + "\" after the note's state");
        // Setting note_ switches run() into note-body mode for the lines that follow.
        note_ = static_cast<int>(d_.notes.size() - 1);
        note_line_ = line_;
        return {};
    }

    std::size_t first_line_;
    std::size_t line_ = 0;
    StateDiagram d_;
    std::vector<Open> stack_;
    // Maps a key to an index in d_.states: the id for named states, "[*]@scope" or "[*]end@scope"
    // for starts and ends.
    std::unordered_map<std::string, int> index_;
    int note_ = -1;  // the note whose lines are being read
    // Line of the open note, used for the error when the body ends before "end note".
    std::size_t note_line_ = 0;
    // Carried across lines by skip_accessibility_line.
    bool in_acc_block_ = false;
};

}  // namespace

std::expected<StateDiagram, Error> parse_state_diagram(std::string_view body, std::size_t first_line) {
    return Parser(first_line).run(body);
}

}  // namespace mermaid
