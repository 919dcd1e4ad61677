// Glyph outlines of system fonts as compact SVG path text, for characters the math font lacks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "mathset/font/math_font.h"
#include "mathset/layout/layout.h"
#include "native/font_database.h"

namespace tavi::native {

// Path text longer than this stops growing: the pen gives up on the glyph.
inline constexpr std::size_t kOutlineTextLimit = 65'280;

// Writes `M x y L x y Q x1 y1 x y C x1 y1 x2 y2 x y Z` with three decimals and one space after every
// coordinate, in font units with y pointing up. Once a coordinate is not finite or the text is over
// the limit the pen gives up and ignores everything after.
class Outline final : public mathset::OutlinePen {
  public:
    void move_to(float x, float y) override;
    void line_to(float x, float y) override;
    void quad_to(float x1, float y1, float x, float y) override;
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override;
    void close() override;

    bool valid() const { return valid_; }
    const std::string& text() const { return text_; }
    std::string take_text() { return std::move(text_); }

  private:
    void command(char letter, std::initializer_list<float> coordinates);
    std::string text_;
    bool valid_ = true;
};

// The glyph of `ch` in face `face_index` of a font file: its outline, advance and extents, or none when
// the face cannot be read, does not map the character, or has no drawable glyph for it. Blank glyphs
// are kept only for white-space characters.
std::optional<mathset::FallbackGlyph> outline(std::span<const std::uint8_t> face_data,
                                              std::uint32_t face_index, char32_t ch);
// The same for a mapped file, keeping the face open on this thread for the characters that follow.
std::optional<mathset::FallbackGlyph> outline(const std::shared_ptr<const FontFile>& file,
                                              std::uint32_t face_index, char32_t ch);

}  // namespace tavi::native
