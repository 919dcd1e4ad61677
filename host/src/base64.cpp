#include "host/images.h"

namespace tavi {

std::optional<QByteArray> decodeBase64Strict(std::string_view text) {
    // Qt's decoder accepts missing padding; the standard form does not.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    // Detach from the raw view of `text`.
    QByteArray decoded = *result;
    decoded.detach();
    return decoded;
}

}  // namespace tavi
