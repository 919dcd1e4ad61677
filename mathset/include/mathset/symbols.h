// The compiled-in symbol table: command name to drawn glyph and kind, plus the resolution of symbol
// commands met by the parser.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "mathset/error.h"
#include "mathset/parser/ast.h"

namespace mathset {

enum class SymbolKind : std::uint8_t { Symbol, Operator, Container, Modifier };

struct SymbolEntry {
    std::string_view glyph;
    std::string_view category;
    std::string_view kind_text;
    std::string_view latex;
    std::string_view description;
    SymbolKind kind = SymbolKind::Symbol;
};

// All rows in file order; parsed once on first use (thread-safe), then read-only.
const std::vector<SymbolEntry>& symbol_table();

// The command name of a source form: "\alpha" -> "alpha", "\{" -> "{", "x" -> "x".
std::string_view command_name(std::string_view text);

// Finds the row for a command name or source form (three passes in file order).
std::optional<SymbolEntry> lookup(std::string_view query);

// The single scalar of an entry's glyph, when it is exactly one.
std::optional<char32_t> single_glyph(const SymbolEntry& entry);

// Resolves a command that no other rule claims into a Symbol node, or the Unsupported/Unknown error.
std::expected<MathNode, ParseError> parse_symbol_or_unknown(std::string_view name);

}  // namespace mathset
