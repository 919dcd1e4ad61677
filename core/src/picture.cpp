// The budget's image operation: formulas and diagrams become PNG picture tokens, each request
// bounded in number, source size, SVG size and pixels before the expensive step it guards.
#include <cmath>
#include <limits>

#include "budget.h"
#include "picture.h"
#include "picture_drawing.h"
#include "token_kinds.h"

namespace tavi {

namespace {

constexpr std::size_t kMaxSourceBytes = 8'192;
constexpr std::size_t kMaxSvgBytes = 2'097'152;
constexpr double kMaxSide = 2048.0;
constexpr std::uint64_t kMaxPixels = 8'388'608;
constexpr std::chrono::milliseconds kDiagramDeadline{150};

constexpr Rgb kLightFormula{30, 30, 35};
constexpr Rgb kDarkFormula{225, 225, 230};

std::uint32_t pixel_count(double value) {
    const double rounded = std::ceil(value);
    if (!(rounded > 0))
        return 0;  // negative and not-a-number sizes become 0
    if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(rounded);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto at = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

PictureSize picture_size(double width, double height) {
    const double longest = std::max(width, height);
    const double scale = std::min(kMaxSide / longest, 2.0);
    return PictureSize{scale, pixel_count(width * scale), pixel_count(height * scale)};
}

std::expected<Token, std::string> picture_from_svg(Budget& budget, std::string_view svg, bool display,
                                                   double value) {
    if (svg.size() > kMaxSvgBytes) {
        return std::unexpected(std::string("SVG budget"));
    }
    auto drawing = picture_drawing();
    if (!drawing) {
        return std::unexpected(std::move(drawing.error()));
    }
    std::uint64_t pixels = 0;
    auto png = (*drawing)->svg_to_png(
        svg, [&budget, &pixels](double width, double height) -> std::expected<PictureSize, std::string> {
            const PictureSize size = picture_size(width, height);
            pixels = static_cast<std::uint64_t>(size.width) * size.height;
            if (budget.pixels() + pixels > kMaxPixels) {
                return std::unexpected(std::string("pixel budget"));
            }
            if (auto ok = budget.check(); !ok) {
                return std::unexpected(std::move(ok.error()));
            }
            if (size.width == 0 || size.height == 0) {
                return std::unexpected(std::string("empty image"));
            }
            return size;
        });
    if (!png) {
        return std::unexpected(std::move(png.error()));
    }
    budget.add_pixels(pixels);  // only pictures actually made use the pixel budget
    return Token{
        .kind = display ? kind::block_raster : kind::raster, .text = base64_encode(*png), .value = value};
}

std::expected<Token, std::string> Budget::image(std::string_view source, bool display, bool diagram,
                                                bool dark) {
    if (diagram) {
        auto answer = draw(source, display, diagram, dark);
        if (answer) {
            // A drawn diagram means the module is loaded.
            answer->source = source;
            answer->diagram = (*picture_drawing())->mermaid_type(source);
        }
        return answer;
    }
    // The appearance is the same for the whole conversion, so the display flag and the source decide
    // the picture; the typesetter ignores white space around the source.
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    std::string_view trimmed = source;
    while (!trimmed.empty() && is_space(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && is_space(trimmed.back()))
        trimmed.remove_suffix(1);
    std::string key;
    key.reserve(trimmed.size() + 1);
    key += display ? 'd' : 'i';
    key += trimmed;
    if (const auto found = formulas_.find(key); found != formulas_.end()) {
        return found->second;
    }
    auto answer = draw(source, display, diagram, dark);
    if (answer) {
        answer->source = trimmed;
    }
    formulas_.emplace(std::move(key), answer);
    return answer;
}

std::expected<Token, std::string> Budget::draw(std::string_view source, bool display, bool diagram,
                                               bool dark) {
    // Counted before any test, so declined requests use up the allowance too.
    ++pictures_;
    if (pictures_ > kMaxPictures || source.size() > kMaxSourceBytes) {
        return std::unexpected(std::string("enhancement budget"));
    }
    if (auto ok = check(); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // Loading the picture module once per process is the program's start-up, not this document's
    // work: its time does not count against the conversion's budget.
    const Clock::time_point loading = now_();
    auto drawing = picture_drawing();
    started_ += now_() - loading;
    if (!drawing) {
        return std::unexpected(std::move(drawing.error()));
    }
    if (diagram) {
        // The first diagram of a process reads its fonts before its time starts.
        (*drawing)->load_diagram_fonts();
        if (auto ok = check(); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        auto svg = (*drawing)->mermaid_svg(source, dark, Clock::now() + kDiagramDeadline);
        if (!svg) {
            return std::unexpected(std::move(svg.error()));
        }
        return picture_from_svg(*this, *svg, true, 0.0);
    }
    auto formula = (*drawing)->math_svg(source, display, dark ? kDarkFormula : kLightFormula);
    if (!formula) {
        return std::unexpected(std::move(formula.error()));
    }
    return picture_from_svg(*this, formula->svg, display, formula->baseline_ratio);
}

}  // namespace tavi
