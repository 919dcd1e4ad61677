// Serialises the payload: {"events":[...]} or {"error":"..."}, compact, NUL-terminated by the caller.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "token.h"

namespace tavi {

void append_json_string(std::string& out, std::string_view text);
// Shortest round-trip form, always with a fraction or exponent; null when not finite.
void append_json_number(std::string& out, double value);
void append_token(std::string& out, const Token& token);

std::string events_payload(std::span<const Token> tokens);
std::string error_payload(std::string_view message);

// A growing byte buffer from malloc, so that the finished payload is handed to C callers as it is.
class MallocBuffer {
  public:
    MallocBuffer() = default;
    MallocBuffer(const MallocBuffer&) = delete;
    MallocBuffer& operator=(const MallocBuffer&) = delete;
    ~MallocBuffer();

    void reserve(std::size_t capacity);
    void append(const char* bytes, std::size_t count) {
        if (count > capacity_ - size_) {
            grow(count);
        }
        __builtin_memcpy(data_ + size_, bytes, count);
        size_ += count;
    }
    void push_back(char c) {
        if (size_ == capacity_) {
            grow(1);
        }
        data_[size_++] = c;
    }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }
    // The bytes with a NUL after them; the caller frees them with free().
    char* release();

  private:
    void grow(std::size_t more);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The events payload written token by token as the conversion produces them.
class EventsWriter {
  public:
    explicit EventsWriter(std::size_t expected_bytes);
    void token(const TokenView& token);
    // The finished payload, malloc'd and NUL-terminated.
    char* finish();

  private:
    MallocBuffer out_;
    bool first_ = true;
};

// An error payload, malloc'd and NUL-terminated.
char* malloc_error_payload(std::string_view message);

}  // namespace tavi
