// The budget's image operation: formulas and diagrams become PNG picture tokens, each request
// bounded in number and source size before any drawing starts.
#include "budget.h"

namespace tavi {

namespace {

constexpr std::uint64_t kMaxPictures = 64;
constexpr std::size_t kMaxSourceBytes = 8'192;

}  // namespace

std::expected<Token, std::string> Budget::image(std::string_view source, bool /*display*/, bool /*diagram*/,
                                                bool /*dark*/) {
    // Counted before any test, so declined requests use up the allowance too.
    ++pictures_;
    if (pictures_ > kMaxPictures || source.size() > kMaxSourceBytes) {
        return std::unexpected(std::string("enhancement budget"));
    }
    if (auto ok = check(); !ok) {
        return std::unexpected(ok.error());
    }
    // No renderer is linked in yet: the caller shows the source instead.
    return std::unexpected(std::string("no renderer"));
}

}  // namespace tavi
