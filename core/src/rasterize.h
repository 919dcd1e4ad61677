// SVG text to PNG bytes through librsvg and cairo. Sizes are CSS pixels at 96 per inch.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tavi {

// A parsed SVG with its size in user units.
class SvgPicture {
  public:
    SvgPicture(SvgPicture&&) noexcept;
    SvgPicture& operator=(SvgPicture&&) noexcept;
    ~SvgPicture();

    double width() const { return width_; }
    double height() const { return height_; }

    // Draws the picture scaled by `scale` into a transparent width x height buffer and encodes it as
    // 8-bit RGBA PNG with straight alpha.
    std::expected<std::string, std::string> render_png(double scale, std::uint32_t width,
                                                       std::uint32_t height) const;

  private:
    friend std::expected<SvgPicture, std::string> parse_svg(std::string_view svg);
    struct Handle;
    explicit SvgPicture(std::unique_ptr<Handle> handle, double width, double height);
    std::unique_ptr<Handle> handle_;
    double width_ = 0;
    double height_ = 0;
};

// Our generators never reference outside material; an SVG that could pull in a file, a picture or an
// entity is refused before it reaches the parser.
bool references_outside_material(std::string_view svg);

std::expected<SvgPicture, std::string> parse_svg(std::string_view svg);

}  // namespace tavi
