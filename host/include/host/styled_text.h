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

// One cell of a text table: position, and the same padding and border on all four sides.
struct TextTableBlock {
    std::shared_ptr<const TextTable> table;
    int startingRow = 0;
    int rowSpan = 1;
    int startingColumn = 0;
    int columnSpan = 1;
    double padding = 0;
    double borderWidth = 0;
    TextColor borderColor = SystemColor::separator;
    TextColor backgroundColor = SystemColor::textBackground;
};

struct ParagraphStyle {
    double lineSpacing = 0;
    double paragraphSpacing = 0;  // spacing after the paragraph
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    std::vector<TextTab> tabStops;
    // Blocks compare by identity: two cells are the same only when they are the same object.
    std::vector<std::shared_ptr<const TextTableBlock>> textBlocks;
    bool operator==(const ParagraphStyle&) const = default;
};

inline constexpr int strikethroughSingle = 1;

struct TextAttributes {
    TextFont font;
    std::optional<TextColor> foregroundColor;
    ParagraphStyle paragraphStyle;
    std::optional<int> strikethroughStyle;
    std::optional<TextColor> backgroundColor;
    std::optional<QUrl> link;
    // Set only on the run of an attachment character.
    std::shared_ptr<const PreviewAttachment> attachment;
    bool operator==(const TextAttributes&) const = default;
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

    // The attributes at a UTF-16 offset; null past the end.
    const TextAttributes* attributesAt(qsizetype index) const;

  private:
    QString text_;
    std::vector<StyledRun> runs_;
};

}  // namespace tavi
