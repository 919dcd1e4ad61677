// The host's hot paths: decoding a large payload, rendering a long token stream, and turning a
// 4,000 x 3,000 photograph into its thumbnail.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "host/images.h"
#include "host/payload.h"
#include "host/renderer.h"

namespace {

// About `tokens` tokens shaped like a real document's: paragraphs with emphasis, links, code blocks
// with coloured spans, lists and tables.
std::string makePayload(int tokens) {
    // Builds the JSON as text pieces; add() puts a comma before every token except the first.
    std::string out = R"({"events":[)";
    int written = 0;
    auto add = [&](const std::string& token) {
        if (written++ > 0) {
            out += ',';
        }
        out += token;
    };
    // The count is checked only between sections, and each section adds 138 tokens, so the total
    // overshoots; a request for 30,000 tokens gives 218 sections, or 30,084 tokens.
    for (int section = 0; written < tokens; ++section) {
        add(R"({"kind":"heading","value":2.0})");
        add(R"({"kind":"text","text":"Section )" + std::to_string(section) + R"("})");
        add(R"({"kind":"heading_end"})");
        add(R"({"kind":"paragraph"})");
        for (int i = 0; i < 6; ++i) {
            // Inside the raw string, \" stays a JSON escaped quote, and ü goes in as raw bytes, so
            // the decoder meets both an escape and multibyte text.
            add(R"({"kind":"text","text":"Some prose of a paragraph with a few words in it, \"quoted\" and ü. "})");
            add(R"({"kind":"strong"})");
            add(R"({"kind":"text","text":"bold"})");
            add(R"({"kind":"strong_end"})");
            add(R"({"kind":"link","text":"https://example.com/page"})");
            add(R"({"kind":"text","text":"a link"})");
            add(R"({"kind":"link_end"})");
        }
        add(R"({"kind":"paragraph_end"})");
        add(R"({"kind":"code_start","text":"rust"})");
        for (int i = 0; i < 10; ++i) {
            // Colours are three-number arrays; the newline token carries the JSON escape \n, not a
            // real newline.
            add(R"({"kind":"text","text":"let","color":[215,58,73]})");
            add(R"({"kind":"text","text":" value = compute(42);","color":[36,41,46]})");
            add(R"({"kind":"text","text":"\n"})");
        }
        add(R"({"kind":"code_end"})");
        add(R"({"kind":"list","value":1.0})");
        for (int i = 0; i < 4; ++i) {
            add(R"({"kind":"item"})");
            add(R"({"kind":"text","text":"item text"})");
            add(R"({"kind":"item_end"})");
        }
        add(R"({"kind":"list_end"})");
        add(R"({"kind":"table","value":3.0})");
        add(R"({"kind":"table_head"})");
        for (int c = 0; c < 3; ++c) {
            add(R"({"kind":"cell"})");
            add(R"({"kind":"text","text":"head"})");
            add(R"({"kind":"cell_end"})");
        }
        add(R"({"kind":"table_head_end"})");
        for (int r = 0; r < 3; ++r) {
            add(R"({"kind":"row"})");
            for (int c = 0; c < 3; ++c) {
                add(R"({"kind":"cell"})");
                add(R"({"kind":"text","text":"cell"})");
                add(R"({"kind":"cell_end"})");
            }
            add(R"({"kind":"row_end"})");
        }
        add(R"({"kind":"table_end"})");
    }
    return out + "]}";
}

const std::string& largePayload() {
    // Far beyond the library's 30,000 tokens: the decoder must stay fast on what it may be handed.
    static const std::string payload = makePayload(300000);
    return payload;
}

void BM_DecodePayload(benchmark::State& state) {
    const std::string& payload = largePayload();
    for (auto _ : state) {
        auto decoded = tavi::decodePayload(payload);
        benchmark::DoNotOptimize(decoded);
    }
    // Reports throughput in bytes of JSON text per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payload.size()));
    state.counters["payload_MB"] = static_cast<double>(payload.size()) / 1e6;
}
BENCHMARK(BM_DecodePayload)->Unit(benchmark::kMillisecond);

void BM_RenderTokens(benchmark::State& state) {
    // The library's token limit.
    const auto tokens = *tavi::decodePayload(makePayload(30000))->events;
    for (auto _ : state) {
        // A new renderer with its own cancellation object in every iteration, so nothing carries
        // over between iterations and construction is part of the time.
        tavi::NativeMarkdownRenderer renderer(QUrl::fromLocalFile("/nonexistent/doc.md"),
                                              std::make_shared<tavi::PreviewCancellation>(), false);
        auto text = renderer.render(tokens);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(tokens.size()));
}
BENCHMARK(BM_RenderTokens)->Unit(benchmark::kMillisecond);

void BM_PhotoThumbnail(benchmark::State& state) {
    // Each pixel comes from x and y modulo 256, giving a patterned image built once, outside the
    // timing.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Encoded to JPEG in memory once, so every iteration decodes the same bytes within the
    // preview's pixel budget.
    QImageWriter(&buffer, "jpeg").write(photo);
    for (auto _ : state) {
        auto bitmap = tavi::PreviewImages::decode(jpeg, tavi::PreviewImages::pixelBudget);
        benchmark::DoNotOptimize(bitmap);
    }
    state.counters["jpeg_MB"] = static_cast<double>(jpeg.size()) / 1e6;
}
BENCHMARK(BM_PhotoThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
