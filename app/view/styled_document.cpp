#include "styled_document.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <variant>
#include <vector>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>

#include "appearance.h"
#include "block_decorations.h"
#include "host/attachment.h"
#include "picture_object.h"
#include "preview_document_layout.h"

namespace tavi::app {
namespace {

struct Paragraph {
    qsizetype start = 0;
    qsizetype end = 0;  // the line feed's position, or the text's end
    const TextAttributes* attributes = nullptr;
    const TextTableBlock* cell = nullptr;
};

// Paragraph by paragraph, as a rich-text store sees them: the first character's paragraph style
// holds for the whole paragraph. A final line feed opens no paragraph of its own.
std::vector<Paragraph> splitParagraphs(const StyledText& text) {
    std::vector<Paragraph> paragraphs;
    const QString& string = text.string();
    qsizetype start = 0;
    while (start < string.size()) {
        qsizetype end = string.indexOf(u'\n', start);
        if (end < 0) {
            end = string.size();
        }
        Paragraph paragraph{start, end, text.attributesAt(start), nullptr};
        if (paragraph.attributes != nullptr && !paragraph.attributes->paragraphStyle.textBlocks.empty()) {
            paragraph.cell = paragraph.attributes->paragraphStyle.textBlocks.front().get();
        }
        paragraphs.push_back(paragraph);
        start = end + 1;
    }
    return paragraphs;
}

QFont fontFor(const TextFont& spec) {
    QFont font = QFontDatabase::systemFont(
        spec.family == FontFamily::monospacedSystem ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    // Sizes are points of a display where a point is a pixel, as the window's size is.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(spec.pointSize))));
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    return font;
}

QTextCharFormat charFormat(const TextAttributes& attributes, const QPalette& palette) {
    QTextCharFormat format;
    format.setFont(fontFor(attributes.font), QTextCharFormat::FontPropertiesAll);
    format.setForeground(resolveColor(attributes.foregroundColor.value_or(SystemColor::label), palette));
    if (attributes.strikethroughStyle.value_or(0) != 0) {
        format.setFontStrikeOut(true);
    }
    if (attributes.underline) {
        format.setFontUnderline(true);
    }
    if (attributes.backgroundColor && attributes.codeChip) {
        // The layout draws the chip, wider than the characters' own background would be.
        format.setProperty(codeChipColor, resolveColor(*attributes.backgroundColor, palette));
    } else if (attributes.backgroundColor) {
        format.setBackground(resolveColor(*attributes.backgroundColor, palette));
    }
    if (attributes.link) {
        // Links in the link colour, underlined only where the mouse is, as on GitHub; a summary line
        // keeps the text's colour and a run with a colour of its own (a picture's chip) keeps that.
        format.setAnchor(true);
        format.setAnchorHref(attributes.link->toString(QUrl::FullyEncoded));
        const bool ownColour =
            attributes.foregroundColor && std::holds_alternative<SrgbColor>(*attributes.foregroundColor);
        if (attributes.link->scheme() != u"tavi-details" && !ownColour) {
            format.setForeground(palette.color(QPalette::Link));
        }
    }
    if (attributes.superscript != 0) {
        format.setVerticalAlignment(attributes.superscript > 0 ? QTextCharFormat::AlignSuperScript
                                                               : QTextCharFormat::AlignSubScript);
    }
    return format;
}

Qt::Alignment qtAlignment(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::center:
            return Qt::AlignHCenter;
        case TextAlignment::right:
            return Qt::AlignRight;
        case TextAlignment::left:
            break;
    }
    return Qt::AlignLeft;
}

QTextBlockFormat blockFormat(const ParagraphStyle& style, double fontSize) {
    QTextBlockFormat format;
    if (style.lineHeightMultiple > 0) {
        // A multiple of the font size, as CSS counts line height; taller content still gets its room.
        format.setLineHeight(style.lineHeightMultiple * fontSize, QTextBlockFormat::MinimumHeight);
    } else {
        format.setLineHeight(style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    }
    format.setTopMargin(style.paragraphSpacingBefore);
    format.setBottomMargin(style.paragraphSpacing);
    format.setLeftMargin(style.headIndent);
    format.setTextIndent(style.firstLineHeadIndent - style.headIndent);
    format.setAlignment(qtAlignment(style.alignment));
    QList<QTextOption::Tab> tabs;
    for (const TextTab& tab : style.tabStops) {
        // Qt measures tab positions from where the first line starts, the platform from the text's edge.
        tabs.append(QTextOption::Tab(std::max(tab.location - style.firstLineHeadIndent, 0.0),
                                     tab.alignment == TextAlignment::right    ? QTextOption::RightTab
                                     : tab.alignment == TextAlignment::center ? QTextOption::CenterTab
                                                                              : QTextOption::LeftTab));
    }
    format.setTabPositions(tabs);
    return format;
}

// The block format of one paragraph: its style, the code box's padding where a box begins, goes on
// or ends, and what the view draws around it.
QTextBlockFormat paragraphFormat(const std::vector<Paragraph>& paragraphs, std::size_t index,
                                 const QPalette& palette) {
    const Paragraph& paragraph = paragraphs[index];
    const ParagraphStyle& style = paragraph.attributes->paragraphStyle;
    QTextBlockFormat format = blockFormat(style, paragraph.attributes->font.pointSize);
    if (paragraph.attributes->codeChip && paragraph.end > paragraph.start && paragraph.cell == nullptr) {
        // A paragraph that opens with inline code starts its line as far in as the chip reaches out,
        // so that the chip stands inside the text's edge. Not in a table cell: Qt leaves the indent
        // out of a column's width (the text would wrap), and the cell's padding has room for it.
        format.setTextIndent(format.textIndent() +
                             codeChipSideEm * fontFor(paragraph.attributes->font).pixelSize());
    }
    if (style.codeBox != 0) {
        const auto sameBox = [&](std::size_t other) {
            return paragraphs[other].attributes->paragraphStyle.codeBox == style.codeBox;
        };
        // Qt keeps the larger of two neighbouring margins, so the first line's top margin holds the
        // box's padding and the space above the box, the last line's bottom margin the same below.
        format.setLeftMargin(style.headIndent + codeBoxPadding);
        format.setRightMargin(codeBoxPadding);
        if (index == 0 || !sameBox(index - 1)) {
            const bool afterBox = index > 0 && paragraphs[index - 1].attributes->paragraphStyle.codeBox != 0;
            format.setTopMargin(codeBoxPadding + codeBoxSpacing + (afterBox ? codeBoxPadding : 0));
        }
        if (index + 1 == paragraphs.size() || !sameBox(index + 1)) {
            format.setBottomMargin(codeBoxPadding + codeBoxSpacing);
        }
    }
    setBlockDecorations(format, style, palette);
    return format;
}

// Adds `extra` to the room after the character before the cursor.
void widenCharacterBefore(QTextCursor& cursor, double extra) {
    QTextCursor before = cursor;
    before.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    const QTextCharFormat current = before.charFormat();
    QTextCharFormat spacing;
    spacing.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    const bool absolute = current.hasProperty(QTextFormat::FontLetterSpacingType) &&
                          current.fontLetterSpacingType() == QFont::AbsoluteSpacing;
    spacing.setFontLetterSpacing((absolute ? current.fontLetterSpacing() : 0) + extra);
    before.mergeCharFormat(spacing);
}

// Inline code on its chip: the chip reaches beyond the text on both sides, so the character before
// it (when there is one in the paragraph) and its own last character make room, as letter spacing
// after them.
void insertChip(QTextCursor& cursor, const QString& text, const QTextCharFormat& format, bool opens,
                bool closes) {
    if (text.isEmpty()) {
        return;
    }
    const QFont font = format.font();
    const double side = codeChipSideEm * (font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF());
    if (opens) {
        widenCharacterBefore(cursor, side);
    }
    if (!closes) {
        cursor.insertText(text, format);
        return;
    }
    // The last character whole, a surrogate pair included.
    const qsizetype last =
        text.size() >= 2 && text.back().isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate() ? 2
                                                                                                       : 1;
    cursor.insertText(text.left(text.size() - last), format);
    QTextCharFormat spaced = format;
    spaced.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    spaced.setFontLetterSpacing(side);
    cursor.insertText(text.right(last), spaced);
}

void insertRuns(QTextCursor& cursor, const StyledText& text, const Paragraph& paragraph,
                const QPalette& palette) {
    const QString& string = text.string();
    const std::vector<StyledRun>& runs = text.runs();
    // Runs lie in order without gaps: start at the one holding the paragraph's first character.
    auto first = std::upper_bound(runs.begin(), runs.end(), paragraph.start,
                                  [](qsizetype at, const StyledRun& run) { return at < run.location; });
    if (first != runs.begin()) {
        --first;
    }
    const auto isChip = [&](auto it) { return it != runs.end() && it->attributes.codeChip; };
    for (auto it = first; it != runs.end() && it->location < paragraph.end; ++it) {
        const StyledRun& run = *it;
        const qsizetype from = std::max(run.location, paragraph.start);
        const qsizetype to = std::min(run.location + run.length, paragraph.end);
        if (from >= to) {
            continue;
        }
        QTextCharFormat format = charFormat(run.attributes, palette);
        if (run.attributes.attachment) {
            // One picture per attachment character of the run.
            QTextCharFormat picture = pictureFormat(*run.attributes.attachment, format.font());
            picture.merge(format);
            picture.setObjectType(pictureObjectType);
            for (qsizetype i = from; i < to; ++i) {
                if (string.at(i) == QChar(attachmentCharacter)) {
                    cursor.insertText(QString(QChar::ObjectReplacementCharacter), picture);
                } else {
                    cursor.insertText(string.mid(i, 1), format);
                }
            }
            continue;
        }
        if (run.attributes.codeChip) {
            // Code split into runs (bold inside HTML code, say) is one chip: room only at its ends.
            const bool opens = from > paragraph.start && (it == runs.begin() || !isChip(std::prev(it)));
            const bool closes = to == paragraph.end || !isChip(std::next(it));
            insertChip(cursor, string.mid(from, to - from), format, opens, closes);
            continue;
        }
        cursor.insertText(string.mid(from, to - from), format);
    }
}

double hairlineWidth() {
    const double ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    return 1.0 / std::max(ratio, 1.0);
}

// A table built for a run of consecutive cell paragraphs of one text table.
struct OpenTable {
    const TextTable* model = nullptr;
    QTextTable* table = nullptr;
    std::vector<bool> filled;  // row-major: whether a cell has received a paragraph yet
};

QTextTable* insertTable(QTextCursor& cursor, const std::vector<Paragraph>& paragraphs, std::size_t first,
                        const QPalette& palette) {
    const TextTable* model = paragraphs[first].cell->table.get();
    // As many rows and columns as the cells use, within the table's own column count.
    int rows = 1;
    int used = 1;
    for (std::size_t i = first;
         i < paragraphs.size() && paragraphs[i].cell != nullptr && paragraphs[i].cell->table.get() == model;
         ++i) {
        rows = std::max(rows, paragraphs[i].cell->startingRow + 1);
        used = std::max(used, paragraphs[i].cell->startingColumn + 1);
    }
    const int columns = std::clamp(std::min(used, model != nullptr ? model->numberOfColumns : 1), 1, 32);
    const TextTableBlock& cell = *paragraphs[first].cell;
    QTextTableFormat format;
    // Qt draws nothing for a collapsed border thinner than a device pixel, so a hairline is the
    // thinnest border. Its colour is made opaque over the text background: in a collapsed table the
    // borders of neighbouring cells are drawn over each other and a translucent line would darken.
    format.setBorder(std::max(cell.borderWidth, hairlineWidth()));
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(opaqueOverBase(resolveColor(cell.borderColor, palette), palette));
    format.setBorderCollapse(model == nullptr || model->collapsesBorders);
    format.setCellSpacing(0);
    format.setCellPadding(cell.padding);
    format.setAlignment(Qt::AlignLeft);
    format.setLeftMargin(paragraphs[first].attributes->paragraphStyle.headIndent);
    return cursor.insertTable(rows, columns, format);
}

}  // namespace

void applyTextInsets(QTextDocument& document) {
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setLeftMargin(textInsetWidth + lineFragmentPadding);
    frame.setRightMargin(textInsetWidth + lineFragmentPadding);
    frame.setTopMargin(textInsetHeight);
    frame.setBottomMargin(textInsetHeight);
    document.rootFrame()->setFrameFormat(frame);
}

DocumentAnchors fillDocument(QTextDocument& document, const StyledText& text, const QPalette& palette) {
    // Filled without a page and then given its page back: Qt lays a document whose whole content is
    // new out lazily, the top first (what a window shows) and the rest a step at a time when the event
    // loop is idle, where it would lay out everything an edit of a laid-out document changes at once.
    const QSizeF page = document.pageSize();
    document.setPageSize(QSizeF(0, 0));
    document.clear();
    applyTextInsets(document);
    document.setDefaultFont(fontFor(TextFont{FontFamily::system, 16, false, false}));
    // Words stay whole: a table column is never narrower than its longest word, and a line that
    // cannot break makes the view scroll sideways instead of losing letters.
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    const std::vector<Paragraph> paragraphs = splitParagraphs(text);
    std::vector<int> paragraphStarts(paragraphs.size(), 0);

    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    bool blockInUse = false;  // the cursor's block already holds a paragraph
    OpenTable open;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const Paragraph& paragraph = paragraphs[i];
        const TextTable* model = paragraph.cell != nullptr ? paragraph.cell->table.get() : nullptr;

        if (open.table != nullptr && (paragraph.cell == nullptr || model != open.model)) {
            // Leave the table: Qt keeps a block after every table, the next paragraph goes there.
            cursor = open.table->lastCursorPosition();
            cursor.movePosition(QTextCursor::NextBlock);
            open = OpenTable{};
            blockInUse = false;
        }
        if (paragraph.cell != nullptr) {
            if (open.table == nullptr) {
                if (blockInUse) {
                    // A plain block: the one before keeps its own decorations to itself.
                    cursor.insertBlock(QTextBlockFormat());
                }
                open.model = model;
                open.table = insertTable(cursor, paragraphs, i, palette);
                open.filled.assign(static_cast<std::size_t>(open.table->rows() * open.table->columns()),
                                   false);
            }
            const int row = std::clamp(paragraph.cell->startingRow, 0, open.table->rows() - 1);
            const int column = std::clamp(paragraph.cell->startingColumn, 0, open.table->columns() - 1);
            QTextTableCell cell = open.table->cellAt(row, column);
            QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            // Drawn by the layout, under the chips of inline code in the cell.
            cellFormat.setProperty(tableCellColor, resolveColor(paragraph.cell->backgroundColor, palette));
            // Cells of a row stand in its middle, as browsers place them.
            cellFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            if (paragraph.cell->horizontalPadding) {
                cellFormat.setLeftPadding(*paragraph.cell->horizontalPadding);
                cellFormat.setRightPadding(*paragraph.cell->horizontalPadding);
            }
            cell.setFormat(cellFormat);
            const auto slot = static_cast<std::size_t>(row * open.table->columns() + column);
            cursor = cell.lastCursorPosition();
            if (open.filled[slot]) {
                cursor.insertBlock(paragraphFormat(paragraphs, i, palette));
            } else {
                cursor.setBlockFormat(paragraphFormat(paragraphs, i, palette));
                open.filled[slot] = true;
            }
        } else if (blockInUse) {
            cursor.insertBlock(paragraphFormat(paragraphs, i, palette));
        } else {
            cursor.setBlockFormat(paragraphFormat(paragraphs, i, palette));
        }
        if (paragraph.cell == nullptr) {
            blockInUse = true;
        }
        if (!paragraph.attributes->paragraphStyle.collapsedIn.empty()) {
            // Collapsible sections start closed: their blocks are hidden as they are made, so the
            // document is laid out once, without them.
            cursor.block().setVisible(false);
        }
        paragraphStarts[i] = cursor.position();
        insertRuns(cursor, text, paragraph, palette);
    }
    cursor.endEditBlock();
    document.setPageSize(page);

    DocumentAnchors anchors;
    for (const TextAnchor& anchor : text.anchors()) {
        if (anchors.contains(anchor.name)) {
            continue;
        }
        const auto after = std::upper_bound(paragraphs.begin(), paragraphs.end(), anchor.location,
                                            [](qsizetype at, const Paragraph& p) { return at < p.start; });
        if (after == paragraphs.begin()) {
            continue;
        }
        const auto index = static_cast<std::size_t>(std::prev(after) - paragraphs.begin());
        const qsizetype offset = std::min(anchor.location - paragraphs[index].start,
                                          paragraphs[index].end - paragraphs[index].start);
        anchors.insert(anchor.name, paragraphStarts[index] + static_cast<int>(offset));
    }
    return anchors;
}

}  // namespace tavi::app
