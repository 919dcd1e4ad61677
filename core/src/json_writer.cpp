/*
 * Writes the preview's JSON payloads, either into a std::string or into a MallocBuffer, through
 * shared templates that need only append and push_back. write_string copies each run of plain
 * bytes found by plain_prefix in one append and escapes the single byte that ends the run.
 * write_token writes keys in a fixed order from a TokenView. EventsWriter writes the array opener
 * when it is built, puts a comma before each token after the first, and closes the array in
 * finish, so every token call must come before finish.
 */
#include "json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavi {

namespace {

// Bytes that JSON strings cannot hold as they are.
constexpr std::array<bool, 256> kNeedsEscape = [] {
    // Marks the control bytes 0x00 to 0x1F, the quote and the backslash; bytes 0x80 and above are
    // not marked, so UTF-8 sequences are copied unchanged.
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[static_cast<std::size_t>(c)] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// The length of the leading run of bytes that need no escape, found sixteen or eight bytes at a time.
std::size_t plain_prefix(const char* begin, const char* end) {
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    // Only whole 16-byte blocks are tested here; a shorter tail falls through to the byte loop
    // below, which also does all the work when SSE2 is absent.
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A byte is a control character exactly when the unsigned maximum with 0x1F leaves 0x1F.
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, last_control), last_control);
        const __m128i special = _mm_or_si128(
            control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) {
            // The lowest set bit of the mask is the first special byte in the block, e.g. a quote
            // at offset 5 of the third block gives 32 + 5 = 37.
            return static_cast<std::size_t>(p - begin) + static_cast<std::size_t>(__builtin_ctz(mask));
        }
        p += 16;
    }
#endif
    for (; p != end && !kNeedsEscape[static_cast<unsigned char>(*p)]; ++p) {
    }
    return static_cast<std::size_t>(p - begin);
}

template <class Out>
void put(Out& out, std::string_view text) {
    out.append(text.data(), text.size());
}

template <class Out>
void write_escape(Out& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            put(out, "\\\"");
            break;
        case '\\':
            put(out, "\\\\");
            break;
        case '\b':
            put(out, "\\b");
            break;
        case '\f':
            put(out, "\\f");
            break;
        case '\n':
            put(out, "\\n");
            break;
        case '\r':
            put(out, "\\r");
            break;
        case '\t':
            put(out, "\\t");
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
    }
}

template <class Out>
void write_string(Out& out, std::string_view text) {
    out.push_back('"');
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        // When the text starts with a byte to escape, the plain run is empty and nothing is
        // appended before the escape.
        const std::size_t plain = plain_prefix(p, end);
        out.append(p, plain);
        p += plain;
        if (p != end) {
            write_escape(out, static_cast<unsigned char>(*p));
            ++p;
        }
    }
    out.push_back('"');
}

template <class Out>
void write_number(Out& out, double value) {
    // JSON has no NaN or infinity, so these are written as null.
    if (!std::isfinite(value)) {
        put(out, "null");
        return;
    }
    char buffer[64];
    // std::to_chars with no format gives the shortest text that reads back to the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
    put(out, digits);
    // Integral values print without a point, e.g. 3.0 gives "3" and becomes "3.0"; 1e20 prints as
    // "1e+20" and is left unchanged.
    if (digits.find_first_of(".e") == std::string_view::npos) {
        put(out, ".0");
    }
}

template <class Out>
void write_token(Out& out, const TokenView& token) {
    put(out, "{\"kind\":\"");
    put(out, token.kind);  // fixed names, nothing to escape
    out.push_back('"');
    // Empty text, source and diagram are omitted rather than written as empty strings; value and
    // color are written only when present.
    if (!token.text.empty()) {
        put(out, ",\"text\":");
        write_string(out, token.text);
    }
    if (token.value) {
        put(out, ",\"value\":");
        write_number(out, *token.value);
    }
    if (token.color) {
        put(out, ",\"color\":[");
        // The channels are joined by commas without spaces, e.g. [255,0,128].
        for (std::size_t i = 0; i < 3; ++i) {
            if (i != 0) {
                out.push_back(',');
            }
            char digits[4];
            const auto result = std::to_chars(digits, digits + sizeof digits, (*token.color)[i]);
            out.append(digits, static_cast<std::size_t>(result.ptr - digits));
        }
        out.push_back(']');
    }
    // Added after the original keys, so readers that know only those skip them.
    if (!token.source.empty()) {
        put(out, ",\"source\":");
        write_string(out, token.source);
    }
    if (!token.diagram.empty()) {
        put(out, ",\"diagram\":");
        write_string(out, token.diagram);
    }
    out.push_back('}');
}

template <class Out>
void write_error(Out& out, std::string_view message) {
    put(out, "{\"error\":");
    write_string(out, message);
    out.push_back('}');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    write_string(out, text);
}

void append_json_number(std::string& out, double value) {
    write_number(out, value);
}

void append_token(std::string& out, const Token& token) {
    write_token(out, view_of(token));
}

std::string events_payload(std::span<const Token> tokens) {
    // The reservation is an estimate: 16 bytes for the wrapper, plus 24 per token for keys and
    // punctuation, plus the token's string bytes. Escapes and numbers may exceed it, and then the
    // string simply grows.
    std::size_t estimate = 16;
    for (const auto& token : tokens) {
        estimate += 24 + string_bytes(view_of(token));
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
    std::string out;
    write_error(out, message);
    return out;
}

MallocBuffer::~MallocBuffer() {
    std::free(data_);
}

void MallocBuffer::reserve(std::size_t capacity) {
    if (capacity > capacity_) {
        // grow expects the room needed beyond the bytes already written, so reserving 1000 with 10
        // bytes written asks for 990 more.
        grow(capacity - size_);
    }
}

void MallocBuffer::grow(std::size_t more) {
    // Starts from 256 or the current capacity and doubles until enough free room remains, e.g.
    // capacity 256, size 200, more 100: 56 bytes are free, so capacity becomes 512.
    std::size_t capacity = capacity_ < 256 ? 256 : capacity_;
    while (capacity - size_ < more) {
        capacity *= 2;
    }
    auto* data = static_cast<char*>(std::realloc(data_, capacity));
    if (data == nullptr) {
        std::abort();  // memory exhaustion stops the process
    }
    data_ = data;
    capacity_ = capacity;
}

char* MallocBuffer::release() {
    // The NUL goes in through push_back, so room is made for it. Clearing the buffer afterwards
    // leaves the destructor nothing to free, and the caller owns the bytes.
    push_back('\0');
    char* data = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return data;
}

EventsWriter::EventsWriter(std::size_t expected_bytes) {
    out_.reserve(expected_bytes);
    put(out_, "{\"events\":[");
}

void EventsWriter::token(const TokenView& token) {
    if (!first_) {
        out_.push_back(',');
    }
    first_ = false;
    write_token(out_, token);
}

char* EventsWriter::finish() {
    put(out_, "]}");
    return out_.release();
}

char* malloc_error_payload(std::string_view message) {
    MallocBuffer out;
    // The 16 extra bytes cover the {"error":""} wrapper and the NUL; escapes grow the buffer
    // further.
    out.reserve(message.size() + 16);
    write_error(out, message);
    return out.release();
}

}  // namespace tavi
