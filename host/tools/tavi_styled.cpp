// tavi-styled [--dark] FILE: renders FILE the way the preview does and prints the styled text, one run
// per line with its attributes. Exit status 0 on success, 1 when the preview fails, 2 for usage.
#include <cstdio>
#include <cstring>
#include <memory>

#include <QFileInfo>
#include <QUrl>

#include "host/cancellation.h"
#include "host/input.h"
#include "host/renderer.h"
#include "host/styled_dump.h"

int main(int argc, char** argv) {
    bool dark = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dark") == 0) {
            dark = true;
        } else if (file == nullptr && argv[i][0] != '-') {
            file = argv[i];
        } else {
            file = nullptr;
            break;
        }
    }
    if (file == nullptr) {
        std::fprintf(stderr, "usage: tavi-styled [--dark] FILE\n");
        return 2;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(file)).absoluteFilePath());
    auto cancellation = std::make_shared<tavi::PreviewCancellation>();
    auto tokens = tavi::PreviewInput::tokens(url, dark, *cancellation);
    if (!tokens) {
        std::fprintf(stderr, "%s\n", tokens.error().description.c_str());
        return 1;
    }
    tavi::NativeMarkdownRenderer renderer(url, cancellation, dark);
    auto text = renderer.render(*tokens);
    if (!text) {
        std::fprintf(stderr, "%s\n", text.error().description.c_str());
        return 1;
    }
    std::fputs(tavi::dumpStyledText(*text).c_str(), stdout);
    return 0;
}
