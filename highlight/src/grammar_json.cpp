// A grammar's JSON text read into a tree of rules, then written out in the packed form.
#include "grammar_json.h"

#include <simdjson.h>

#include <charconv>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "packed_grammar.h"

namespace highlight {

namespace {

// Rules point at each other through pointers into JsonGrammar::storage. The repository is ordered
// with std::less<>, so a string_view can be used as a lookup key.
struct JsonRule;
using JsonRepository = std::map<std::string, const JsonRule*, std::less<>>;
// Capture number -> rule; a capture object may carry its own patterns.
using JsonCaptures = std::vector<std::pair<int, const JsonRule*>>;

// One rule object as read from the JSON. A text field is empty when its key is missing or does not
// hold a string. The has_*captures flags record that the key held an object or an array, so the
// packer can tell an empty capture list from no captures at all.
struct JsonRule {
    std::optional<std::string> name;
    std::optional<std::string> content_name;
    std::optional<std::string> match;
    std::optional<std::string> begin;
    std::optional<std::string> end;
    std::optional<std::string> while_;
    std::optional<std::string> include;
    JsonCaptures captures;
    JsonCaptures begin_captures;
    JsonCaptures end_captures;
    JsonCaptures while_captures;
    bool has_captures = false;
    bool has_begin_captures = false;
    bool has_end_captures = false;
    bool has_while_captures = false;
    // Engaged only when "patterns" was an array, even an empty one. Array items that are not
    // objects are skipped.
    std::optional<std::vector<const JsonRule*>> patterns;
    std::optional<JsonRepository> repository;
    bool apply_end_pattern_last = false;
};

// The whole grammar as a tree. storage owns every rule and is a deque, so the pointers held in
// patterns, repositories, captures and self stay valid while later rules are appended.
struct JsonGrammar {
    std::string scope_name;
    std::optional<std::string> injection_selector;
    const JsonRule* self = nullptr;
    JsonRepository repository;
    // Each entry pairs the injection selector key with its rule, in the order the object's fields
    // are iterated.
    std::vector<std::pair<std::string, const JsonRule*>> injections;
    std::deque<JsonRule> storage;
};

// Real grammars nest a dozen levels at most; the limit keeps the recursive walk bounded.
constexpr int kMaxDepth = 64;

using simdjson::dom::element;
using simdjson::dom::object;

// Recursive walk over the simdjson DOM. Only the depth check writes error. Any other failure
// inside a nested rule is passed upward as nullptr or false until parse_tree turns it into the
// unexpected result.
struct Builder {
    JsonGrammar& grammar;
    std::string error;

    // A missing key and a value that is not a string both give nullopt; neither is an error.
    std::optional<std::string> string_field(object obj, std::string_view key) {
        std::string_view value;
        if (obj[key].get_string().get(value) == simdjson::SUCCESS) {
            return std::string(value);
        }
        return std::nullopt;
    }

    // Accepts an object keyed by capture number, or an array whose index is the number. Any other
    // value gives no captures and still succeeds. The result is false only when building a nested
    // rule failed.
    bool captures(element value, JsonCaptures& out, int depth) {
        auto add = [&](std::string_view key, element rule_value) -> bool {
            int number = 0;
            auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
            // Negative keys, keys above 1000, and keys that do not start with a digit are skipped.
            if (ec != std::errc() || number < 0 || number > 1000) {
                return true;  // not a capture number: ignored, as editors do
            }
            (void)ptr;
            object rule_obj;
            // A capture entry that is not an object is skipped without failing.
            if (rule_value.get_object().get(rule_obj) != simdjson::SUCCESS) {
                return true;
            }
            // Capture rules count one level deeper toward kMaxDepth.
            const JsonRule* rule = build(rule_obj, depth + 1);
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
                // Turns the array index into the same key form the object case uses. For example,
                // the third element becomes capture 2.
                const std::string key = std::to_string(index++);
                if (!add(key, item)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Values that are not objects are skipped. For a duplicated key, emplace keeps the first rule,
    // while the later one is still built into storage.
    bool repository(object obj, JsonRepository& out, int depth) {
        for (auto field : obj) {
            object rule_obj;
            if (field.value.get_object().get(rule_obj) != simdjson::SUCCESS) {
                continue;
            }
            const JsonRule* rule = build(rule_obj, depth + 1);
            if (rule == nullptr) {
                return false;
            }
            out.emplace(std::string(field.key), rule);
        }
        return true;
    }

    // A value that is not an array counts as no patterns. parse_tree calls this without checking
    // the type first, so a non-array top-level "patterns" leaves self with an empty list.
    bool patterns(element value, std::vector<const JsonRule*>& out, int depth) {
        simdjson::dom::array arr;
        if (value.get_array().get(arr) != simdjson::SUCCESS) {
            return true;
        }
        for (element item : arr) {
            object rule_obj;
            if (item.get_object().get(rule_obj) != simdjson::SUCCESS) {
                continue;
            }
            const JsonRule* rule = build(rule_obj, depth + 1);
            if (rule == nullptr) {
                return false;
            }
            out.push_back(rule);
        }
        return true;
    }

    // The rule is appended to storage before its nested rules are built, so its index precedes
    // theirs, and the packer writes rules in that order. Top-level lists pass depth 0, so their
    // rules arrive at 1. A rule is refused when depth exceeds 64.
    const JsonRule* build(object obj, int depth) {
        if (depth > kMaxDepth) {
            error = "grammar nests too deeply";
            return nullptr;
        }
        // A reference to a deque element stays valid across the emplace_back calls made by the
        // nested build calls below.
        JsonRule& rule = grammar.storage.emplace_back();
        rule.name = string_field(obj, "name");
        rule.content_name = string_field(obj, "contentName");
        rule.match = string_field(obj, "match");
        rule.begin = string_field(obj, "begin");
        rule.end = string_field(obj, "end");
        rule.while_ = string_field(obj, "while");
        // An empty pattern counts as absent, as editors read these files: an empty end never
        // matches, an empty begin or match makes no rule of that kind.
        for (std::optional<std::string>* pattern : {&rule.match, &rule.begin, &rule.end, &rule.while_}) {
            // For example, "end": "" becomes an absent end.
            if (pattern->has_value() && (*pattern)->empty()) {
                pattern->reset();
            }
        }
        rule.include = string_field(obj, "include");
        struct CaptureKey {
            std::string_view key;
            JsonCaptures* out;
            bool* present;
        };
        const CaptureKey capture_keys[] = {
            {"captures", &rule.captures, &rule.has_captures},
            {"beginCaptures", &rule.begin_captures, &rule.has_begin_captures},
            {"endCaptures", &rule.end_captures, &rule.has_end_captures},
            {"whileCaptures", &rule.while_captures, &rule.has_while_captures},
        };
        // A captures key holding, say, a string leaves the present flag false, and captures() adds
        // nothing and succeeds.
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
        // "patterns" that is not an array, such as an object, leaves the rule with no patterns at
        // all.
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
        // Accepts a bool, or an integer where any non-zero value means true. Other types leave the
        // default false.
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

// Fails on invalid JSON, on a top level that is not an object, and on a scopeName that is missing,
// not a string or empty. Every string is copied out of the DOM before returning, because the DOM's
// memory belongs to the local parser.
std::expected<std::unique_ptr<JsonGrammar>, std::string> parse_tree(std::string_view json) {
    simdjson::dom::parser parser;
    // simdjson needs padding after the input, so the text is copied into a padded buffer.
    simdjson::padded_string padded(json);
    element doc;
    if (auto error = parser.parse(padded).get(doc); error != simdjson::SUCCESS) {
        return std::unexpected(std::string("grammar is not valid JSON: ") + simdjson::error_message(error));
    }
    object top;
    if (doc.get_object().get(top) != simdjson::SUCCESS) {
        return std::unexpected("grammar is not a JSON object");
    }
    auto grammar = std::make_unique<JsonGrammar>();
    Builder builder{*grammar, {}};
    std::string_view scope;
    if (top["scopeName"].get_string().get(scope) != simdjson::SUCCESS || scope.empty()) {
        return std::unexpected("grammar has no scope name");
    }
    grammar->scope_name = std::string(scope);
    grammar->injection_selector = builder.string_field(top, "injectionSelector");

    // Added before anything else, so the top-level rule gets index 0. Its name is the scope name,
    // and its patterns are engaged even when the key is missing.
    JsonRule& self = grammar->storage.emplace_back();
    self.name = grammar->scope_name;
    self.patterns.emplace();
    element value;
    if (top["patterns"].get(value) == simdjson::SUCCESS && !builder.patterns(value, *self.patterns, 0)) {
        return std::unexpected(builder.error);
    }
    // Storage order is therefore self, then the subtree of its patterns, then the repository, then
    // the injection rules.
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
            // Injection rules start at depth 1, the same as the other first-level rules.
            const JsonRule* rule = builder.build(rule_obj, 1);
            if (rule == nullptr) {
                return std::unexpected(builder.error);
            }
            grammar->injections.emplace_back(std::string(field.key), rule);
        }
    }
    return grammar;
}

// Writes the tree out: rules in the order they were read (the top-level rule first), repeated
// texts stored once.
class Packer {
  public:
    // Maps each rule's address to its position in storage, so every pointer in the tree can be
    // written as an index.
    explicit Packer(const JsonGrammar& grammar) : grammar_(grammar) {
        std::uint32_t index = 0;
        for (const JsonRule& rule : grammar.storage) {
            indices_.emplace(&rule, index++);
        }
    }

    // Output layout: the header, the rules in storage order, a pool of uint32 lists, then the text
    // bytes. The pool holds repository triples (name offset, name size, rule), injection triples
    // (selector offset, selector size, rule), capture pairs (number, rule) and pattern rule
    // indices, and each list is referred to by offset and count.
    std::expected<std::string, std::string> pack() {
        packed::Header header;
        header.rule_count = static_cast<std::uint32_t>(grammar_.storage.size());
        header.scope_name = text(grammar_.scope_name);
        header.injection_selector = text(grammar_.injection_selector);
        header.self = indices_.at(grammar_.self);
        header.repository = repository(grammar_.repository);
        {
            const auto offset = static_cast<std::uint32_t>(pool_.size());
            for (const auto& [selector, rule] : grammar_.injections) {
                const packed::Text t = text(selector);
                pool_.insert(pool_.end(), {t.offset, t.size, indices_.at(rule)});
            }
            header.injections = {offset, static_cast<std::uint32_t>(grammar_.injections.size())};
        }
        std::vector<packed::Rule> rules;
        rules.reserve(grammar_.storage.size());
        for (const JsonRule& raw : grammar_.storage) {
            packed::Rule& rule = rules.emplace_back();
            rule.name = text(raw.name);
            rule.content_name = text(raw.content_name);
            rule.match = text(raw.match);
            rule.begin = text(raw.begin);
            rule.end = text(raw.end);
            rule.while_ = text(raw.while_);
            rule.include = text(raw.include);
            rule.captures = captures(raw.captures, raw.has_captures);
            rule.begin_captures = captures(raw.begin_captures, raw.has_begin_captures);
            rule.end_captures = captures(raw.end_captures, raw.has_end_captures);
            rule.while_captures = captures(raw.while_captures, raw.has_while_captures);
            if (raw.patterns) {
                const auto offset = static_cast<std::uint32_t>(pool_.size());
                for (const JsonRule* pattern : *raw.patterns) {
                    pool_.push_back(indices_.at(pattern));
                }
                rule.patterns = {offset, static_cast<std::uint32_t>(raw.patterns->size())};
            }
            if (raw.repository) {
                rule.repository = repository(*raw.repository);
            }
            rule.flags = raw.apply_end_pattern_last ? packed::kApplyEndPatternLast : 0;
        }
        // Text bytes must stay below packed::kAbsent, and the pool's byte size (4 per entry) must
        // stay below it too.
        if (text_.size() >= packed::kAbsent || pool_.size() >= packed::kAbsent / 4) {
            return std::unexpected("grammar is too large");
        }
        header.pool_size = static_cast<std::uint32_t>(pool_.size());
        header.text_size = static_cast<std::uint32_t>(text_.size());
        std::string out;
        out.reserve(sizeof header + rules.size() * sizeof(packed::Rule) + pool_.size() * 4 + text_.size());
        // Structs are copied byte for byte, so the packed form keeps the struct layout and byte
        // order of the machine that packed it.
        out.append(reinterpret_cast<const char*>(&header), sizeof header);
        out.append(reinterpret_cast<const char*>(rules.data()), rules.size() * sizeof(packed::Rule));
        out.append(reinterpret_cast<const char*>(pool_.data()), pool_.size() * sizeof(std::uint32_t));
        out.append(text_);
        return out;
    }

  private:
    const JsonGrammar& grammar_;
    std::unordered_map<const JsonRule*, std::uint32_t> indices_;
    std::vector<std::uint32_t> pool_;
    std::string text_;
    std::unordered_map<std::string, std::uint32_t> texts_;

    // Repeated strings are stored once. The first occurrence is appended, and later equal strings
    // get its offset again. For example, a second "keyword" returns the same offset with size 7.
    packed::Text text(const std::string& s) {
        auto [it, fresh] = texts_.try_emplace(s, static_cast<std::uint32_t>(text_.size()));
        if (fresh) {
            text_ += s;
        }
        return {it->second, static_cast<std::uint32_t>(s.size())};
    }
    // An absent text becomes a default packed::Text, and an empty string still gets an offset with
    // size 0.
    packed::Text text(const std::optional<std::string>& s) { return s ? text(*s) : packed::Text{}; }

    // Absent captures give a default List, while present ones give a pool offset with their count,
    // which may be 0. Pairs keep the order in which they were read.
    packed::List captures(const JsonCaptures& list, bool present) {
        if (!present) {
            return {};
        }
        const auto offset = static_cast<std::uint32_t>(pool_.size());
        for (const auto& [number, rule] : list) {
            pool_.insert(pool_.end(), {static_cast<std::uint32_t>(number), indices_.at(rule)});
        }
        return {offset, static_cast<std::uint32_t>(list.size())};
    }

    // The map is sorted by name already, which is the order lookups search in.
    packed::List repository(const JsonRepository& entries) {
        std::vector<std::uint32_t> flat;
        for (const auto& [name, rule] : entries) {
            const packed::Text t = text(name);
            // Each entry is a triple of name offset, name size and rule index, and a lookup reads
            // count triples starting at the offset.
            flat.insert(flat.end(), {t.offset, t.size, indices_.at(rule)});
        }
        const auto offset = static_cast<std::uint32_t>(pool_.size());
        pool_.insert(pool_.end(), flat.begin(), flat.end());
        return {offset, static_cast<std::uint32_t>(entries.size())};
    }
};

}  // namespace

// The JSON tree is freed on return. Because every cross-reference is an index, the packed string
// stands on its own.
std::expected<std::string, std::string> pack_grammar(std::string_view json) {
    auto tree = parse_tree(json);
    if (!tree) {
        return std::unexpected(tree.error());
    }
    return Packer(**tree).pack();
}

}  // namespace highlight
