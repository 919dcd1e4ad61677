/*
 * Tests the SVG-to-PNG path: the scale rule of picture_size, the base64 PNG that picture_from_svg
 * puts in a raster token, its straight RGBA pixels, refusals and Budget pixel charges, the text
 * screen for outside references, and base64_encode. The helpers below decode base64 and read
 * big-endian words so the tests can check IHDR fields directly. Within a test one Budget is
 * shared, so its pixel count builds up in call order.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "picture.h"
#include "rasterize.h"
#include "token_kinds.h"

namespace tavi {
namespace {

// The body is inserted unescaped, and width and height are copied verbatim, so units such as "pt"
// reach the parser.
std::string svg_of_size(std::string_view width, std::string_view height, std::string_view body = "") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::string(width) + "\" height=\"" +
           std::string(height) + "\">" + std::string(body) + "</svg>";
}

// Each character adds six bits, and a byte is emitted once eight are pending. The first character
// outside the alphabet, '=' padding included, ends decoding. Example: "Zg" gives 25 then 32, and
// (25 << 6 | 32) >> 4 = 102, which is 'f'.
std::string base64_decode(std::string_view text) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            break;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// Each char is read through unsigned char so bytes of 0x80 and above do not sign-extend. The
// caller must keep at + 3 in range.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<unsigned char>(bytes[at + 3]);
}

// Sizes are doubled, with the longer side capped at 2048 and the other side scaled to match and
// rounded. For example, 3000 x 1000 gives 1000 * 2048 / 3000 = 682.67, so 683. A 0.2-unit side
// still gets one pixel, but a zero side stays zero.
TEST(Picture, ScaleRule) {
    struct Case {
        double width, height;
        std::uint32_t pixels_wide, pixels_high;
    };
    const Case cases[] = {{100, 50, 200, 100}, {3000, 1000, 2048, 683}, {1024, 10, 2048, 20},
                          {1025, 1, 2048, 2},  {0.2, 0.2, 1, 1},        {0, 10, 0, 20}};
    for (const auto& c : cases) {
        const PictureSize size = picture_size(c.width, c.height);
        EXPECT_EQ(size.width, c.pixels_wide) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.pixels_high) << c.width << "x" << c.height;
    }
}

TEST(Picture, TokenHoldsAnRgbaPngOfTheScaledSize) {
    Budget budget(nullptr, nullptr, false);
    const auto token = picture_from_svg(budget, svg_of_size("100", "50"), false, 0.25);
    ASSERT_TRUE(token) << token.error();
    EXPECT_STREQ(token->kind, kind::raster);
    EXPECT_EQ(token->value, 0.25);
    const std::string png = base64_decode(token->text);
    // The 8-byte signature plus the 25-byte IHDR chunk make 33, so the reads up to offset 25 stay
    // in range.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    // Width and height follow the signature, chunk length and chunk type. 100 x 50 doubled is 200
    // x 100, which is the 20,000 pixels charged below.
    EXPECT_EQ(be32(png, 16), 200u);
    EXPECT_EQ(be32(png, 20), 100u);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 6);  // RGBA
    EXPECT_EQ(budget.pixels(), 20'000u);

    const auto block = picture_from_svg(budget, svg_of_size("24pt", "12pt"), true, 0.0);
    ASSERT_TRUE(block);
    EXPECT_STREQ(block->kind, kind::block_raster);
    const std::string points = base64_decode(block->text);
    EXPECT_EQ(be32(points, 16), 64u);  // 24pt is 32 CSS pixels, drawn twice as large
    EXPECT_EQ(be32(points, 20), 32u);
}

// The picture is drawn at 40 x 2, so squares at units 0, 9 and 17 land on columns 0, 18 and 34.
// Column 38 (unit 19) stays transparent.
TEST(Picture, PixelsAreStraightRgba) {
    // 1-unit squares spread over a 40-pixel row, each drawn as 2 x 2 pixels; the last is left empty.
    Budget budget(nullptr, nullptr, false);
    const auto token = picture_from_svg(budget,
                                        svg_of_size("20", "1",
                                                    R"(<rect x="0" width="1" height="1" fill="#336699"/>)"
                                                    R"(<rect x="9" width="1" height="1" fill="#ff0000" )"
                                                    R"(fill-opacity="0.5"/>)"
                                                    R"(<rect x="17" width="1" height="1" fill="#3366cc" )"
                                                    R"(fill-opacity="0.2"/>)"),
                                        false, 0.0);
    ASSERT_TRUE(token) << token.error();
    const std::string png = base64_decode(token->text);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, static_cast<png_uint_32>(PNG_FORMAT_FLAG_ALPHA));
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    ASSERT_EQ(image.width, 40u);
    ASSERT_EQ(image.height, 2u);
    struct Case {
        int red, green, blue, alpha;
    };
    // Opacity 0.5 gives alpha 127.5, expected as 128, and 0.2 gives 51. The colour channels are
    // unpremultiplied, so half-transparent red still reads 255.
    const Case expected[] = {{0x33, 0x66, 0x99, 255}, {255, 0, 0, 128}, {0x33, 0x66, 0xcc, 51}, {0, 0, 0, 0}};
    const std::size_t columns[] = {0, 18, 34, 38};
    for (std::size_t square = 0; square < 4; ++square) {
        const png_byte* rgba = &pixels[(image.width + columns[square]) * 4];  // second row
        const Case& want = expected[square];
        // Premultiplied storage keeps a channel to within one step of alpha / 255.
        const int slack = want.alpha == 255 || want.alpha == 0 ? 0 : 255 / want.alpha + 2;
        EXPECT_NEAR(rgba[0], want.red, slack) << square;
        EXPECT_NEAR(rgba[1], want.green, slack) << square;
        EXPECT_NEAR(rgba[2], want.blue, slack) << square;
        EXPECT_NEAR(rgba[3], want.alpha, 1) << square;
    }
}

TEST(Picture, Declines) {
    Budget budget(nullptr, nullptr, false);
    EXPECT_EQ(picture_from_svg(budget, svg_of_size("0", "10"), false, 0).error(), "empty image");
    EXPECT_EQ(picture_from_svg(budget, std::string(2'097'153, ' '), false, 0).error(), "SVG budget");
    EXPECT_FALSE(picture_from_svg(budget, "<svg", false, 0));
    // None of the three refusals charged the budget.
    EXPECT_EQ(budget.pixels(), 0u);

    // This leaves room for 19,999 more pixels, so the 200 x 100 picture is refused while the 2 x 2
    // of a 1 x 1 picture fits.
    budget.add_pixels(8'388'608 - 19'999);
    EXPECT_EQ(picture_from_svg(budget, svg_of_size("100", "50"), false, 0).error(), "pixel budget");
    EXPECT_TRUE(picture_from_svg(budget, svg_of_size("1", "1"), false, 0));
}

// Refusal depends on the construct as well as the target: feImage and @import are refused even for
// a #fragment, while use and url() may point at one.
TEST(Picture, OutsideMaterialIsRefusedBeforeParsing) {
    const std::string_view refused[] = {
        R"(<image href="file:///etc/passwd" width="9" height="9"/>)",
        R"(<svg:image xlink:href="a.png"/>)",
        R"(<use href="other.svg#x"/>)",
        R"x(<rect fill="url(http://x/y#p)"/>)x",
        R"(<filter><feImage href="#x"/></filter>)",
        R"x(<style>@import url(#x);</style>)x",
    };
    for (auto body : refused) {
        EXPECT_TRUE(references_outside_material(svg_of_size("9", "9", body))) << body;
    }
    const std::string_view accepted[] = {R"(<use href="#glyph1"/>)", R"x(<path marker-end="url(#arrow)"/>)x",
                                         R"(<use xlink:href='#g'/>)"};
    for (auto body : accepted) {
        EXPECT_FALSE(references_outside_material(svg_of_size("9", "9", body))) << body;
    }
}

// Output is padded with '=' to a multiple of four.
TEST(Picture, Base64) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
    }
}

}  // namespace
}  // namespace tavi
