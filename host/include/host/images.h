// Local and inline pictures: resolving a destination, reading it within the document's folder and
// decoding a bounded thumbnail. Nothing is fetched from the network.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <variant>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "host/attachment.h"
#include "host/error.h"

namespace tavi {

struct PreviewBitmap {
    PreviewImage image;
    std::int64_t bytes = 0;  // pixel bytes charged against the document's budget
    QString file;            // the local file it was read from, if any
};

struct RemoteImage {
    QUrl url;
};

struct UnavailableImage {
    QString reason;
    bool missing = false;  // the file could not be read (not there, or unreadable)
};

struct NeedsDirectory {};

using ImageLookup = std::variant<PreviewBitmap, RemoteImage, UnavailableImage, NeedsDirectory>;

struct PreviewImages {
    static constexpr std::int64_t pixelBudget = 33554432;
    static constexpr std::string_view folderAction = "tavi-preview://choose-image-directory";
    static constexpr int maximumImages = 64;
    static constexpr std::int64_t maximumDataBytes = 8388608;
    static constexpr int maximumSide = 1600;
    // Refuse pictures whose full-size decode (RGBA) would exceed this, before decoding anything.
    static constexpr std::int64_t maximumFullDecodeBytes = 268435456;

    // The accepted formats by the decoder's names: png, jpeg, gif, webp, bmp, tiff.
    static const std::set<QByteArray>& formats();

    static ImageLookup lookup(const QString& source, const QUrl& document, std::int64_t remaining);

    // A thumbnail of at most 1,600 pixels on its longer side, also bounded by `remaining` / 4
    // pixels, with the picture's orientation applied.
    static std::optional<PreviewBitmap> decode(const QByteArray& data, std::int64_t remaining);

    // How a failed read of a picture file is shown: permission errors ask for the folder.
    static ImageLookup readFailure(const PreviewError& error);
};

// Strict standard base64: the alphabet, padding to a multiple of four, nothing else.
std::optional<QByteArray> decodeBase64Strict(std::string_view text);

}  // namespace tavi
