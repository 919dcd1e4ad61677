// The fixed vocabulary of token kinds shared with the host.
#pragma once

#include <string_view>

namespace tavi::kind {

// The string is the exact name written into the host payload, as in {"kind":"paragraph"}.
// Token::kind stores one of these pointers, and tests compare kinds by their characters.
inline constexpr const char* paragraph = "paragraph";
// Each opening kind has a closer spelled with the suffix "_end". end_of below pairs them by text,
// so the two lists must change together.
inline constexpr const char* paragraph_end = "paragraph_end";
inline constexpr const char* heading = "heading";
inline constexpr const char* heading_end = "heading_end";
inline constexpr const char* quote = "quote";
inline constexpr const char* quote_end = "quote_end";
inline constexpr const char* list = "list";
inline constexpr const char* list_end = "list_end";
inline constexpr const char* item = "item";
inline constexpr const char* item_end = "item_end";
inline constexpr const char* footnote = "footnote";
inline constexpr const char* footnote_end = "footnote_end";
inline constexpr const char* table = "table";
inline constexpr const char* table_end = "table_end";
inline constexpr const char* table_head = "table_head";
inline constexpr const char* table_head_end = "table_head_end";
inline constexpr const char* row = "row";
inline constexpr const char* row_end = "row_end";
inline constexpr const char* cell = "cell";
inline constexpr const char* cell_end = "cell_end";
inline constexpr const char* emphasis = "emphasis";
inline constexpr const char* emphasis_end = "emphasis_end";
inline constexpr const char* strong = "strong";
inline constexpr const char* strong_end = "strong_end";
inline constexpr const char* strike = "strike";
inline constexpr const char* strike_end = "strike_end";
inline constexpr const char* link = "link";
inline constexpr const char* link_end = "link_end";
inline constexpr const char* image = "image";
// image_alt is not in the pair table, so end_of("image_alt") returns an empty view, while image is
// closed by image_end.
inline constexpr const char* image_alt = "image_alt";
inline constexpr const char* image_end = "image_end";
inline constexpr const char* group = "group";
inline constexpr const char* group_end = "group_end";
// From here down to block_raster no kind opens anything, so end_of gives an empty view for each of
// them.
inline constexpr const char* text = "text";
inline constexpr const char* inline_code = "inline_code";
inline constexpr const char* literal = "literal";
inline constexpr const char* footnote_ref = "footnote_ref";
inline constexpr const char* rule = "rule";
// code_start is the one opener whose closer does not share its stem: it pairs with code_end, not
// "code_start_end".
inline constexpr const char* code_start = "code_start";
inline constexpr const char* code_end = "code_end";
inline constexpr const char* raster = "raster";
inline constexpr const char* block_raster = "block_raster";

// The end kind that closes a start kind; empty for a kind that opens nothing.
constexpr std::string_view end_of(std::string_view start) {
    // The pairs are string_view literals, so a lookup matches characters, not pointers. A view of
    // "row" taken from any buffer finds "row_end".
    constexpr std::string_view kPairs[][2] = {{"paragraph", "paragraph_end"},
                                              {"heading", "heading_end"},
                                              {"quote", "quote_end"},
                                              {"list", "list_end"},
                                              {"item", "item_end"},
                                              {"footnote", "footnote_end"},
                                              {"table", "table_end"},
                                              {"table_head", "table_head_end"},
                                              {"row", "row_end"},
                                              {"cell", "cell_end"},
                                              {"emphasis", "emphasis_end"},
                                              {"strong", "strong_end"},
                                              {"strike", "strike_end"},
                                              {"link", "link_end"},
                                              {"image", "image_end"},
                                              {"group", "group_end"},
                                              {"code_start", "code_end"}};
    // Linear scan over the 17 pairs. For example, end_of("table_head") passes "table" (== compares
    // whole strings, so a prefix is no match) and returns "table_head_end" from the eighth pair.
    for (const auto& pair : kPairs) {
        if (pair[0] == start) {
            return pair[1];
        }
    }
    // A default string_view has size 0, which callers read as "opens nothing". Closers such as
    // "paragraph_end" and leaf kinds such as "text" both end here.
    return {};
}

}  // namespace tavi::kind
