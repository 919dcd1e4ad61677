// Turns the token list of one document into styled text. One renderer per render job; it may run on
// any thread (it touches only its own state, QImage and the job's cancellation flag).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QUrl>

#include "host/attachment.h"
#include "host/cancellation.h"
#include "host/error.h"
#include "host/payload.h"
#include "host/slug.h"
#include "host/styled_text.h"

namespace tavi {

class RendererHtml;

class NativeMarkdownRenderer {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr double timeBudgetSeconds = 8.0;
    static constexpr int maximumTableColumns = 32;
    // The disclosure triangle of a summary line, as a fraction of the summary's text size.
    static constexpr double disclosureTriangleScale = 0.875;

    // The time budget starts at `started` (now, unless a caller resumes an earlier clock).
    NativeMarkdownRenderer(QUrl document, PreviewCancellationRef cancellation, bool dark,
                           Clock::time_point started = Clock::now());
    ~NativeMarkdownRenderer();
    NativeMarkdownRenderer(const NativeMarkdownRenderer&) = delete;
    NativeMarkdownRenderer& operator=(const NativeMarkdownRenderer&) = delete;

    // The finished text, or the user-cancelled error, or the time-budget error (code 5).
    // Call once per renderer.
    std::expected<StyledText, PreviewError> render(std::span<const PreviewToken> tokens);

    // Ends the current line unless the text is empty or already ends with a line feed.
    void breakLine();

    // Attributes for text appended now, from the current nesting state.
    TextAttributes attributes(bool mono, const std::optional<std::vector<std::uint8_t>>& color) const;

    // http, https and mailto destinations only; anything else (relative, fragment, file, scripts)
    // gives no link.
    static std::optional<QUrl> safeLink(std::string_view text);

    // Links that stay in the preview: `#anchor` and paths relative to the document, without scheme
    // or host. The view scrolls to the anchor or opens the Markdown file; nothing else is opened.
    static std::optional<QUrl> documentLink(std::string_view text);

    // The picture collected from `image` … `image_end`, or its placeholder.
    void appendImage();

    // One attachment character for a picture; empty when the picture has no area. `depth` is the
    // fraction of the height below the baseline; `raster` marks pictures drawn by the library at
    // twice their size, `formula` the library's formulas among them; `text` says what it shows.
    static StyledText attachment(const PreviewImage& image, const TextAttributes& attributes, double depth,
                                 bool raster, bool formula = false, PictureText text = {});

    const QUrl& document() const { return document_; }
    std::int64_t remainingImageBytes() const { return remainingImageBytes_; }
    int imageCount() const { return imageCount_; }

  private:
    friend class RendererHtml;

    struct OpenQuote {
        int group = 0;
        double indent = 0;  // where its bar stands
        std::optional<SrgbColor> alert;
    };

    void apply(const PreviewToken& token);
    void applyLiteral(const PreviewToken& token);
    void writePendingSummary();
    void put(const QString& text, const TextAttributes& attributes);
    void appendPlain(const QString& text);
    // The closed disclosure triangle that starts a summary line, and the space after it.
    void appendDisclosureTriangle();
    void flushItemPrefix(const QString& marker = {});
    void openQuote(std::string_view kind);
    void openTable(const PreviewToken& token);
    void openCell();
    void appendRaster(const PreviewToken& token, bool display);
    void endHeading();
    void openFootnote(const std::string& label);
    void appendFootnoteRef(const std::string& label);
    int footnoteNumber(const std::string& label);
    double indent() const;

    QUrl document_;
    PreviewCancellationRef cancellation_;
    bool dark_ = false;
    StyledText output_;
    int bold_ = 0;
    int italic_ = 0;
    int strike_ = 0;
    int heading_ = 0;
    std::vector<OpenQuote> quotes_;
    int quoteGroups_ = 0;
    bool code_ = false;
    int codeBox_ = 0;
    int codeBoxes_ = 0;
    bool paragraphOpen_ = false;
    bool prefixPending_ = false;
    double spacingBefore_ = 0;
    bool thematicBreak_ = false;
    bool footnoteRule_ = false;
    TextAlignment alignment_ = TextAlignment::left;
    int superscript_ = 0;
    std::optional<SrgbColor> colorOverride_;
    qsizetype headingStart_ = 0;
    SlugRegistry slugs_;
    std::map<std::string, int> footnoteNumbers_;
    int footnoteDepth_ = 0;
    bool footnotesStarted_ = false;
    bool footnoteParagraphEnded_ = false;
    std::string footnoteLabel_;
    int underline_ = 0;
    int inlineCode_ = 0;
    int small_ = 0;
    int mark_ = 0;
    std::vector<int> details_;  // open details, outermost first
    int detailsCount_ = 0;
    std::vector<int> openDetails_;  // sections that start open
    bool summaryOpen_ = false;
    bool summaryPending_ = false;  // a details whose summary has not been written yet
    double imageWidth_ = 0;        // the size an HTML picture asks for, 0 for its own
    double imageHeight_ = 0;
    std::unique_ptr<RendererHtml> html_;
    std::vector<double> lists_;
    std::vector<std::optional<QUrl>> links_;
    std::shared_ptr<const TextTable> table_;
    std::vector<std::optional<TextAlignment>> columnAlignments_;  // none: centred in the header
    int row_ = 0;
    int column_ = 0;
    bool tableHeader_ = false;
    std::shared_ptr<const TextTableBlock> cell_;
    QString imageSource_;
    QString imageAlt_;
    bool itemPrefix_ = false;
    std::int64_t remainingImageBytes_;
    int imageCount_ = 0;
    Clock::time_point started_;
};

}  // namespace tavi
