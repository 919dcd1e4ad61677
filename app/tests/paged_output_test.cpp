// Pages of the printed preview end between lines, never through one, and together hold everything.
#include <string>

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "view/appearance.h"
#include "view/paged_output.h"
#include "view/picture_object.h"
#include "view/styled_document.h"

namespace tavi::app {
namespace {

TEST(PagedOutput, BreaksFallBetweenLinesAndCoverTheDocument) {
    StyledText text;
    TextAttributes body;
    body.font.pointSize = 16;
    body.paragraphStyle.paragraphSpacing = 10;
    TextAttributes large = body;
    large.font.pointSize = 37;
    for (int i = 0; i < 60; ++i) {
        text.append(
            QString::fromStdString("Paragraph " + std::to_string(i) +
                                   " with enough words to wrap over more than a single line of the page. "),
            i % 7 == 0 ? large : body);
        text.append(QStringLiteral("\n"), body);
    }
    QTextDocument document;
    installPictureObjects(document);
    fillDocument(document, text, appearancePalette(QApplication::palette(), false));
    document.setTextWidth(500);

    for (const double pageHeight : {100.0, 333.0, 1000.0}) {
        const std::vector<double> breaks = pageBreaks(document, pageHeight);
        ASSERT_GE(breaks.size(), 2u);
        EXPECT_EQ(breaks.front(), 0);
        EXPECT_DOUBLE_EQ(breaks.back(), document.documentLayout()->documentSize().height());
        for (std::size_t i = 1; i < breaks.size(); ++i) {
            EXPECT_GT(breaks[i], breaks[i - 1]);
            EXPECT_LE(breaks[i] - breaks[i - 1], pageHeight + 0.5);
        }
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const double top = document.documentLayout()->blockBoundingRect(block).top();
            for (int l = 0; l < block.layout()->lineCount(); ++l) {
                const QTextLine line = block.layout()->lineAt(l);
                for (std::size_t i = 1; i + 1 < breaks.size(); ++i) {
                    const bool crossed = top + line.y() < breaks[i] - 0.01 &&
                                         top + line.y() + line.height() > breaks[i] + 0.01;
                    EXPECT_FALSE(crossed) << "page height " << pageHeight << ", break " << breaks[i]
                                          << " cuts " << block.text().left(20).toStdString();
                }
            }
        }
    }
}

}  // namespace
}  // namespace tavi::app
