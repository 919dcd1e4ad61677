// Serialises the payload: {"events":[...]} or {"error":"..."}, compact, NUL-terminated by the caller.
#pragma once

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

}  // namespace tavi
