// Outlines from the system's fonts for characters the math font lacks (typically Chinese inside
// \text{...}): one MathFallback per formula, with a cache and budgets that bound what one formula
// full of unusual characters can cost.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mathset/layout/layout.h"
#include "native/font_database.h"

namespace tavi::native {

inline constexpr std::string_view kFallbackBudgetMessage = "公式字体回退超过本次排版预算";

inline constexpr std::size_t kFallbackCacheEntries = 1'024;
inline constexpr std::uint64_t kFallbackNewBytes = 2'097'152;  // newly extracted outlines
inline constexpr std::uint64_t kFallbackUseBytes = 4'194'304;  // outlines handed out, repeats included
inline constexpr std::uint64_t kNewGlyphCost = 240;            // per extracted glyph, besides its outline
inline constexpr std::uint64_t kUseGlyphCost = 128;            // per handed-out glyph, besides its outline
inline constexpr std::size_t kCandidateWalkLimit = 64;

// Families tried before the database walk, after the style's own generic family.
inline constexpr std::string_view kFallbackFamilies[] = {
    "SimSun",           "Songti SC",        "Noto Serif CJK SC", "Microsoft YaHei",
    "Hiragino Sans GB", "Noto Sans CJK SC", kSansSerif};

// What a text style asks of a system font: bold weight for bf, boldsymbol and pmb, italic for it.
FaceRequest face_request(mathset::TextStyle style);
// sans-serif for sf, monospace for tt, serif otherwise.
std::string_view first_family(mathset::TextStyle style);

// Faces to try for a style, best first: the families' own faces, then faces of exactly the requested
// weight and style from the whole database (at most 64 such), sorted so that an exact weight comes
// before an exact style; otherwise in the order found.
std::vector<FaceId> candidate_faces(const FontDatabase& database, mathset::TextStyle style);

// The system's last-resort font draws a placeholder box for every character; it is never used.
bool is_last_resort(const FaceInfo& face);

class MathFallback final : public mathset::GlyphFallback {
  public:
    using DatabaseSource = std::function<std::shared_ptr<const FontDatabase>()>;

    // Uses the process's shared font database, fetched on the first lookup that misses the cache.
    MathFallback();
    explicit MathFallback(DatabaseSource source);

    std::expected<std::optional<mathset::FallbackGlyph>, mathset::Error> glyph(
        char32_t ch, mathset::TextStyle style) const override;

    std::uint64_t new_bytes() const { return new_bytes_; }
    std::uint64_t use_bytes() const { return use_bytes_; }

  private:
    std::expected<std::optional<mathset::FallbackGlyph>, mathset::Error> lookup(
        char32_t ch, mathset::TextStyle style) const;
    std::expected<std::optional<mathset::FallbackGlyph>, mathset::Error> search(
        char32_t ch, mathset::TextStyle style) const;
    std::expected<std::optional<mathset::FallbackGlyph>, mathset::Error> hand_out(
        const std::optional<mathset::FallbackGlyph>& glyph) const;

    // The layout engine sees the fallback as a const source; the cache and budgets are its own business.
    DatabaseSource source_;
    mutable std::shared_ptr<const FontDatabase> database_;
    mutable std::unordered_map<std::uint64_t, std::optional<mathset::FallbackGlyph>> cache_;
    mutable std::uint64_t new_bytes_ = 0;
    mutable std::uint64_t use_bytes_ = 0;
    mutable bool busy_ = false;
};

}  // namespace tavi::native
