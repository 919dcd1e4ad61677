/*
 * Stores each paragraph's decorations as custom properties on its QTextBlockFormat, then paints
 * them later from those properties alone. setBlockDecorations writes them while the document is
 * built and resolves every colour to an opaque one against the palette at that moment.
 * paintBlockDecorations walks the blocks in order, merging neighbouring blocks with the same
 * code-box id, or the same quote group at the same level, into one run, and draws each run when it
 * ends. applyCollapsedSections hides the blocks of closed sections and turns summary triangles;
 * sectionsMarkedOpen supplies the first open list, and summaryOf reads a summary block's section.
 */
#include "block_decorations.h"

#include <algorithm>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>

#include "appearance.h"
#include "styled_document.h"

namespace tavi::app {
namespace {

// Ids are consecutive from UserProperty + 100, and quoteBarFirst must stay last: bar i takes
// quoteBarFirst + 3i to + 3i + 2, so bar 1 uses quoteBarFirst + 3 to + 5, and any id added after
// it would clash with the bars.
enum DecorationProperty : int {
    codeBoxId = QTextFormat::UserProperty + 100,
    codeBoxColor,
    quoteBarCount,
    ruleBelowColor,
    ruleBelowGap,
    thematicBreakColor,
    collapsedSections,
    summarySection,
    quoteBarFirst,  // then group, indent and colour for each bar in turn
};

struct Bar {
    int group = 0;
    double indent = 0;
    QColor color;
};

std::vector<Bar> barsOf(const QTextBlockFormat& format) {
    std::vector<Bar> bars;
    // A format without bars reads a count of 0 here and yields no bars.
    const int count = format.intProperty(quoteBarCount);
    for (int i = 0; i < count; ++i) {
        const int at = quoteBarFirst + 3 * i;
        bars.push_back(
            Bar{format.intProperty(at), format.doubleProperty(at + 1), format.colorProperty(at + 2)});
    }
    return bars;
}

// The frame's content edges for a root-frame block.
struct Edges {
    double left = 0;
    double right = 0;
};

Edges textEdges(const QTextDocument& document) {
    const QTextFrameFormat frame = document.rootFrame()->frameFormat();
    // With no fixed text width (textWidth 0 or below), the laid-out document width is used
    // instead.
    const double width =
        document.textWidth() > 0 ? document.textWidth() : document.documentLayout()->documentSize().width();
    const double left = frame.leftMargin() + frame.padding() + frame.border();
    const double right = width - frame.rightMargin() - frame.padding() - frame.border();
    // The right edge is clamped to the left one, so a very narrow document never gives a negative
    // width.
    return Edges{left, std::max(right, left)};
}

// The block's lines as drawn: a minimum line height adds room below each line that the layout's
// own bounding rectangle leaves out.
QRectF drawnRect(const QAbstractTextDocumentLayout& layout, const QTextBlock& block) {
    QRectF rect = layout.blockBoundingRect(block);
    const QTextBlockFormat format = block.blockFormat();
    const QTextLayout* lines = block.layout();
    if (format.lineHeightType() == QTextBlockFormat::MinimumHeight && lines != nullptr) {
        double height = 0;
        for (int i = 0; i < lines->lineCount(); ++i) {
            // Lines of 14 and 18 under a minimum of 20 count as 40, not the 32 the layout reports.
            height += std::max(lines->lineAt(i).height(), format.lineHeight());
        }
        rect.setHeight(std::max(rect.height(), height));
    }
    return rect;
}

}  // namespace

// Only the decorations the style has are written, so a missing property reads back as 0 or empty
// and is skipped when painting. Colours are stored already resolved, so a new palette takes effect
// only once formats are set again.
void setBlockDecorations(QTextBlockFormat& format, const ParagraphStyle& style, const QPalette& palette) {
    if (!style.collapsedIn.empty()) {
        // Stored as a QVariant list so applyCollapsedSections can read it back with
        // value<QList<int>>().
        QList<int> sections(style.collapsedIn.begin(), style.collapsedIn.end());
        format.setProperty(collapsedSections, QVariant::fromValue(sections));
    }
    if (style.summaryOf != 0) {
        format.setProperty(summarySection, style.summaryOf);
    }
    if (style.codeBox != 0) {
        format.setProperty(codeBoxId, style.codeBox);
        format.setProperty(
            codeBoxColor,
            opaqueOverBase(resolveColor(style.codeBoxColor.value_or(SystemColor::controlBackground), palette),
                           palette));
    }
    if (!style.quoteBars.empty()) {
        format.setProperty(quoteBarCount, static_cast<int>(style.quoteBars.size()));
        // Bar i fills three slots in turn: group, indent, then opaque colour.
        for (std::size_t i = 0; i < style.quoteBars.size(); ++i) {
            const int at = quoteBarFirst + 3 * static_cast<int>(i);
            format.setProperty(at, style.quoteBars[i].group);
            format.setProperty(at + 1, style.quoteBars[i].indent);
            format.setProperty(at + 2,
                               opaqueOverBase(resolveColor(style.quoteBars[i].color, palette), palette));
        }
    }
    if (style.ruleBelow) {
        format.setProperty(ruleBelowColor, opaqueOverBase(resolveColor(*style.ruleBelow, palette), palette));
        format.setProperty(ruleBelowGap, style.ruleGap);
    }
    if (style.thematicBreak) {
        format.setProperty(thematicBreakColor,
                           opaqueOverBase(resolveColor(*style.thematicBreak, palette), palette));
    }
}

int summaryOf(const QTextBlock& block) {
    return block.blockFormat().intProperty(summarySection);
}

QList<int> sectionsMarkedOpen(const StyledText& text) {
    QList<int> open;
    for (const StyledRun& run : text.runs()) {
        const ParagraphStyle& style = run.attributes.paragraphStyle;
        // Each section is listed once, in the order its first open summary appears.
        if (style.summaryStartsOpen && style.summaryOf != 0 && !open.contains(style.summaryOf)) {
            open.append(style.summaryOf);
        }
    }
    return open;
}

void applyCollapsedSections(QTextDocument& document, const QList<int>& open) {
    QTextCursor cursor(&document);
    // The triangle edits in the loop form one edit block.
    cursor.beginEditBlock();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const QList<int> sections = format.property(collapsedSections).value<QList<int>>();
        // all_of over an empty list is true, so blocks outside every section stay shown; a block
        // nested in sections 2 and 5 shows only while both are open.
        const bool visible = std::ranges::all_of(sections, [&](int id) { return open.contains(id); });
        if (block.isVisible() != visible) {
            block.setVisible(visible);
        }
        // A length above 1 means the block holds at least one character, since length counts the
        // block separator, so text().at(0) is in range.
        if (const int id = format.intProperty(summarySection); id != 0 && block.length() > 1) {
            // The disclosure triangle points down while the section is open.
            const QChar triangle = open.contains(id) ? QChar(u'\u25BC') : QChar(u'\u25B6');
            // Only a first character that is the other triangle is swapped; a summary not starting
            // with a triangle is left as it is.
            if (block.text().at(0) != triangle &&
                (block.text().at(0) == QChar(u'\u25B6') || block.text().at(0) == QChar(u'\u25BC'))) {
                QTextCursor at(block);
                // Selecting the first character makes insertText replace it, carrying over that
                // character's format.
                at.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
                const QTextCharFormat charFormat = at.charFormat();
                at.insertText(QString(triangle), charFormat);
            }
        }
    }
    cursor.endEditBlock();
    // Asks for the whole document to be laid out again, so that changed visibility and new
    // triangles reach the layout.
    document.markContentsDirty(0, document.characterCount());
}

void paintBlockDecorations(QPainter& painter, const QTextDocument& document, const QRectF& area) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (layout == nullptr) {
        return;
    }
    const Edges edges = textEdges(document);

    // Open runs: a code box, and one bar per quote level, each from its first block to its last.
    struct Run {
        int id = 0;
        QColor color;
        double left = 0;
        double top = 0;
        double bottom = 0;
        double right = 0;
    };
    Run box;
    std::vector<Run> bars;
    auto drawBox = [&](const Run& run) {
        // An id of 0 means no box is open.
        if (run.id == 0) {
            return;
        }
        const QRectF rect(run.left, run.top, run.right - run.left, run.bottom - run.top);
        if (rect.intersects(area)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(run.color);
            painter.drawRoundedRect(rect, 6, 6);
        }
    };
    auto drawBar = [&](const Run& run) {
        const QRectF rect(run.left, run.top, quoteBarWidth, run.bottom - run.top);
        if (rect.intersects(area)) {
            painter.fillRect(rect, run.color);
        }
    };

    // Blocks below the area are neither drawn nor laid out (a document is laid out lazily, from the
    // top): the walk ends at the first one below it, and the code box open there is followed to its
    // end for its width.
    bool below = false;
    // Hidden blocks are skipped without closing runs, so a box or bar continues across a collapsed
    // section.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.isVisible()) {
            continue;
        }
        const QRectF rect = drawnRect(*layout, block);
        const QTextBlockFormat format = block.blockFormat();

        const int id = format.intProperty(codeBoxId);
        // Past the area only the open box is extended, to reach its true bottom and widest line;
        // any other block ends the walk.
        if (below) {
            if (id == 0 || id != box.id) {
                break;
            }
            box.bottom = rect.bottom() + codeBoxPadding;
            box.right = std::max(box.right, rect.right() + codeBoxPadding);
            continue;
        }
        // Set after this block is handled, so the first block below the area still starts or
        // extends its runs.
        below = rect.top() > area.bottom();
        if (id != box.id) {
            drawBox(box);
            box = Run{};
            if (id != 0) {
                // A new box starts padded above and left of its first block and as wide as the
                // text edges; later lines wider than that widen it.
                box = Run{id,
                          format.colorProperty(codeBoxColor),
                          edges.left + format.leftMargin() - codeBoxPadding,
                          rect.top() - codeBoxPadding,
                          0,
                          edges.right};
            }
        }
        if (id != 0) {
            box.bottom = rect.bottom() + codeBoxPadding;
            box.right = std::max(box.right, rect.right() + codeBoxPadding);
        }

        const std::vector<Bar> blockBars = barsOf(format);
        std::size_t keep = 0;
        // Bars are matched level by level: with open groups [1, 2] and block groups [1, 3], keep
        // is 1, so group 1 grows, group 2 is drawn and dropped, and group 3 starts here.
        while (keep < bars.size() && keep < blockBars.size() && bars[keep].id == blockBars[keep].group) {
            bars[keep].bottom = rect.bottom();
            ++keep;
        }
        for (std::size_t i = keep; i < bars.size(); ++i) {
            drawBar(bars[i]);
        }
        bars.resize(keep);
        for (std::size_t i = keep; i < blockBars.size(); ++i) {
            bars.push_back(Run{blockBars[i].group, blockBars[i].color, edges.left + blockBars[i].indent,
                               rect.top(), rect.bottom(), 0});
        }

        if (format.hasProperty(ruleBelowColor)) {
            // A 1-pixel rule sits the stored gap below the block, spanning from the block's left
            // margin to the right edge.
            const double y = rect.bottom() + format.doubleProperty(ruleBelowGap);
            const QRectF line(edges.left + format.leftMargin(), y,
                              edges.right - edges.left - format.leftMargin(), 1);
            if (line.intersects(area)) {
                painter.fillRect(line, format.colorProperty(ruleBelowColor));
            }
        }
        if (format.hasProperty(thematicBreakColor)) {
            // The break fills the block's height clamped to 1 to 4 pixels, centred on the block.
            const double height = std::clamp(rect.height(), 1.0, 4.0);
            const QRectF line(edges.left + format.leftMargin(), rect.center().y() - height / 2,
                              edges.right - edges.left - format.leftMargin(), height);
            if (line.intersects(area)) {
                painter.fillRect(line, format.colorProperty(thematicBreakColor));
            }
        }
    }
    // Runs still open when the walk ends are drawn last.
    drawBox(box);
    for (const Run& bar : bars) {
        drawBar(bar);
    }
}

}  // namespace tavi::app
