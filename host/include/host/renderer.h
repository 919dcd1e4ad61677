// Turns the token list of one document into styled text. One renderer per render job; it may run on
// any thread (it touches only its own state, QImage and the job's cancellation flag).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <QString>
#include <QUrl>

#include "host/attachment.h"
#include "host/cancellation.h"
#include "host/error.h"
#include "host/payload.h"
#include "host/styled_text.h"

namespace tavi {

class NativeMarkdownRenderer {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr double timeBudgetSeconds = 8.0;
    static constexpr int maximumTableColumns = 32;

    // The time budget starts at `started` (now, unless a caller resumes an earlier clock).
    NativeMarkdownRenderer(QUrl document, PreviewCancellationRef cancellation, bool dark,
                           Clock::time_point started = Clock::now());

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

    // The picture collected from `image` … `image_end`, or its placeholder.
    void appendImage();

    // One attachment character for a picture; empty when the picture has no area. `depth` is the
    // fraction of the height below the baseline; `raster` marks pictures drawn by the library at
    // twice their size.
    static StyledText attachment(const PreviewImage& image, const TextAttributes& attributes, double depth,
                                 bool raster);

    const QUrl& document() const { return document_; }
    std::int64_t remainingImageBytes() const { return remainingImageBytes_; }
    int imageCount() const { return imageCount_; }

  private:
    void apply(const PreviewToken& token);
    void appendPlain(const QString& text);
    void writeItemPrefix();
    void openTable(const std::optional<double>& value);
    void openCell();
    void appendRaster(const PreviewToken& token);

    QUrl document_;
    PreviewCancellationRef cancellation_;
    bool dark_ = false;
    StyledText output_;
    int bold_ = 0;
    int italic_ = 0;
    int strike_ = 0;
    int heading_ = 0;
    int quote_ = 0;
    bool code_ = false;
    std::vector<double> lists_;
    std::vector<std::optional<QUrl>> links_;
    std::shared_ptr<const TextTable> table_;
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
