// The budget's code operation: a code block becomes code_start, one text token per coloured span,
// code_end. Until a highlighter is linked in, no language is known and every block takes the
// uncoloured path.
#include "budget.h"
#include "token_kinds.h"

namespace tavi {

namespace {

constexpr std::size_t kMaxBlockBytes = 65'536;

Status push_plain(Budget& budget, std::string_view text) {
    return budget.push(Token{.kind = kind::text, .text = std::string(text)});
}

}  // namespace

Status Budget::code(std::string_view source, std::string_view language, bool /*dark*/) {
    if (auto ok = push(Token{.kind = kind::code_start, .text = std::string(language)}); !ok) {
        return ok;
    }
    const bool known_language = false;
    if (!known_language || source.size() > kMaxBlockBytes) {
        if (auto ok = push_plain(*this, source); !ok) {
            return ok;
        }
    }
    return push(Token{.kind = kind::code_end});
}

}  // namespace tavi
