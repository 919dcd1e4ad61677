// Feeds arbitrary picture destinations to the image lookup of a document in a folder laid out with
// traps: links that lead out of it, to the picture outside it, and back in. Whatever the destination,
// only pictures below the document's folder may be read; the outside picture has a size no inside
// picture has, so reading it is seen. The confined open is fed the same bytes as a relative path,
// both ways, and must never hand out a descriptor of the outside file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>
#include <QUrl>

#include "host/confined_open.h"
#include "host/images.h"

namespace {

constexpr int kOutsideSide = 13;

// The folder tree, made once per process and removed at exit.
class Traps {
  public:
    Traps() {
        char name[] = "/tmp/tavi-lookup-fuzz-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            std::abort();
        }
        root_ = name;
        const QDir root(root_);
        root.mkpath("docs/sub");
        picture(kOutsideSide, "outside.png");
        picture(5, "docs/pic.png");
        picture(6, "docs/sub/deep.png");
        link("../outside.png", "docs/out.png");
        link(root_ + "/outside.png", "docs/absolute.png");
        link("pic.png", "docs/in.png");
        link("..", "docs/up");
        link("../up/outside.png", "docs/sub/twice.png");
        link("loop.png", "docs/loop.png");
        struct stat outside {};
        if (::stat((root_ + "/outside.png").toUtf8().constData(), &outside) != 0) {
            std::abort();
        }
        outside_ = outside.st_ino;
        folder_ = (root_ + "/docs").toStdString();
        document_ = QUrl::fromLocalFile(root_ + "/docs/doc.md");
    }
    Traps(const Traps&) = delete;
    Traps& operator=(const Traps&) = delete;
    ~Traps() { QDir(root_).removeRecursively(); }

    const QUrl& document() const { return document_; }
    const std::string& folder() const { return folder_; }
    bool isOutside(int descriptor) const {
        struct stat opened {};
        return ::fstat(descriptor, &opened) == 0 && opened.st_ino == outside_;
    }

  private:
    void picture(int side, const QString& path) const {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(0x336699);
        if (!image.save(root_ + "/" + path, "png")) {
            std::abort();
        }
    }
    void link(const QString& target, const QString& path) const {
        if (::symlink(target.toUtf8().constData(), (root_ + "/" + path).toUtf8().constData()) != 0) {
            std::abort();
        }
    }

    QString root_;
    std::string folder_;
    QUrl document_;
    ino_t outside_ = 0;
};

const Traps& traps() {
    static const Traps made;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    const Traps& tree = traps();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const tavi::ImageLookup found = tavi::PreviewImages::lookup(QString::fromUtf8(bytes), tree.document(),
                                                                tavi::PreviewImages::pixelBudget);
    if (const auto* bitmap = std::get_if<tavi::PreviewBitmap>(&found)) {
        // Inline (data:) pictures have no file; a file read must lie below the folder and not be
        // the outside picture under another name.
        if (!bitmap->file.isEmpty() &&
            (bitmap->image.pixels.width() == kOutsideSide ||
             !bitmap->file.startsWith(QString::fromStdString(tree.folder()) + u'/'))) {
            std::abort();
        }
    }

    const std::string relative(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    for (const auto walk : {tavi::ConfinedWalk::kernel, tavi::ConfinedWalk::components}) {
        if (const auto opened = tavi::openConfined(tree.folder(), relative, walk)) {
            const bool escaped = tree.isOutside(*opened);
            ::close(*opened);
            if (escaped) {
                std::abort();
            }
        }
    }
    return 0;
}
