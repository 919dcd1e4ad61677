// The token kinds the renderer acts on, looked up once per token.
#pragma once

#include <string_view>

namespace tavi {

enum class TokenKind {
    other,
    text,
    paragraph,
    paragraphEnd,
    heading,
    headingEnd,
    quote,
    quoteEnd,
    list,
    listEnd,
    item,
    itemEnd,
    footnote,
    footnoteEnd,
    footnoteRef,
    emphasis,
    emphasisEnd,
    strong,
    strongEnd,
    strike,
    strikeEnd,
    inlineCode,
    literal,
    codeStart,
    codeEnd,
    link,
    linkEnd,
    rule,
    table,
    tableEnd,
    tableHead,
    tableHeadEnd,
    row,
    rowEnd,
    cell,
    cellEnd,
    raster,
    blockRaster,
    image,
    imageAlt,
    imageEnd,
};

// Unknown kinds (group, group_end and anything newer) map to `other` and are skipped.
TokenKind tokenKind(std::string_view name);

}  // namespace tavi
