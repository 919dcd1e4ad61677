#include "rasterize.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tavi {

namespace {

bool contains_ignoring_case(std::string_view text, std::string_view needle) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::search(text, needle, [&](char a, char b) { return lower(a) == lower(b); }).begin() !=
           text.end();
}

// Whether a reference's value (after optional quotes and spaces) points inside the document.
bool is_local_reference(std::string_view rest) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '"' || rest.front() == '\'')) {
        rest.remove_prefix(1);
    }
    return rest.starts_with('#');
}

bool has_outside_reference(std::string_view svg, std::string_view marker) {
    for (std::size_t at = svg.find(marker); at != std::string_view::npos; at = svg.find(marker, at + 1)) {
        if (!is_local_reference(svg.substr(at + marker.size()))) {
            return true;
        }
    }
    return false;
}

std::string_view error_text(GError* error) {
    return error != nullptr && error->message != nullptr ? std::string_view(error->message)
                                                         : std::string_view("SVG error");
}

// Straight channel values by alpha and premultiplied value, rounded as cairo's own PNG writer does.
constexpr auto kUnpremultiply = [] {
    std::array<std::array<std::uint8_t, 256>, 256> table{};
    for (std::uint32_t a = 1; a < 256; ++a)
        for (std::uint32_t c = 0; c <= a; ++c)
            table[a][c] = static_cast<std::uint8_t>((c * 255 + a / 2) / a);
    return table;
}();

// One row of cairo's premultiplied native-endian ARGB32 as straight-alpha RGBA bytes, written as words
// in memory order. Opaque and clear pixels (whose premultiplied channels are zero) only change byte
// order, in a loop the compiler vectorises; the few partly covered pixels are divided out afterwards.
void unpremultiply_row(const std::uint32_t* in, std::size_t width, std::uint32_t* out) {
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    const auto rgba = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        if constexpr (std::endian::native == std::endian::little)
            return r | g << 8 | b << 16 | a << 24;
        else
            return r << 24 | g << 16 | b << 8 | a;
    };
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t argb = in[x];
        out[x] = rgba((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
    }
    constexpr std::size_t kBlock = 16;
    for (std::size_t start = 0; start < width; start += kBlock) {
        const std::size_t end = std::min(width, start + kBlock);
        // (alpha + 1) & 0xFE is zero exactly for alpha 0 and 255: whole blocks are skipped without a branch
        // per pixel.
        std::uint32_t partial = 0;
        for (std::size_t x = start; x < end; ++x)
            partial |= ((in[x] >> 24) + 1) & 0xFE;
        if (partial == 0)
            continue;
        for (std::size_t x = start; x < end; ++x) {
            const std::uint32_t a = in[x] >> 24;
            if (a == 0 || a == 255)
                continue;
            const std::uint8_t* straight = kUnpremultiply[a].data();
            const std::uint32_t argb = in[x];
            out[x] =
                rgba(straight[(argb >> 16) & 0xFF], straight[(argb >> 8) & 0xFF], straight[argb & 0xFF], a);
        }
    }
}

struct PngOutput {
    std::string bytes;
    bool failed = false;           // the writer could not keep the bytes
    std::array<char, 96> error{};  // libpng's message when it gave up
};

// libpng's failures: keep the message and jump back to write_png_rows instead of printing it.
[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
    auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
    std::snprintf(out->error.data(), out->error.size(), "%s", message != nullptr ? message : "PNG error");
    png_longjmp(png, 1);
}

// Pictures are large and mostly flat colour or transparent: unfiltered rows with fast deflate settings
// cost a fraction of the default adaptive filtering at level 6, for files about a third larger.
constexpr int kPngCompressionLevel = 2;

// libpng reports its own failures by longjmp back to the setjmp below, so nothing between the two owns
// resources that need a destructor; our writer never jumps, it marks the output as failed instead.
bool write_png_rows(png_structp png, png_infop info, cairo_surface_t* surface, std::uint32_t* row) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, kPngCompressionLevel);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        unpremultiply_row(
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride),
            static_cast<std::size_t>(width), row);
        png_write_row(png, reinterpret_cast<png_const_bytep>(row));
    }
    png_write_end(png, info);
    return true;
}

// libpng and zlib ask for the same few blocks for every picture (zlib's window and hash tables among
// them). Handing them back to the system after each picture and faulting them in again for the next cost
// more than the encoding, so a thread keeps a few for its next picture.
class PngBlocks {
  public:
    PngBlocks() = default;
    PngBlocks(const PngBlocks&) = delete;
    PngBlocks& operator=(const PngBlocks&) = delete;
    ~PngBlocks() {
        for (void* block : kept_) {
            std::free(block);
        }
    }
    void* take(std::size_t bytes) {
        for (void*& block : kept_) {
            if (block != nullptr && size_of(block) == bytes) {
                void* found = block;
                block = nullptr;
                return static_cast<char*>(found) + kHeader;
            }
        }
        if (bytes > SIZE_MAX - kHeader) {
            return nullptr;
        }
        void* block = std::malloc(kHeader + bytes);
        if (block == nullptr) {
            return nullptr;
        }
        size_of(block) = bytes;
        return static_cast<char*>(block) + kHeader;
    }
    void give(void* data) {
        if (data == nullptr) {
            return;
        }
        void* block = static_cast<char*>(data) - kHeader;
        if (size_of(block) <= kKeptLimit) {
            for (void*& slot : kept_) {
                if (slot == nullptr) {
                    slot = block;
                    return;
                }
            }
        }
        std::free(block);
    }

  private:
    static constexpr std::size_t kHeader = 16;
    static constexpr std::size_t kKeptLimit = 512 * 1024;
    static std::size_t& size_of(void* block) { return *static_cast<std::size_t*>(block); }
    std::array<void*, 8> kept_{};
};

thread_local PngBlocks png_blocks;

// The surface as an 8-bit RGBA PNG with straight alpha.
std::expected<std::string, std::string> encode_png(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    PngOutput output;
    png_structp png = png_create_write_struct_2(
        PNG_LIBPNG_VER_STRING, &output, &png_failed, [](png_structp, png_const_charp) {}, nullptr,
        [](png_structp, png_alloc_size_t bytes) -> png_voidp { return png_blocks.take(bytes); },
        [](png_structp, png_voidp data) { png_blocks.give(data); });
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return std::unexpected(std::string("out of memory"));
    }
    png_set_write_fn(
        png, &output,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<PngOutput*>(png_get_io_ptr(p));
            if (out->failed)
                return;
            try {
                out->bytes.append(reinterpret_cast<const char*>(data), length);
            } catch (...) {
                out->failed = true;
            }
        },
        nullptr);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(cairo_image_surface_get_width(surface)));
    const bool written = write_png_rows(png, info, surface, row.data());
    png_destroy_write_struct(&png, &info);
    if (!written) {
        return std::unexpected(std::string(output.error.data()));
    }
    if (output.failed) {
        return std::unexpected(std::string("out of memory"));
    }
    return std::move(output.bytes);
}

}  // namespace

struct SvgPicture::Handle {
    RsvgHandle* rsvg = nullptr;
    ~Handle() {
        if (rsvg != nullptr)
            g_object_unref(rsvg);
    }
};

SvgPicture::SvgPicture(std::unique_ptr<Handle> handle, double width, double height)
    : handle_(std::move(handle)), width_(width), height_(height) {}
SvgPicture::SvgPicture(SvgPicture&&) noexcept = default;
SvgPicture& SvgPicture::operator=(SvgPicture&&) noexcept = default;
SvgPicture::~SvgPicture() = default;

bool references_outside_material(std::string_view svg) {
    return contains_ignoring_case(svg, "<image") || contains_ignoring_case(svg, ":image") ||
           contains_ignoring_case(svg, "feimage") || contains_ignoring_case(svg, "<!entity") ||
           contains_ignoring_case(svg, "@import") || contains_ignoring_case(svg, "xi:include") ||
           has_outside_reference(svg, "href=") || has_outside_reference(svg, "url(");
}

std::expected<SvgPicture, std::string> parse_svg(std::string_view svg) {
    if (references_outside_material(svg)) {
        return std::unexpected(std::string("SVG references outside material"));
    }
    GError* error = nullptr;
    RsvgHandle* rsvg =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (rsvg == nullptr) {
        std::string message(error_text(error));
        g_clear_error(&error);
        return std::unexpected(std::move(message));
    }
    auto handle = std::make_unique<SvgPicture::Handle>();
    handle->rsvg = rsvg;
    rsvg_handle_set_dpi(rsvg, 96.0);
    double width = 0;
    double height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(rsvg, &width, &height)) {
        // No absolute width and height: fall back to the view box.
        gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
        RsvgLength w{}, h{};
        RsvgRectangle viewbox{};
        rsvg_handle_get_intrinsic_dimensions(rsvg, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
        if (has_viewbox) {
            width = viewbox.width;
            height = viewbox.height;
        }
    }
    return SvgPicture(std::move(handle), width, height);
}

std::expected<std::string, std::string> SvgPicture::render_png(double scale, std::uint32_t width,
                                                               std::uint32_t height) const {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::unexpected(std::string("empty image"));
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    const RsvgRectangle viewport{0, 0, width_, height_};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle_->rsvg, cr, &viewport, &error);
    cairo_destroy(cr);
    if (!drawn) {
        std::string message(error_text(error));
        g_clear_error(&error);
        cairo_surface_destroy(surface);
        return std::unexpected(std::move(message));
    }
    auto png = encode_png(surface);
    cairo_surface_destroy(surface);
    return png;
}

}  // namespace tavi
