// Time per diagram: Mermaid text to SVG, and the whole picture path (SVG to a PNG at twice the size).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "mermaid/render.h"

namespace {

std::string flowchart(int nodes) {
    // A layered graph with a few cross links and labels, like hand-written process diagrams.
    std::string s = "flowchart TD\n";
    for (int i = 1; i < nodes; ++i) {
        int parent = (i - 1) / 2;
        s += "  n" + std::to_string(parent) + "[Step " + std::to_string(parent) + "] -->";
        if (i % 5 == 0)
            s += "|branch " + std::to_string(i) + "|";
        s += " n" + std::to_string(i) + "[Step " + std::to_string(i) + "]\n";
        if (i % 7 == 0 && i > 3)
            s += "  n" + std::to_string(i) + " -.-> n" + std::to_string(i / 3) + "\n";
    }
    return s;
}

std::string sequence(int messages) {
    std::string s =
        "sequenceDiagram\n  participant A as Browser\n  participant B as Server\n  participant C as "
        "Database\n";
    for (int i = 0; i < messages; ++i) {
        const char* pairs[] = {"A->>B", "B->>C", "C-->>B", "B-->>A"};
        s += std::string("  ") + pairs[i % 4] + ": message number " + std::to_string(i) + "\n";
        if (i % 10 == 5)
            s += "  Note over A,B: checkpoint " + std::to_string(i) + "\n";
    }
    return s;
}

const std::string kPie =
    "pie showData\n  title Languages\n  \"C++\" : 45\n  \"Rust\" : 25\n  \"Go\" : 15\n  \"Other\" : 15\n";

std::shared_ptr<const mermaid::FontContext> fonts() {
    static std::shared_ptr<const mermaid::FontContext> ctx = [] {
        std::shared_ptr<const mermaid::FontContext> out;
        if (auto file = mermaid::font_file_for_family("Hiragino Sans GB")) {
            std::vector<std::string> files{*file};
            if (auto loaded = mermaid::load_fonts(files))
                out = *loaded;
        }
        return out;
    }();
    return ctx;
}

std::string render_svg(const std::string& text) {
    static const mermaid::Config config = [] {
        mermaid::Config c;
        c.font_family = "Hiragino Sans GB";
        return c;
    }();
    mermaid::Request r;
    r.text = text;
    r.config = &config;
    r.id_prefix = "bench-0";
    r.fonts = fonts().get();
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto out = mermaid::render(r);
    return out ? *out : std::string();
}

cairo_status_t discard(void*, const unsigned char*, unsigned int) {
    return CAIRO_STATUS_SUCCESS;
}

// SVG to PNG as the preview does it: parse, draw at twice the size (longest side at most 2048), encode.
bool rasterise(const std::string& svg) {
    GError* error = nullptr;
    RsvgHandle* h =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!h) {
        if (error)
            g_error_free(error);
        return false;
    }
    double w = 0, hgt = 0;
    rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hgt);
    double s = std::min(2048 / std::max(w, hgt), 2.0);
    int pw = static_cast<int>(std::ceil(w * s)), ph = static_cast<int>(std::ceil(hgt * s));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, w * s, hgt * s};
    bool ok = rsvg_handle_render_document(h, cr, &viewport, nullptr);
    cairo_surface_write_to_png_stream(surface, discard, nullptr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(h);
    return ok;
}

void BM_FlowchartSvg(benchmark::State& state) {
    std::string text = flowchart(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(render_svg(text));
}
BENCHMARK(BM_FlowchartSvg)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_FlowchartPicture(benchmark::State& state) {
    std::string text = flowchart(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(rasterise(render_svg(text)));
}
BENCHMARK(BM_FlowchartPicture)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_SequencePicture(benchmark::State& state) {
    std::string text = sequence(30);
    for (auto _ : state)
        benchmark::DoNotOptimize(rasterise(render_svg(text)));
}
BENCHMARK(BM_SequencePicture)->Unit(benchmark::kMillisecond);

void BM_PiePicture(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rasterise(render_svg(kPie)));
}
BENCHMARK(BM_PiePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
