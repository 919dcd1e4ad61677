#include <unistd.h>

#include <QStringDecoder>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <system_error>

#include "host/confined_open.h"
#include "host/images.h"
#include "host/input.h"

namespace tavi {
namespace {

constexpr std::string_view dataTypes[] = {"image/png",  "image/jpeg", "image/gif",
                                          "image/webp", "image/bmp",  "image/tiff"};

UnavailableImage unavailable(const char16_t* reason) {
    return UnavailableImage{QString::fromUtf16(reason)};
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent-decoding that fails on a malformed escape or on bytes that are not UTF-8.
std::optional<QString> percentDecoded(const QString& source) {
    const QByteArray utf8 = source.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        if (i + 2 >= utf8.size()) {
            return std::nullopt;
        }
        const int high = hexDigit(utf8[i + 1]);
        const int low = hexDigit(utf8[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// Standardise (remove "." and "..") first, then resolve symbolic links of whatever exists. A path
// whose links cannot be resolved (a loop, a folder we may not search) is not trusted at all.
std::expected<std::filesystem::path, PreviewError> resolved(const std::filesystem::path& path) {
    std::error_code error;
    auto real = std::filesystem::weakly_canonical(path.lexically_normal(), error);
    if (error) {
        return std::unexpected(posixError(error.value()));
    }
    return real;
}

ImageLookup inlinePicture(const QString& source, std::int64_t remaining) {
    const qsizetype comma = source.indexOf(QChar(u','));
    if (comma < 0) {
        return unavailable(u"内嵌图片无效");
    }
    const QString header = source.left(comma).toLower();
    bool known = false;
    for (std::string_view type : dataTypes) {
        if (header == QStringLiteral("data:") + QString::fromLatin1(type) + QStringLiteral(";base64")) {
            known = true;
        }
    }
    if (!known) {
        return unavailable(u"内嵌图片无效");
    }
    const QByteArray body = source.mid(comma + 1).toUtf8();
    const auto bytes = decodeBase64Strict(std::string_view(body.constData(), body.size()));
    if (!bytes) {
        return unavailable(u"内嵌图片无效");
    }
    if (auto bitmap = PreviewImages::decode(*bytes, remaining)) {
        return std::move(*bitmap);
    }
    return unavailable(u"内嵌图片无效");
}

ImageLookup remotePicture(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http") {
        return unavailable(u"图片地址不受支持");
    }
    // An "@" before the host counts as user information even when the name is empty.
    if (url.host().isEmpty() || !url.userInfo().isNull()) {
        return unavailable(u"图片地址不受支持");
    }
    if (url.host().toLower().endsWith(QStringLiteral(".invalid"))) {
        return unavailable(u"图片地址无效");
    }
    return RemoteImage{url};
}

ImageLookup localPicture(const QString& source, const QUrl& document, std::int64_t remaining) {
    const auto path = percentDecoded(source);
    if (!path || path->isEmpty() || path->startsWith(QChar(u'/')) || path->contains(QChar(u'\\')) ||
        path->contains(QChar(u'\0')) || source.contains(QChar(u'?')) || source.contains(QChar(u'#'))) {
        return unavailable(u"图片路径无效");
    }
    // Without a document folder there is nothing a relative path may be read from.
    if (!document.isLocalFile()) {
        return unavailable(u"无法读取图片");
    }
    const std::filesystem::path documentPath(document.toLocalFile().toStdString());
    const auto folder = resolved(documentPath.parent_path());
    if (!folder) {
        return PreviewImages::readFailure(folder.error());
    }
    if (!folder->is_absolute()) {
        return unavailable(u"无法读取图片");
    }
    const auto target = resolved(*folder / path->toStdString());
    if (!target) {
        return PreviewImages::readFailure(target.error());
    }

    // Inside means below the folder; the folder itself does not count.
    std::string prefix = folder->string();
    if (!prefix.ends_with('/')) {
        prefix += '/';
    }
    const std::string targetText = target->string();
    if (!targetText.starts_with(prefix) || targetText.size() == prefix.size()) {
        return unavailable(u"图片在文档目录之外");
    }

    // The checked path is opened again below the folder's own descriptor, with no link followed: a
    // link swapped in after the check fails the open instead of leading out of the folder.
    const auto fd = openConfined(folder->string(), targetText.substr(prefix.size()));
    if (!fd) {
        return PreviewImages::readFailure(posixError(fd.error()));
    }
    auto bytes = PreviewInput::readOpened(*fd, static_cast<std::uint64_t>(PreviewImages::maximumDataBytes));
    ::close(*fd);
    if (!bytes) {
        return PreviewImages::readFailure(bytes.error());
    }
    if (auto bitmap = PreviewImages::decode(*bytes, remaining)) {
        bitmap->file = QString::fromStdString(targetText);
        return std::move(*bitmap);
    }
    return unavailable(u"图片无效或超限");
}

}  // namespace

ImageLookup PreviewImages::readFailure(const PreviewError& error) {
    if (error.domain == posixErrorDomain && (error.code == EACCES || error.code == EPERM)) {
        return NeedsDirectory{};
    }
    return UnavailableImage{QString::fromUtf16(u"无法读取图片"), true};
}

ImageLookup PreviewImages::lookup(const QString& source, const QUrl& document, std::int64_t remaining) {
    if (remaining < 1) {
        return unavailable(u"图片已达预览上限");
    }
    if (source.toLower().startsWith(QStringLiteral("data:"))) {
        return inlinePicture(source, remaining);
    }
    // Strict parsing, like the platform's: spaces, backslashes and bad escapes are no URL.
    const QUrl url(source, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        return remotePicture(url);
    }
    return localPicture(source, document, remaining);
}

}  // namespace tavi
