// tavi-mermaid [--dark] FILE: draws one Mermaid diagram and writes its SVG to standard output.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bounded_read.h"
#include "mermaid/render.h"

// Exits 2 for a usage error or unreadable input, 1 when the diagram cannot be drawn, and 0 after
// writing the SVG.
int main(int argc, char** argv) {
    bool dark = false;
    std::string path;
    // Only `--dark` and one path are accepted; any other option or a second path is a usage error.
    // An empty argument is taken as the path but leaves it empty, so a later argument can still
    // fill it.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--dark")
            dark = true;
        else if (path.empty() && (arg.empty() || arg[0] != '-'))
            path = arg;
        else {
            std::fprintf(stderr, "usage: tavi-mermaid [--dark] FILE\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: tavi-mermaid [--dark] FILE\n");
        return 2;
    }
    auto read = mermaid::tools::read_bounded(path, mermaid::tools::inputLimit);
    if (!read) {
        std::fprintf(stderr, "tavi-mermaid: %s: %s\n", path.c_str(), read.error().c_str());
        return 2;
    }
    std::string text = std::move(*read);

    // The same look as the preview: its font family and, in dark appearance, its palette.
    mermaid::Config config;
    // The family also chooses the font file loaded below.
    config.font_family = "Hiragino Sans GB";
    config.dark_mode = dark;
    if (dark) {
        // Dark appearance uses the base theme with these variables overriding its colours.
        config.theme = "base";
        config.theme_variables = {
            {"background", "#202020"},       {"primaryColor", "#303030"},
            {"primaryTextColor", "#e6e6e6"}, {"primaryBorderColor", "#888888"},
            {"lineColor", "#c0c0c0"},        {"secondaryColor", "#262626"},
            {"tertiaryColor", "#303030"},    {"mainBkg", "#303030"},
            {"nodeBorder", "#7dbbff"},       {"clusterBkg", "#262626"},
            {"clusterBorder", "#888888"},    {"edgeLabelBackground", "#202020"},
            {"textColor", "#e6e6e6"},        {"titleColor", "#ffffff"},
        };
    }
    // Stays null when no file is found for the family or loading fails; a load failure is reported
    // but not fatal, and the request then carries a null font pointer.
    std::shared_ptr<const mermaid::FontContext> fonts;
    if (auto file = mermaid::font_file_for_family(config.font_family)) {
        std::vector<std::string> files{*file};
        if (auto loaded = mermaid::load_fonts(files))
            fonts = *loaded;
        else
            std::fprintf(stderr, "font: %s\n", loaded.error().c_str());
    }
    mermaid::Request request;
    request.text = text;
    // The request keeps raw pointers to `config` and `fonts`, so both must live until render
    // returns.
    request.config = &config;
    request.id_prefix = "tavi-mermaid-0";
    request.fonts = fonts.get();
    auto svg = mermaid::render(request);
    if (!svg) {
        std::fprintf(stderr, "%s\n", mermaid::describe(svg.error()).c_str());
        return 1;
    }
    // The SVG bytes are written as they are, with no trailing newline.
    std::fwrite(svg->data(), 1, svg->size(), stdout);
    return 0;
}
