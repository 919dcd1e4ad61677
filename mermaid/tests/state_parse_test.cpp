/*
 * Tests the state-diagram parser on body text alone. Each state id becomes an entry in d.states,
 * and transitions hold indices into that vector. Composite states and their "--" regions become
 * clusters linked by parent index. Each state records the cluster it heads in cluster and the
 * cluster it sits in as scope, which is -1 at the top level. state_ok reports a failed parse as a
 * non-fatal expectation and returns an empty diagram, so find then yields -1 for every id.
 */
#include <gtest/gtest.h>

#include "state/state_diagram.h"

namespace mermaid {
namespace {

// Parses the body with the line count starting at 1, and puts the body and the error's description
// into the failure message.
StateDiagram state_ok(std::string_view body) {
    auto r = parse_state_diagram(body, 1);
    EXPECT_TRUE(r.has_value()) << body << "\n" << (r ? "" : describe(r.error()));
    return r ? *r : StateDiagram{};
}

// A linear search by id that returns -1 when the id is absent; tests check the result before using
// it as an index wherever absence would matter.
int find(const StateDiagram& d, std::string_view id) {
    for (std::size_t i = 0; i < d.states.size(); ++i)
        if (d.states[i].id == id)
            return static_cast<int>(i);
    return -1;
}

TEST(MermaidStateParse, StatesDescriptionsAndTransitions) {
    StateDiagram d = state_ok(
        "\n [*] --> Still\n Still --> [*]\n Still-->Moving : push\n s2 : first line\n"
        " state \"This is a state description\" as s3\n s4 : one\n s4 : two\n"
        " Moving --> Crash: if n < 0\n Crash --> [*]\n");
    int still = find(d, "Still"), s2 = find(d, "s2"), s3 = find(d, "s3"), s4 = find(d, "s4");
    ASSERT_GE(still, 0);
    // One start and one end at the top, each a state of its own.
    int starts = 0, ends = 0;
    for (const StateNode& s : d.states) {
        starts += s.kind == StateKind::Start;
        ends += s.kind == StateKind::End;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(d.transitions.size(), 5u);
    EXPECT_EQ(d.states[d.transitions[0].from].kind, StateKind::Start);
    EXPECT_EQ(d.states[d.transitions[1].to].kind, StateKind::End);
    EXPECT_EQ(d.transitions[1].to, d.transitions[4].to);
    EXPECT_EQ(d.transitions[2].label, "push");
    // The label is what follows the colon, trimmed, so its "<" and inner spaces survive.
    EXPECT_EQ(d.transitions[3].label, "if n < 0");
    // "id : text" sets the label once, and "state "…" as id" sets it too; a second "s4 :" line
    // sends both texts to descriptions and leaves the label as the id.
    EXPECT_EQ(d.states[s2].label, "first line");
    EXPECT_EQ(d.states[s3].label, "This is a state description");
    EXPECT_EQ(d.states[s4].label, "s4");
    EXPECT_EQ(d.states[s4].descriptions.size(), 2u);
}

TEST(MermaidStateParse, CompositesNestAndKeepTheirOwnStartAndEnd) {
    StateDiagram d = state_ok(
        "\n [*] --> First\n state First {\n  [*] --> second\n  state second {\n   [*] --> third\n"
        "   third --> [*]\n  }\n  second --> [*]\n }\n First --> [*]\n");
    int first = find(d, "First"), second = find(d, "second"), third = find(d, "third");
    ASSERT_GE(third, 0);
    // Clusters are numbered as they open: First is 0 and second is 1, with parent 0. States
    // declared inside a cluster take its index as their scope, and each composite gets its own
    // Start, which makes three starts in all.
    ASSERT_EQ(d.clusters.size(), 2u);
    EXPECT_EQ(d.states[first].cluster, 0);
    EXPECT_EQ(d.states[second].cluster, 1);
    EXPECT_EQ(d.clusters[1].parent, 0);
    EXPECT_EQ(d.states[second].scope, 0);
    EXPECT_EQ(d.states[third].scope, 1);
    int starts = 0;
    for (const StateNode& s : d.states)
        starts += s.kind == StateKind::Start;
    EXPECT_EQ(starts, 3);
    // The first transition starts from the top-level Start (scope -1), and the second from First's
    // own Start (scope 0).
    EXPECT_EQ(d.states[d.transitions[0].from].scope, -1);
    EXPECT_EQ(d.states[d.transitions[1].from].scope, 0);
}

TEST(MermaidStateParse, RegionsSplitACompositeState) {
    StateDiagram d = state_ok(
        "\n state Active {\n  [*] --> NumOff\n  NumOff --> NumOn : press\n  --\n  [*] --> CapsOff\n"
        "  --\n  [*] --> ScrollOff\n }\n");
    // The composite, then a region for what came before the first "--", then one per further part.
    ASSERT_EQ(d.clusters.size(), 4u);
    // Cluster 0 belongs to Active; clusters 1 to 3 are regions that head no state (-1) and hang
    // from cluster 0.
    EXPECT_EQ(d.clusters[0].state, find(d, "Active"));
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(d.clusters[r].state, -1);
        EXPECT_EQ(d.clusters[r].parent, 0);
    }
    EXPECT_EQ(d.states[find(d, "NumOff")].scope, 1);
    EXPECT_EQ(d.states[find(d, "CapsOff")].scope, 2);
    EXPECT_EQ(d.states[find(d, "ScrollOff")].scope, 3);
    // Each region starts from its own start.
    EXPECT_EQ(d.states[d.transitions[0].from].scope, 1);
    EXPECT_EQ(d.states[d.transitions[2].from].scope, 2);
    EXPECT_NE(d.transitions[0].from, d.transitions[2].from);
}

TEST(MermaidStateParse, KindsNotesDirectionAndClasses) {
    StateDiagram d = state_ok(
        "\n direction LR\n state if_state <<choice>>\n state f <<fork>>\n state j <<join>>\n"
        " note right of A\n  Important information!\n  notes.\n end note\n"
        " note left of B : to the left\n classDef bad fill:#f00,color:white;\n"
        " class A, B bad\n C:::bad --> D:::bad\n style D stroke:yellow\n %% comment\n"
        " accDescr {\n  several\n  lines\n }\n hide empty description\n");
    // "direction LR" is stored as its last letter, 'R'. A multi-line note keeps each trimmed line
    // joined by "\n", and "class A, B" and ":::" on both ends of a transition give each state the
    // class once. The comment, the accDescr block and "hide empty description" parse without
    // error.
    EXPECT_EQ(d.direction, 'R');
    EXPECT_EQ(d.states[find(d, "if_state")].kind, StateKind::Choice);
    EXPECT_EQ(d.states[find(d, "f")].kind, StateKind::Fork);
    EXPECT_EQ(d.states[find(d, "j")].kind, StateKind::Join);
    ASSERT_EQ(d.notes.size(), 2u);
    EXPECT_EQ(d.notes[0].text, "Important information!\nnotes.");
    EXPECT_FALSE(d.notes[0].left);
    EXPECT_EQ(d.notes[1].text, "to the left");
    EXPECT_TRUE(d.notes[1].left);
    for (const char* id : {"A", "B", "C", "D"})
        EXPECT_EQ(d.states[find(d, id)].classes, std::vector<std::string>{"bad"}) << id;
    ASSERT_NE(d.class_defs.find("bad"), nullptr);
    EXPECT_EQ(d.class_defs.find("bad")->size(), 2u);
    EXPECT_EQ(d.states[find(d, "D")].style.size(), 1u);
}

TEST(MermaidStateParse, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        std::size_t line;
        const char* words;
    } cases[] = {
        {"\n state A {\n  a --> b\n", 2, "not closed"}, {"\n a --> b\n }\n", 3, "closes nothing"},
        {"\n --\n", 2, "inside a composite"},           {"\n note right of A\n text\n", 2, "end note"},
        {"\n note over A : x\n", 2, "note left of"},    {"\n state X <<loop>>\n", 2, "unknown state kind"},
        {"\n state \"desc\" s1\n", 2, "\"as\""},        {"\n a --> \n", 2, "expected a state after"},
        {"\n direction UP\n", 2, "unknown direction"},  {"\n a b c\n", 2, "unexpected"},
        {" x\n", 1, "after \"stateDiagram\""},
    };
    for (const Case& c : cases) {
        auto r = parse_state_diagram(c.text, 1);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().line, c.line) << c.text;
        EXPECT_NE(r.error().message.find(c.words), std::string::npos) << c.text << ": " << r.error().message;
    }
}

}  // namespace
}  // namespace mermaid
