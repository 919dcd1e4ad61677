// tavi-thumbnailer: draws the top of a Markdown document into a PNG for file managers
// (share/thumbnailers/tavi-preview.thumbnailer). Exit status: 0 with the picture written; 1 when the
// document cannot be drawn in time or the picture cannot be written; 2 for a usage error or an
// unreadable document. A failure writes no file.
#include <csignal>
#include <cstdio>
#include <string_view>

#include <unistd.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#include "thumbnail.h"

namespace {

constexpr const char* kUsage =
    "usage: tavi-thumbnailer -s SIZE INPUT OUTPUT\n"
    "\n"
    "  Draws the top of the Markdown document INPUT (a path or a file:// URI) as a light page into the\n"
    "  PNG file OUTPUT, SIZE x SIZE pixels (1 to 4096).\n"
    "  --help     show this help\n"
    "  --version  show the version\n";

// File managers wait for thumbnailers; past this many seconds the document gets no picture. Builds
// with the address sanitizer run roughly ten times slower and get as much more time.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kTimeLimitSeconds = 30;
#else
constexpr unsigned kTimeLimitSeconds = 3;
#endif

int usageError(const char* message) {
    std::fprintf(stderr, "tavi-thumbnailer: %s\n%s", message, kUsage);
    return 2;
}

extern "C" void onTimeLimit(int) {
    static constexpr char message[] = "tavi-thumbnailer: the document took too long to draw\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

int fail(const char* input, const std::string& message, int status) {
    std::fprintf(stderr, "tavi-thumbnailer: %s: %s\n", input, message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<int> size;
    const char* input = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("tavi-thumbnailer 0.1.0");
            return 0;
        }
        if (arg == "-s" || arg == "--size") {
            if (i + 1 >= argc || !(size = tavi::thumbnailer::parseSize(argv[++i]))) {
                return usageError("-s takes a whole number from 1 to 4096");
            }
        } else if (arg.starts_with("-") && arg != "-") {
            return usageError("unknown option");
        } else if (input == nullptr) {
            input = argv[i];
        } else if (output == nullptr) {
            output = argv[i];
        } else {
            return usageError("too many arguments");
        }
    }
    if (!size || input == nullptr || output == nullptr) {
        return usageError("SIZE, INPUT and OUTPUT are needed");
    }
    const auto document = tavi::thumbnailer::documentUrl(QString::fromLocal8Bit(input));
    if (!document) {
        return fail(input, document.error(), 2);
    }

    std::signal(SIGALRM, onTimeLimit);
    alarm(kTimeLimitSeconds);
    // Never a display: the page is drawn into a picture.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QGuiApplication application(argc, argv);
        const auto picture = tavi::thumbnailer::renderThumbnail(*document, *size);
        // The picture is drawn; writing it is bounded by its size.
        alarm(0);
        if (!picture) {
            const auto& error = picture.error();
            const bool unreadable =
                error.domain == tavi::posixErrorDomain ||
                (error.domain == tavi::previewErrorDomain &&
                 (error.code == tavi::notRegularFile || error.code == tavi::fileTooLarge));
            status = fail(input, error.description, unreadable ? 2 : 1);
        } else if (const auto written = tavi::thumbnailer::writePng(*picture, QString::fromLocal8Bit(output));
                   !written) {
            status = fail(output, written.error(), 1);
        }
    }
    return status;
}
