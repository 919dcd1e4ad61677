#include "paged_output.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "appearance.h"
#include "block_decorations.h"
#include "emoji_pictures.h"
#include "picture_object.h"
#include "styled_document.h"

namespace tavi::app {
namespace {

struct LineSpan {
    double top = 0;
    double bottom = 0;
    int block = 0;
    bool lastOfBlock = false;
    double blockTop = 0;  // the top of the block's first line
};

std::vector<LineSpan> lineSpans(const QTextDocument& document) {
    std::vector<LineSpan> spans;
    const auto* layout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        if (!block.isVisible() || lines == nullptr) {
            continue;
        }
        const double blockTop = layout->blockBoundingRect(block).top();
        const double firstLine = lines->lineCount() > 0 ? blockTop + lines->lineAt(0).y() : blockTop;
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            spans.push_back(LineSpan{blockTop + line.y(), blockTop + line.y() + line.height(),
                                     block.blockNumber(), i + 1 == lines->lineCount(), firstLine});
        }
    }
    return spans;
}

}  // namespace

std::vector<int> headingBlocks(const QTextDocument& document, const QHash<QString, int>& anchors) {
    std::vector<int> blocks;
    for (auto it = anchors.constBegin(); it != anchors.constEnd(); ++it) {
        // Footnotes and their references are anchors too, but not headings.
        if (it.key().startsWith(QStringLiteral("fn-")) || it.key().startsWith(QStringLiteral("fnref-"))) {
            continue;
        }
        const QTextBlock block = document.findBlock(it.value());
        if (block.isValid() && block.position() == it.value() && !block.text().trimmed().isEmpty()) {
            blocks.push_back(block.blockNumber());
        }
    }
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    return blocks;
}

std::vector<double> pageBreaks(const QTextDocument& document, double pageHeight,
                               const std::vector<int>& keptWithNext) {
    std::vector<int> kept = keptWithNext;
    std::sort(kept.begin(), kept.end());
    const double end = document.documentLayout()->documentSize().height();
    std::vector<LineSpan> spans = lineSpans(document);
    std::sort(spans.begin(), spans.end(), [](const LineSpan& a, const LineSpan& b) { return a.top < b.top; });
    std::vector<double> breaks{0};
    double top = 0;
    while (end - top > pageHeight + 0.5) {
        double cut = top + pageHeight;
        // Side-by-side table cells have lines at other heights: move up until no line is crossed.
        for (bool moved = true; moved;) {
            moved = false;
            for (const LineSpan& span : spans) {
                if (span.top >= cut) {
                    break;
                }
                // A line taller than a page is cut where the page ends.
                if (span.bottom > cut + 0.01 && span.top > top + 0.01) {
                    cut = span.top;
                    moved = true;
                }
            }
        }
        // A heading whose last line is the last one above the cut goes to the next page with what
        // follows it, unless it stands at the top of this one.
        const LineSpan* last = nullptr;
        for (const LineSpan& span : spans) {
            if (span.top >= cut) {
                break;
            }
            if (last == nullptr || span.bottom >= last->bottom) {
                last = &span;
            }
        }
        if (last != nullptr && last->lastOfBlock && last->blockTop > top + 0.01 &&
            std::binary_search(kept.begin(), kept.end(), last->block)) {
            cut = last->blockTop;
        }
        top = cut;
        breaks.push_back(top);
    }
    breaks.push_back(end);
    return breaks;
}

std::expected<void, QString> paintPages(const StyledText& text, const PagedOptions& options,
                                        QPagedPaintDevice& device) {
    const QPalette palette = appearancePalette(QGuiApplication::palette(), options.dark);
    QTextDocument document;
    installPictureObjects(document);
    const DocumentAnchors anchors = fillDocument(document, text, palette);
    applyCollapsedSections(document, options.openSections);
    // By block number, which stays when emoji become pictures below; positions do not.
    const std::vector<int> headings = headingBlocks(document, anchors);

    // Lengths are points of 1/96 inch, as on screen; the device may have finer dots.
    const double scale = device.logicalDpiY() / 96.0;
    const QRect paintRect = device.pageLayout().paintRectPixels(device.logicalDpiY());
    double pageWidth = paintRect.width() / scale;
    double pageHeight = paintRect.height() / scale;
    document.setTextWidth(pageWidth);
    drawEmojiAsPictures(document);
    // What the window shows by scrolling sideways (a table with many columns, a long code line) would
    // be cut off at the page's edge: the document is laid out wider and shrunk to the page, down to
    // minimumShrink so that text stays readable; only what is wider still is cut.
    constexpr double minimumShrink = 0.8;
    const double wanted = document.documentLayout()->documentSize().width();
    double shrink = 1;
    if (wanted > pageWidth + 0.5) {
        document.setTextWidth(std::min(wanted, pageWidth / minimumShrink));
        shrink = std::max(minimumShrink, pageWidth / document.documentLayout()->documentSize().width());
        pageWidth /= shrink;
        pageHeight /= shrink;
        document.setTextWidth(pageWidth);
    }
    const std::vector<double> breaks = pageBreaks(document, pageHeight, headings);

    QPainter painter;
    if (!painter.begin(&device)) {
        return std::unexpected(QStringLiteral("cannot start painting on the page"));
    }
    painter.scale(scale * shrink, scale * shrink);
    for (std::size_t page = 0; page + 1 < breaks.size(); ++page) {
        if (page > 0 && !device.newPage()) {
            return std::unexpected(QStringLiteral("cannot start another page"));
        }
        const QRectF slice(0, breaks[page], pageWidth, breaks[page + 1] - breaks[page]);
        painter.save();
        if (options.dark) {
            // The page is dark too, margins included.
            const double margin = 200;
            painter.fillRect(QRectF(-margin, -margin, pageWidth + 2 * margin, pageHeight + 2 * margin),
                             palette.color(QPalette::Base));
        }
        painter.translate(0, -slice.top());
        painter.setClipRect(slice);
        paintBlockDecorations(painter, document, slice);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = slice;
        context.palette = palette;
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return {};
}

std::expected<void, QString> writePdf(const StyledText& text, const PagedOptions& options,
                                      const QString& path) {
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(10, 12, 10, 12), QPageLayout::Millimeter);
    writer.setTitle(options.title);
    writer.setCreator(QStringLiteral("Tavi preview"));
    auto painted = paintPages(text, options, writer);
    if (!painted) {
        return std::unexpected(QStringLiteral("cannot write ") + path);
    }
    return {};
}

}  // namespace tavi::app
