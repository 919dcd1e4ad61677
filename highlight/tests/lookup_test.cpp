// Language lookup over the compiled-in collection.
#include <gtest/gtest.h>

#include "highlight/highlight.h"

namespace highlight {
namespace {

struct Lookup {
    const char* token;
    const char* name;  // nullptr: no syntax
};

TEST(Lookup, TokensFindTheirGrammar) {
    const Lookup cases[] = {
        {"python", "python"},     {"python extra words", "python"},
        {"PYTHON", "python"},     {"py", "python"},        // alias
        {"yaml", "yaml"},                                  // front matter
        {"yml", "yaml"},          {"mermaid", "mermaid"},  // an undrawn diagram
        {"html", "html"},  // not the tagged-template injection that lists .html
        {"sql", "sql"},    // not a dialect that lists .sql
        {"sh", "shellscript"},    {"C++", "cpp"},
        {"Dockerfile", "docker"}, {"diff", "diff"},
        {"es-tag-sql", nullptr},  // injection-only grammars are never chosen
        {"unknownlang", nullptr}, {"", nullptr},
        {" python", nullptr},
    };
    for (const auto& c : cases) {
        auto syntax = find_syntax(c.token);
        if (c.name == nullptr) {
            EXPECT_FALSE(syntax.has_value()) << c.token;
        } else {
            ASSERT_TRUE(syntax.has_value()) << c.token;
            EXPECT_EQ(syntax_name(*syntax), c.name) << c.token;
        }
    }
}

TEST(Lookup, ExtensionsAreTheLastResort) {
    // "rviz" is only a file extension of the YAML grammar.
    auto syntax = find_syntax("RVIZ");
    ASSERT_TRUE(syntax.has_value());
    EXPECT_EQ(syntax_name(*syntax), "yaml");
    EXPECT_EQ(syntax_scope(*syntax), "source.yaml");
}

}  // namespace
}  // namespace highlight
