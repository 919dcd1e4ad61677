// The process-wide registry over the compiled-in collection, and the two themes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grammar.h"
#include "theme.h"

namespace highlight {

// The decompressed bytes of an entry (a packed grammar, a theme's JSON text), or nothing if the
// data is damaged.
std::optional<std::string> inflate_entry(std::size_t offset, std::size_t packed, std::size_t size);

const Registry& collection_registry();
// Scope names injected into a root grammar: every grammar whose injectTo names the root scope or
// one of its dot-prefixes, in collection order.
std::vector<std::string> collection_injections(std::string_view scope);

const Theme& collection_theme(bool dark);

}  // namespace highlight
