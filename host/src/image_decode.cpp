#include <tiffio.h>

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "host/images.h"

namespace tavi {
namespace {

std::int64_t integerSquareRoot(std::int64_t n) {
    auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    while (root > 0 && root * root > n) {
        --root;
    }
    while ((root + 1) * (root + 1) <= n) {
        ++root;
    }
    return root;
}

// The size that fits `side` on the longer side, keeping the aspect ratio; never enlarged.
QSize thumbnailSize(QSize full, std::int64_t side) {
    const std::int64_t longer = std::max(full.width(), full.height());
    if (longer <= side) {
        return full;
    }
    auto scaled = [&](int length) {
        const auto value = (static_cast<std::int64_t>(length) * side + longer / 2) / longer;
        return static_cast<int>(std::max<std::int64_t>(value, 1));
    };
    return QSize(scaled(full.width()), scaled(full.height()));
}

}  // namespace

const std::set<QByteArray>& PreviewImages::formats() {
    static const std::set<QByteArray> names = [] {
        // Qt refuses allocations above this many MiB in any reader; our own header test refuses
        // anything larger first, so the two agree.
        QImageReader::setAllocationLimit(static_cast<int>(maximumFullDecodeBytes / 1048576));
        // The TIFF reader's library writes its complaints about odd directories to standard error;
        // a picture it cannot read shows as unavailable, so they are dropped.
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
        return std::set<QByteArray>{"png", "jpeg", "gif", "webp", "bmp", "tiff"};
    }();
    return names;
}

std::optional<PreviewBitmap> PreviewImages::decode(const QByteArray& data, std::int64_t remaining) {
    if (data.isEmpty() || data.size() > maximumDataBytes || remaining < 4) {
        return std::nullopt;
    }
    const auto& accepted = formats();

    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!accepted.contains(reader.format())) {
        return std::nullopt;
    }

    // The header's size decides the decode before any pixel memory is spent.
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty()) {
        return std::nullopt;
    }
    if (static_cast<std::int64_t>(full.width()) * full.height() * 4 > maximumFullDecodeBytes) {
        return std::nullopt;
    }
    const std::int64_t side = std::min<std::int64_t>(integerSquareRoot(remaining / 4), maximumSide);
    const QSize target = thumbnailSize(full, side);
    if (target != full) {
        // Readers that can (JPEG) decode straight at the reduced size.
        reader.setScaledSize(target);
    }
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // One display-ready layout for every format, so the charge is four bytes per pixel.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    const std::int64_t cost = static_cast<std::int64_t>(image.bytesPerLine()) * image.height();
    if (cost > remaining) {
        return std::nullopt;
    }
    return PreviewBitmap{PreviewImage::fromImage(std::move(image)), cost};
}

}  // namespace tavi
