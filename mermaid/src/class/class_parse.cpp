// Class diagrams, line by line: class blocks and namespaces are tracked on an explicit stack.
#include <algorithm>
#include <unordered_map>

#include "class_diagram.h"
#include "common/diagram.h"
#include "common/graph_parse.h"

namespace mermaid {

namespace {

// Far more than any diagram can lay out; beyond this the parser stops reading.
constexpr std::size_t kMaxClasses = 5000;

// Besides identifier characters, hyphens, dots and any byte of 0x80 or above count, so non-ASCII
// names are read whole; read_name still stops at a doubled hyphen or dot.
bool is_name_char(char c) {
    return is_ident_char(c) || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Reads a leading double-quoted string into out and moves s past the closing quote, trimmed. There
// are no escapes: the next quote closes. Without an opening or a closing quote it returns false
// and changes neither argument. Example: "\"1\" *-- B" gives out "1" and s "*-- B".
bool unquote(std::string_view& s, std::string& out) {
    if (s.empty() || s.front() != '"')
        return false;
    std::size_t close = s.find('"', 1);
    if (close == std::string_view::npos)
        return false;
    out = std::string(s.substr(1, close - 1));
    s = trim(s.substr(close + 1));
    return true;
}

// A class reference as read_name returns it: the id keys the class index, and a non-empty generic
// becomes the label's <…> part.
struct Name {
    std::string id;
    std::string generic;  // without the tildes
};

// A class name: plain characters or backquoted, then an optional ~generic~ part.
std::size_t read_name(std::string_view s, Name& out) {
    // Returns the count of characters consumed, or 0 when no name was read; every caller treats 0
    // as failure.
    std::size_t i = 0;
    // The backquoted form takes any characters up to the next backquote, which is consumed but not
    // kept; an empty pair gives an empty id and so returns 0.
    if (!s.empty() && s[0] == '`') {
        std::size_t close = s.find('`', 1);
        if (close == std::string_view::npos)
            return 0;
        out.id = std::string(s.substr(1, close - 1));
        i = close + 1;
    } else {
        // "--" and ".." start a relation, as in "A--B" and "A..B".
        while (i < s.size() && is_name_char(s[i]) &&
               !((s[i] == '-' || s[i] == '.') && i + 1 < s.size() && s[i + 1] == s[i]))
            ++i;
        out.id = std::string(s.substr(0, i));
    }
    if (out.id.empty())
        return 0;
    // The generic ends at the first tilde that is followed by the end of the text or by a
    // character that is neither an identifier character nor a tilde, so nesting is read whole. For
    // "List~List~int~~", the tildes at 9 and 13 are passed and the one at 14 ends it. That leaves
    // generic "List~int~" for expand_generics.
    if (i < s.size() && s[i] == '~') {
        std::size_t j = i + 1;
        for (std::size_t k = s.find('~', j); k != std::string_view::npos; k = s.find('~', k + 1)) {
            if (k + 1 == s.size() || (!is_ident_char(s[k + 1]) && s[k + 1] != '~')) {
                out.generic = std::string(s.substr(i + 1, k - i - 1));
                return k + 1;
            }
        }
        return 0;  // unterminated generic
    }
    return i;
}

// What read_relation found: the head at each end, whether the line is dotted, and how many
// characters the operator spans.
struct RelationToken {
    RelationEnd left = RelationEnd::None, right = RelationEnd::None;
    bool dashed = false;
    std::size_t length = 0;
};

// "<|--", "*--", "o..", "-->", "..|>", "()--", "--()", "<|--|>" …
bool read_relation(std::string_view s, RelationToken& out) {
    // Every left end is optional. A lowercase "o" counts as aggregation only when a line follows
    // it directly.
    std::size_t i = 0;
    if (s.starts_with("<|"))
        out.left = RelationEnd::Inheritance, i = 2;
    else if (s.starts_with("()"))
        out.left = RelationEnd::Lollipop, i = 2;
    else if (s.starts_with("*"))
        out.left = RelationEnd::Composition, i = 1;
    else if (s.starts_with("o") && (s.substr(1).starts_with("--") || s.substr(1).starts_with("..")))
        out.left = RelationEnd::Aggregation, i = 1;
    else if (s.starts_with("<"))
        out.left = RelationEnd::Arrow, i = 1;
    // After the optional left end, a two-character line is required: "--" solid or ".." dotted.
    // Without one this is no relation, and false is returned with out partly filled.
    if (s.substr(i).starts_with("--"))
        out.dashed = false;
    else if (s.substr(i).starts_with(".."))
        out.dashed = true;
    else
        return false;
    i += 2;
    std::string_view rest = s.substr(i);
    // ends_here guards the right-hand "o". It counts as aggregation only before the end, a space
    // or a quote opening a cardinality. In "A--order", the operator is therefore "--" and the
    // second class is "order".
    auto ends_here = [&](std::size_t n) { return n == rest.size() || is_space(rest[n]) || rest[n] == '"'; };
    if (rest.starts_with("|>"))
        out.right = RelationEnd::Inheritance, i += 2;
    else if (rest.starts_with("()"))
        out.right = RelationEnd::Lollipop, i += 2;
    else if (rest.starts_with("*"))
        out.right = RelationEnd::Composition, i += 1;
    else if (rest.starts_with("o") && ends_here(1))
        out.right = RelationEnd::Aggregation, i += 1;
    else if (rest.starts_with(">"))
        out.right = RelationEnd::Arrow, i += 1;
    // length spans both ends and the line: "<|--" is 4, "*--o" is 4, and a bare "--" is 2.
    out.length = i;
    return true;
}

// Builds one diagram. It keeps a stack of open class blocks and namespaces, plus an id-to-index
// map. run sends each line either to statement or, while a class block is on top, to
// class_body_line. Each handler changes d_ and stack_ in place.
class Parser {
  public:
    Parser(std::size_t first_line) : first_line_(first_line) {}

    // Stops at the first error and returns it; on success the diagram is moved out, so each Parser
    // serves one run.
    std::expected<ClassDiagram, Error> run(std::string_view body) {
        std::vector<SourceLine> lines = split_lines(body);
        bool in_acc_block = false;
        for (const SourceLine& sl : lines) {
            line_ = first_line_ + sl.number - 1;
            std::string_view line = trim(sl.text);
            if (sl.number == 1) {
                // The rest of the header line: "classDiagram-v2" is read as the keyword already.
                if (!line.empty() && !line.starts_with("%%"))
                    return fail("unexpected text after \"classDiagram\"");
                continue;
            }
            if (line.empty() || line.starts_with("%%"))
                continue;
            // Inside a class block every line is member text or a closing brace, so keywords and
            // relations there are read as members.
            if (!stack_.empty() && stack_.back().is_class) {
                if (auto r = class_body_line(line); !r)
                    return std::unexpected(r.error());
                continue;
            }
            if (skip_accessibility_line(line, in_acc_block))
                continue;
            if (auto r = statement(line); !r)
                return std::unexpected(r.error());
            // The cap is checked after each statement, so parsing stops with TooLarge at the first
            // statement that pushes classes plus namespaces past 5000. Classes created implicitly
            // by relations or notes count too.
            if (d_.classes.size() + d_.namespaces.size() > kMaxClasses)
                return std::unexpected(Error{
                    ErrorKind::TooLarge,
                    "class diagram has more than " + std::to_string(kMaxClasses) + " classes and namespaces",
                    line_});
        }
        // An unclosed block is reported at the line that opened the innermost one, not at the end
        // of the text.
        if (!stack_.empty())
            return std::unexpected(syntax_error(stack_.back().line,
                                                stack_.back().is_class ? "class block is not closed by \"}\""
                                                                       : "namespace is not closed by \"}\""));
        return std::move(d_);
    }

  private:
    // One stack entry: a class block or a namespace, its index into classes or namespaces, and the
    // line that opened it.
    struct Open {
        bool is_class = false;
        int index = 0;
        std::size_t line = 0;
    };

    std::unexpected<Error> fail(std::string message) const {
        return std::unexpected(syntax_error(line_, std::move(message)));
    }

    // Searches from the top so the innermost open namespace wins; class entries are passed over.
    int current_namespace() const {
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
            if (!it->is_class)
                return it->index;
        return -1;
    }

    // Finds or creates a class by id alone, so "A~T~" and "A" are the same class. A later mention
    // with a generic replaces the label, even one set by "[...]". A new class joins the namespace
    // that is open at its first mention, and later mentions never move it.
    int class_index(const Name& name) {
        if (auto it = index_.find(name.id); it != index_.end()) {
            if (!name.generic.empty())
                d_.classes[it->second].label = name.id + "<" + expand_generics(name.generic) + ">";
            return it->second;
        }
        ClassNode c;
        c.id = name.id;
        c.label = name.generic.empty() ? name.id : name.id + "<" + expand_generics(name.generic) + ">";
        c.ns = current_namespace();
        d_.classes.push_back(std::move(c));
        index_.emplace(name.id, static_cast<int>(d_.classes.size() - 1));
        return static_cast<int>(d_.classes.size() - 1);
    }

    // A dotted name is a path of nested namespaces, each found or made under the current one.
    int open_namespace(std::string_view path, const std::string& label) {
        // Each dotted segment is looked up among the current parent's children, so "a.b" inside
        // namespace x yields x, then a, then b, reusing any that exist. Empty segments, as from a
        // trailing dot, are skipped.
        int parent = current_namespace();
        while (!path.empty()) {
            std::size_t dot = path.find('.');
            std::string_view part = path.substr(0, dot);
            path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
            if (part.empty())
                continue;
            int found = -1;
            for (std::size_t i = 0; i < d_.namespaces.size(); ++i)
                if (d_.namespaces[i].parent == parent && d_.namespaces[i].name == part)
                    found = static_cast<int>(i);
            if (found < 0) {
                d_.namespaces.push_back({std::string(part), parent});
                found = static_cast<int>(d_.namespaces.size() - 1);
            }
            parent = found;
        }
        // Only the last segment takes the label, and the renamed name is what later lookups
        // compare against. A later "a.b" would therefore not find the relabelled b and would
        // create a new one.
        if (!label.empty() && parent >= 0)
            d_.namespaces[parent].name = label;
        return parent;
    }

    // Blank text adds nothing, and a whole "<<…>>" line is an annotation. Anything else becomes a
    // member, filed under methods or fields by parse_class_member.
    void add_member(ClassNode& c, std::string_view text) {
        text = trim(text);
        if (text.empty())
            return;
        if (text.starts_with("<<") && text.ends_with(">>")) {
            c.annotations.emplace_back(trim(text.substr(2, text.size() - 4)));
            return;
        }
        ClassMember m = parse_class_member(text);
        (m.method ? c.methods : c.fields).push_back(std::move(m));
    }

    // A line ending in "}" adds its content as a member and closes the block, so "+int x }" works;
    // a bare "}" only closes.
    std::expected<void, Error> class_body_line(std::string_view line) {
        if (line == "}") {
            stack_.pop_back();
            return {};
        }
        bool closes = line.ends_with("}");
        if (closes)
            line = trim(line.substr(0, line.size() - 1));
        add_member(d_.classes[stack_.back().index], line);
        if (closes)
            stack_.pop_back();
        return {};
    }

    // "Name", "Name~T~", "Name[\"Label\"]", "Name:::style", optionally followed by "{".
    std::expected<void, Error> class_statement(std::string_view rest) {
        // The class is registered before the rest of the line is checked, so a line that fails
        // later has still created it.
        Name name;
        std::size_t n = read_name(rest, name);
        if (n == 0)
            return fail("expected a class name after \"class\"");
        int index = class_index(name);
        ClassNode& c = d_.classes[index];
        rest = trim(rest.substr(n));
        // The optional parts must come in this order: [label], :::style, <<annotation>>, then "{".
        // Anything left over is an error.
        if (rest.starts_with("[")) {
            std::size_t close = rest.find(']');
            if (close == std::string_view::npos)
                return fail("class label is not closed by \"]\"");
            std::string_view inner = trim(rest.substr(1, close - 1));
            std::string label;
            // A quoted label uses only the text inside the quotes, dropping anything after them;
            // an unquoted one is taken as written.
            if (!unquote(inner, label))
                label = std::string(inner);
            c.label = label;
            rest = trim(rest.substr(close + 1));
        }
        // The style name runs over identifier characters and hyphens; a bare ":::" adds an empty
        // name.
        if (rest.starts_with(":::")) {
            std::size_t end = 3;
            while (end < rest.size() && (is_ident_char(rest[end]) || rest[end] == '-'))
                ++end;
            c.classes.emplace_back(rest.substr(3, end - 3));
            rest = trim(rest.substr(end));
        }
        if (rest.starts_with("<<")) {
            std::size_t close = rest.find(">>");
            if (close == std::string_view::npos)
                return fail("annotation is not closed by \">>\"");
            c.annotations.emplace_back(trim(rest.substr(2, close - 2)));
            rest = trim(rest.substr(close + 2));
        }
        if (rest.starts_with("{")) {
            rest = trim(rest.substr(1));
            // "class A { +x }" adds one member and pushes nothing. A block opens only when the
            // line has no closing brace, and text after the "{" becomes its first member.
            if (rest.ends_with("}")) {  // a block on one line
                add_member(c, rest.substr(0, rest.size() - 1));
                return {};
            }
            stack_.push_back({true, index, line_});
            add_member(c, rest);
            return {};
        }
        if (!rest.empty())
            return fail("unexpected \"" + std::string(rest) + "\" after the class name");
        return {};
    }

    // Checks are tried in a fixed order, and the relation and member reading comes last. A line
    // starting with any keyword handled here is therefore never read as a relation.
    std::expected<void, Error> statement(std::string_view line) {
        // Outside a class block, "}" closes the innermost namespace.
        if (line == "}") {
            if (stack_.empty())
                return fail("\"}\" closes nothing");
            stack_.pop_back();
            return {};
        }
        // The result is an error, an empty optional for a line that is not a direction, or the
        // direction character; only the empty case falls through.
        if (auto dir = read_direction_statement(line); !dir || *dir) {
            if (!dir)
                return fail(dir.error());
            d_.direction = **dir;
            return {};
        }
        if (starts_with_word(line, "title")) {
            d_.title = std::string(trim(line.substr(5)));
            return {};
        }
        // Interaction statements are accepted and dropped.
        for (std::string_view ignored : {"click", "link", "callback"})
            if (starts_with_word(line, ignored))
                return {};
        if (starts_with_word(line, "note")) {
            std::string_view rest = trim(line.substr(4));
            ClassNote note;
            // "note for X" attaches the note to X and creates X if it is new; without "for" the
            // note is free, with target -1.
            if (starts_with_word(rest, "for")) {
                rest = trim(rest.substr(3));
                Name name;
                std::size_t n = read_name(rest, name);
                if (n == 0)
                    return fail("expected a class name after \"note for\"");
                note.target = class_index(name);
                rest = trim(rest.substr(n));
            }
            // The quoted text must be the whole remainder; anything after the closing quote is an
            // error.
            if (!unquote(rest, note.text) || !rest.empty())
                return fail("expected the note's text in double quotes");
            d_.notes.push_back(std::move(note));
            return {};
        }
        if (starts_with_word(line, "classDef")) {
            auto read = read_class_def(line.substr(8), d_.class_defs);
            return read ? std::expected<void, Error>{} : fail(read.error());
        }
        if (starts_with_word(line, "style")) {
            std::string_view rest = trim(line.substr(5));
            Name name;
            std::size_t n = read_name(rest, name);
            if (n == 0)
                return fail("style needs a class name");
            // Style entries append, so repeated style lines for one class accumulate in order.
            StyleList list = parse_style_list(rest.substr(n));
            ClassNode& c = d_.classes[class_index(name)];
            c.style.insert(c.style.end(), list.begin(), list.end());
            return {};
        }
        if (starts_with_word(line, "cssClass")) {
            std::string_view rest = trim(line.substr(8));
            std::string names;
            // What follows the quoted list is taken whole as the style name. Each listed entry
            // that reads as a name gets it, and unreadable entries are skipped silently.
            if (!unquote(rest, names) || rest.empty())
                return fail("expected cssClass \"Class1,Class2\" styleName");
            for_each_listed(names, [&](std::string_view item) {
                Name name;
                if (read_name(item, name) > 0)
                    d_.classes[class_index(name)].classes.emplace_back(rest);
            });
            return {};
        }
        if (starts_with_word(line, "namespace")) {
            std::string_view rest = trim(line.substr(9));
            Name name;
            std::size_t n = read_name(rest, name);
            if (n == 0)
                return fail("expected a namespace name");
            rest = trim(rest.substr(n));
            std::string label;
            if (rest.starts_with("[")) {
                std::size_t close = rest.find(']');
                if (close == std::string_view::npos)
                    return fail("namespace label is not closed by \"]\"");
                std::string_view inner = trim(rest.substr(1, close - 1));
                if (!unquote(inner, label))
                    label = std::string(inner);
                rest = trim(rest.substr(close + 1));
            }
            if (rest != "{")
                return fail("expected \"{\" after the namespace name");
            // The limit counts every open entry; no class block can be open here, so in effect it
            // allows 64 nested namespace lines.
            if (stack_.size() >= 64)
                return fail("namespaces nested too deeply");
            // Only the path's last namespace is pushed, so one "}" closes "a.b.c" whole.
            stack_.push_back({false, open_namespace(name.id, label), line_});
            return {};
        }
        if (starts_with_word(line, "class"))
            return class_statement(trim(line.substr(5)));
        // "<<interface>> Shape" annotates Shape, creating it if new; text after the name is not
        // checked.
        if (line.starts_with("<<")) {
            std::size_t close = line.find(">>");
            if (close == std::string_view::npos)
                return fail("annotation is not closed by \">>\"");
            std::string annotation(trim(line.substr(2, close - 2)));
            std::string_view rest = trim(line.substr(close + 2));
            Name name;
            if (read_name(rest, name) == 0)
                return fail("expected a class name after the annotation");
            d_.classes[class_index(name)].annotations.push_back(std::move(annotation));
            return {};
        }
        return relation_or_member(line);
    }

    // Handles "A", "A:::s", "A : member" and relations of the form A ["card"] operator ["card"] B
    // [: label]. A bare name only registers the class.
    std::expected<void, Error> relation_or_member(std::string_view line) {
        Name first;
        std::size_t n = read_name(line, first);
        if (n == 0)
            return fail("expected a class, a relation or a statement, found \"" + std::string(line) + "\"");
        std::string_view rest = trim(line.substr(n));
        // After a style suffix, an empty remainder ends the line; otherwise reading goes on, so
        // "A:::s --> B" is also a relation.
        if (rest.starts_with(":::")) {
            int index = class_index(first);
            std::size_t end = 3;
            while (end < rest.size() && (is_ident_char(rest[end]) || rest[end] == '-'))
                ++end;
            d_.classes[index].classes.emplace_back(rest.substr(3, end - 3));
            rest = trim(rest.substr(end));
            if (rest.empty())
                return {};
        }
        if (rest.empty()) {
            class_index(first);
            return {};
        }
        // "A : +int x" adds a member without opening a block.
        if (rest.front() == ':') {
            int index = class_index(first);
            add_member(d_.classes[index], rest.substr(1));
            return {};
        }
        ClassRelation rel;
        rel.line = line_;
        // A quote before the operator holds the from-cardinality and one after it the
        // to-cardinality, as in "A \"1\" --> \"*\" B".
        if (rest.front() == '"' && !unquote(rest, rel.from_card))
            return fail("unterminated string");
        RelationToken token;
        if (!read_relation(rest, token))
            return fail("expected a relation such as \"<|--\" or \"-->\" after \"" + first.id + "\"");
        rest = trim(rest.substr(token.length));
        if (!rest.empty() && rest.front() == '"' && !unquote(rest, rel.to_card))
            return fail("unterminated string");
        Name second;
        std::size_t m = read_name(rest, second);
        if (m == 0)
            return fail("expected a class name after the relation");
        rest = trim(rest.substr(m));
        if (!rest.empty()) {
            if (rest.front() != ':')
                return fail("unexpected \"" + std::string(rest) + "\" after the relation");
            rel.label = std::string(trim(rest.substr(1)));
        }
        // Classes are created only once the whole line has parsed, so a malformed relation adds
        // none; from is registered before to, which fixes their order in classes.
        rel.from = class_index(first);
        rel.to = class_index(second);
        rel.from_end = token.left;
        rel.to_end = token.right;
        rel.dashed = token.dashed;
        d_.relations.push_back(std::move(rel));
        return {};
    }

    // first_line_ is the keyword's document line; line_ is the line being read, which fail uses
    // for error positions.
    std::size_t first_line_;
    std::size_t line_ = 0;
    ClassDiagram d_;
    std::vector<Open> stack_;
    // Maps a class id to its index in d_.classes; entries are only ever added.
    std::unordered_map<std::string, int> index_;
};

}  // namespace

// A tilde between two identifier characters opens "<", and any other tilde closes the innermost
// open one, or stays a tilde when none is open. For "List~List~int~~", the tildes at 4 and 9 open
// and those at 13 and 14 close, giving "List<List<int>>". An unclosed "a~b" gives "a<b".
std::string expand_generics(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    int open = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '~') {
            out += c;
            continue;
        }
        bool after_word = i > 0 && is_ident_char(text[i - 1]);
        bool before_word = i + 1 < text.size() && is_ident_char(text[i + 1]);
        if (after_word && before_word) {
            out += '<';
            ++open;
        } else if (open > 0) {
            out += '>';
            --open;
        } else {
            out += '~';
        }
    }
    return out;
}

// Only the last character is checked for a classifier, "$" for static or "*" for abstract. The
// check is made once on the whole text and again on the return type, so "foo()$" and "foo() int$"
// both mark the method.
ClassMember parse_class_member(std::string_view text) {
    ClassMember m;
    text = trim(text);
    auto classifier = [&](std::string_view& s) {
        if (s.ends_with("$"))
            m.is_static = true, s.remove_suffix(1);
        else if (s.ends_with("*"))
            m.is_abstract = true, s.remove_suffix(1);
        s = trim(s);
    };
    classifier(text);
    std::size_t open = text.find('(');
    std::size_t close = text.rfind(')');
    // A member is a method when some "(" comes before the last ")". Whatever follows that ")" is
    // the return type, shown after " : ", so "+get() List~int~" becomes "+get() : List<int>".
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        m.method = true;
        std::string_view returns = trim(text.substr(close + 1));
        classifier(returns);
        m.text = expand_generics(text.substr(0, close + 1));
        if (!returns.empty())
            m.text += " : " + expand_generics(returns);
    } else {
        m.text = expand_generics(text);
    }
    return m;
}

// Each call builds a fresh Parser, so no state carries over between diagrams.
std::expected<ClassDiagram, Error> parse_class_diagram(std::string_view body, std::size_t first_line) {
    return Parser(first_line).run(body);
}

}  // namespace mermaid
