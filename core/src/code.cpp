// The budget's code operation: a code block becomes code_start, one text token per coloured span,
// code_end. Unknown languages, oversized blocks and lines, and lines the highlighter cannot colour
// stay uncoloured; only the budget's own messages end the operation.
#include <highlight/highlight.h>

#include "budget.h"
#include "token_kinds.h"

namespace tavi {

namespace {

constexpr std::size_t kMaxBlockBytes = 65'536;
constexpr std::size_t kMaxLineBytes = 8'192;  // line feed included

Status push_plain(Budget& budget, std::string_view text) {
    return budget.push(TokenView{.kind = kind::text, .text = text});
}

}  // namespace

Status Budget::code(std::string_view source, std::string_view language, bool dark) {
    if (auto ok = push(TokenView{.kind = kind::code_start, .text = language}); !ok) {
        return ok;
    }
    // Because the owed end is recorded here, a failure later on still leaves code_end for truncate
    // to close.
    opened(kind::code_end);
    // The end is settled only after its push succeeds; a failed push keeps it owed.
    const auto finish = [this]() -> Status {
        if (auto ok = push(TokenView{.kind = kind::code_end}); !ok) {
            return ok;
        }
        closed();
        return {};
    };
    const auto syntax = highlight::find_syntax(language);
    // With no known syntax, or a block over 64 KiB (say 70,000 bytes), the whole block goes out as
    // one uncoloured text token.
    if (!syntax || source.size() > kMaxBlockBytes) {
        if (auto ok = push_plain(*this, source); !ok) {
            return ok;
        }
        return finish();
    }
    highlight::LineHighlighter highlighter(*syntax, dark);
    std::size_t start = 0;
    // An empty source skips the loop, and the stream gets just code_start and code_end.
    while (start < source.size()) {
        const std::size_t feed = source.find('\n', start);
        // Each line keeps its line feed, and the last one may lack it: "a\nb" splits into "a\n"
        // and "b".
        const std::size_t end = feed == std::string_view::npos ? source.size() : feed + 1;
        const std::string_view line = source.substr(start, end - start);
        start = end;
        // Checked once per line, as well as on every push.
        if (auto ok = check(); !ok) {
            return ok;
        }
        if (line.size() > kMaxLineBytes) {
            if (auto ok = push_plain(*this, line); !ok) {
                return ok;
            }
            continue;
        }
        auto spans = highlighter.highlight_line(line);
        // A line the highlighter declines goes out plain, and colouring resumes with the next
        // line.
        if (!spans) {
            if (auto ok = push_plain(*this, line); !ok) {
                return ok;
            }
            continue;
        }
        for (const highlight::Span& span : *spans) {
            const TokenView token{.kind = kind::text,
                                  .text = span.text,
                                  .color = Rgb{span.color.r, span.color.g, span.color.b}};
            if (auto ok = push(token); !ok) {
                return ok;
            }
        }
    }
    return finish();
}

}  // namespace tavi
