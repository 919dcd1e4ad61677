#include "host/renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <QImage>

#include "host/images.h"
#include "token_kind.h"

namespace tavi {
namespace {

// Token values come from the library as small whole numbers; anything else must still not fail, so
// truncate toward zero within [low, high] and read NaN as `low`.
int truncatedInt(double value, int low, int high) {
    if (std::isnan(value)) {
        return low;
    }
    return static_cast<int>(
        std::clamp(std::trunc(value), static_cast<double>(low), static_cast<double>(high)));
}

QString tokenText(const PreviewToken& token) {
    return token.text ? QString::fromUtf8(*token.text) : QString();
}

void decrement(int& counter) {
    counter = std::max(counter - 1, 0);
}

}  // namespace

NativeMarkdownRenderer::NativeMarkdownRenderer(QUrl document, PreviewCancellationRef cancellation, bool dark,
                                               Clock::time_point started)
    : document_(std::move(document)),
      cancellation_(std::move(cancellation)),
      dark_(dark),
      remainingImageBytes_(PreviewImages::pixelBudget),
      started_(started) {}

std::expected<StyledText, PreviewError> NativeMarkdownRenderer::render(std::span<const PreviewToken> tokens) {
    for (const PreviewToken& token : tokens) {
        if (cancellation_) {
            if (auto checked = cancellation_->check(); !checked) {
                return std::unexpected(checked.error());
            }
        }
        if (std::chrono::duration<double>(Clock::now() - started_).count() >= timeBudgetSeconds) {
            return std::unexpected(
                previewError(layoutTimeBudget, "Preview layout exceeded its time budget."));
        }
        apply(token);
    }
    if (output_.isEmpty()) {
        appendPlain(QStringLiteral("Empty Markdown document"));
    }
    return std::move(output_);
}

void NativeMarkdownRenderer::appendPlain(const QString& text) {
    output_.append(text, attributes(false, std::nullopt));
}

void NativeMarkdownRenderer::breakLine() {
    if (!output_.isEmpty() && output_.string().back() != QChar(u'\n')) {
        appendPlain(QStringLiteral("\n"));
    }
}

void NativeMarkdownRenderer::apply(const PreviewToken& token) {
    switch (tokenKind(token.kind)) {
        case TokenKind::text:
            output_.append(tokenText(token), attributes(false, token.color));
            itemPrefix_ = false;
            break;
        case TokenKind::paragraph:
            // A loose item's first paragraph continues on the line of the item's prefix.
            if (!itemPrefix_) {
                breakLine();
            }
            itemPrefix_ = false;
            break;
        case TokenKind::paragraphEnd:
        case TokenKind::itemEnd:
        case TokenKind::footnoteEnd:
            breakLine();
            break;
        case TokenKind::heading:
            breakLine();
            heading_ = token.value ? truncatedInt(*token.value, -1, 7) : 1;
            break;
        case TokenKind::headingEnd:
            breakLine();
            heading_ = 0;
            break;
        case TokenKind::emphasis:
            ++italic_;
            break;
        case TokenKind::emphasisEnd:
            decrement(italic_);
            break;
        case TokenKind::strong:
            ++bold_;
            break;
        case TokenKind::strongEnd:
            decrement(bold_);
            break;
        case TokenKind::strike:
            ++strike_;
            break;
        case TokenKind::strikeEnd:
            decrement(strike_);
            break;
        case TokenKind::quote:
            breakLine();
            ++quote_;
            break;
        case TokenKind::quoteEnd:
            breakLine();
            decrement(quote_);
            break;
        case TokenKind::list:
            breakLine();
            lists_.push_back(token.value.value_or(-1.0));
            break;
        case TokenKind::listEnd:
            breakLine();
            if (!lists_.empty()) {
                lists_.pop_back();
            }
            break;
        case TokenKind::item:
            breakLine();
            writeItemPrefix();
            itemPrefix_ = true;
            break;
        case TokenKind::inlineCode:
        case TokenKind::literal:
            output_.append(tokenText(token), attributes(true, std::nullopt));
            break;
        case TokenKind::codeStart:
            breakLine();
            code_ = true;
            break;
        case TokenKind::codeEnd:
            breakLine();
            code_ = false;
            break;
        case TokenKind::link:
            links_.push_back(safeLink(token.text.value_or(std::string())));
            break;
        case TokenKind::linkEnd:
            if (!links_.empty()) {
                links_.pop_back();
            }
            break;
        case TokenKind::rule:
            breakLine();
            appendPlain(QString(28, QChar(u'\u2500')) + QChar(u'\n'));
            break;
        case TokenKind::footnote:
            breakLine();
            appendPlain(QChar(u'[') + tokenText(token) + QStringLiteral("] "));
            break;
        case TokenKind::footnoteRef:
            appendPlain(QChar(u'[') + tokenText(token) + QChar(u']'));
            break;
        case TokenKind::table:
            breakLine();
            openTable(token.value);
            row_ = 0;
            column_ = 0;
            break;
        case TokenKind::tableHead:
            tableHeader_ = true;
            column_ = 0;
            break;
        case TokenKind::row:
            column_ = 0;
            break;
        case TokenKind::cell:
            openCell();
            break;
        case TokenKind::cellEnd:
            // Always a line feed: it ends the cell's paragraph even when the cell is empty.
            appendPlain(QStringLiteral("\n"));
            cell_.reset();
            if (column_ < std::numeric_limits<int>::max()) {
                ++column_;
            }
            break;
        case TokenKind::rowEnd:
        case TokenKind::tableHeadEnd:
            if (row_ < std::numeric_limits<int>::max()) {
                ++row_;
            }
            tableHeader_ = false;
            break;
        case TokenKind::tableEnd:
            cell_.reset();
            table_.reset();
            appendPlain(QStringLiteral("\n"));
            break;
        case TokenKind::raster:
            appendRaster(token);
            break;
        case TokenKind::blockRaster:
            breakLine();
            appendRaster(token);
            breakLine();
            break;
        case TokenKind::image:
            imageSource_ = tokenText(token);
            imageAlt_.clear();
            break;
        case TokenKind::imageAlt:
            imageAlt_ += tokenText(token);
            break;
        case TokenKind::imageEnd:
            appendImage();
            break;
        case TokenKind::other:
            break;
    }
}

void NativeMarkdownRenderer::writeItemPrefix() {
    if (!lists_.empty() && lists_.back() >= 0) {
        const double number = std::min(lists_.back(), 1000000000.0);
        appendPlain(QString::number(static_cast<long long>(number)) + QChar(u'\t'));
        lists_.back() += 1;
        return;
    }
    appendPlain(QStringLiteral("\u2022\t"));
}

void NativeMarkdownRenderer::openTable(const std::optional<double>& value) {
    auto table = std::make_shared<TextTable>();
    table->numberOfColumns = value ? truncatedInt(*value, 1, maximumTableColumns) : 1;
    table->layoutAlgorithm = TableLayoutAlgorithm::automatic;
    table->collapsesBorders = true;
    table_ = std::move(table);
}

void NativeMarkdownRenderer::openCell() {
    if (!table_ || column_ >= table_->numberOfColumns) {
        return;
    }
    auto block = std::make_shared<TextTableBlock>();
    block->table = table_;
    block->startingRow = row_;
    block->rowSpan = 1;
    block->startingColumn = column_;
    block->columnSpan = 1;
    block->padding = 7;
    block->borderWidth = 0.5;
    block->borderColor = SystemColor::separator;
    block->backgroundColor = tableHeader_ ? SystemColor::controlBackground : SystemColor::textBackground;
    cell_ = std::move(block);
}

void NativeMarkdownRenderer::appendRaster(const PreviewToken& token) {
    const auto bytes = decodeBase64Strict(token.text.value_or(std::string()));
    if (!bytes || bytes->isEmpty()) {
        return;
    }
    QImage image;
    if (!image.loadFromData(*bytes)) {
        return;
    }
    double depth = token.value.value_or(0.0);
    if (!std::isfinite(depth)) {
        depth = 0;
    }
    output_.append(
        attachment(PreviewImage::fromImage(std::move(image)), attributes(false, std::nullopt), depth, true));
}

}  // namespace tavi
