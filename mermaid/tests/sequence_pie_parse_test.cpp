#include <gtest/gtest.h>

#include "pie/pie.h"
#include "sequence/sequence.h"

namespace mermaid {
namespace {

// Uses EXPECT rather than ASSERT because ASSERT cannot return a value from a non-void function; on
// failure the default `SequenceDiagram` has no participants or events, so the callers' ASSERT_EQ
// checks end the test.
SequenceDiagram seq_ok(std::string_view body) {
    // The 1 is the line number given to the body's first line; error lines count from it.
    auto r = parse_sequence(body, 1);
    // The ternary calls `describe` only when the result holds an error, so a successful parse
    // never reads `error()`.
    EXPECT_TRUE(r.has_value()) << body << "\n" << (r ? "" : describe(r.error()));
    return r ? *r : SequenceDiagram{};
}

TEST(MermaidSequenceParse, ParticipantsAliasesAndTypes) {
    SequenceDiagram d = seq_ok(
        "\n participant A as Alice\n actor B as Bob\n participant C@{ \"type\": \"boundary\" }\n"
        " participant D@{ \"type\" : \"control\" }\n participant E@{ \"type\": \"entity\" }\n"
        " participant F@{ \"type\": \"database\" }\n participant G@{ \"type\": \"collections\" }\n"
        " participant H@{ \"type\": \"queue\" } as Jobs\n A->>Z: implicit\n");
    // Eight declared participants plus `Z`, which is added at its first mention in the message.
    ASSERT_EQ(d.participants.size(), 9u);
    EXPECT_EQ(d.participants[0].label, "Alice");
    EXPECT_EQ(d.participants[1].kind, ParticipantKind::Actor);
    EXPECT_EQ(d.participants[1].label, "Bob");
    // C through H sit at indices 2 to 7 in declaration order; D's spaces around the colon must not
    // change its type.
    ParticipantKind kinds[] = {ParticipantKind::Boundary,    ParticipantKind::Control,
                               ParticipantKind::Entity,      ParticipantKind::Database,
                               ParticipantKind::Collections, ParticipantKind::Queue};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d.participants[2 + i].kind, kinds[i]) << i;
    // H sets both a type and an "as" label, and the label still comes through.
    EXPECT_EQ(d.participants[7].label, "Jobs");
    // `Z` was never declared, so only its id is checked.
    EXPECT_EQ(d.participants[8].id, "Z");
}

// Every arrow is placed between "Alice" and "John Doe". A name may contain a space, and the
// message text starts after the first colon, so "Hello: there" keeps its second colon. `at_start`
// marks the reversed arrows, whose head is drawn at the sender's end.
TEST(MermaidSequenceParse, ArrowKinds) {
    constexpr LineStyle S = LineStyle::Solid, D = LineStyle::Dotted;
    struct Case {
        const char* arrow;
        LineStyle line;
        Head head;
        bool both = false;
        bool at_start = false;
    } cases[] = {
        {"->", S, Head::None},
        {"-->", D, Head::None},
        {"->>", S, Head::Arrow},
        {"-->>", D, Head::Arrow},
        {"-x", S, Head::Cross},
        {"--x", D, Head::Cross},
        {"-)", S, Head::Open},
        {"--)", D, Head::Open},
        {"<<->>", S, Head::Arrow, true},
        {"<<-->>", D, Head::Arrow, true},
        {"-|\\", S, Head::HalfTop},
        {"-|/", S, Head::HalfBottom},
        {"--|\\", D, Head::HalfTop},
        {"--|/", D, Head::HalfBottom},
        {"-\\\\", S, Head::StickTop},
        {"-//", S, Head::StickBottom},
        {"--\\\\", D, Head::StickTop},
        {"--//", D, Head::StickBottom},
        {"/|-", S, Head::HalfTop, false, true},
        {"\\|-", S, Head::HalfBottom, false, true},
        {"//-", S, Head::StickTop, false, true},
        {"\\\\-", S, Head::StickBottom, false, true},
        {"/|--", D, Head::HalfTop, false, true},
        {"\\|--", D, Head::HalfBottom, false, true},
        {"//--", D, Head::StickTop, false, true},
        {"\\\\--", D, Head::StickBottom, false, true},
    };
    for (auto c : cases) {
        SequenceDiagram d = seq_ok(std::string("\nAlice") + c.arrow + "John Doe: Hello: there");
        ASSERT_EQ(d.events.size(), 1u) << c.arrow;
        const SeqEvent& e = d.events[0];
        EXPECT_EQ(e.line, c.line) << c.arrow;
        EXPECT_EQ(e.head, c.head) << c.arrow;
        EXPECT_EQ(e.both_ends, c.both) << c.arrow;
        EXPECT_EQ(e.head_at_start, c.at_start) << c.arrow;
        // Participant order follows first mention: the sender is index 0 and the receiver is index
        // 1.
        EXPECT_EQ(d.participants[0].id, "Alice") << c.arrow;
        EXPECT_EQ(e.text, "Hello: there") << c.arrow;
        EXPECT_EQ(d.participants[1].id, "John Doe") << c.arrow;
    }
}

// "()" next to an arrow end sets a circle flag on that end and is stripped from the names. Spaces
// around it are allowed, and an activation "+" may come before it.
TEST(MermaidSequenceParse, ConnectionCirclesAreNotPartOfTheNames) {
    struct Case {
        const char* message;
        bool from, to;
    } cases[] = {
        {"A->>()B: x", false, true},      {"A()->>B: x", true, false},  {"A()->>()B: x", true, true},
        {"A ()-->> () B: x", true, true}, {"A->>+()B: x", false, true},
    };
    for (auto c : cases) {
        SequenceDiagram d = seq_ok(std::string("\n") + c.message);
        ASSERT_EQ(d.participants.size(), 2u) << c.message;
        EXPECT_EQ(d.participants[0].id, "A") << c.message;
        EXPECT_EQ(d.participants[1].id, "B") << c.message;
        EXPECT_EQ(d.events[0].circle_from, c.from) << c.message;
        EXPECT_EQ(d.events[0].circle_to, c.to) << c.message;
    }
}

// Keys and values may be double-quoted, single-quoted or bare, and a comma inside a quoted value
// stays part of the alias.
TEST(MermaidSequenceParse, ParticipantDataAlias) {
    SequenceDiagram d = seq_ok(
        "\nparticipant API@{ \"type\": \"boundary\", \"alias\": \"Public API\" }\n"
        "participant DB@{ type: 'database', alias: 'User, DB' }\n"
        "participant Q@{ \"alias\": \"Ignored\" } as Jobs\nAPI->>DB: q");
    ASSERT_EQ(d.participants.size(), 3u);
    EXPECT_EQ(d.participants[0].label, "Public API");
    EXPECT_EQ(d.participants[0].kind, ParticipantKind::Boundary);
    EXPECT_EQ(d.participants[1].label, "User, DB");
    EXPECT_EQ(d.participants[1].kind, ParticipantKind::Database);
    EXPECT_EQ(d.participants[2].label, "Jobs");  // "as" wins
}

// A ";" ends a statement unless it closes an entity code such as "#59;" or "#infin;". So "one;
// A->>B: two" becomes two messages, and the four events are message, note, message, message.
TEST(MermaidSequenceParse, EntityCodesDoNotEndStatements) {
    SequenceDiagram d =
        seq_ok("\nA->>B: I #9829; you #infin;\nNote right of B: semi #59; here\nB->>A: one; A->>B: two #35;");
    ASSERT_EQ(d.events.size(), 4u);
    EXPECT_EQ(d.events[0].text, "I #9829; you #infin;");
    EXPECT_EQ(d.events[1].text, "semi #59; here");
    EXPECT_EQ(d.events[2].text, "one");
    EXPECT_EQ(d.events[3].text, "two #35;");
}

// Events are start, message, "and" as BlockElse, message and end, which makes five. The block text
// is the header after the keyword.
TEST(MermaidSequenceParse, ParOverIsAParallelBlock) {
    SequenceDiagram d =
        seq_ok("\npar_over Alice to Bob\n Alice->>Bob: Hi\nand Alice to John\n Alice->>John: Hello\nend");
    ASSERT_EQ(d.events.size(), 5u);
    EXPECT_EQ(d.events[0].kind, EventKind::BlockStart);
    EXPECT_EQ(d.events[0].block, BlockKind::Par);
    EXPECT_EQ(d.events[0].text, "Alice to Bob");
    EXPECT_EQ(d.events[2].kind, EventKind::BlockElse);
    EXPECT_EQ(d.events[4].kind, EventKind::BlockEnd);
}

// `title` adds no event, so the autonumber event is event 0. The "+" and "-" on the two messages
// set flags on those messages rather than adding activation events.
TEST(MermaidSequenceParse, ActivationsNotesBlocksAndNumbering) {
    SequenceDiagram d = seq_ok(
        "\n title: Checkout\n autonumber 10 5\n A->>+B: go\n B-->>-A: back\n activate A\n deactivate A\n"
        " Note left of A: l\n Note right of B: r\n Note over A,B: both\n"
        " loop Every minute\n  A->>B: ping\n end\n alt ok\n  A->>B: a\n else fail\n  A->>B: b\n end\n"
        " opt maybe\n end\n par one\n and two\n end\n critical c\n option o\n end\n break b\n end\n"
        " rect rgb(200, 150, 255)\n end\n box Aqua Group\n participant Q\n end\n autonumber off\n");
    EXPECT_EQ(d.title, "Checkout");
    ASSERT_GE(d.events.size(), 6u);
    EXPECT_EQ(d.events[0].kind, EventKind::Autonumber);
    EXPECT_EQ(d.events[0].number_start, 10);
    EXPECT_EQ(d.events[0].number_step, 5);
    EXPECT_TRUE(d.events[1].activate_target);
    EXPECT_TRUE(d.events[2].deactivate_source);
    EXPECT_EQ(d.events[3].kind, EventKind::Activate);
    EXPECT_EQ(d.events[4].kind, EventKind::Deactivate);
    EXPECT_EQ(d.events[5].place, NotePlace::LeftOf);
    EXPECT_EQ(d.events[6].place, NotePlace::RightOf);
    EXPECT_EQ(d.events[7].place, NotePlace::Over);
    // `to` holds B's participant index for "over A,B".
    EXPECT_EQ(d.events[7].to, 1);
    // Blocks opened: loop, alt, opt, par, critical, break and rect, which is 7. Else-like lines:
    // else, and and option, which is 3.
    int starts = 0, elses = 0, ends = 0;
    for (const SeqEvent& e : d.events) {
        starts += e.kind == EventKind::BlockStart;
        elses += e.kind == EventKind::BlockElse;
        ends += e.kind == EventKind::BlockEnd;
    }
    EXPECT_EQ(starts, 7);
    EXPECT_EQ(elses, 3);
    EXPECT_EQ(ends, 7);  // the box's end is not a block of its own
    // "autonumber off" is the last event and turns numbering off.
    EXPECT_FALSE(d.events.back().numbering);
}

// The box header's first word is taken as the fill when it is a colour: a name, rgb(), rgba() or
// #hex. "transparent" leaves the fill empty. Whatever follows the fill is the title.
TEST(MermaidSequenceParse, BoxesGroupParticipants) {
    struct Case {
        const char* header;
        const char* fill;
        const char* title;
    } cases[] = {
        {"box Aqua Group Description", "Aqua", "Group Description"},
        {"box rgb(33, 66, 99)", "rgb(33, 66, 99)", ""},
        {"box rgba(33,66,99,0.5) Half", "rgba(33,66,99,0.5)", "Half"},
        {"box transparent Aqua", "", "Aqua"},
        {"box #ffe0e0 Team", "#ffe0e0", "Team"},
        {"box Backend services", "", "Backend services"},  // not a colour: all title
        {"box", "", ""},
    };
    for (auto c : cases) {
        SequenceDiagram d =
            seq_ok(std::string("\nparticipant Out\n") + c.header + "\nparticipant In\nend\nOut->>In: x");
        ASSERT_EQ(d.boxes.size(), 1u) << c.header;
        EXPECT_EQ(d.boxes[0].fill, c.fill) << c.header;
        EXPECT_EQ(d.boxes[0].title, c.title) << c.header;
        EXPECT_EQ(d.boxes[0].line_no, 3u) << c.header;
        ASSERT_EQ(d.participants.size(), 2u) << c.header;
        // -1 means the participant is in no box; otherwise the value is an index into `boxes`.
        EXPECT_EQ(d.participants[0].box, -1) << c.header;
        EXPECT_EQ(d.participants[1].box, 0) << c.header;
    }
    // A participant seen before its box joins it; the box's end closes no block.
    SequenceDiagram d = seq_ok("\nA->>B: x\nbox Blue B side\nactor B\ncreate participant C\nend\nB->>C: y");
    // B, first seen in a message, moves into the box when it is declared there, and takes the
    // actor kind from that declaration. C, created inside the box, joins the box too.
    EXPECT_EQ(d.participants[1].box, 0);
    EXPECT_EQ(d.participants[1].kind, ParticipantKind::Actor);
    EXPECT_EQ(d.participants[2].box, 0);
    for (const SeqEvent& e : d.events)
        EXPECT_NE(e.kind, EventKind::BlockEnd);
}

TEST(MermaidSequenceParse, CreateAndDestroy) {
    // A note may come between "create" and the message that creates. "destroy" applies to the next
    // message sent to or by that participant.
    SequenceDiagram d = seq_ok(
        "\nA->>B: hi\ncreate participant C as Carl\nNote over A: before\nA->>C: make\ncreate actor D\nC->>D: "
        "make\ndestroy C\nA-xC: stop\ndestroy B\nB->>A: bye");
    ASSERT_EQ(d.participants.size(), 4u);
    EXPECT_FALSE(d.participants[1].created);
    EXPECT_TRUE(d.participants[2].created);
    EXPECT_EQ(d.participants[2].label, "Carl");
    EXPECT_TRUE(d.participants[3].created);
    EXPECT_EQ(d.participants[3].kind, ParticipantKind::Actor);
    // `destroys` holds the destroyed participant's index, or -1.
    std::vector<std::pair<bool, int>> messages;  // (creates, destroys) of each message
    for (const SeqEvent& e : d.events)
        if (e.kind == EventKind::Message)
            messages.emplace_back(e.creates, e.destroys);
    // "make" to C and "make" to D create those participants, "stop" destroys C (index 2), and
    // "bye" destroys B (index 1), even though B is its sender.
    const std::vector<std::pair<bool, int>> expected = {
        {false, -1}, {true, -1}, {true, -1}, {false, 2}, {false, 1}};
    EXPECT_EQ(messages, expected);
}

// Each case gives the line the error must name and a fragment its message must contain. An
// unclosed box is reported on the box's line. A wrong create is reported on the create line. Using
// a destroyed participant is reported where it is used, and the message names the line of the
// destroying message.
TEST(MermaidSequenceParse, ErrorsNameTheirLine) {
    struct Case {
        const char* body;
        std::size_t line;
        const char* message;
    } cases[] = {
        {"\nA->>B: ok\nthis is not a statement", 3, "unrecognised statement"},
        {"\nloop x\nA->>B: y\n", 2, "not closed"},
        {"\nA->>B: x\nend", 3, "without a block"},
        {"\nelse nothing", 2, "outside a block"},
        {"\nNote above A: x", 2, "left of"},
        {"\nNote over A x", 2, "expected \":\""},
        {"\n->>B: hi", 2, "sender"},
        {"\nA->>: hi", 2, "receiver"},
        {"\nparticipant X@{ \"type\": \"blob\" }", 2, "unknown participant type"},
        {"\nparticipant X@{ \"alias\": \"open }", 2, "unterminated string"},
        {"\nparticipant X@{ alias }", 2, "expected \"alias\": value"},
        {"\nautonumber x", 2, "autonumber"},
        {"\nbox Aqua\nparticipant A", 2, "box is not closed"},
        {"\nbox Aqua\nbox Blue\nend\nend", 3, "only participant and actor"},
        {"\nbox Aqua\nA->>B: x\nend", 3, "only participant and actor"},
        {"\nloop x\nbox Aqua\nend\nend", 3, "outside loops"},
        {"\nbox X\nparticipant A\nend\nbox Y\nparticipant A\nend", 6, "already in the box on line 2"},
        {"\nA->>B: x\ncreate participant B\nB->>A: y", 3, "cannot be created"},
        {"\ncreate participant C\nA->>B: x", 2, "must be sent to it"},
        {"\ncreate actor C\n", 2, "must be sent to it"},
        {"\ncreate participant C\ncreate participant D\nA->>C: x", 2, "must be sent to it"},
        {"\nA->>B: x\ndestroy B\nA->>C: y", 3, "sent to or by it"},
        {"\nA->>B: x\ndestroy B", 3, "sent to or by it"},
        {"\nA->>B: x\ndestroy B\nA-xB: y\nB->>A: z", 5, "destroyed on line 4"},
        {"\nA->>B: x\ndestroy B\nA-xB: y\nNote over A,B: z", 5, "destroyed on line 4"},
        {"\nA->>B: x\ndestroy B\nA-xB: y\nactivate B", 5, "destroyed on line 4"},
        {"\ndestroy", 2, "which participant"},
    };
    for (auto c : cases) {
        auto r = parse_sequence(c.body, 1);
        ASSERT_FALSE(r.has_value()) << c.body;
        // The line alone is not enough; the message fragment must also appear, and the full
        // message is printed on mismatch.
        EXPECT_EQ(r.error().line, c.line) << c.body;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos)
            << c.body << " -> " << r.error().message;
    }
}

// Checks the showData flag and the title line, that a "%%" line is skipped, and that extra spaces
// before a value are accepted. The second parse puts the title on the body's first line.
TEST(MermaidPieParse, TitleShowDataAndSlices) {
    auto r =
        parse_pie(" showData\n  title Key elements\n  \"Calcium\" : 42.96\n  %% note\n  \"Iron\" :  5\n", 1);
    ASSERT_TRUE(r.has_value()) << describe(r.error());
    EXPECT_TRUE(r->show_data);
    EXPECT_EQ(r->title, "Key elements");
    ASSERT_EQ(r->slices.size(), 2u);
    EXPECT_EQ(r->slices[0].label, "Calcium");
    EXPECT_DOUBLE_EQ(r->slices[0].value, 42.96);
    auto header = parse_pie(" title Pets adopted\n \"Dogs\" : 386", 1);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->title, "Pets adopted");
}

// A negative value is rejected with "positive" on its own line, 3, after the valid first slice. A
// bare label without quotes is not a slice.
TEST(MermaidPieParse, ErrorsNameTheirLine) {
    struct Case {
        const char* body;
        std::size_t line;
        const char* message;
    } cases[] = {
        {"\n\"A\" : 1\n\"B\" : -2", 3, "positive"}, {"\n\"A\" : lots", 2, "not a number"},
        {"\n\"A\" 1", 2, "expected \":\""},         {"\n\"A : 1", 2, "unterminated"},
        {"\nDogs : 1", 2, "expected a slice"},
    };
    for (auto c : cases) {
        auto r = parse_pie(c.body, 1);
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().line, c.line) << c.body;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos)
            << c.body << " -> " << r.error().message;
    }
}

}  // namespace
}  // namespace mermaid
