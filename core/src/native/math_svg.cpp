// Formulas through the typesetter: parse, lay out at 12 points with the system-font fallback, write SVG.
#include <charconv>

#include "mathset/error.h"
#include "mathset/font/math_font.h"
#include "mathset/layout/layout.h"
#include "mathset/parser/parse.h"
#include "mathset/svg/render_svg.h"
#include "mathset/utf8.h"
#include "native/math_fallback.h"
#include "native/native.h"

namespace tavi::native {

namespace {

// Compared against the UTF-8 byte length before trimming; 65,536 bytes is the 64 KiB the message
// names.
constexpr std::size_t kMaxFormulaBytes = 65'536;
constexpr std::int64_t kFontSizePt = 12;

// Loaded on first use; a font that does not load gives the same message to every formula.
const std::expected<mathset::MathFont, std::string>& math_font() {
    // Initialised once, on the first call; a failed load is stored and returned on every later
    // call without a retry.
    static const std::expected<mathset::MathFont, std::string> font =
        []() -> std::expected<mathset::MathFont, std::string> {
        auto loaded = mathset::MathFont::stix_two_math();
        if (!loaded) {
            return std::unexpected(describe_math_error(mathset::Error(loaded.error())));
        }
        return std::move(*loaded);
    }();
    return font;
}

// The decimal text of an exact length read back as a float; text that does not read is 0.
float as_float(const mathset::Dim& value) {
    // Reads the value back from the text the SVG writer produces, so the float agrees with the
    // number written into the SVG.
    const std::string text = mathset::to_svg_string(value);
    float number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must parse; a partial read or an out-of-range value gives 0.
    return error == std::errc() && end == text.data() + text.size() ? number : 0.0f;
}

}  // namespace

std::string describe_math_error(const mathset::Error& error) {
    const std::string diagnostic = error.diagnostic();
    // Classified by searching the diagnostic text for the error's name.
    if (diagnostic.find("MissingGlyph") != std::string::npos) {
        return "公式缺少可用字形（已尝试系统字体）：" + diagnostic;
    }
    return "公式渲染失败：" + diagnostic;
}

std::expected<MathSvg, std::string> math_svg(std::string_view source, bool display, Rgb colour) {
    if (source.size() > kMaxFormulaBytes) {
        return std::unexpected(std::string("公式超出 64 KiB 渲染预算；原文已保留"));
    }
    const auto& font = math_font();
    if (!font) {
        return std::unexpected(font.error());
    }
    auto tree = mathset::parse(mathset::trim_unicode(source));
    if (!tree) {
        return std::unexpected("公式解析失败：" + tree.error().display());
    }
    // A fresh fallback for each formula, so its cache and budgets start empty every time.
    const MathFallback fallback;
    auto box = mathset::layout_with_glyph_fallback(
        *tree, *font, display ? mathset::MathStyle::Display : mathset::MathStyle::Text,
        mathset::Dim::from_i64(kFontSizePt), &fallback);
    if (!box) {
        return std::unexpected(describe_math_error(box.error()));
    }
    const float height = as_float(box->height);
    const float depth = as_float(box->depth);
    const float total = height + depth;
    // Depth over total height. For example, height 9 and depth 3 give 0.25; a total of zero or
    // less gives 0 and avoids dividing by zero.
    const float ratio = total > 0 ? depth / total : 0.0f;
    const mathset::SvgOptions options{.size = mathset::Dim::from_i64(kFontSizePt),
                                      .color = mathset::Color{colour[0], colour[1], colour[2]}};
    // Drawn with the same font and size used for layout, so the measured box matches the picture.
    auto svg = mathset::render_svg(*box, *font, options);
    if (!svg) {
        return std::unexpected(describe_math_error(svg.error()));
    }
    return MathSvg{.svg = std::move(*svg), .baseline_ratio = ratio};
}

}  // namespace tavi::native
