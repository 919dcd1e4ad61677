#include "rasterize.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>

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
    // cairo's PNG writer turns its premultiplied pixels into straight-alpha RGBA.
    std::string png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(std::string(cairo_status_to_string(status)));
    }
    return png;
}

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

}  // namespace tavi
