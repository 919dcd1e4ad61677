/*
 * Checks how the renderer turns table tokens into styled text, where each cell's text carries one
 * TextTableBlock that points at a TextTable shared by the whole table. tableOf builds the token
 * stream for a grid of cells. blockOf finds a cell's block by searching for the cell's text. The
 * tests cover grid position, header and striped tints, clamping of the column count, per-column
 * alignment, and cells that fall outside the grid or outside any table.
 */
#include <gtest/gtest.h>

#include "host/github_colors.h"
#include "renderer_support.h"

namespace tavi {
namespace {

using test::renderTokens;
using test::tok;
using test::valued;

// The header cells are named h0, h1, and so on, and the body cells r<row>c<column>, so every
// cell's text is unique and can be searched for. For example, tableOf(2, 2, {2, 1}) gives
// table(2), table_head, cells h0 and h1, table_head_end, a row with r0c0 and r0c1, a row with
// r1c0, then table_end.
std::vector<PreviewToken> tableOf(double columns, int headCells, const std::vector<int>& rowCells) {
    std::vector<PreviewToken> tokens{valued("table", columns), tok("table_head")};
    for (int c = 0; c < headCells; ++c) {
        tokens.insert(tokens.end(), {tok("cell"), tok("text", "h" + std::to_string(c)), tok("cell_end")});
    }
    tokens.push_back(tok("table_head_end"));
    for (std::size_t r = 0; r < rowCells.size(); ++r) {
        tokens.push_back(tok("row"));
        for (int c = 0; c < rowCells[r]; ++c) {
            tokens.insert(tokens.end(),
                          {tok("cell"), tok("text", "r" + std::to_string(r) + "c" + std::to_string(c)),
                           tok("cell_end")});
        }
        tokens.push_back(tok("row_end"));
    }
    tokens.push_back(tok("table_end"));
    return tokens;
}

// Finds the first occurrence of needle, so needles must not be prefixes of earlier text. Returns
// null when the text is absent or carries no block. Expects exactly one block, meaning cells are
// not nested.
const TextTableBlock* blockOf(const StyledText& text, const QString& needle) {
    const qsizetype at = text.string().indexOf(needle);
    EXPECT_GE(at, 0) << needle.toStdString();
    const TextAttributes* a = at >= 0 ? text.attributesAt(at) : nullptr;
    if (a == nullptr || a->paragraphStyle.textBlocks.empty()) {
        return nullptr;
    }
    EXPECT_EQ(a->paragraphStyle.textBlocks.size(), 1u);
    return a->paragraphStyle.textBlocks.front().get();
}

TEST(HostTable, CellsGetBlocksAtTheirRowAndColumn) {
    // Each cell ends in a line feed, and one more follows the table. The header is grid row 0, so
    // body row r sits at grid row r + 1. That is why r1c0 is expected at row 2.
    const StyledText text = renderTokens(tableOf(2, 2, {2, 2, 1}));
    EXPECT_EQ(text.string(), "h0\nh1\nr0c0\nr0c1\nr1c0\nr1c1\nr2c0\n\n");
    const GithubColors& colors = githubColors(false);
    struct Case {
        const char* needle;
        int row, column;
        SrgbColor background;
        bool bold;
    };
    // The header and every second body row are tinted.
    const Case cases[] = {
        {"h0", 0, 0, colors.subtleCanvas, true}, {"h1", 0, 1, colors.subtleCanvas, true},
        {"r0c1", 1, 1, colors.canvas, false},    {"r1c0", 2, 0, colors.subtleCanvas, false},
        {"r2c0", 3, 0, colors.canvas, false},
    };
    // Taken from the first cell, then compared by pointer identity with every later cell.
    std::shared_ptr<const TextTable> table;
    for (const Case& c : cases) {
        const TextTableBlock* block = blockOf(text, c.needle);
        ASSERT_NE(block, nullptr) << c.needle;
        EXPECT_EQ(block->startingRow, c.row) << c.needle;
        EXPECT_EQ(block->startingColumn, c.column) << c.needle;
        EXPECT_EQ(block->rowSpan, 1);
        EXPECT_EQ(block->columnSpan, 1);
        EXPECT_EQ(block->padding, 6);
        EXPECT_EQ(block->horizontalPadding, 13);
        EXPECT_EQ(block->borderWidth, 1);
        EXPECT_EQ(block->borderColor, TextColor(colors.border));
        EXPECT_EQ(block->backgroundColor, TextColor(c.background)) << c.needle;
        EXPECT_EQ(test::attributesOf(text, c.needle).font.bold, c.bold) << c.needle;
        EXPECT_EQ(test::attributesOf(text, c.needle).paragraphStyle.paragraphSpacing, 0) << c.needle;
        if (!table) {
            table = block->table;
        }
        EXPECT_EQ(block->table, table) << "one table for all cells";
    }
    ASSERT_TRUE(table);
    EXPECT_EQ(table->numberOfColumns, 2);
    EXPECT_EQ(table->layoutAlgorithm, TableLayoutAlgorithm::automatic);
    EXPECT_TRUE(table->collapsesBorders);

    // The line feed that ends a cell belongs to the cell; the one after the table does not.
    EXPECT_FALSE(text.attributesAt(text.string().indexOf("h0") + 2)->paragraphStyle.textBlocks.empty());
    // The last character is the line feed written after table_end.
    EXPECT_TRUE(text.attributesAt(text.length() - 1)->paragraphStyle.textBlocks.empty());
}

TEST(HostTable, ColumnCountsAreClamped) {
    struct Case {
        std::optional<double> value;
        int columns;
    };
    // The value is truncated and then kept within 1 to 32: 40 gives 32, 3.7 gives 3, and 0,
    // negative values or no value give 1.
    for (const Case& c :
         {Case{40, 32}, Case{32, 32}, Case{0, 1}, Case{-5, 1}, Case{3.7, 3}, Case{std::nullopt, 1}}) {
        // The table token is left without a head end, row or table end; the cell still gets its
        // block.
        std::vector<PreviewToken> tokens{tok("table", std::nullopt, c.value), tok("table_head"), tok("cell"),
                                         tok("text", "x"), tok("cell_end")};
        const StyledText text = renderTokens(tokens);
        const TextTableBlock* block = blockOf(text, "x");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->table->numberOfColumns, c.columns) << c.value.value_or(-99);
    }
}

TEST(HostTable, ACellBeyondTheLastColumnFlowsAsText) {
    // A count of 40 is clamped to 32, so the 33rd header cell, h32, has no column left. h31 takes
    // the last column, index 31.
    const StyledText text = renderTokens(tableOf(40, 33, {}));
    EXPECT_NE(blockOf(text, "h31"), nullptr);
    EXPECT_EQ(blockOf(text, "h32"), nullptr);
    // Still bold: it is in the header row, only outside the grid.
    EXPECT_TRUE(test::attributesOf(text, "h32").font.bold);
    // Grid cells have paragraph spacing 0. Text that falls out of the grid gets 16 instead,
    // matching ordinary paragraphs.
    EXPECT_EQ(test::attributesOf(text, "h32").paragraphStyle.paragraphSpacing, 16);
}

TEST(HostTable, CellsFollowTheirColumnsAlignment) {
    struct Case {
        std::string letters;
        std::vector<TextAlignment> body;
        std::vector<TextAlignment> header;
    };
    using enum TextAlignment;
    const Case cases[] = {
        {"lcr", {left, center, right}, {left, center, right}},
        // A column without an alignment: its header centred, its body left.
        {"-r-", {left, right, left}, {center, right, center}},
        // Fewer letters than columns, or none: the rest have no alignment.
        {"c", {center, left, left}, {center, center, center}},
        {"", {left, left, left}, {center, center, center}},
    };
    for (const Case& c : cases) {
        std::vector<PreviewToken> tokens = tableOf(3, 3, {3});
        // The alignment letters travel in the table token's text field, one letter per column.
        // Here l, c and r set an alignment, and - sets none.
        tokens.front().text = c.letters;
        const StyledText text = renderTokens(tokens);
        for (int column = 0; column < 3; ++column) {
            const std::size_t at = static_cast<std::size_t>(column);
            EXPECT_EQ(test::attributesOf(text, QString("h%1").arg(column)).paragraphStyle.alignment,
                      c.header[at])
                << c.letters << " header " << column;
            EXPECT_EQ(test::attributesOf(text, QString("r0c%1").arg(column)).paragraphStyle.alignment,
                      c.body[at])
                << c.letters << " body " << column;
        }
        // Text after the table is left-aligned again.
        tokens.insert(tokens.end(), {tok("paragraph"), tok("text", "after")});
        // Re-renders with a paragraph appended after table_end, so any cell alignment must not
        // leak into it.
        EXPECT_EQ(test::attributesOf(renderTokens(tokens), "after").paragraphStyle.alignment,
                  TextAlignment::left);
    }
}

TEST(HostTable, CellsOutsideATableAreIgnored) {
    const StyledText text = renderTokens({tok("cell"), tok("text", "x"), tok("cell_end"), tok("text", "y")});
    // With no table open, cell_end still writes its line feed, but no block is attached.
    EXPECT_EQ(text.string(), "x\ny");
    EXPECT_EQ(blockOf(text, "x"), nullptr);
    // After the table ends, a stray cell gets no block either.
    std::vector<PreviewToken> tokens = tableOf(1, 1, {});
    tokens.insert(tokens.end(), {tok("cell"), tok("text", "z"), tok("cell_end")});
    // A cell after table_end must not reuse the table that has just closed.
    EXPECT_EQ(blockOf(renderTokens(tokens), "z"), nullptr);
}

}  // namespace
}  // namespace tavi
