#include "raw_grammar.h"

#include <simdjson.h>

#include <charconv>

namespace highlight {

namespace {

// Real grammars nest a dozen levels at most; the limit keeps the recursive walk bounded.
constexpr int kMaxDepth = 64;

using simdjson::dom::element;
using simdjson::dom::object;

struct Builder {
    RawGrammar& grammar;
    std::string error;

    std::optional<std::string> string_field(object obj, std::string_view key) {
        std::string_view value;
        if (obj[key].get_string().get(value) == simdjson::SUCCESS) {
            return std::string(value);
        }
        return std::nullopt;
    }

    bool captures(element value, RawCaptures& out, int depth) {
        auto add = [&](std::string_view key, element rule_value) -> bool {
            int number = 0;
            auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
            if (ec != std::errc() || number < 0 || number > 1000) {
                return true;  // not a capture number: ignored, as editors do
            }
            (void)ptr;
            object rule_obj;
            if (rule_value.get_object().get(rule_obj) != simdjson::SUCCESS) {
                return true;
            }
            const RawRule* rule = build(rule_obj, depth + 1);
            if (rule == nullptr) {
                return false;
            }
            out.emplace_back(number, rule);
            return true;
        };
        object obj;
        if (value.get_object().get(obj) == simdjson::SUCCESS) {
            for (auto field : obj) {
                if (!add(field.key, field.value)) {
                    return false;
                }
            }
            return true;
        }
        simdjson::dom::array arr;
        if (value.get_array().get(arr) == simdjson::SUCCESS) {
            int index = 0;
            for (element item : arr) {
                const std::string key = std::to_string(index++);
                if (!add(key, item)) {
                    return false;
                }
            }
        }
        return true;
    }

    bool repository(object obj, RawRepository& out, int depth) {
        for (auto field : obj) {
            object rule_obj;
            if (field.value.get_object().get(rule_obj) != simdjson::SUCCESS) {
                continue;
            }
            const RawRule* rule = build(rule_obj, depth + 1);
            if (rule == nullptr) {
                return false;
            }
            out.emplace(std::string(field.key), rule);
        }
        return true;
    }

    bool patterns(element value, std::vector<const RawRule*>& out, int depth) {
        simdjson::dom::array arr;
        if (value.get_array().get(arr) != simdjson::SUCCESS) {
            return true;
        }
        for (element item : arr) {
            object rule_obj;
            if (item.get_object().get(rule_obj) != simdjson::SUCCESS) {
                continue;
            }
            const RawRule* rule = build(rule_obj, depth + 1);
            if (rule == nullptr) {
                return false;
            }
            out.push_back(rule);
        }
        return true;
    }

    const RawRule* build(object obj, int depth) {
        if (depth > kMaxDepth) {
            error = "grammar nests too deeply";
            return nullptr;
        }
        RawRule& rule = grammar.storage.emplace_back();
        rule.name = string_field(obj, "name");
        rule.content_name = string_field(obj, "contentName");
        rule.match = string_field(obj, "match");
        rule.begin = string_field(obj, "begin");
        rule.end = string_field(obj, "end");
        rule.while_ = string_field(obj, "while");
        // An empty pattern counts as absent, as editors read these files: an empty end never
        // matches, an empty begin or match makes no rule of that kind.
        for (std::optional<std::string>* pattern : {&rule.match, &rule.begin, &rule.end, &rule.while_}) {
            if (pattern->has_value() && (*pattern)->empty()) {
                pattern->reset();
            }
        }
        rule.include = string_field(obj, "include");
        struct CaptureKey {
            std::string_view key;
            RawCaptures* out;
            bool* present;
        };
        const CaptureKey capture_keys[] = {
            {"captures", &rule.captures, &rule.has_captures},
            {"beginCaptures", &rule.begin_captures, &rule.has_begin_captures},
            {"endCaptures", &rule.end_captures, &rule.has_end_captures},
            {"whileCaptures", &rule.while_captures, &rule.has_while_captures},
        };
        for (const auto& key : capture_keys) {
            element value;
            if (obj[key.key].get(value) == simdjson::SUCCESS) {
                *key.present = value.is_object() || value.is_array();
                if (!captures(value, *key.out, depth)) {
                    return nullptr;
                }
            }
        }
        element value;
        if (obj["patterns"].get(value) == simdjson::SUCCESS && value.is_array()) {
            rule.patterns.emplace();
            if (!patterns(value, *rule.patterns, depth)) {
                return nullptr;
            }
        }
        object repo;
        if (obj["repository"].get_object().get(repo) == simdjson::SUCCESS) {
            rule.repository.emplace();
            if (!repository(repo, *rule.repository, depth)) {
                return nullptr;
            }
        }
        if (obj["applyEndPatternLast"].get(value) == simdjson::SUCCESS) {
            bool flag = false;
            int64_t number = 0;
            if (value.get_bool().get(flag) == simdjson::SUCCESS) {
                rule.apply_end_pattern_last = flag;
            } else if (value.get_int64().get(number) == simdjson::SUCCESS) {
                rule.apply_end_pattern_last = number != 0;
            }
        }
        return &rule;
    }
};

}  // namespace

std::expected<std::unique_ptr<RawGrammar>, std::string> parse_raw_grammar(std::string_view json) {
    simdjson::dom::parser parser;
    simdjson::padded_string padded(json);
    element doc;
    if (auto error = parser.parse(padded).get(doc); error != simdjson::SUCCESS) {
        return std::unexpected(std::string("grammar is not valid JSON: ") + simdjson::error_message(error));
    }
    object top;
    if (doc.get_object().get(top) != simdjson::SUCCESS) {
        return std::unexpected("grammar is not a JSON object");
    }
    auto grammar = std::make_unique<RawGrammar>();
    Builder builder{*grammar, {}};
    std::string_view scope;
    if (top["scopeName"].get_string().get(scope) != simdjson::SUCCESS || scope.empty()) {
        return std::unexpected("grammar has no scope name");
    }
    grammar->scope_name = std::string(scope);
    grammar->injection_selector = builder.string_field(top, "injectionSelector");

    RawRule& self = grammar->storage.emplace_back();
    self.name = grammar->scope_name;
    self.patterns.emplace();
    element value;
    if (top["patterns"].get(value) == simdjson::SUCCESS && !builder.patterns(value, *self.patterns, 0)) {
        return std::unexpected(builder.error);
    }
    grammar->self = &self;
    object repo;
    if (top["repository"].get_object().get(repo) == simdjson::SUCCESS &&
        !builder.repository(repo, grammar->repository, 0)) {
        return std::unexpected(builder.error);
    }
    object injections;
    if (top["injections"].get_object().get(injections) == simdjson::SUCCESS) {
        for (auto field : injections) {
            object rule_obj;
            if (field.value.get_object().get(rule_obj) != simdjson::SUCCESS) {
                continue;
            }
            const RawRule* rule = builder.build(rule_obj, 1);
            if (rule == nullptr) {
                return std::unexpected(builder.error);
            }
            grammar->injections.emplace_back(std::string(field.key), rule);
        }
    }
    return grammar;
}

}  // namespace highlight
