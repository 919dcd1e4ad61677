/*
 * Turns the decoded token stream into StyledText. render feeds each token to apply after checking
 * cancellation and a wall-clock budget measured from the start time given to the constructor.
 * apply keeps nesting state across tokens as counters and stacks (emphasis, quotes, lists, links,
 * footnotes, table rows and columns) and writes text through put, which also writes a pending
 * "Details" summary and consumes paragraph spacing. List and footnote markers are deferred: an
 * item sets prefixPending_, and the first content that follows writes the marker. Literal HTML
 * goes to a RendererHtml created on first use, and pictures are added as attachments.
 */
#include "host/renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <QImage>

#include "alert_icon.h"
#include "host/github_colors.h"
#include "host/images.h"
#include "renderer_html.h"
#include "token_kind.h"

namespace tavi {
namespace {

// Token values come from the library as small whole numbers; anything else must still not fail, so
// truncate toward zero within [low, high] and read NaN as `low`.
int truncatedInt(double value, int low, int high) {
    // For example (2.9, -1, 7) gives 2, (-3.5, -1, 7) truncates to -3 and clamps to -1, and
    // infinity gives 7.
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
    // An unmatched end token leaves the counter at 0 instead of driving it negative, so a stray
    // emphasisEnd cannot cancel a later emphasis.
    counter = std::max(counter - 1, 0);
}

}  // namespace

// The start time comes from the caller, so any time spent before render counts against
// timeBudgetSeconds too.
NativeMarkdownRenderer::NativeMarkdownRenderer(QUrl document, PreviewCancellationRef cancellation, bool dark,
                                               Clock::time_point started)
    : document_(std::move(document)),
      cancellation_(std::move(cancellation)),
      dark_(dark),
      remainingImageBytes_(PreviewImages::pixelBudget),
      started_(started) {}

std::expected<StyledText, PreviewError> NativeMarkdownRenderer::render(std::span<const PreviewToken> tokens) {
    for (const PreviewToken& token : tokens) {
        // With no cancellation object, only the time budget can stop the loop.
        if (cancellation_) {
            if (auto checked = cancellation_->check(); !checked) {
                return std::unexpected(checked.error());
            }
        }
        // Checked between tokens only, so one slow token can run past the budget before it is
        // noticed.
        if (std::chrono::duration<double>(Clock::now() - started_).count() >= timeBudgetSeconds) {
            return std::unexpected(
                previewError(layoutTimeBudget, "Preview layout exceeded its time budget."));
        }
        apply(token);
    }
    // An empty document still gets a visible line.
    if (output_.isEmpty()) {
        appendPlain(QStringLiteral("Empty Markdown document"));
    }
    return std::move(output_);
}

NativeMarkdownRenderer::~NativeMarkdownRenderer() = default;

void NativeMarkdownRenderer::writePendingSummary() {
    // Runs only while a summary is pending and a details section is open; details_.back() is the
    // innermost section, so its value 3 gives the link "tavi-details:3".
    if (!summaryPending_ || details_.empty()) {
        return;
    }
    // A section without a summary of its own is called "Details", as browsers call it.
    summaryPending_ = false;
    // summaryOpen_ and the pushed link hold only while the triangle and the word are written, then
    // are undone in reverse order.
    summaryOpen_ = true;
    links_.push_back(QUrl(QStringLiteral("tavi-details:%1").arg(details_.back())));
    appendDisclosureTriangle();
    appendPlain(QStringLiteral("Details"));
    links_.pop_back();
    summaryOpen_ = false;
    appendPlain(QStringLiteral("\n"));
}

void NativeMarkdownRenderer::put(const QString& text, const TextAttributes& attributes) {
    // A lone line feed does not write the summary, so blank lines before a section's content keep
    // it pending. writePendingSummary clears summaryPending_ before its own put calls, which keeps
    // this from recursing.
    if (summaryPending_ && text != u"\n") {
        writePendingSummary();
    }
    output_.append(text, attributes);
    // Space before a paragraph belongs to its first character only.
    if (!text.isEmpty() && text != u"\n") {
        spacingBefore_ = 0;
    }
}

void NativeMarkdownRenderer::appendPlain(const QString& text) {
    put(text, attributes(false, std::nullopt));
}

void NativeMarkdownRenderer::appendDisclosureTriangle() {
    // The triangle stands about as tall as the summary's capitals, as browsers draw it: the
    // triangle glyph of a font is a little taller than they are.
    TextAttributes triangle = attributes(false, std::nullopt);
    // The triangle alone is scaled; the space after it goes through appendPlain at the normal
    // size.
    triangle.font.pointSize *= disclosureTriangleScale;
    // Pointing down while the section is open.
    put(triangle.paragraphStyle.summaryStartsOpen ? QStringLiteral("\u25BC") : QStringLiteral("\u25B6"),
        triangle);
    appendPlain(QStringLiteral(" "));
}

void NativeMarkdownRenderer::breakLine() {
    // A pending marker is written first, so an item with no content still shows its bullet or
    // number.
    if (prefixPending_) {
        flushItemPrefix();
    }
    // A line feed is added only when the output does not already end in one, so consecutive block
    // tokens never stack blank lines, and nothing is added to empty output.
    if (!output_.isEmpty() && output_.string().back() != QChar(u'\n')) {
        appendPlain(QStringLiteral("\n"));
    }
}

void NativeMarkdownRenderer::apply(const PreviewToken& token) {
    const TokenKind kind = tokenKind(token.kind);
    // A footnote's last paragraph keeps its line open for the link back to the reference.
    if (footnoteParagraphEnded_ && kind != TokenKind::footnoteEnd) {
        footnoteParagraphEnded_ = false;
        breakLine();
    }
    switch (kind) {
        case TokenKind::text: {
            const QString text = tokenText(token);
            // Only the exact texts "☑ " and "☐ " right after an item count as task boxes; the box
            // replaces the marker and its trailing space is dropped because a tab follows the
            // marker.
            if (prefixPending_ && (text == u"\u2611 " || text == u"\u2610 ")) {
                // A task item shows its box where the bullet would stand.
                flushItemPrefix(text.left(1));
                break;
            }
            if (prefixPending_) {
                flushItemPrefix();
            }
            // A hard break outside code breaks the line, not the paragraph.
            put(!code_ && text == u"\n" ? QString(QChar(QChar::LineSeparator)) : text,
                attributes(false, token.color));
            // Once the item has content, a later paragraph token in it must start a new line.
            itemPrefix_ = false;
            break;
        }
        case TokenKind::paragraph:
            // A loose item's first paragraph continues on the line of the item's prefix.
            if (!itemPrefix_) {
                breakLine();
            }
            itemPrefix_ = false;
            paragraphOpen_ = true;
            break;
        case TokenKind::paragraphEnd:
            if (html_) {
                html_->closeInline();
            }
            paragraphOpen_ = false;
            // Inside a note the break waits, so that footnoteEnd can still append the back arrow
            // to this line.
            if (footnoteDepth_ > 0) {
                footnoteParagraphEnded_ = true;
                break;
            }
            breakLine();
            break;
        case TokenKind::itemEnd:
            breakLine();
            break;
        case TokenKind::footnoteEnd:
            footnoteParagraphEnded_ = false;
            if (footnoteDepth_ > 0) {
                // The link points back to the "fnref-" anchor that appendFootnoteRef set at the
                // reference and covers only the arrow.
                links_.push_back(QUrl(QStringLiteral("#fnref-") + QString::fromStdString(footnoteLabel_)));
                appendPlain(QStringLiteral(" \u21A9"));
                links_.pop_back();
                breakLine();
                --footnoteDepth_;
                // Pops the number entry that openFootnote pushed for this note.
                if (!lists_.empty()) {
                    lists_.pop_back();
                }
            } else {
                breakLine();
            }
            break;
        case TokenKind::heading:
            breakLine();
            // Levels are kept within [-1, 7] and default to 1 when no value is given; a level of 0
            // or less gets no space above it.
            heading_ = token.value ? truncatedInt(*token.value, -1, 7) : 1;
            // Headings stand 24 points below what precedes them (spacing between paragraphs is the
            // larger of the two sides', not their sum).
            spacingBefore_ = output_.isEmpty() || heading_ <= 0 ? 0 : 24;
            // endHeading reads the heading's text from this offset to build its anchor.
            headingStart_ = output_.length();
            break;
        case TokenKind::headingEnd:
            if (html_) {
                html_->closeInline();
            }
            endHeading();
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
            openQuote(token.text.value_or(std::string()));
            break;
        case TokenKind::quoteEnd:
            breakLine();
            if (!quotes_.empty()) {
                quotes_.pop_back();
            }
            break;
        case TokenKind::list:
            breakLine();
            // An entry's value is the next number for an ordered list, and -1 (no value) marks a
            // bulleted one; for example a value of 3 numbers the items 3., 4. and so on.
            lists_.push_back(token.value.value_or(-1.0));
            break;
        case TokenKind::listEnd:
            breakLine();
            if (!lists_.empty()) {
                lists_.pop_back();
                // Only when the outermost list closes outside an open paragraph; nested lists keep
                // the tighter spacing.
                if (lists_.empty() && !paragraphOpen_) {
                    // Tight items are 4 points apart; the list as a whole ends 16 above what follows.
                    spacingBefore_ = 16;
                }
            }
            break;
        case TokenKind::item:
            breakLine();
            // The marker is deferred so that a task box can replace it and the item's first
            // paragraph can stay on its line.
            prefixPending_ = true;
            itemPrefix_ = true;
            break;
        case TokenKind::literal:
            applyLiteral(token);
            break;
        case TokenKind::inlineCode:
            if (prefixPending_) {
                flushItemPrefix();
            }
            put(tokenText(token), attributes(true, std::nullopt));
            itemPrefix_ = false;
            break;
        case TokenKind::codeStart:
            breakLine();
            code_ = true;
            // Each code block gets a new number, so adjacent blocks stay apart; 0 means outside
            // any code block.
            codeBox_ = ++codeBoxes_;
            break;
        case TokenKind::codeEnd:
            breakLine();
            code_ = false;
            codeBox_ = 0;
            break;
        case TokenKind::link: {
            const std::string destination = token.text.value_or(std::string());
            // When safeLink gives nothing usable, the destination is handed to documentLink
            // instead; the link stays pushed until linkEnd, and a stray linkEnd is ignored.
            auto url = safeLink(destination);
            links_.push_back(url ? url : documentLink(destination));
            break;
        }
        case TokenKind::linkEnd:
            if (!links_.empty()) {
                links_.pop_back();
            }
            break;
        case TokenKind::rule:
            breakLine();
            // The flag holds only while the rule's single line feed is written.
            thematicBreak_ = true;
            spacingBefore_ = output_.isEmpty() ? 0 : 24;
            appendPlain(QStringLiteral("\n"));
            thematicBreak_ = false;
            break;
        case TokenKind::footnote:
            breakLine();
            openFootnote(token.text.value_or(std::string()));
            break;
        case TokenKind::footnoteRef:
            if (prefixPending_) {
                flushItemPrefix();
            }
            appendFootnoteRef(token.text.value_or(std::string()));
            break;
        case TokenKind::table:
            breakLine();
            openTable(token);
            // Row and column counts restart for every table.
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
            // Outside a table, or past its declared column count, no cell block is made.
            openCell();
            break;
        case TokenKind::cellEnd:
            if (html_) {
                html_->closeInline();
            }
            // Always a line feed: it ends the cell's paragraph even when the cell is empty.
            appendPlain(QStringLiteral("\n"));
            cell_.reset();
            // The count stops at the int maximum instead of overflowing; rowEnd does the same for
            // rows.
            if (column_ < std::numeric_limits<int>::max()) {
                ++column_;
            }
            break;
        case TokenKind::rowEnd:
        case TokenKind::tableHeadEnd:
            // The header row ends as row 0, so the first body row is 1; openCell's tinting depends
            // on this count.
            if (row_ < std::numeric_limits<int>::max()) {
                ++row_;
            }
            tableHeader_ = false;
            break;
        case TokenKind::tableEnd:
            // The table, its current cell and its alignments are cleared together, so text after
            // the table stands outside it.
            cell_.reset();
            table_.reset();
            columnAlignments_.clear();
            appendPlain(QStringLiteral("\n"));
            break;
        case TokenKind::raster:
            if (prefixPending_) {
                flushItemPrefix();
            }
            appendRaster(token, false);
            break;
        case TokenKind::blockRaster: {
            breakLine();
            // Display formulas and diagrams stand centred on their own line.
            const TextAlignment around = alignment_;
            // The previous alignment is restored afterwards, so centring covers only this
            // picture's line.
            alignment_ = TextAlignment::center;
            appendRaster(token, true);
            breakLine();
            alignment_ = around;
            break;
        }
        case TokenKind::image:
            // A new image resets its alt text; the imageAlt tokens add to it and imageEnd writes
            // the whole image at once.
            imageSource_ = tokenText(token);
            imageAlt_.clear();
            break;
        case TokenKind::imageAlt:
            imageAlt_ += tokenText(token);
            break;
        case TokenKind::imageEnd:
            if (prefixPending_) {
                flushItemPrefix();
            }
            appendImage();
            break;
        case TokenKind::other:
            break;
    }
}

void NativeMarkdownRenderer::applyLiteral(const PreviewToken& token) {
    // Created on the first literal and kept for the rest of the document, so HTML state carries
    // across literal tokens.
    if (!html_) {
        html_ = std::make_unique<RendererHtml>(*this);
    }
    html_->feed(token.text.value_or(std::string()));
}

double NativeMarkdownRenderer::indent() const {
    // For example two quotes and one list give 20 * 2 + 32 * 1 = 72; an open footnote counts as a
    // list level because its number sits in lists_.
    return 20.0 * static_cast<double>(quotes_.size()) + 32.0 * static_cast<double>(lists_.size());
}

void NativeMarkdownRenderer::flushItemPrefix(const QString& marker) {
    prefixPending_ = false;
    // Markers are plain: the item's first word may be a link or bold, its marker is not.
    TextAttributes plain = attributes(false, std::nullopt);
    // Every inline style is cleared, so only size, colour and paragraph settings reach the marker.
    plain.link.reset();
    plain.font.bold = false;
    plain.font.italic = false;
    plain.strikethroughStyle.reset();
    plain.underline = false;
    plain.superscript = 0;
    plain.backgroundColor.reset();
    plain.codeChip = false;
    // A code font becomes the system font, and its size is divided by 0.85, for example 10.2
    // becomes 12.
    if (plain.font.family == FontFamily::monospacedSystem) {
        plain.font.family = FontFamily::system;
        plain.font.pointSize /= 0.85;
    }
    // The marker stands right-aligned at the first tab stop, the text at the second.
    if (!marker.isEmpty()) {
        put(QChar(u'\t') + marker + QChar(u'\t'), plain);
        return;
    }
    // The number is capped at 1e9 so the conversion to long long cannot overflow, then advanced
    // for the next item; a footnote's positive number comes out here as "N." too.
    if (!lists_.empty() && lists_.back() >= 0) {
        const double number = std::min(lists_.back(), 1000000000.0);
        put(QChar(u'\t') + QString::number(static_cast<long long>(number)) + QStringLiteral(".\t"), plain);
        lists_.back() += 1;
        return;
    }
    // Discs, circles inside them, squares deeper down.
    const auto bullets = std::count_if(lists_.begin(), lists_.end(), [](double entry) { return entry < 0; });
    const QString bullet = bullets <= 1   ? QStringLiteral("\u2022")
                           : bullets == 2 ? QStringLiteral("\u25E6")
                                          : QStringLiteral("\u25AA");
    put(QChar(u'\t') + bullet + QChar(u'\t'), plain);
}

void NativeMarkdownRenderer::openQuote(std::string_view kind) {
    OpenQuote quote;
    // Each quote gets its own group number, and its indent is fixed from the nesting at the moment
    // it opens.
    quote.group = ++quoteGroups_;
    quote.indent = indent();
    quote.alert = alertColor(kind, dark_);
    quotes_.push_back(quote);
    // A kind with no alert colour is a plain quote and gets no title line.
    if (!quote.alert) {
        return;
    }
    // The title line: the kind's icon and name in its colour.
    static constexpr std::pair<std::string_view, const char16_t*> titles[] = {
        {"note", u"Note"},       {"tip", u"Tip"},         {"important", u"Important"},
        {"warning", u"Warning"}, {"caution", u"Caution"},
    };
    QString title;
    // Every entry is compared; a kind missing from the table leaves the title empty, so only the
    // icon is shown.
    for (const auto& [name, text] : titles) {
        if (name == kind) {
            title = QString::fromUtf16(text);
        }
    }
    // The alert colour applies only to the icon and title and is reset once the title line ends;
    // the title stands 8 points below what precedes it.
    colorOverride_ = quote.alert;
    spacingBefore_ = 8;
    output_.append(attachment(PreviewImage::fromImage(alertIcon(kind, *quote.alert)),
                              attributes(false, std::nullopt), 0.15, true));
    appendPlain(QStringLiteral("  ") + title);
    breakLine();
    colorOverride_.reset();
}

void NativeMarkdownRenderer::endHeading() {
    breakLine();
    // Attachment characters and the final line feed are removed, so the anchor comes from the
    // heading's words alone.
    QString text = output_.string().mid(headingStart_);
    text.remove(QChar(attachmentCharacter));
    if (text.endsWith(u'\n')) {
        text.chop(1);
    }
    // An empty heading adds nothing after headingStart_, so it gets no anchor.
    if (headingStart_ < output_.length()) {
        output_.addAnchor(slugs_.unique(text.trimmed()), headingStart_);
    }
    heading_ = 0;
}

int NativeMarkdownRenderer::footnoteNumber(const std::string& label) {
    // emplace keeps the first number, so labels are numbered by first mention, reference or note
    // alike: "a" then "b" give 1 and 2, and "a" again gives 1.
    const auto [it, inserted] =
        footnoteNumbers_.emplace(label, static_cast<int>(footnoteNumbers_.size()) + 1);
    return it->second;
}

void NativeMarkdownRenderer::appendFootnoteRef(const std::string& label) {
    const int number = footnoteNumber(label);
    const QString name = QString::fromStdString(label);
    // The "fnref-" anchor is the target of the note's back arrow, and the "#fn-" link reaches the
    // anchor openFootnote sets; superscript applies only to the digits.
    output_.addAnchor(QStringLiteral("fnref-") + name, output_.length());
    links_.push_back(QUrl(QStringLiteral("#fn-") + name));
    ++superscript_;
    appendPlain(QString::number(number));
    --superscript_;
    links_.pop_back();
    itemPrefix_ = false;
}

void NativeMarkdownRenderer::openFootnote(const std::string& label) {
    // The rule before the notes is written only once, at the first note.
    if (!footnotesStarted_) {
        // The notes stand at the end below a thin rule, in smaller text.
        footnotesStarted_ = true;
        footnoteRule_ = true;
        spacingBefore_ = output_.isEmpty() ? 0 : 16;
        appendPlain(QStringLiteral("\n"));
        footnoteRule_ = false;
    }
    ++footnoteDepth_;
    footnoteLabel_ = label;
    output_.addAnchor(QStringLiteral("fn-") + QString::fromStdString(label), output_.length());
    // The note's number goes on the list stack, so its marker is written as "N." and its text
    // indents like a list item until footnoteEnd pops it.
    lists_.push_back(footnoteNumber(label));
    prefixPending_ = true;
    itemPrefix_ = true;
}

void NativeMarkdownRenderer::openTable(const PreviewToken& token) {
    auto table = std::make_shared<TextTable>();
    // The column count is kept within [1, maximumTableColumns] and is 1 when no value is given.
    table->numberOfColumns = token.value ? truncatedInt(*token.value, 1, maximumTableColumns) : 1;
    table->layoutAlgorithm = TableLayoutAlgorithm::automatic;
    table->collapsesBorders = true;
    table_ = std::move(table);
    // One letter per column: l, c, r, or - for none.
    columnAlignments_.clear();
    // For example "lc-r" gives left, centre, none, right; any letter other than l, c or r counts
    // as none.
    for (const char letter : token.text.value_or(std::string())) {
        columnAlignments_.push_back(letter == 'c'   ? std::optional(TextAlignment::center)
                                    : letter == 'r' ? std::optional(TextAlignment::right)
                                    : letter == 'l' ? std::optional(TextAlignment::left)
                                                    : std::nullopt);
    }
}

void NativeMarkdownRenderer::openCell() {
    if (!table_ || column_ >= table_->numberOfColumns) {
        return;
    }
    const GithubColors& colors = githubColors(dark_);
    auto block = std::make_shared<TextTableBlock>();
    block->table = table_;
    block->startingRow = row_;
    block->rowSpan = 1;
    block->startingColumn = column_;
    block->columnSpan = 1;
    block->padding = 6;
    block->horizontalPadding = 13;
    block->borderWidth = 1;
    block->borderColor = colors.border;
    // The header and every other body row are tinted.
    const bool tinted = tableHeader_ || (row_ > 0 && row_ % 2 == 0);
    block->backgroundColor = tinted ? colors.subtleCanvas : colors.canvas;
    cell_ = std::move(block);
}

void NativeMarkdownRenderer::appendRaster(const PreviewToken& token, bool display) {
    // The attachment below is appended directly rather than through put, so a pending summary must
    // be written here first.
    writePendingSummary();
    const auto bytes = decodeBase64Strict(token.text.value_or(std::string()));
    // An invalid or empty base64 body drops the picture without an error.
    if (!bytes || bytes->isEmpty()) {
        return;
    }
    // Decoded when first drawn: only the header is read now.
    std::optional<PreviewImage> image = PreviewImage::fromEncoded(std::move(*bytes));
    if (!image) {
        return;
    }
    double depth = token.value.value_or(0.0);
    // An infinite or NaN depth counts as 0 and also counts as no depth in the choice below.
    if (!std::isfinite(depth)) {
        depth = 0;
    }
    // A picture that names its diagram type is a diagram, one with only a source a formula. Without
    // either, inline pictures are formulas; a picture of its own is a display formula inside a
    // paragraph (`$$`) or with a depth (a math block), a diagram otherwise.
    const bool formula =
        token.diagram ? false : (token.source ? true : !display || paragraphOpen_ || depth > 0);
    PictureText text;
    text.kind = !formula ? PictureText::Kind::diagram
                         : (display ? PictureText::Kind::displayFormula : PictureText::Kind::inlineFormula);
    text.source = QString::fromStdString(token.source.value_or(std::string()));
    text.diagramType = QString::fromStdString(token.diagram.value_or(std::string()));
    output_.append(attachment(std::move(*image), attributes(false, std::nullopt), depth, true, formula,
                              std::move(text)));
}

}  // namespace tavi
