/*
 * Renders Mermaid diagrams to SVG through the renderer library when its header exists at build
 * time; without it, every diagram is answered as an unknown type. Each call takes a process-wide
 * number for its element id prefix, builds the JSON configuration from the dark flag and optional
 * palette, and passes the renderer the fonts that diagram_fonts() loads once. The font source can
 * be replaced only until that first load reads it, which font_source_mutex and font_source_used
 * enforce together.
 */
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "native/mermaid_glue.h"
#include "native/native.h"

#if __has_include("mermaid/render.h")
#include "mermaid/render.h"
#define TAVI_HAVE_MERMAID 1
#endif

namespace tavi::native {

namespace {

// Advanced by every call, including failed renders and builds without the renderer, so no two
// diagrams of one process share an id prefix.
std::atomic<std::uint64_t> diagram_counter{0};

std::string colour_text(std::uint32_t rgb) {
    char text[8];
    // Masked to 24 bits; eight characters hold '#', six hex digits and the terminator. For
    // example, 0x7dbbff becomes "#7dbbff".
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

// The font source, read once by the first diagram; the flag closes it to later changes.
std::mutex font_source_mutex;
DiagramFontSource font_source;
bool font_source_used = false;

#ifdef TAVI_HAVE_MERMAID

constexpr const char* kDiagramFontFamily = "Hiragino Sans GB";

// Loaded once per process; absent when the font cannot be read, and text is then measured by estimate.
const mermaid::FontContext* diagram_fonts() {
    // Runs once per process. The lock covers only copying the source and setting the flag, so any
    // later set_diagram_font_source() returns false.
    static const std::shared_ptr<const mermaid::FontContext> fonts = [] {
        DiagramFontSource source;
        {
            std::lock_guard lock(font_source_mutex);
            font_source_used = true;
            source = font_source;
        }
        std::string file = source.file;
        std::error_code ignored;
        // The error_code overload keeps exists() from throwing, and a failed check counts as
        // missing. If resolution finds nothing, the original path is kept and the load reports the
        // error.
        if (source.resolve_family && !std::filesystem::exists(file, ignored)) {
            // Elsewhere than on the original platform: the face fontconfig would draw the family with.
            file = mermaid::font_file_for_family(kDiagramFontFamily).value_or(file);
        }
        const std::string files[] = {file};
        auto loaded = mermaid::load_fonts(files);
        if (!loaded) {
            std::fprintf(stderr, "Mermaid 字体加载失败，改用估算测量：%s\n", loaded.error().c_str());
            // A null pointer makes diagram_fonts() return null, and the request then carries no
            // fonts.
            return std::shared_ptr<const mermaid::FontContext>();
        }
        return *loaded;
    }();
    return fonts.get();
}

#endif

}  // namespace

std::string mermaid_config_json(bool dark, const std::optional<Palette>& palette) {
    const char* theme = "default";
    // Palette theme 2 gives base and theme 1 gives dark; without a palette the dark flag decides.
    // For example, dark with a theme-0 palette gives default while darkMode is still true.
    if (palette && palette->theme == 2) {
        theme = "base";
    } else if ((palette && palette->theme == 1) || (!palette && dark)) {
        theme = "dark";
    }
    std::string json = "{\"theme\":\"";
    json += theme;
    json += "\",\"darkMode\":";
    json += dark ? "true" : "false";
    // The same family the font context is loaded for, so measured and drawn text use one face.
    json += ",\"fontFamily\":\"Hiragino Sans GB\"";
    // Theme variables are written only for the base theme, which is the only theme that reads them
    // here.
    if (palette && palette->theme == 2) {
        // Variable name and the palette entry it takes.
        static constexpr std::pair<const char*, int> kVariables[] = {
            {"background", 0}, {"primaryColor", 1},   {"primaryTextColor", 2}, {"primaryBorderColor", 3},
            {"lineColor", 4},  {"secondaryColor", 5}, {"tertiaryColor", 6},    {"mainBkg", 1},
            {"nodeBorder", 7}, {"clusterBkg", 5},     {"clusterBorder", 3},    {"edgeLabelBackground", 0},
            {"textColor", 2},  {"titleColor", 8}};
        json += ",\"themeVariables\":{";
        bool first = true;
        for (const auto& [name, index] : kVariables) {
            if (!first)
                json += ',';
            first = false;
            json += '"';
            json += name;
            json += "\":\"";
            // Every index in the table is 0 to 8, within the palette's nine colours.
            json += colour_text(palette->colours[static_cast<std::size_t>(index)]);
            json += '"';
        }
        json += '}';
    }
    json += '}';
    return json;
}

std::uint64_t next_diagram_number() {
    // Reads without advancing, so this is the number the next fetch_add will hand out.
    return diagram_counter.load();
}

bool set_diagram_font_source(DiagramFontSource source) {
    std::lock_guard lock(font_source_mutex);
    if (font_source_used)
        return false;
    font_source = std::move(source);
    return true;
}

std::expected<std::string, std::string> mermaid_svg_with_palette(
    std::string_view source, bool dark, const std::optional<Palette>& palette,
    std::chrono::steady_clock::time_point deadline) {
    // Taken before the build check, so the counter advances even when no renderer exists.
    const std::uint64_t n = diagram_counter.fetch_add(1);
#ifdef TAVI_HAVE_MERMAID
    const mermaid::FontContext* fonts = diagram_fonts();
    const std::string id_prefix = "tavi-mermaid-" + std::to_string(n);
    auto config = mermaid::parse_config(mermaid_config_json(dark, palette));
    if (!config) {
        return std::unexpected("Mermaid 渲染失败：" + config.error());
    }
    mermaid::Request request;
    request.text = source;
    // Points at the local config, which outlives the render call.
    request.config = &*config;
    request.id_prefix = id_prefix;
    request.deadline = deadline;
    request.fonts = fonts;
    auto svg = mermaid::render(request);
    if (!svg) {
        // Unknown types get the same message as a build without the renderer, so the preview
        // treats both alike.
        if (svg.error().kind == mermaid::ErrorKind::UnknownDiagram) {
            return std::unexpected(std::string("未识别的 Mermaid 图表类型"));
        }
        return std::unexpected("Mermaid 渲染失败：" + mermaid::describe(svg.error()));
    }
    return std::move(*svg);
#else
    (void)n, (void)source, (void)dark, (void)palette, (void)deadline;
    return std::unexpected(std::string("未识别的 Mermaid 图表类型"));
#endif
}

std::expected<std::string, std::string> mermaid_svg(std::string_view source, bool dark,
                                                    std::chrono::steady_clock::time_point deadline) {
    // The dark appearance takes our palette; the light one the renderer's default theme.
    return mermaid_svg_with_palette(source, dark, dark ? std::optional<Palette>(kDarkPalette) : std::nullopt,
                                    deadline);
}

void load_diagram_fonts() {
#ifdef TAVI_HAVE_MERMAID
    (void)diagram_fonts();
#endif
}

std::string mermaid_type(std::string_view source) {
#ifdef TAVI_HAVE_MERMAID
    return mermaid::detect_diagram_type(source);
#else
    (void)source;
    return {};
#endif
}

}  // namespace tavi::native
