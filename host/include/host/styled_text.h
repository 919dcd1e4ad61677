// The styled-text model the renderer builds: UTF-16 text split into runs, each with one attribute set.
// It keeps what the preview needs of a rich-text system (fonts by role, named system colours, paragraph
// styles with tab stops and table cell blocks, attachments) so that a view can rebuild it faithfully.
#pragma once

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QString>
#include <QUrl>

namespace tavi {

class PreviewAttachment;

// Colours the system resolves per appearance.
enum class SystemColor {
    label,
    secondaryLabel,
    separator,
    controlBackground,
    textBackground,
};

struct SrgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const SrgbColor&) const = default;
};

// A grey given by its white level, as used for code backgrounds.
struct CalibratedWhiteColor {
    double white = 0;
    double alpha = 1;
    bool operator==(const CalibratedWhiteColor&) const = default;
};

using TextColor = std::variant<SystemColor, SrgbColor, CalibratedWhiteColor>;

enum class FontFamily {
    system,
    monospacedSystem,
};

struct TextFont {
    FontFamily family = FontFamily::system;
    double pointSize = 0;
    bool bold = false;
    bool italic = false;
    bool operator==(const TextFont&) const = default;
};

enum class TextAlignment {
    left,
    center,
    right,
};

struct TextTab {
    TextAlignment alignment = TextAlignment::left;
    double location = 0;
    bool operator==(const TextTab&) const = default;
};

enum class TableLayoutAlgorithm {
    automatic,
};

struct TextTable {
    int numberOfColumns = 1;
    TableLayoutAlgorithm layoutAlgorithm = TableLayoutAlgorithm::automatic;
    bool collapsesBorders = true;
};

// One cell of a text table: position, padding (above and below; beside the text when
// `horizontalPadding` is set) and the same border on all four sides.
struct TextTableBlock {
    std::shared_ptr<const TextTable> table;
    int startingRow = 0;
    int rowSpan = 1;
    int startingColumn = 0;
    int columnSpan = 1;
    double padding = 0;
    std::optional<double> horizontalPadding;
    double borderWidth = 0;
    TextColor borderColor = SystemColor::separator;
    TextColor backgroundColor = SystemColor::textBackground;
};

// The bar beside a block quote: one per open quote, outermost first. Paragraphs of one quote share
// its `group`, so the view draws one unbroken bar over all of them.
struct QuoteBar {
    int group = 0;
    double indent = 0;  // the bar's left edge, from the text's edge
    TextColor color = SystemColor::separator;
    bool operator==(const QuoteBar&) const = default;
};

struct ParagraphStyle {
    double lineSpacing = 0;
    double lineHeightMultiple = 0;  // 0: the font's own line height
    double paragraphSpacing = 0;    // spacing after the paragraph
    double paragraphSpacingBefore = 0;
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    TextAlignment alignment = TextAlignment::left;
    std::vector<TextTab> tabStops;
    // Blocks compare by identity: two cells are the same only when they are the same object.
    std::vector<std::shared_ptr<const TextTableBlock>> textBlocks;
    std::vector<QuoteBar> quoteBars;
    // Lines of one code block share its box: an id other than 0 and the box's colour.
    int codeBox = 0;
    std::optional<TextColor> codeBoxColor;
    // A line drawn under the paragraph, `ruleGap` below its last line (headings of level 1 and 2).
    std::optional<TextColor> ruleBelow;
    double ruleGap = 0;
    // The paragraph is a thematic break: a bar across the whole text width.
    std::optional<TextColor> thematicBreak;
    // The collapsible sections (HTML details) the paragraph lies in, outermost first; it shows only
    // while all of them are open. A summary line names its own section in `summaryOf`.
    std::vector<int> collapsedIn;
    int summaryOf = 0;
    // The summary's section is open until the reader closes it (`<details open>`).
    bool summaryStartsOpen = false;
    bool operator==(const ParagraphStyle&) const = default;
};

inline constexpr int strikethroughSingle = 1;

struct TextAttributes {
    TextFont font;
    std::optional<TextColor> foregroundColor;
    ParagraphStyle paragraphStyle;
    std::optional<int> strikethroughStyle;
    std::optional<TextColor> backgroundColor;
    // Inline code: the background is a chip that reaches a little beyond the text on each side, and
    // the text around it keeps that room.
    bool codeChip = false;
    std::optional<QUrl> link;
    // 1 raised (superscript), -1 lowered (subscript), 0 on the baseline.
    int superscript = 0;
    bool underline = false;
    // Set only on the run of an attachment character.
    std::shared_ptr<const PreviewAttachment> attachment;
    bool operator==(const TextAttributes&) const = default;
};

// A place in the text that `#name` links lead to (headings, footnotes and their references).
struct TextAnchor {
    QString name;
    qsizetype location = 0;
    bool operator==(const TextAnchor&) const = default;
};

// A range of the text in UTF-16 code units with its attributes.
struct StyledRun {
    qsizetype location = 0;
    qsizetype length = 0;
    TextAttributes attributes;
};

inline constexpr char16_t attachmentCharacter = u'\uFFFC';

// Append-only styled text. Adjacent runs with equal attributes are merged, as a rich-text store does.
class StyledText {
  public:
    const QString& string() const { return text_; }
    const std::vector<StyledRun>& runs() const { return runs_; }
    qsizetype length() const { return text_.size(); }
    bool isEmpty() const { return text_.isEmpty(); }

    void append(const QString& text, const TextAttributes& attributes);
    void append(const StyledText& other);

    // Names a place in the text; the first anchor of a name wins.
    void addAnchor(const QString& name, qsizetype location);
    const std::vector<TextAnchor>& anchors() const { return anchors_; }

    // The attributes at a UTF-16 offset; null past the end.
    const TextAttributes* attributesAt(qsizetype index) const;

  private:
    QString text_;
    std::vector<StyledRun> runs_;
    std::vector<TextAnchor> anchors_;
};

}  // namespace tavi
