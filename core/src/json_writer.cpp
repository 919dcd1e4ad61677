#include "json_writer.h"

#include <array>
#include <charconv>
#include <cmath>

namespace tavi {

namespace {

// Bytes that JSON strings cannot hold as they are.
constexpr std::array<bool, 256> kNeedsEscape = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[static_cast<std::size_t>(c)] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* plain = text.data();  // start of the run not yet copied
    const char* end = text.data() + text.size();
    for (const char* p = plain; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!kNeedsEscape[c]) {
            continue;
        }
        out.append(plain, p);
        plain = p + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(plain, end);
    out.push_back('"');
}

void append_json_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += digits;
    if (digits.find_first_of(".e") == std::string_view::npos) {
        out += ".0";
    }
}

void append_token(std::string& out, const Token& token) {
    out += "{\"kind\":\"";
    out += token.kind;  // fixed names, nothing to escape
    out += '"';
    if (!token.text.empty()) {
        out += ",\"text\":";
        append_json_string(out, token.text);
    }
    if (token.value) {
        out += ",\"value\":";
        append_json_number(out, *token.value);
    }
    if (token.color) {
        const auto& c = *token.color;
        out += ",\"color\":[";
        out += std::to_string(c[0]);
        out += ',';
        out += std::to_string(c[1]);
        out += ',';
        out += std::to_string(c[2]);
        out += ']';
    }
    out += '}';
}

std::string events_payload(std::span<const Token> tokens) {
    std::size_t estimate = 16;
    for (const auto& token : tokens) {
        estimate += 24 + token.text.size();
    }
    std::string out;
    out.reserve(estimate);
    out += "{\"events\":[";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        append_token(out, tokens[i]);
    }
    out += "]}";
    return out;
}

std::string error_payload(std::string_view message) {
    std::string out = "{\"error\":";
    append_json_string(out, message);
    out += '}';
    return out;
}

}  // namespace tavi
