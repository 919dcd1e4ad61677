// ER diagrams, line by line; an entity's attribute block is the only thing that spans lines.
#include <unordered_map>

#include "common/diagram.h"
#include "common/graph_parse.h"
#include "er_diagram.h"

namespace mermaid {

namespace {

// Checked after each statement, so the error fires once the count passes 5000; one relationship
// line can add two entities before the check.
constexpr std::size_t kMaxEntities = 5000;

// Allows hyphens inside plain names, such as "order-item"; read_entity_name still stops at a
// double hyphen.
bool is_entity_char(char c) {
    return is_ident_char(c) || c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

// Advances s past word only when word is an exact prefix; no word boundary is required.
bool take(std::string_view& s, std::string_view word) {
    if (!s.starts_with(word))
        return false;
    s = s.substr(word.size());
    return true;
}

// A crow's-foot symbol pair such as "|o", "}|", "o{"; either orientation is read on either side.
std::optional<Cardinality> symbol_cardinality(std::string_view two) {
    if (two.size() != 2)
        return std::nullopt;
    // Both characters are classified, so their order does not matter: "|o" and "o|" give
    // ZeroOrOne, "}|" and "|{" give OneOrMore, "o{" and "}o" give ZeroOrMore. Pairs with only one
    // kind of mark, such as "oo" or "{}", give nothing, except "||", which is ExactlyOne.
    bool many = false, zero = false, bar = false;
    for (char c : two) {
        if (c == '{' || c == '}')
            many = true;
        else if (c == 'o')
            zero = true;
        else if (c == '|')
            bar = true;
        else
            return std::nullopt;
    }
    if (many && zero)
        return Cardinality::ZeroOrMore;
    if (many && bar)
        return Cardinality::OneOrMore;
    if (zero && bar)
        return Cardinality::ZeroOrOne;
    if (bar && !many && !zero && two == "||")
        return Cardinality::ExactlyOne;
    return std::nullopt;
}

// The word forms: "zero or more", "many(1)", "1+", "only one", …
std::optional<Cardinality> word_cardinality(std::string_view& s) {
    // A phrase matches only when whitespace or the end follows it, so "1x" matches nothing. On a
    // match s moves past the phrase and is trimmed; with no match s is unchanged.
    static constexpr std::pair<std::string_view, Cardinality> kWords[] = {
        {"one or zero", Cardinality::ZeroOrOne},   {"zero or one", Cardinality::ZeroOrOne},
        {"one or more", Cardinality::OneOrMore},   {"one or many", Cardinality::OneOrMore},
        {"many(1)", Cardinality::OneOrMore},       {"1+", Cardinality::OneOrMore},
        {"zero or more", Cardinality::ZeroOrMore}, {"zero or many", Cardinality::ZeroOrMore},
        {"many(0)", Cardinality::ZeroOrMore},      {"0+", Cardinality::ZeroOrMore},
        {"only one", Cardinality::ExactlyOne},     {"1", Cardinality::ExactlyOne},
    };
    for (auto [word, card] : kWords) {
        if (s.starts_with(word) && (s.size() == word.size() || is_space(s[word.size()]))) {
            s = trim(s.substr(word.size()));
            return card;
        }
    }
    return std::nullopt;
}

class Parser {
  public:
    explicit Parser(std::size_t first_line) : first_line_(first_line) {}

    // The first split line is the rest of the keyword's line and may hold only a comment. While an
    // attribute block is open, every other non-empty, non-comment line is read as an attribute,
    // accessibility lines included, until a lone "}".
    std::expected<ErDiagram, Error> run(std::string_view body) {
        std::vector<SourceLine> lines = split_lines(body);
        for (const SourceLine& sl : lines) {
            line_ = first_line_ + sl.number - 1;
            std::string_view line = trim(sl.text);
            if (sl.number == 1) {
                if (!line.empty() && !line.starts_with("%%"))
                    return fail("unexpected text after \"erDiagram\"");
                continue;
            }
            if (line.empty() || line.starts_with("%%"))
                continue;
            if (open_ >= 0) {
                if (auto r = attribute(line); !r)
                    return std::unexpected(r.error());
                continue;
            }
            if (skip_accessibility_line(line, in_acc_block_))
                continue;
            if (auto r = statement(line); !r)
                return std::unexpected(r.error());
            if (d_.entities.size() > kMaxEntities)
                return std::unexpected(
                    Error{ErrorKind::TooLarge,
                          "ER diagram has more than " + std::to_string(kMaxEntities) + " entities", line_});
        }
        // An unclosed block is reported at the line that opened it, not at the end of input.
        if (open_ >= 0)
            return std::unexpected(syntax_error(open_line_, "entity block is not closed by \"}\""));
        return std::move(d_);
    }

  private:
    std::unexpected<Error> fail(std::string message) const {
        return std::unexpected(syntax_error(line_, std::move(message)));
    }

    // Looks up or appends an entity. Indexes stay valid because entities are only ever appended,
    // and a new entity's label defaults to its id.
    int entity(std::string_view id) {
        if (auto it = index_.find(std::string(id)); it != index_.end())
            return it->second;
        ErEntity e;
        e.id = std::string(id);
        e.label = e.id;
        d_.entities.push_back(std::move(e));
        int index = static_cast<int>(d_.entities.size() - 1);
        index_.emplace(std::string(id), index);
        return index;
    }

    // An entity name, plain or in double quotes; an empty result when there is none.
    std::string read_entity_name(std::string_view& s) {
        // A quoted name keeps its inner spaces, and the text after the closing quote is trimmed.
        // An unclosed quote or an empty "" yields an empty name, which callers report as an error.
        if (s.starts_with("\"")) {
            std::size_t close = s.find('"', 1);
            if (close == std::string_view::npos)
                return {};
            std::string name(s.substr(1, close - 1));
            s = trim(s.substr(close + 1));
            return name;
        }
        // A plain name is not trimmed afterwards, so callers trim. "CUSTOMER||--o{" stops at '|',
        // and a "--" written without spaces ends the name before it.
        std::size_t n = 0;
        // "--" begins a relationship line, as in "id1||--||id2".
        while (n < s.size() && is_entity_char(s[n]) && !(s[n] == '-' && n + 1 < s.size() && s[n + 1] == '-'))
            ++n;
        std::string name(s.substr(0, n));
        s = s.substr(n);
        return name;
    }

    // ":::class" after an entity name.
    void read_classes(std::string_view& s, int index) {
        // Each ":::name" appends one class, and several may follow one another, as in ":::a:::b".
        while (s.starts_with(":::")) {
            std::size_t end = 3;
            while (end < s.size() && (is_ident_char(s[end]) || s[end] == '-'))
                ++end;
            d_.entities[index].classes.emplace_back(s.substr(3, end - 3));
            s = s.substr(end);
        }
    }

    // Reads 'type name [keys] ["comment"]'. For example, string id PK, FK "the key" gives type
    // "string", name "id", keys "PK, FK" and comment "the key". The name stops at a quote, so a
    // comment may follow it without a space.
    std::expected<void, Error> attribute(std::string_view line) {
        if (line == "}") {
            open_ = -1;
            return {};
        }
        ErAttribute a;
        std::string_view rest = line;
        std::size_t n = 0;
        while (n < rest.size() && !is_space(rest[n]))
            ++n;
        a.type = std::string(rest.substr(0, n));
        rest = trim(rest.substr(n));
        n = 0;
        while (n < rest.size() && !is_space(rest[n]) && rest[n] != '"')
            ++n;
        a.name = std::string(rest.substr(0, n));
        rest = trim(rest.substr(n));
        if (a.type.empty() || a.name.empty())
            return fail("expected an attribute as \"type name\", found \"" + std::string(line) + "\"");
        std::size_t quote = rest.find('"');
        std::string_view keys = trim(rest.substr(0, quote));
        if (quote != std::string_view::npos) {
            std::size_t close = rest.find('"', quote + 1);
            if (close == std::string_view::npos)
                return fail("unterminated string");
            a.comment = std::string(rest.substr(quote + 1, close - quote - 1));
            if (!trim(rest.substr(close + 1)).empty())
                return fail("unexpected text after the attribute's comment");
        }
        // Keys are PK, FK and UK, separated by commas.
        std::string_view list = keys;
        // Each comma-separated key must be exactly PK, FK or UK, case included, so an empty item
        // as in "PK,,FK" fails. A trailing comma leaves an empty remainder and ends the loop
        // without error.
        while (!list.empty()) {
            std::size_t comma = list.find(',');
            std::string_view key = trim(list.substr(0, comma));
            if (key != "PK" && key != "FK" && key != "UK")
                return fail("unknown attribute key \"" + std::string(key) + "\" (PK, FK or UK)");
            list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        }
        // Stored trimmed, as written; the split above only validates.
        a.keys = std::string(keys);
        d_.entities[open_].attributes.push_back(std::move(a));
        return {};
    }

    std::expected<void, Error> statement(std::string_view line) {
        // A direction statement is tried first: an error fails the line, a value sets the
        // direction, and no value falls through to the other forms.
        if (auto dir = read_direction_statement(line); !dir || *dir) {
            if (!dir)
                return fail(dir.error());
            d_.direction = **dir;
            return {};
        }
        // Titles are accepted and ignored.
        if (starts_with_word(line, "title"))
            return {};
        // Styling statements reach entities through this target, so styling a name not yet seen
        // creates that entity.
        auto target = [&](std::string_view name) {
            ErEntity& e = d_.entities[entity(name)];
            return StyleTarget{e.classes, e.style};
        };
        auto styled = read_styling(line, d_.class_defs, "entity", target);
        if (!styled)
            return fail(styled.error());
        if (*styled)
            return {};

        std::string_view rest = line;
        std::string name = read_entity_name(rest);
        if (name.empty())
            return fail("expected an entity, a relationship or a statement, found \"" + std::string(line) +
                        "\"");
        // A bare name declares the entity. A bracketed label replaces the default id label, with
        // one pair of surrounding quotes removed.
        int first = entity(name);
        if (rest.starts_with("[")) {
            std::size_t close = rest.find(']');
            if (close == std::string_view::npos)
                return fail("entity label is not closed by \"]\"");
            std::string_view inner = trim(rest.substr(1, close - 1));
            if (inner.size() >= 2 && inner.front() == '"' && inner.back() == '"')
                inner = inner.substr(1, inner.size() - 2);
            d_.entities[first].label = std::string(inner);
            rest = rest.substr(close + 1);
        }
        read_classes(rest, first);
        rest = trim(rest);
        if (rest.empty())
            return {};
        // The opening brace must be the last thing on the line; attributes follow on later lines.
        if (rest == "{") {
            open_ = first;
            open_line_ = line_;
            return {};
        }
        return relationship(first, rest);
    }

    std::expected<void, Error> relationship(int first, std::string_view rest) {
        ErRelationship r;
        r.from = first;
        std::optional<Cardinality> left, right;
        // The symbol form is two symbol characters, then "--" (identifying) or ".."
        // (non-identifying), then two more. "||--o{ ORDER : places" gives ExactlyOne to
        // ZeroOrMore. With fewer than six characters, or a first pair that is not a symbol, the
        // line is read in the word form.
        if (rest.size() >= 6 && (left = symbol_cardinality(rest.substr(0, 2)))) {
            std::string_view line_kind = rest.substr(2, 2);
            if (line_kind != "--" && line_kind != "..")
                return fail("expected \"--\" or \"..\" between the cardinalities");
            r.identifying = line_kind == "--";
            right = symbol_cardinality(rest.substr(4, 2));
            if (!right)
                return fail("unknown cardinality \"" + std::string(rest.substr(4, 2)) + "\"");
            rest = trim(rest.substr(6));
        } else {
            left = word_cardinality(rest);
            if (!left)
                return fail("expected a relationship such as \"||--o{\" after the entity");
            // "optionally to" must be tried before "to"; like "..", it marks the relationship
            // non-identifying.
            if (take(rest, "optionally to"))
                r.identifying = false;
            else if (!take(rest, "to"))
                return fail("expected \"to\" or \"optionally to\" between the cardinalities");
            // take leaves the text after the connector untrimmed, so this trim lets
            // word_cardinality match the second phrase.
            rest = trim(rest);
            right = word_cardinality(rest);
            if (!right)
                return fail("expected a cardinality after \"to\"");
        }
        // from_card is the mark beside the first entity, and to_card the mark beside the second.
        r.from_card = *left;
        r.to_card = *right;
        std::string second = read_entity_name(rest);
        if (second.empty())
            return fail("expected an entity after the relationship");
        r.to = entity(second);
        read_classes(rest, r.to);
        rest = trim(rest);
        // Anything after the second entity must be a ':' and a label; one pair of surrounding
        // quotes is removed.
        if (!rest.empty()) {
            if (rest.front() != ':')
                return fail("expected \":\" and a label after the relationship");
            std::string_view label = trim(rest.substr(1));
            if (label.size() >= 2 && label.front() == '"' && label.back() == '"')
                label = label.substr(1, label.size() - 2);
            r.label = std::string(label);
        }
        d_.relationships.push_back(std::move(r));
        return {};
    }

    std::size_t first_line_;
    std::size_t line_ = 0;
    ErDiagram d_;
    // Maps each id to its position in d_.entities.
    std::unordered_map<std::string, int> index_;
    int open_ = -1;  // the entity whose attribute block is being read
    std::size_t open_line_ = 0;
    // State that skip_accessibility_line carries from one line to the next.
    bool in_acc_block_ = false;
};

}  // namespace

std::expected<ErDiagram, Error> parse_er_diagram(std::string_view body, std::size_t first_line) {
    return Parser(first_line).run(body);
}

}  // namespace mermaid
