/*
 * Indexes the compiled-in grammar table once per process, by lowercased name, alias, file
 * extension and scope, and maps each injection target scope to the grammars that inject into it.
 * find_syntax reads the first three maps. The registry's loader resolves a scope and returns that
 * grammar's slice of the blob after a bounds check, and its injection callback walks the scope's
 * dot-prefixes. Each theme is opened from the same blob on first request, and one that cannot be
 * read aborts the program.
 */
#include "collection.h"

#include <cstdlib>
#include <map>

#include "collection_data.h"
#include "highlight/highlight.h"

namespace highlight {

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

// Splits on single spaces and drops the empty pieces that leading, doubled or trailing spaces
// would give: "py  pyw " yields "py" and "pyw"; an empty text yields nothing.
std::vector<std::string_view> words(const char* text) {
    std::vector<std::string_view> out;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        if (space != 0) {
            out.push_back(rest.substr(0, space));
        }
        if (space == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(space + 1);
    }
    return out;
}

struct Index {
    std::map<std::string, std::uint32_t, std::less<>> by_name;
    std::map<std::string, std::uint32_t, std::less<>> by_alias;
    std::map<std::string, std::uint32_t, std::less<>> by_extension;
    std::map<std::string, std::uint32_t, std::less<>> by_scope;
    std::map<std::string, std::vector<std::string>, std::less<>> injectors;  // target -> injector scopes
};

const Index& index() {
    // A function-local static, so the first caller builds the index and the language guarantees
    // the build runs once even when threads race to it.
    static const Index built = [] {
        Index idx;
        for (std::uint32_t i = 0; i < data::kGrammarCount; ++i) {
            const data::PackedGrammar& g = data::kGrammars[i];
            idx.by_scope.emplace(g.scope, i);
            const auto targets = words(g.inject_to);
            for (std::string_view target : targets) {
                idx.injectors[std::string(target)].emplace_back(g.scope);
            }
            if (!targets.empty()) {
                continue;  // only ever injected, never chosen for a block
            }
            // The first grammar to claim a word keeps it.
            idx.by_name.emplace(lower(g.name), i);
            for (std::string_view alias : words(g.aliases)) {
                idx.by_alias.emplace(lower(alias), i);
            }
            for (std::string_view ext : words(g.file_types)) {
                idx.by_extension.emplace(lower(ext), i);
            }
        }
        return idx;
    }();
    return built;
}

}  // namespace

std::vector<std::string> collection_injections(std::string_view scope) {
    const Index& idx = index();
    std::vector<std::string> out;
    std::size_t end = 0;
    while (true) {
        // Each pass takes the next dot-prefix, shortest first, and the last pass takes the whole
        // scope: "text.html.basic" looks up "text", "text.html", then "text.html.basic". Injectors
        // of shorter prefixes therefore come first, and a grammar naming two of these prefixes
        // appears once for each.
        end = scope.find('.', end);
        const std::string_view prefix = scope.substr(0, end);
        if (auto it = idx.injectors.find(prefix); it != idx.injectors.end()) {
            out.insert(out.end(), it->second.begin(), it->second.end());
        }
        if (end == std::string_view::npos) {
            break;
        }
        ++end;
    }
    return out;
}

const Registry& collection_registry() {
    // Built on first call from three callbacks that all consult the shared index: load a grammar
    // by scope, list the scopes injected into a root, and test whether a scope exists.
    static const Registry registry(
        [](std::string_view scope) -> std::optional<GrammarBytes> {
            const Index& idx = index();
            auto it = idx.by_scope.find(scope);
            if (it == idx.by_scope.end()) {
                return std::nullopt;
            }
            const data::PackedGrammar& g = data::kGrammars[it->second];
            // Two comparisons instead of one sum, so offset plus size cannot wrap around.
            if (g.offset > data::blob_size() || g.size > data::blob_size() - g.offset) {
                return std::nullopt;
            }
            return GrammarBytes::in_place({reinterpret_cast<const char*>(data::blob()) + g.offset, g.size});
        },
        collection_injections, [](std::string_view scope) { return index().by_scope.contains(scope); });
    return registry;
}

namespace {

Theme open_theme(std::size_t index) {
    const data::PackedTheme& t = data::kThemes[index];
    auto theme = t.offset + t.size <= data::blob_size()
                     ? Theme::open({reinterpret_cast<const char*>(data::blob()) + t.offset, t.size})
                     : std::unexpected(std::string("damaged theme data"));
    if (!theme) {
        // The themes are part of the program; a build that cannot read them is broken.
        std::abort();
    }
    return std::move(*theme);
}

}  // namespace

const Theme& collection_theme(bool dark) {
    // Each theme is read in place the first time it is asked for.
    if (dark) {
        // Theme table entry 1 serves the dark appearance, entry 0 the light one.
        static const Theme theme = open_theme(1);
        return theme;
    }
    static const Theme theme = open_theme(0);
    return theme;
}

std::optional<Syntax> find_syntax(std::string_view token) {
    // The key ends at the first space or tab; a token that is empty or starts with one gives an
    // empty key and no syntax.
    const std::size_t space = token.find_first_of(" \t");
    const std::string key = lower(token.substr(0, space));
    if (key.empty()) {
        return std::nullopt;
    }
    const Index& idx = index();
    // Names are searched before aliases and aliases before extensions, so a word that is one
    // grammar's alias and another's name finds the latter.
    for (const auto* map : {&idx.by_name, &idx.by_alias, &idx.by_extension}) {
        if (auto it = map->find(key); it != map->end()) {
            return Syntax{it->second};
        }
    }
    return std::nullopt;
}

std::string_view syntax_name(Syntax syntax) {
    return syntax.index < data::kGrammarCount ? data::kGrammars[syntax.index].name : "";
}

std::string_view syntax_scope(Syntax syntax) {
    return syntax.index < data::kGrammarCount ? data::kGrammars[syntax.index].scope : "";
}

}  // namespace highlight
