/*
 * Maps token names to TokenKind values. A constexpr lambda sorts a table of 40 name and kind pairs
 * by name while compiling. tokenKind binary-searches that table with lower_bound and returns other
 * for any name that is absent.
 */
#include "token_kind.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavi {
namespace {

using Entry = std::pair<std::string_view, TokenKind>;

// Sorted by name for a binary search; a constant of the program, never built at run time.
constexpr auto kinds = [] {
    // The order listed here does not matter, since the sort below fixes it. Each name must appear
    // only once for the search to have a single match.
    std::array<Entry, 40> table{{
        {"block_raster", TokenKind::blockRaster},
        {"cell", TokenKind::cell},
        {"cell_end", TokenKind::cellEnd},
        {"code_end", TokenKind::codeEnd},
        {"code_start", TokenKind::codeStart},
        {"emphasis", TokenKind::emphasis},
        {"emphasis_end", TokenKind::emphasisEnd},
        {"footnote", TokenKind::footnote},
        {"footnote_end", TokenKind::footnoteEnd},
        {"footnote_ref", TokenKind::footnoteRef},
        {"heading", TokenKind::heading},
        {"heading_end", TokenKind::headingEnd},
        {"image", TokenKind::image},
        {"image_alt", TokenKind::imageAlt},
        {"image_end", TokenKind::imageEnd},
        {"inline_code", TokenKind::inlineCode},
        {"item", TokenKind::item},
        {"item_end", TokenKind::itemEnd},
        {"link", TokenKind::link},
        {"link_end", TokenKind::linkEnd},
        {"list", TokenKind::list},
        {"list_end", TokenKind::listEnd},
        {"literal", TokenKind::literal},
        {"paragraph", TokenKind::paragraph},
        {"paragraph_end", TokenKind::paragraphEnd},
        {"quote", TokenKind::quote},
        {"quote_end", TokenKind::quoteEnd},
        {"raster", TokenKind::raster},
        {"row", TokenKind::row},
        {"row_end", TokenKind::rowEnd},
        {"rule", TokenKind::rule},
        {"strike", TokenKind::strike},
        {"strike_end", TokenKind::strikeEnd},
        {"strong", TokenKind::strong},
        {"strong_end", TokenKind::strongEnd},
        {"table", TokenKind::table},
        {"table_end", TokenKind::tableEnd},
        {"table_head", TokenKind::tableHead},
        {"table_head_end", TokenKind::tableHeadEnd},
        {"text", TokenKind::text},
    }};
    // ranges::sort is constexpr, so this sort runs during compilation. It compares by the first
    // member only, using string_view's lexicographic order.
    std::ranges::sort(table, {}, &Entry::first);
    return table;
}();

}  // namespace

TokenKind tokenKind(std::string_view name) {
    // lower_bound gives the first entry not less than name. The equality check rejects names that
    // only sort into a slot. For example, "cells" lands on "code_end" and maps to other.
    auto it = std::ranges::lower_bound(kinds, name, {}, &Entry::first);
    return it != kinds.end() && it->first == name ? it->second : TokenKind::other;
}

}  // namespace tavi
