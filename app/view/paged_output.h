// The preview on paper: the styled text laid out at a page's width, cut into pages between lines
// (never through one), and painted page by page on a printer or into a PDF file. Text stays text
// (selectable), pictures go in at their own pixels, links stay links.
#pragma once

#include <expected>
#include <vector>

#include <QHash>
#include <QList>
#include <QPagedPaintDevice>
#include <QString>

#include "host/styled_text.h"

class QTextDocument;

namespace tavi::app {

struct PagedOptions {
    bool dark = false;
    QList<int> openSections;  // collapsible sections shown open
    QString title;            // the PDF's title
};

// Where pages end for a document laid out in one long column: each page is at most `pageHeight`
// tall and ends at a line's top when a line would cross its foot. A block in `keptWithNext` (a
// heading, by block number) is not left at a page's foot: the page ends above it, unless it is the
// first thing on the page. Gives the pages' top edges and, last, the document's end.
std::vector<double> pageBreaks(const QTextDocument& document, double pageHeight,
                               const std::vector<int>& keptWithNext = {});

// The blocks that start a heading: those a heading's anchor names at their start.
std::vector<int> headingBlocks(const QTextDocument& document, const QHash<QString, int>& anchors);

// Paints `text` on `device`, a page after another. Fails when painting cannot start.
std::expected<void, QString> paintPages(const StyledText& text, const PagedOptions& options,
                                        QPagedPaintDevice& device);

// A PDF of `text` on A4 pages.
std::expected<void, QString> writePdf(const StyledText& text, const PagedOptions& options,
                                      const QString& path);

}  // namespace tavi::app
