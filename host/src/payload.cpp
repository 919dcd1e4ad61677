/*
 * Turns the library's JSON text into a PreviewPayload: a top-level object whose optional "events"
 * member is an array of token objects and whose optional "error" member is a string. decodePayload
 * parses with simdjson's DOM parser, walks the object and sends each array element to decodeToken,
 * which fills one PreviewToken from that element's keys. Any malformed piece fails the whole
 * payload with a PreviewError in payloadErrorDomain that carries the simdjson code and, for
 * tokens, the token's index. Unknown keys are skipped at both levels, and a null value leaves most
 * members absent.
 */
#include "host/payload.h"

#include <simdjson.h>

#include <string>

namespace tavi {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Every failure in this file goes through here, so all of them share one domain and one message
// prefix, with the simdjson code kept as the error's number.
PreviewError decodeError(simdjson::error_code code, std::string what) {
    return PreviewError{std::string(payloadErrorDomain), static_cast<int>(code),
                        "The preview payload could not be decoded: " + std::move(what)};
}

// For example, index 3 and "not an object" give the message "...: token 3: not an object."
PreviewError shapeError(simdjson::error_code code, std::size_t index, std::string_view what) {
    return decodeError(code, "token " + std::to_string(index) + ": " + std::string(what) + ".");
}

// Fields are read in the order they appear, so an error names the first bad field met, and "kind"
// is checked for presence only after all fields are read.
std::expected<PreviewToken, PreviewError> decodeToken(element item, std::size_t index) {
    simdjson::dom::object object;
    if (item.get_object().get(object) != simdjson::SUCCESS) {
        return std::unexpected(shapeError(simdjson::INCORRECT_TYPE, index, "not an object"));
    }
    PreviewToken token;
    bool hasKind = false;
    // Later duplicates of a key win, like in any map-building decoder.
    for (auto field : object) {
        const std::string_view key = field.key;
        const element value = field.value;
        // Computed once per field and consulted only by "text", "value" and "color", which treat
        // null as absent.
        const bool isNull = value.is_null();
        if (key == "kind") {
            std::string_view kind;
            // Unlike the other keys, a null or non-string "kind" fails the token instead of being
            // dropped.
            if (value.get_string().get(kind) != simdjson::SUCCESS) {
                return std::unexpected(
                    shapeError(simdjson::INCORRECT_TYPE, index, "\"kind\" is not a string"));
            }
            token.kind.assign(kind);
            hasKind = true;
        } else if (key == "text") {
            if (isNull) {
                token.text.reset();
                continue;
            }
            std::string_view text;
            if (value.get_string().get(text) != simdjson::SUCCESS) {
                return std::unexpected(
                    shapeError(simdjson::INCORRECT_TYPE, index, "\"text\" is not a string"));
            }
            token.text.emplace(text);
        } else if (key == "source" || key == "diagram") {
            // What a picture shows, in words: an extra that never costs the document, so anything
            // but a string counts as absent.
            std::optional<std::string>& field = key == "source" ? token.source : token.diagram;
            std::string_view text;
            if (value.get_string().get(text) == simdjson::SUCCESS) {
                field.emplace(text);
            } else {
                field.reset();
            }
        } else if (key == "value") {
            if (isNull) {
                token.value.reset();
                continue;
            }
            double number = 0;
            // Only a JSON number is accepted; the token then keeps the last number read for this
            // key.
            if (value.get_double().get(number) != simdjson::SUCCESS) {
                return std::unexpected(
                    shapeError(simdjson::INCORRECT_TYPE, index, "\"value\" is not a number"));
            }
            token.value = number;
        } else if (key == "color") {
            if (isNull) {
                token.color.reset();
                continue;
            }
            simdjson::dom::array array;
            if (value.get_array().get(array) != simdjson::SUCCESS) {
                return std::unexpected(
                    shapeError(simdjson::INCORRECT_TYPE, index, "\"color\" is not an array"));
            }
            std::vector<std::uint8_t> color;
            for (element component : array) {
                // The type test comes first, so 2.0 or true is rejected as a non-integer rather
                // than converted; any integer that cannot become an unsigned byte, such as -1 or
                // 256, is reported as outside 0-255. For example [255, 0, 128] gives three bytes.
                const element_type type = component.type();
                if (type != element_type::INT64 && type != element_type::UINT64) {
                    return std::unexpected(
                        shapeError(simdjson::INCORRECT_TYPE, index, "\"color\" holds a non-integer"));
                }
                std::uint64_t byte = 0;
                if (component.get_uint64().get(byte) != simdjson::SUCCESS || byte > 255) {
                    return std::unexpected(shapeError(simdjson::NUMBER_OUT_OF_RANGE, index,
                                                      "\"color\" holds a value outside 0-255"));
                }
                color.push_back(static_cast<std::uint8_t>(byte));
            }
            // The array may have any length, including none; an empty array still sets a present,
            // empty colour.
            token.color = std::move(color);
        }
    }
    if (!hasKind) {
        return std::unexpected(shapeError(simdjson::NO_SUCH_FIELD, index, "no \"kind\""));
    }
    return token;
}

}  // namespace

std::expected<PreviewPayload, PreviewError> decodePayload(std::string_view json) {
    // A fresh parser on each call means that no parsed state is shared between payloads.
    simdjson::dom::parser parser;
    element root;
    // Parse failures such as truncated JSON keep simdjson's own code and message.
    if (const auto code = parser.parse(json.data(), json.size()).get(root); code != simdjson::SUCCESS) {
        return std::unexpected(decodeError(code, simdjson::error_message(code)));
    }
    simdjson::dom::object object;
    // A top-level array, string or number is rejected; only an object can hold the two members.
    if (root.get_object().get(object) != simdjson::SUCCESS) {
        return std::unexpected(decodeError(simdjson::INCORRECT_TYPE, "the payload is not an object."));
    }

    PreviewPayload payload;
    for (auto field : object) {
        const std::string_view key = field.key;
        const element value = field.value;
        if (key == "events") {
            if (value.is_null()) {
                payload.events.reset();
                continue;
            }
            simdjson::dom::array array;
            if (value.get_array().get(array) != simdjson::SUCCESS) {
                return std::unexpected(decodeError(simdjson::INCORRECT_TYPE, "\"events\" is not an array."));
            }
            std::vector<PreviewToken> events;
            events.reserve(array.size());
            // Counted from 0, matching the index that shapeError reports.
            std::size_t index = 0;
            for (element item : array) {
                auto token = decodeToken(item, index++);
                if (!token) {
                    return std::unexpected(std::move(token.error()));
                }
                events.push_back(std::move(*token));
            }
            // A repeated "events" key replaces the earlier array, like a repeated token field.
            payload.events = std::move(events);
        } else if (key == "error") {
            if (value.is_null()) {
                payload.error.reset();
                continue;
            }
            std::string_view message;
            if (value.get_string().get(message) != simdjson::SUCCESS) {
                return std::unexpected(decodeError(simdjson::INCORRECT_TYPE, "\"error\" is not a string."));
            }
            payload.error.emplace(message);
        }
    }
    // An object with neither key gives a payload with both members absent, which tokens() delivers
    // as an empty token list.
    return payload;
}

}  // namespace tavi
