// Time from a render request to the text installed in the preview's text view, offscreen.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextDocument>

#include "host/controller/render_queue.h"
#include "host/input.h"
#include "host/renderer.h"
#include "view/picture_object.h"
#include "view/preview_window.h"
#include "view/styled_document.h"

namespace {

QString sourceFile(const char* relative) {
    const char* root = std::getenv("TAVI_SOURCE_DIR");
    return QDir(QString::fromLocal8Bit(root != nullptr ? root : ".")).filePath(QString::fromUtf8(relative));
}

// Prose with inline styles, lists, code, a table and a quote, repeated to just under the 1 MiB
// document limit. Paragraphs are long so that the whole stays within the library's token budget, as
// a real document of that size would: a megabyte of one-word paragraphs is refused, not rendered.
std::string largeDocumentChunk() {
    const std::string sentence =
        "The preview lays out ordinary prose at the width of the window, line after line, ";
    std::string prose;
    while (prose.size() < 1800) {
        prose += sentence;
    }
    return "## Section\n\n" + prose +
           "with *emphasis*, **strong** and `code` and a [link](https://example.com) " + prose +
           "to the end.\n\n" + prose + "\n\n- one item of a list\n- two\n  - nested item\n\n" +
           "```cpp\nint main() { return 0; }\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n> quoted text\n\n";
}

QString largeDocument(const QTemporaryDir& dir) {
    const std::string chunk = largeDocumentChunk();
    const QString path = dir.filePath(QStringLiteral("large.md"));
    std::ofstream out(path.toStdString(), std::ios::binary);
    for (std::size_t written = 0; written + chunk.size() <= 1048576; written += chunk.size()) {
        out << chunk;
    }
    return path;
}

void renderToInstalled(benchmark::State& state, const QString& path) {
    tavi::app::PreviewWindow window(false);
    window.show();
    const QUrl url = QUrl::fromLocalFile(path);
    for (auto _ : state) {
        QEventLoop loop;
        std::optional<tavi::PreviewError> failure;
        window.controller().preparePreviewOfFile(url, [&](std::optional<tavi::PreviewError> error) {
            failure = std::move(error);
            loop.quit();
        });
        loop.exec();
        if (failure) {
            state.SkipWithError(failure->description.c_str());
            break;
        }
    }
}

void BM_ShowcaseToInstalledText(benchmark::State& state) {
    renderToInstalled(state, sourceFile("examples/showcase.md"));
}

void BM_OneMebibyteToInstalledText(benchmark::State& state) {
    QTemporaryDir dir;
    renderToInstalled(state, largeDocument(dir));
}

// The showcase's three stages on their own, in CPU time of the whole process: the library's tokens,
// the host's styled text, and the Qt document built and laid out at the window's width.
const QUrl& showcaseUrl() {
    static const QUrl url = QUrl::fromLocalFile(sourceFile("examples/showcase.md"));
    return url;
}

std::vector<tavi::PreviewToken> showcaseTokens() {
    tavi::PreviewCancellation cancellation;
    auto tokens = tavi::PreviewInput::tokens(showcaseUrl(), false, cancellation);
    return tokens ? std::move(*tokens) : std::vector<tavi::PreviewToken>{};
}

tavi::StyledText showcaseText(const std::vector<tavi::PreviewToken>& tokens) {
    tavi::NativeMarkdownRenderer renderer(showcaseUrl(), std::make_shared<tavi::PreviewCancellation>(),
                                          false);
    auto text = renderer.render(tokens);
    return text ? std::move(*text) : tavi::StyledText{};
}

void BM_ShowcaseTokens(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(showcaseTokens());
    }
}

void BM_ShowcaseStyledText(benchmark::State& state) {
    const std::vector<tavi::PreviewToken> tokens = showcaseTokens();
    for (auto _ : state) {
        benchmark::DoNotOptimize(showcaseText(tokens));
    }
}

void BM_ShowcaseDocumentLayout(benchmark::State& state) {
    const tavi::StyledText text = showcaseText(showcaseTokens());
    QTextDocument document;
    tavi::app::installPictureObjects(document);
    document.setTextWidth(760);
    for (auto _ : state) {
        tavi::app::fillDocument(document, text, QPalette());
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    }
}

BENCHMARK(BM_ShowcaseTokens)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ShowcaseStyledText)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ShowcaseDocumentLayout)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ShowcaseToInstalledText)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_OneMebibyteToInstalledText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication application(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        tavi::sharedRenderQueue().shutdown();
    }
    return status;
}
