/*
 * Provides the table of known symbols and resolves command names against it. The table is parsed
 * once from embedded tab-separated text, and its entries are views into that text, so the text
 * must outlive them. A second static builds three first-row-wins indexes over the latex column.
 * lookup tries them in a fixed order. parse_symbol_or_unknown applies an alias, then the table,
 * then a list of fallback names to build a Symbol node or an error.
 */
#include "mathset/symbols.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "check.h"
#include "data.h"
#include "mathset/utf8.h"

namespace mathset {

namespace {

// The first line must match the header exactly; an empty text fails too. Each later non-empty line
// is split at its first four tabs, and the remainder, tabs included, becomes the description. A
// trailing CR is dropped. Any schema breach calls internal_check_failed.
std::vector<SymbolEntry> read_table(std::string_view text) {
    std::vector<SymbolEntry> rows;
    bool header = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (header) {
            if (line != "glyph\tcategory\tkind\tlatex\tdescription") {
                internal_check_failed("symbols.tsv schema");
            }
            header = false;
            continue;
        }
        if (line.empty()) {
            continue;
        }
        std::array<std::string_view, 4> f;
        for (std::size_t i = 0; i < 4; ++i) {
            std::size_t tab = line.find('\t');
            if (tab == std::string_view::npos) {
                // Names the column whose following tab is missing, meaning the row has too few
                // fields.
                static constexpr const char* names[] = {"glyph", "category", "kind", "latex"};
                internal_check_failed(names[i]);
            }
            f[i] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        }
        // The kind set here is a placeholder, overwritten by the chain below or rejected.
        SymbolEntry e{f[0], f[1], f[2], f[3], line, SymbolKind::Symbol};
        if (f[2] == "Symbol") {
            e.kind = SymbolKind::Symbol;
        } else if (f[2] == "Operator") {
            e.kind = SymbolKind::Operator;
        } else if (f[2] == "Container") {
            e.kind = SymbolKind::Container;
        } else if (f[2] == "Modifier") {
            e.kind = SymbolKind::Modifier;
        } else {
            internal_check_failed("symbol kind");
        }
        rows.push_back(e);
    }
    if (header) {
        internal_check_failed("symbols.tsv schema");
    }
    return rows;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The aliases a symbol command is resolved through first.
std::string_view alias_of(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> aliases[] = {
        {"dots", "ldots"}, {"lnot", "neg"}, {"ddag", "ddagger"}, {"owns", "ni"},
        {"dag", "dagger"}, {"le", "leq"},   {"ge", "geq"},       {"ne", "neq"},
    };
    for (auto [from, to] : aliases) {
        if (name == from) {
            return to;
        }
    }
    return name;
}

// Names accepted as symbols even when the table has no row for them.
bool is_fallback_name(std::string_view name) {
    static constexpr std::string_view names[] = {
        "Xi",    "Pi",     "to",     "Phi",    "Psi",     "mid",     "iff",      "neq",      "leq",
        "geq",   "vert",   "Vert",   "gets",   "Gamma",   "Delta",   "Theta",    "Sigma",    "Omega",
        "varpi", "ldots",  "cdots",  "vdots",  "ddots",   "colon",   "lvert",    "rvert",    "lVert",
        "rVert", "Lambda", "varrho", "varphi", "Upsilon", "implies", "vartheta", "varsigma", "varepsilon",
    };
    for (auto n : names) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

const std::vector<SymbolEntry>& symbol_table() {
    // Parsed on the first call only; function-local static initialisation is thread-safe in C++.
    static const std::vector<SymbolEntry> table = read_table(data::symbols_text());
    return table;
}

std::string_view command_name(std::string_view text) {
    std::string_view t = trim_unicode(text);
    // Examples: "\alpha x" gives "alpha", "\," gives "," and "  foo" gives "foo". A lone "\" has
    // size 1 and is returned as written.
    if (t.size() > 1 && t[0] == '\\') {
        std::size_t n = 1;
        while (n < t.size() && is_ascii_letter(t[n])) {
            ++n;
        }
        if (n > 1) {
            return t.substr(1, n - 1);
        }
        // A single character after the backslash (which may be a multi-byte scalar).
        auto b = static_cast<unsigned char>(t[1]);
        // The scalar's length is read from its lead byte; a malformed lead counts as one byte, and
        // std::min below clamps a sequence cut short by the end.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        return t.substr(1, std::min(len, t.size() - 1));
    }
    return t;
}

namespace {

// The table's rows indexed three ways, each keeping the first row in file order for a key.
struct SymbolIndex {
    std::unordered_map<std::string_view, std::size_t> by_latex;    // the latex column as written
    std::unordered_map<std::string_view, std::size_t> by_trimmed;  // the latex column trimmed
    std::unordered_map<std::string_view, std::size_t> by_name;     // the command name of the latex column

    explicit SymbolIndex(const std::vector<SymbolEntry>& table) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            // try_emplace keeps the first row seen for each key, so the earliest row in the file
            // wins.
            by_latex.try_emplace(table[i].latex, i);
            by_trimmed.try_emplace(trim_unicode(table[i].latex), i);
            by_name.try_emplace(command_name(table[i].latex), i);
        }
    }
};

const SymbolIndex& symbol_index() {
    static const SymbolIndex index(symbol_table());
    return index;
}

// The largest size_t, so std::min over candidates always prefers a real row.
constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

std::size_t first_of(const std::unordered_map<std::string_view, std::size_t>& map, std::string_view key) {
    auto it = map.find(key);
    return it == map.end() ? kNoRow : it->second;
}

}  // namespace

// Example for the query "\alpha": first an exact latex match. Next, a row written "alpha" or
// "\alpha", compared after trimming. Last, any row whose command name is "alpha".
std::optional<SymbolEntry> lookup(std::string_view query) {
    const auto& table = symbol_table();
    const SymbolIndex& index = symbol_index();
    std::string_view q = trim_unicode(query);
    // First: the latex column exactly.
    if (std::size_t i = first_of(index.by_latex, q); i != kNoRow) {
        return table[i];
    }
    // Then a row written as the bare name or the name after one backslash.
    std::string_view qname = command_name(query);
    std::string slashed = "\\";
    slashed += qname;
    std::size_t best = kNoRow;
    for (std::size_t i : {first_of(index.by_trimmed, qname), first_of(index.by_trimmed, slashed)}) {
        // Keeps a candidate only if its own command name equals the query's; when both keys hit,
        // the earlier row wins.
        if (i != kNoRow && command_name(table[i].latex) == qname) {
            best = std::min(best, i);
        }
    }
    if (best != kNoRow) {
        return table[best];
    }
    // Last: any row whose command name matches the query or its name.
    best = std::min(first_of(index.by_name, q), first_of(index.by_name, qname));
    if (best != kNoRow) {
        return table[best];
    }
    return std::nullopt;
}

std::optional<char32_t> single_glyph(const SymbolEntry& entry) {
    auto chars = decode_utf8(entry.glyph);
    // An empty or multi-scalar glyph gives nullopt; each malformed byte decodes to U+FFFD and so
    // counts as a scalar.
    if (chars.size() == 1) {
        return chars[0];
    }
    return std::nullopt;
}

// The alias is looked up first and the raw name second. The node stores the alias, while the
// errors quote the name as written.
std::expected<MathNode, ParseError> parse_symbol_or_unknown(std::string_view name) {
    std::string_view alias = alias_of(name);
    auto hit = lookup(alias);
    if (!hit) {
        hit = lookup(name);
    }
    if (hit) {
        // Containers and modifiers are rejected as bare symbols.
        if (hit->kind == SymbolKind::Container || hit->kind == SymbolKind::Modifier) {
            return std::unexpected(ParseError::unsupported("\\" + std::string(name)));
        }
        return MathNode(node::Symbol{std::string(alias)});
    }
    // Fallback names become symbols even without a table row.
    if (is_fallback_name(alias)) {
        return MathNode(node::Symbol{std::string(alias)});
    }
    return std::unexpected(ParseError::unknown("\\" + std::string(name)));
}

}  // namespace mathset
