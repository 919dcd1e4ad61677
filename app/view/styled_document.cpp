#include "styled_document.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>

#include "appearance.h"
#include "host/attachment.h"
#include "picture_object.h"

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
    if (attributes.backgroundColor) {
        format.setBackground(resolveColor(*attributes.backgroundColor, palette));
    }
    if (attributes.link) {
        // Links look the way the text view shows them by default: link colour, underlined.
        format.setAnchor(true);
        format.setAnchorHref(attributes.link->toString(QUrl::FullyEncoded));
        format.setForeground(palette.color(QPalette::Link));
        format.setFontUnderline(true);
    }
    return format;
}

QTextBlockFormat blockFormat(const ParagraphStyle& style) {
    QTextBlockFormat format;
    format.setLineHeight(style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    format.setBottomMargin(style.paragraphSpacing);
    format.setLeftMargin(style.headIndent);
    format.setTextIndent(style.firstLineHeadIndent - style.headIndent);
    QList<QTextOption::Tab> tabs;
    for (const TextTab& tab : style.tabStops) {
        // Qt measures tab positions from where the first line starts, the platform from the text's edge.
        tabs.append(
            QTextOption::Tab(std::max(tab.location - style.firstLineHeadIndent, 0.0), QTextOption::LeftTab));
    }
    format.setTabPositions(tabs);
    return format;
}

void insertRuns(QTextCursor& cursor, const StyledText& text, const Paragraph& paragraph,
                const QPalette& palette) {
    const QString& string = text.string();
    for (const StyledRun& run : text.runs()) {
        const qsizetype from = std::max(run.location, paragraph.start);
        const qsizetype to = std::min(run.location + run.length, paragraph.end);
        if (from >= to) {
            continue;
        }
        QTextCharFormat format = charFormat(run.attributes, palette);
        if (run.attributes.attachment) {
            // One picture per attachment character of the run.
            QTextCharFormat picture = pictureFormat(*run.attributes.attachment);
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
        cursor.insertText(string.mid(from, to - from), format);
    }
}

double hairlineWidth() {
    const double ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    return 1.0 / std::max(ratio, 1.0);
}

QColor overBackground(const QColor& color, const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const double alpha = color.alphaF();
    auto mix = [alpha](double top, double bottom) { return top * alpha + bottom * (1 - alpha); };
    return QColor::fromRgbF(static_cast<float>(mix(color.redF(), base.redF())),
                            static_cast<float>(mix(color.greenF(), base.greenF())),
                            static_cast<float>(mix(color.blueF(), base.blueF())));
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
    int rows = 1;
    for (std::size_t i = first;
         i < paragraphs.size() && paragraphs[i].cell != nullptr && paragraphs[i].cell->table.get() == model;
         ++i) {
        rows = std::max(rows, paragraphs[i].cell->startingRow + 1);
    }
    const int columns = std::clamp(model != nullptr ? model->numberOfColumns : 1, 1, 32);
    const TextTableBlock& cell = *paragraphs[first].cell;
    QTextTableFormat format;
    // Qt draws nothing for a collapsed border thinner than a device pixel, so a hairline is the
    // thinnest border. Its colour is made opaque over the text background: in a collapsed table the
    // borders of neighbouring cells are drawn over each other and a translucent line would darken.
    format.setBorder(std::max(cell.borderWidth, hairlineWidth()));
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(overBackground(resolveColor(cell.borderColor, palette), palette));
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

void fillDocument(QTextDocument& document, const StyledText& text, const QPalette& palette) {
    document.clear();
    applyTextInsets(document);
    document.setDefaultFont(fontFor(TextFont{FontFamily::system, 15, false, false}));
    const std::vector<Paragraph> paragraphs = splitParagraphs(text);

    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    bool blockInUse = false;  // the cursor's block already holds a paragraph
    OpenTable open;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const Paragraph& paragraph = paragraphs[i];
        const ParagraphStyle& style = paragraph.attributes->paragraphStyle;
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
                    cursor.insertBlock();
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
            cellFormat.setBackground(resolveColor(paragraph.cell->backgroundColor, palette));
            cell.setFormat(cellFormat);
            const auto slot = static_cast<std::size_t>(row * open.table->columns() + column);
            cursor = cell.lastCursorPosition();
            if (open.filled[slot]) {
                cursor.insertBlock(blockFormat(style));
            } else {
                cursor.setBlockFormat(blockFormat(style));
                open.filled[slot] = true;
            }
        } else if (blockInUse) {
            cursor.insertBlock(blockFormat(style));
        } else {
            cursor.setBlockFormat(blockFormat(style));
        }
        if (paragraph.cell == nullptr) {
            blockInUse = true;
        }
        insertRuns(cursor, text, paragraph, palette);
    }
    cursor.endEditBlock();
}

}  // namespace tavi::app
