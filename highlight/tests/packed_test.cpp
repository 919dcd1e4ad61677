// The packed grammar form: what packing keeps, and damaged data refused before anything reads it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "grammar_json.h"
#include "raw_grammar.h"

namespace highlight {
namespace {

// A small grammar that exercises each part packing keeps: a scope name, an injection selector, an
// include, a begin/end rule with applyEndPatternLast and begin captures that includes $self, a
// repository, and one injection. Its "z" rule sits only inside the repository of "a", which the
// lookups below rely on.
constexpr std::string_view kGrammar = R"json({"scopeName": "source.p", "injectionSelector": "L:text",
    "patterns": [{"include": "#b"}, {"begin": "<", "end": ">", "name": "tag", "applyEndPatternLast": true,
                  "beginCaptures": {"0": {"name": "open"}}, "patterns": [{"include": "$self"}]}],
    "repository": {"b": {"match": "b+", "name": "bees"}, "a": {"match": "a", "name": "ay",
                   "repository": {"z": {"match": "z"}}}},
    "injections": {"R:comment": {"patterns": [{"match": "TODO", "name": "todo"}]}}})json";

// Packs kGrammar. A failed pack is recorded as a test failure and yields an empty string, so later
// opens fail instead of reading nothing.
std::string packed() {
    auto form = pack_grammar(kGrammar);
    EXPECT_TRUE(form.has_value());
    return form.value_or("");
}

TEST(Packed, KeepsWhatTheFileSays) {
    auto grammar = RawGrammar::open(packed());
    ASSERT_TRUE(grammar.has_value()) << grammar.error();
    const RawGrammar& g = **grammar;
    EXPECT_EQ(g.scope_name(), "source.p");
    EXPECT_EQ(g.injection_selector(), "L:text");
    const RawRule* b = g.find(g.repository(), "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g.text(b->match), "b+");
    EXPECT_EQ(g.text(b->name), "bees");
    EXPECT_FALSE(g.text(b->begin).has_value());
    ASSERT_NE(g.find(g.repository(), "a"), nullptr);
    EXPECT_EQ(g.find(g.repository(), "z"), nullptr);  // nested, not top-level
    EXPECT_NE(g.find(g.find(g.repository(), "a")->repository, "z"), nullptr);

    // Entries come back as a flat list of words. With 1 per entry each word is a rule index, which
    // is why patterns[0] and patterns[1] go straight to rule().
    const auto patterns = g.entries(g.self()->patterns, 1);
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(g.text(g.rule(patterns[0])->include), "#b");
    const RawRule* tag = g.rule(patterns[1]);
    EXPECT_EQ(g.text(tag->begin), "<");
    EXPECT_EQ(tag->flags & packed::kApplyEndPatternLast, packed::kApplyEndPatternLast);
    EXPECT_TRUE(RawGrammar::present(tag->begin_captures));
    EXPECT_FALSE(RawGrammar::present(tag->end_captures));
    // The one "0" capture comes back as two words: first the capture number 0, then the index of
    // the rule whose name is "open".
    const auto captures = g.entries(tag->begin_captures, 2);
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[0], 0u);
    EXPECT_EQ(g.text(g.rule(captures[1])->name), "open");

    const auto injections = g.injections();
    ASSERT_EQ(injections.size(), 1u);
    EXPECT_EQ(injections[0].selector, "R:comment");
}

TEST(Packed, ReadInPlaceOrCopied) {
    const std::string form = packed();
    // On a 4-byte boundary the grammar reads the bytes where they lie; one byte off, a copy.
    std::vector<std::uint32_t> aligned(form.size() / 4 + 2);
    char* base = reinterpret_cast<char*>(aligned.data());
    for (const std::size_t shift : {std::size_t{0}, std::size_t{1}}) {
        std::memcpy(base + shift, form.data(), form.size());
        const std::string_view bytes(base + shift, form.size());
        auto grammar = RawGrammar::open_in_place(bytes);
        ASSERT_TRUE(grammar.has_value()) << grammar.error();
        const std::string_view scope = (*grammar)->scope_name();
        EXPECT_EQ(scope, "source.p");
        // True when scope_name points into the given bytes (read in place) and false when it
        // points elsewhere (a copy). Only shift 0 may read in place.
        const bool inside = scope.data() >= bytes.data() && scope.data() < bytes.data() + bytes.size();
        EXPECT_EQ(inside, shift == 0) << shift;
    }
    // JSON text is packed first, wherever it lies.
    auto from_json = RawGrammar::open_in_place(kGrammar);
    ASSERT_TRUE(from_json.has_value());
    EXPECT_EQ((*from_json)->scope_name(), "source.p");
}

TEST(Packed, DamagedDataIsRefused) {
    const std::string good = packed();
    ASSERT_TRUE(RawGrammar::open(good).has_value());
    // The rule table begins right after the header, so the first rule's fields sit at rules plus
    // the field's offset.
    const std::size_t rules = sizeof(packed::Header);
    // Writes a 32-bit value through memcpy, so any offset in the string works, aligned or not.
    auto put = [](std::string& bytes, std::size_t at, std::uint32_t value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
    };
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"one byte short", [](std::string& b) { b.pop_back(); }},
        {"one byte more", [](std::string& b) { b.push_back('x'); }},
        {"header only", [](std::string& b) { b.resize(sizeof(packed::Header)); }},
        {"more rules than stored",
         [&](std::string& b) { put(b, offsetof(packed::Header, rule_count), 1000); }},
        {"no rules", [&](std::string& b) { put(b, offsetof(packed::Header, rule_count), 0); }},
        {"top-level rule out of range", [&](std::string& b) { put(b, offsetof(packed::Header, self), 999); }},
        {"name beyond the text",
         [&](std::string& b) { put(b, rules + offsetof(packed::Rule, name), 1u << 30); }},
        {"name size wraps",
         [&](std::string& b) { put(b, rules + offsetof(packed::Rule, name) + 4, 0xFFFFFFF0u); }},
        {"patterns beyond the pool",
         [&](std::string& b) { put(b, rules + offsetof(packed::Rule, patterns) + 4, 1u << 28); }},
        {"scope name missing",
         [&](std::string& b) { put(b, offsetof(packed::Header, scope_name) + 4, packed::kAbsent); }},
    };
    // Each case damages a fresh copy of good, so each one tests a single fault.
    for (const auto& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        EXPECT_FALSE(RawGrammar::open(bytes).has_value()) << c.what;
    }
    // A pattern naming a rule that does not exist: the top-level rule's first pattern entry.
    std::string bytes = good;
    // The first rule and the header are copied out with memcpy rather than read through a cast
    // pointer into string data.
    packed::Rule self;
    std::memcpy(&self, bytes.data() + rules, sizeof self);
    const auto header = [&] {
        packed::Header h;
        std::memcpy(&h, bytes.data(), sizeof h);
        return h;
    }();
    // The word pool begins after the rule table. The patterns offset counts 32-bit words, hence
    // the factor of 4. Storing rule_count names the index one past the last rule: with 3 rules,
    // index 3.
    const std::size_t pool = rules + header.rule_count * sizeof(packed::Rule);
    put(bytes, pool + self.patterns.offset * 4, header.rule_count);
    EXPECT_FALSE(RawGrammar::open(bytes).has_value());
}

}  // namespace
}  // namespace highlight
