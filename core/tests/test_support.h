// Compact views of a conversion for table-driven tests.
#pragma once

#include <string>
#include <string_view>

#include "json_writer.h"
#include "quick_look_model.h"

namespace tavi::testing {

// "kind" or "kind:text" or "kind=value", joined by " | "; an error becomes "error:message".
inline std::string brief(std::string_view markdown, bool dark = false) {
    const auto result = preview(reinterpret_cast<const std::uint8_t*>(markdown.data()), markdown.size(), dark,
                                nullptr, nullptr);
    if (!result) {
        return "error:" + result.error();
    }
    std::string out;
    for (const auto& token : *result) {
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

// The exact payload the C interface would return.
inline std::string payload(std::string_view bytes) {
    const auto result =
        preview(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false, nullptr, nullptr);
    return result ? events_payload(*result) : error_payload(result.error());
}

}  // namespace tavi::testing
