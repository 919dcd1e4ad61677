// The process-wide registry over the compiled-in collection, and the two themes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grammar.h"
#include "theme.h"

namespace highlight {

const Registry& collection_registry();
// Scope names injected into a root grammar: every grammar whose injectTo names the root scope or
// one of its dot-prefixes, in collection order.
std::vector<std::string> collection_injections(std::string_view scope);

const Theme& collection_theme(bool dark);

}  // namespace highlight
