// Compact views of a conversion for table-driven tests.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json_writer.h"
#include "quick_look_model.h"
#include "token_kinds.h"

namespace tavi::testing {

// "kind" or "kind:text" or "kind=value", joined by " | "; an error becomes "error:message"; a picture's
// PNG text shows as "png".
// A code block's spans are joined into one text, so that the view does not depend on how the
// highlighter splits and colours them.
inline std::string brief(const std::expected<std::vector<Token>, std::string>& result) {
    if (!result) {
        return "error:" + result.error();
    }
    std::vector<Token> tokens;
    bool in_code = false;
    for (const auto& token : *result) {
        const std::string_view kind = token.kind;
        if (in_code && kind == "text" && std::string_view(tokens.back().kind) == "text") {
            tokens.back().text += token.text;
            continue;
        }
        in_code = kind == "code_start" ? true : kind == "code_end" ? false : in_code;
        const bool picture = kind == "raster" || kind == "block_raster";
        // Pictures show as "png" when their text is a base64 PNG.
        tokens.push_back(Token{.kind = token.kind,
                               .text = picture && token.text.starts_with("iVBORw0KGgo") ? "png" : token.text,
                               .value = token.value});
    }
    std::string out;
    for (const auto& token : tokens) {
        if (!out.empty())
            out += " | ";
        out += token.kind;
        if (token.value) {
            std::string number;
            append_json_number(number, *token.value);
            out += "=" + number;
        }
        if (!token.text.empty())
            out += ":" + token.text;
    }
    return out;
}

inline std::string brief(std::string_view markdown, bool dark = false) {
    return brief(preview(reinterpret_cast<const std::uint8_t*>(markdown.data()), markdown.size(), dark,
                         nullptr, nullptr));
}

// Empty when every start token of the stream is closed by its own end token, in order; otherwise where
// the nesting breaks.
inline std::string nesting_fault(const std::vector<Token>& tokens) {
    std::vector<std::string_view> open;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view kind = tokens[i].kind;
        if (const std::string_view end = kind::end_of(kind); !end.empty()) {
            open.push_back(end);
        } else if (kind.ends_with("_end")) {
            if (open.empty() || open.back() != kind) {
                return "token " + std::to_string(i) + " " + std::string(kind) + " closes " +
                       (open.empty() ? std::string("nothing") : std::string(open.back()));
            }
            open.pop_back();
        }
    }
    return open.empty() ? std::string() : std::to_string(open.size()) + " left open";
}

// Cases of a token table: markdown and its brief view.
struct Case {
    std::string_view markdown;
    std::string_view tokens;
};

inline void expect_all(std::span<const Case> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(brief(c.markdown), c.tokens) << "markdown: " << c.markdown;
    }
}

// The exact payload the C interface would return.
inline std::string payload(std::string_view bytes) {
    const auto result =
        preview(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false, nullptr, nullptr);
    return result ? events_payload(*result) : error_payload(result.error());
}

}  // namespace tavi::testing
