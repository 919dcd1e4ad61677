// A TextMate grammar as written in its JSON file: rules, captures and repositories, before any
// compilation. Parsed once per scope name and shared read-only by every compiled grammar.
#pragma once

#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace highlight {

struct RawRule;
using RawRepository = std::map<std::string, const RawRule*, std::less<>>;
// Capture number -> rule; a capture object may carry its own patterns.
using RawCaptures = std::vector<std::pair<int, const RawRule*>>;

struct RawRule {
    std::optional<std::string> name;
    std::optional<std::string> content_name;
    std::optional<std::string> match;
    std::optional<std::string> begin;
    std::optional<std::string> end;
    std::optional<std::string> while_;
    std::optional<std::string> include;
    RawCaptures captures;
    RawCaptures begin_captures;
    RawCaptures end_captures;
    RawCaptures while_captures;
    bool has_captures = false;
    bool has_begin_captures = false;
    bool has_end_captures = false;
    bool has_while_captures = false;
    std::optional<std::vector<const RawRule*>> patterns;
    std::optional<RawRepository> repository;
    bool apply_end_pattern_last = false;
};

struct RawGrammar {
    std::string scope_name;
    std::optional<std::string> injection_selector;
    // The top-level rule: the grammar's patterns under its scope name ("$self").
    const RawRule* self = nullptr;
    RawRepository repository;
    // Injections declared by the grammar itself: selector -> rule.
    std::vector<std::pair<std::string, const RawRule*>> injections;
    std::deque<RawRule> storage;
};

// Parses a grammar's JSON text. Nesting deeper than a fixed limit is refused, as is a grammar
// without a scope name.
std::expected<std::unique_ptr<RawGrammar>, std::string> parse_raw_grammar(std::string_view json);

}  // namespace highlight
