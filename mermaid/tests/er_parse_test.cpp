#include <gtest/gtest.h>

#include "er/er_diagram.h"

namespace mermaid {
namespace {

ErDiagram er_ok(std::string_view body) {
    auto r = parse_er_diagram(body, 1);
    EXPECT_TRUE(r.has_value()) << body << "\n" << (r ? "" : describe(r.error()));
    return r ? *r : ErDiagram{};
}

TEST(MermaidErParse, CardinalitiesInSymbolsAndWords) {
    using C = Cardinality;
    // For the symbol cases, "--" gives an identifying relationship and ".." a non-identifying one;
    // for the word cases, "to" is identifying and "optionally to" is not.
    struct Case {
        const char* relation;
        C from, to;
        bool identifying;
    } cases[] = {
        {"||--o{", C::ExactlyOne, C::ZeroOrMore, true},
        {"|o..o|", C::ZeroOrOne, C::ZeroOrOne, false},
        {"}|..|{", C::OneOrMore, C::OneOrMore, false},
        {"}o--||", C::ZeroOrMore, C::ExactlyOne, true},
        {"o{--||", C::ZeroOrMore, C::ExactlyOne, true},  // either orientation reads alike
        {"1 to zero or more", C::ExactlyOne, C::ZeroOrMore, true},
        {"many(0) optionally to 0+", C::ZeroOrMore, C::ZeroOrMore, false},
        {"one or zero to one or many", C::ZeroOrOne, C::OneOrMore, true},
        {"only one optionally to many(1)", C::ExactlyOne, C::OneOrMore, false},
        {"zero or one to 1+", C::ZeroOrOne, C::OneOrMore, true},
    };
    for (const Case& c : cases) {
        std::string text = std::string("\n CAR ") + c.relation + " NAMED-DRIVER : allows\n";
        ErDiagram d = er_ok(text);
        ASSERT_EQ(d.relationships.size(), 1u) << text;
        const ErRelationship& r = d.relationships[0];
        EXPECT_EQ(r.from_card, c.from) << text;
        EXPECT_EQ(r.to_card, c.to) << text;
        EXPECT_EQ(r.identifying, c.identifying) << text;
        EXPECT_EQ(r.label, "allows") << text;
        // Entities are created by the relationship in the order they are named, so CAR is 0 and
        // NAMED-DRIVER, hyphen included, is 1.
        ASSERT_EQ(d.entities.size(), 2u) << text;
        EXPECT_EQ(d.entities[1].id, "NAMED-DRIVER") << text;
    }
    // No spaces around the symbols, and a quoted label.
    ErDiagram tight = er_ok("\n id1||--||id2 : \"a label\"\n");
    ASSERT_EQ(tight.entities.size(), 2u);
    EXPECT_EQ(tight.entities[0].id, "id1");
    EXPECT_EQ(tight.relationships[0].label, "a label");
}

TEST(MermaidErParse, EntitiesAttributesAliasesAndStyles) {
    // Entities come in first-seen order: PERSON, p, a, the Unicode name, CAR, HOUSE, six in all.
    // Class names gather in the order given, so CAR gets someclass from ::: and then big from the
    // class statement.
    ErDiagram d = er_ok(
        "\n direction LR\n PERSON {\n  string driversLicense PK \"The license #\"\n"
        "  string(99) firstName \"Only 99 characters are allowed\"\n  string[] parts\n"
        "  string carRegistrationNumber PK, FK\n }\n p[Person] {\n  string email UK\n }\n"
        " a[\"Customer Account\"]\n \"This ❤ Unicode\"\n CAR:::someclass\n"
        " PERSON:::foo ||--|| HOUSE:::bar : owns\n classDef someclass fill:#f96;\n class CAR, HOUSE big\n"
        " style p fill:#f9f,stroke:#333\n");
    // A direction is kept as the side the chart runs toward, so LR becomes 'R'.
    EXPECT_EQ(d.direction, 'R');
    ASSERT_EQ(d.entities.size(), 6u);
    const ErEntity& person = d.entities[0];
    ASSERT_EQ(person.attributes.size(), 4u);
    EXPECT_EQ(person.attributes[0].keys, "PK");
    EXPECT_EQ(person.attributes[0].comment, "The license #");
    // Types keep their size or array suffix, and keys stay as written, comma and space included.
    EXPECT_EQ(person.attributes[1].type, "string(99)");
    EXPECT_EQ(person.attributes[1].keys, "");
    EXPECT_EQ(person.attributes[2].type, "string[]");
    EXPECT_EQ(person.attributes[3].keys, "PK, FK");
    EXPECT_EQ(d.entities[1].label, "Person");
    EXPECT_EQ(d.entities[2].label, "Customer Account");
    EXPECT_EQ(d.entities[3].id, "This ❤ Unicode");
    EXPECT_EQ(d.entities[4].classes, (std::vector<std::string>{"someclass", "big"}));
    EXPECT_EQ(person.classes, std::vector<std::string>{"foo"});
    EXPECT_EQ(d.entities[5].classes, (std::vector<std::string>{"bar", "big"}));
    EXPECT_EQ(d.entities[1].style.size(), 2u);
    ASSERT_NE(d.class_defs.find("someclass"), nullptr);
}

TEST(MermaidErParse, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        std::size_t line;
        const char* words;
    } cases[] = {
        {"\n A {\n  string name\n", 2, "not closed"},
        {"\n A {\n  lonely\n }\n", 3, "type name"},
        {"\n A {\n  string name XK\n }\n", 3, "unknown attribute key"},
        {"\n A {\n  string name \"open\n }\n", 3, "unterminated"},
        {"\n A ||==o{ B : x\n", 2, "\"--\" or \"..\""},
        {"\n A ||--x{ B : x\n", 2, "unknown cardinality"},
        {"\n A some to B\n", 2, "relationship such as"},
        {"\n A 1 into 1 B\n", 2, "\"to\""},
        {"\n A ||--o{ B places\n", 2, "\":\""},
        {"\n A ||--o{\n", 2, "expected an entity after"},
        {"\n direction UP\n", 2, "unknown direction"},
        {"\n @@@\n", 2, "expected an entity"},
    };
    for (const Case& c : cases) {
        auto r = parse_er_diagram(c.text, 1);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().line, c.line) << c.text;
        EXPECT_NE(r.error().message.find(c.words), std::string::npos) << c.text << ": " << r.error().message;
    }
}

}  // namespace
}  // namespace mermaid
