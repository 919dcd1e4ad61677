/*
 * Checks the class diagram parser on its own. parse_class_diagram takes the text after the header
 * together with that header's line number. It returns either a ClassDiagram, whose classes,
 * relations, namespaces and notes are checked by index in order of appearance, or an error
 * carrying a line and a message. parse_class_member is tested separately for how one member line
 * becomes shown text and flags. class_ok records a failed parse as a test failure and returns an
 * empty diagram, so the size assertions after it stop the test.
 */
#include <gtest/gtest.h>

#include "class/class_diagram.h"

namespace mermaid {
namespace {

ClassDiagram class_ok(std::string_view body) {
    auto r = parse_class_diagram(body, 1);
    EXPECT_TRUE(r.has_value()) << body << "\n" << (r ? "" : describe(r.error()));
    return r ? *r : ClassDiagram{};
}

TEST(MermaidClassParse, RelationKindsInBothDirections) {
    struct Case {
        const char* arrow;
        RelationEnd from, to;
        bool dashed;
    } cases[] = {
        {"<|--", RelationEnd::Inheritance, RelationEnd::None, false},
        {"--|>", RelationEnd::None, RelationEnd::Inheritance, false},
        {"*--", RelationEnd::Composition, RelationEnd::None, false},
        {"--*", RelationEnd::None, RelationEnd::Composition, false},
        {"o--", RelationEnd::Aggregation, RelationEnd::None, false},
        {"--o", RelationEnd::None, RelationEnd::Aggregation, false},
        {"<--", RelationEnd::Arrow, RelationEnd::None, false},
        {"-->", RelationEnd::None, RelationEnd::Arrow, false},
        {"--", RelationEnd::None, RelationEnd::None, false},
        {"..", RelationEnd::None, RelationEnd::None, true},
        {"<..", RelationEnd::Arrow, RelationEnd::None, true},
        {"..>", RelationEnd::None, RelationEnd::Arrow, true},
        {"<|..", RelationEnd::Inheritance, RelationEnd::None, true},
        {"..|>", RelationEnd::None, RelationEnd::Inheritance, true},
        {"()--", RelationEnd::Lollipop, RelationEnd::None, false},
        {"--()", RelationEnd::None, RelationEnd::Lollipop, false},
        {"<|--|>", RelationEnd::Inheritance, RelationEnd::Inheritance, false},
        {"*--*", RelationEnd::Composition, RelationEnd::Composition, false},
    };
    for (const Case& c : cases) {
        // Without spaces an "o" end would read as part of the class name.
        for (const char* gap :
             {" ", std::string_view(c.arrow).find('o') == std::string_view::npos ? "" : " "}) {
            std::string text = std::string("\n classA") + gap + c.arrow + gap + "classB\n";
            ClassDiagram d = class_ok(text);
            ASSERT_EQ(d.relations.size(), 1u) << text;
            // Classes are numbered in the order they are first named, so the left one is index 0.
            ASSERT_EQ(d.classes.size(), 2u) << text;
            EXPECT_EQ(d.classes[0].id, "classA") << text;
            EXPECT_EQ(d.classes[1].id, "classB") << text;
            const ClassRelation& r = d.relations[0];
            EXPECT_EQ(r.from_end, c.from) << text;
            EXPECT_EQ(r.to_end, c.to) << text;
            EXPECT_EQ(r.dashed, c.dashed) << text;
        }
    }
}

// A cardinality is a quoted string on either side of the arrow and may be given on one side only,
// leaving the other empty; a label follows a colon and is empty when absent.
TEST(MermaidClassParse, CardinalitiesAndLabels) {
    ClassDiagram d = class_ok(
        "\n Customer \"1\" --> \"*\" Ticket\n Galaxy --> \"many\" Star : Contains\n"
        " Student \"1\" --o \"1\" IdCard : carries\n");
    ASSERT_EQ(d.relations.size(), 3u);
    EXPECT_EQ(d.relations[0].from_card, "1");
    EXPECT_EQ(d.relations[0].to_card, "*");
    EXPECT_EQ(d.relations[0].label, "");
    EXPECT_EQ(d.relations[1].from_card, "");
    EXPECT_EQ(d.relations[1].to_card, "many");
    EXPECT_EQ(d.relations[1].label, "Contains");
    EXPECT_EQ(d.relations[2].to_end, RelationEnd::Aggregation);
    EXPECT_EQ(d.relations[2].label, "carries");
}

// A trailing "$" marks a member static and a trailing "*" abstract, and both are dropped from the
// shown text. Parentheses make a member a method, and a return type after them is shown after " :
// ". Pairs of "~" become angle brackets, nested ones included, while a lone "~" between spaces
// stays.
TEST(MermaidClassParse, MembersAsMermaidShowsThem) {
    struct Case {
        const char* in;
        const char* text;
        bool method, is_static, is_abstract;
    } cases[] = {
        {"+String owner", "+String owner", false, false, false},
        {"-int id$", "-int id", false, true, false},
        {"#deposit(amount) bool", "#deposit(amount) : bool", true, false, false},
        {"~internal()", "~internal()", true, false, false},
        {"+someAbstractMethod()*", "+someAbstractMethod()", true, false, true},
        {"+someStaticMethod()$", "+someStaticMethod()", true, true, false},
        {"+create() Shape$", "+create() : Shape", true, true, false},
        {"List~int~ position", "List<int> position", false, false, false},
        {"+getDistanceMatrix() List~List~int~~", "+getDistanceMatrix() : List<List<int>>", true, false,
         false},
        {"setPoints(List~int~ points)", "setPoints(List<int> points)", true, false, false},
        {"Map~K, List~V~~ index", "Map<K, List<V>> index", false, false, false},
        {"a ~ b", "a ~ b", false, false, false},
    };
    for (const Case& c : cases) {
        ClassMember m = parse_class_member(c.in);
        EXPECT_EQ(m.text, c.text) << c.in;
        EXPECT_EQ(m.method, c.method) << c.in;
        EXPECT_EQ(m.is_static, c.is_static) << c.in;
        EXPECT_EQ(m.is_abstract, c.is_abstract) << c.in;
    }
}

TEST(MermaidClassParse, ClassForms) {
    ClassDiagram d = class_ok(
        "\n class Square~Shape~{\n    int id\n    getPoints() List~int~\n }\n"
        " Square : -List~string~ messages\n"
        " class Animal[\"Animal with a label\"]\n"
        " class `Animal Class!`\n"
        " class Shape <<interface>>\n"
        " <<enumeration>> Color\n"
        " class Duck{\n  <<abstract>>\n  +swim()\n }\n"
        " class Empty { }\n"
        " Lone\n");
    // Eight classes in order of appearance. The generic parameter in Square~Shape~ does not create
    // Shape, which comes at index 3 with its own declaration. The later "Square : ..." line adds a
    // second field to the existing class. An annotation counts after the name, before it, or
    // inside the braces.
    ASSERT_EQ(d.classes.size(), 8u);
    const ClassNode& sq = d.classes[0];
    EXPECT_EQ(sq.label, "Square<Shape>");
    ASSERT_EQ(sq.fields.size(), 2u);
    EXPECT_EQ(sq.fields[1].text, "-List<string> messages");
    ASSERT_EQ(sq.methods.size(), 1u);
    EXPECT_EQ(d.classes[1].label, "Animal with a label");
    EXPECT_EQ(d.classes[2].id, "Animal Class!");
    EXPECT_EQ(d.classes[3].annotations, std::vector<std::string>{"interface"});
    EXPECT_EQ(d.classes[4].annotations, std::vector<std::string>{"enumeration"});
    EXPECT_EQ(d.classes[5].annotations, std::vector<std::string>{"abstract"});
    EXPECT_EQ(d.classes[5].methods.size(), 1u);
    EXPECT_TRUE(d.classes[6].fields.empty());
    EXPECT_EQ(d.classes[7].id, "Lone");
}

TEST(MermaidClassParse, NamespacesNotesDirectionAndStyles) {
    ClassDiagram d = class_ok(
        "\n direction RL\n namespace Platform {\n  namespace Auth {\n   class User\n  }\n  class Gateway\n "
        "}\n"
        " namespace Company.Engineering.Backend {\n  class Developer\n }\n"
        " namespace Company.Engineering {\n  class Lead\n }\n"
        " namespace Auth2[\"Authentication Service\"] {\n  class Login\n }\n"
        " note \"free text\"\n note for User \"a user\"\n"
        " class Gateway:::hot\n classDef hot fill:#f96,stroke:#333;\n style User fill:#bbf,color:#fff\n"
        " cssClass \"Lead,Login\" hot\n click User call cb()\n link User \"https://example.com\"\n"
        " %% a comment\n");
    EXPECT_EQ(d.direction, 'L');
    // Platform is 0 and Auth under it 1. The dotted name makes Company 2, Engineering 3 and
    // Backend 4, and the labelled one is 5. The later "Company.Engineering" block adds no
    // namespace.
    ASSERT_EQ(d.namespaces.size(), 6u);
    EXPECT_EQ(d.namespaces[1].parent, 0);
    EXPECT_EQ(d.classes[0].ns, 1);  // User in Platform.Auth
    EXPECT_EQ(d.classes[1].ns, 0);  // Gateway in Platform
    // Dotted names are nested, and a later block reuses the levels already made.
    EXPECT_EQ(d.namespaces[2].name, "Company");
    EXPECT_EQ(d.namespaces[4].name, "Backend");
    EXPECT_EQ(d.classes[3].ns, 3);  // Lead in Company.Engineering
    EXPECT_EQ(d.namespaces[5].name, "Authentication Service");
    ASSERT_EQ(d.notes.size(), 2u);
    // A free note has target -1; a note for a class holds that class's index, 0 for User.
    EXPECT_EQ(d.notes[0].target, -1);
    EXPECT_EQ(d.notes[1].target, 0);
    EXPECT_EQ(d.notes[1].text, "a user");
    // Gateway gets "hot" from the ":::" shorthand, and Lead and Login from one cssClass line whose
    // quoted list is split at the comma.
    EXPECT_EQ(d.classes[1].classes, std::vector<std::string>{"hot"});
    EXPECT_EQ(d.classes[3].classes, std::vector<std::string>{"hot"});
    EXPECT_EQ(d.classes[4].classes, std::vector<std::string>{"hot"});
    const StyleList* hot = d.class_defs.find("hot");
    ASSERT_NE(hot, nullptr);
    ASSERT_EQ(hot->size(), 2u);  // the trailing ";" keeps the last property
    EXPECT_EQ((*hot)[1].second, "#333");
    ASSERT_EQ(d.classes[0].style.size(), 2u);
}

TEST(MermaidClassParse, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        std::size_t line;
        const char* words;
    } cases[] = {
        {"\n class A {\n  +x\n", 2, "not closed"},
        {"\n namespace N {\n class A\n", 2, "not closed"},
        {"\n A --> B\n }\n", 3, "closes nothing"},
        {"\n A -x B\n", 2, "expected a relation"},
        {"\n A --> \n", 2, "class name after the relation"},
        {"\n note for A text\n", 2, "double quotes"},
        {"\n direction UP\n", 2, "unknown direction"},
        {"\n A \"1 --> B\n", 2, "unterminated"},
        {"\n class A~T\n", 2, "class name"},
        {"\n class A[\"x\"\n", 2, "not closed"},
        {" junk\n", 1, "after \"classDiagram\""},
    };
    for (const Case& c : cases) {
        auto r = parse_class_diagram(c.text, 1);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().line, c.line) << c.text;
        EXPECT_NE(r.error().message.find(c.words), std::string::npos) << c.text << ": " << r.error().message;
    }
}

}  // namespace
}  // namespace mermaid
