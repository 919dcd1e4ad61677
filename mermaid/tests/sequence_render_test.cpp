// Where boxes, created participants and destroyed lifelines land in the drawn sequence diagram.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/measure.h"
#include "mermaid/render.h"
#include "svg_elements.h"

namespace mermaid {
namespace {

using test::Element;
using test::elements;
using test::texts;

// Returns the drawn elements as a list; the helpers below rely on that list's order, since a rect
// directly before a text is taken as that text's box.
std::vector<Element> draw(std::string_view text) {
    return test::draw_elements(text);
}

// A participant's box: the rectangle drawn just before its label.
std::vector<const Element*> participant_boxes(const std::vector<Element>& all, std::string_view label) {
    std::vector<const Element*> out;
    // Starts at 1 because each match looks back one element. Every matching text adds a box, so a
    // participant drawn at head and foot yields two.
    for (std::size_t i = 1; i < all.size(); ++i)
        if (all[i].tag == "text" && all[i].text == label && all[i - 1].tag == "rect")
            out.push_back(&all[i - 1]);
    return out;
}

// C is created at "make" and destroyed at "stop". Its single label must lie below "first" and
// above "after", and it has no foot.
TEST(MermaidSequenceRender, CreatedParticipantsAppearAtTheirMessage) {
    const auto all = draw(
        "sequenceDiagram\n A->>B: first\n create participant C\n A->>C: make\n B->>A: after\n destroy C\n"
        " A-xC: stop\n");
    const auto a = texts(all, "A"), c = texts(all, "C");
    const auto first = texts(all, "first"), make = texts(all, "make"), after = texts(all, "after");
    ASSERT_EQ(a.size(), 2u);  // head and foot
    ASSERT_EQ(c.size(), 1u);  // created late and destroyed: no foot
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(make.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_GT(c[0]->number("y"), first[0]->number("y"));
    EXPECT_LT(c[0]->number("y"), after[0]->number("y"));
    // The creating arrow stops at the new box's side rather than its lifeline.
    const auto box = participant_boxes(all, "C");
    ASSERT_EQ(box.size(), 1u);
    const double box_left = box[0]->number("x"), box_top = box[0]->number("y");
    const double box_bottom = box_top + box[0]->number("height");
    // The creating message's label stays within 30 units above the new box's top.
    EXPECT_GT(make[0]->number("y"), box_top - 30);
    bool arrow_meets_box = false;
    for (const Element& e : all) {
        if (e.tag != "path")
            continue;
        double x1, y1, x2, y2;
        // Looks for a horizontal single-segment path whose y lies inside the box's vertical span
        // and which ends less than 12 units left of the box's left edge.
        if (std::sscanf(e.attributes.at("d").c_str(), "M%lf,%lfL%lf,%lf", &x1, &y1, &x2, &y2) == 4 &&
            y1 == y2 && y1 > box_top && y1 < box_bottom && x2 < box_left && x2 > box_left - 12)
            arrow_meets_box = true;
    }
    EXPECT_TRUE(arrow_meets_box);
}

// B is destroyed after sending "bye" and A after receiving "stop". Each must end its lifeline in a
// cross, and neither has a foot, so only C's label appears twice.
TEST(MermaidSequenceRender, DestroyedLifelinesEndInACross) {
    const auto all = draw(
        "sequenceDiagram\n participant A\n participant B\n participant C\n A->>B: x\n destroy B\n B->>C: "
        "bye\n"
        " C->>A: on\n destroy A\n C-xA: stop\n");
    struct Segment {
        double x1, y1, x2, y2;
    };
    std::vector<Segment> lines;
    std::vector<std::pair<double, double>> crosses;  // centres
    for (const Element& e : all) {
        if (e.tag != "path")
            continue;
        const std::string& d = e.attributes.at("d");
        double a, b, c, dd, e2, f, g, h;
        // A cross is a two-stroke path whose first stroke spans 18 in both x and y; its centre is
        // that stroke's midpoint. Any other path that reads as one segment counts as a line.
        if (std::sscanf(d.c_str(), "M%lf,%lfL%lf,%lfM%lf,%lfL%lf,%lf", &a, &b, &c, &dd, &e2, &f, &g, &h) ==
                8 &&
            c - a == 18 && dd - b == 18)
            crosses.emplace_back((a + c) / 2, (b + dd) / 2);
        else if (std::sscanf(d.c_str(), "M%lf,%lfL%lf,%lf", &a, &b, &c, &dd) == 4)
            lines.push_back({a, b, c, dd});
    }
    ASSERT_EQ(crosses.size(), 2u);
    for (auto [x, y] : crosses) {
        bool ends_here = false;
        for (const Segment& s : lines)
            ends_here |= s.x1 == x && s.x2 == x && s.y2 == y && s.y1 < y;
        EXPECT_TRUE(ends_here) << "cross at " << x << "," << y;
    }
    EXPECT_EQ(texts(all, "A").size(), 1u);
    EXPECT_EQ(texts(all, "B").size(), 1u);
    EXPECT_EQ(texts(all, "C").size(), 2u);
    // B's cross comes after the message it sends, A's after the one it receives, and B's first.
    EXPECT_LT(crosses[0].second, crosses[1].second);
    EXPECT_GT(crosses[0].second, texts(all, "bye")[0]->number("y"));
    EXPECT_GT(crosses[1].second, texts(all, "stop")[0]->number("y"));
}

// The Aqua box's title is far wider than its one member, so the box must widen to hold it. Boxes
// are found by their fill attribute.
TEST(MermaidSequenceRender, BoxesEncloseTheirMembersAndTitle) {
    const auto all = draw(
        "sequenceDiagram\n box Aqua Team with a title far wider than its one member\n participant A\n end\n"
        " participant B\n box rgb(33,66,99)\n participant C\n participant D\n end\n A->>B: x\n C->>D: y\n");
    const Element* team = nullptr;
    const Element* dark = nullptr;
    for (const Element& e : all) {
        if (e.tag == "rect" && e.attributes.count("fill") && e.attributes.at("fill") == "Aqua")
            team = &e;
        if (e.tag == "rect" && e.attributes.count("fill") && e.attributes.at("fill") == "rgb(33,66,99)")
            dark = &e;
    }
    ASSERT_TRUE(team && dark);
    // `inside` requires the inner rect to fall within the outer one on both axes. `apart` only
    // requires the two to share no horizontal span.
    auto inside = [](const Element* outer, const Element* inner) {
        return inner->number("x") >= outer->number("x") && inner->number("y") >= outer->number("y") &&
               inner->number("x") + inner->number("width") <= outer->number("x") + outer->number("width") &&
               inner->number("y") + inner->number("height") <= outer->number("y") + outer->number("height");
    };
    auto apart = [](const Element* box, const Element* other) {
        return other->number("x") >= box->number("x") + box->number("width") ||
               other->number("x") + other->number("width") <= box->number("x");
    };
    for (const char* label : {"A", "B", "C", "D"}) {
        const auto boxes = participant_boxes(all, label);
        // Each participant draws two boxes, head and foot, and both are checked.
        ASSERT_EQ(boxes.size(), 2u) << label;
        for (const Element* p : boxes) {
            EXPECT_EQ(inside(team, p), *label == 'A') << label;
            EXPECT_EQ(inside(dark, p), *label == 'C' || *label == 'D') << label;
            if (*label == 'B') {
                EXPECT_TRUE(apart(team, p));
                EXPECT_TRUE(apart(dark, p));
            }
        }
    }
    // The title sits inside its box, above the participants; the light fill takes dark ink.
    const auto title = texts(all, "Team with a title far wider than its one member");
    ASSERT_EQ(title.size(), 1u);
    // Measures the title with the same call at size 16, to check its right edge still fits in the
    // box.
    const double title_width = Measurer(nullptr).width(title[0]->text, 16, true);
    EXPECT_GE(title[0]->number("x"), team->number("x"));
    EXPECT_LE(title[0]->number("x") + title_width, team->number("x") + team->number("width"));
    EXPECT_LT(title[0]->number("y"), participant_boxes(all, "A")[0]->number("y"));
    EXPECT_GT(title[0]->number("y"), team->number("y"));
    // Dark ink on the light Aqua fill.
    EXPECT_EQ(title[0]->attributes.at("fill"), "#222222");
}

// Text over a fill the diagram chose stands on a plate of the page colour; text on the page does not.
TEST(MermaidSequenceRender, TextOnChosenFillsStandsOnAPlate) {
    const auto all = draw(
        "sequenceDiagram\n box Navy\n participant A\n participant B\n end\n participant C\n participant D\n"
        " A->>B: over the box\n C->>D: on the page\n rect rgb(33, 66, 99)\n C->>D: in the rect\n end\n"
        " box transparent\n participant E\n end\n D->>E: clear box\n");
    // A label counts as plated when the element just before it is a white rect that starts at or
    // left of the text and spans the text's y. For a label drawn more than once, the last
    // occurrence decides.
    for (const char* label : {"over the box", "in the rect", "on the page", "clear box"}) {
        bool plated = false;
        for (std::size_t i = 1; i < all.size(); ++i) {
            if (all[i].tag != "text" || all[i].text != label)
                continue;
            const Element& before = all[i - 1];
            plated = before.tag == "rect" && before.attributes.count("fill") &&
                     before.attributes.at("fill") == "#ffffff" && before.number("x") <= all[i].number("x") &&
                     before.number("y") < all[i].number("y") &&
                     before.number("y") + before.number("height") > all[i].number("y");
        }
        // The Navy box and the rgb rect are chosen fills. The page and a transparent box are not.
        const bool chosen_fill =
            std::string_view(label) == "over the box" || std::string_view(label) == "in the rect";
        EXPECT_EQ(plated, chosen_fill) << label;
    }
}

}  // namespace
}  // namespace mermaid

namespace mermaid {
namespace {

// The lifeline's x: the middle of the participant's first box.
double lifeline_x(const std::vector<Element>& all, std::string_view label) {
    const auto box = participant_boxes(all, label);
    // -1 when the label has no box, so no circle cx can match it and the check fails.
    return box.empty() ? -1 : box[0]->number("x") + box[0]->number("width") / 2;
}

// Every circle's cx must equal the lifeline x of a participant listed for that case, and the
// circle count must match. This holds even when the arrow runs right to left, as in "B->>()A".
TEST(MermaidSequenceRender, ConnectionCirclesSitOnTheLifelines) {
    struct Case {
        const char* message;
        std::vector<const char*> on;  // the participants whose lifeline carries a circle
    } cases[] = {
        {"A->>()B: x", {"B"}},
        {"A()->>B: x", {"A"}},
        {"A()->>()B: x", {"A", "B"}},
        {"B->>()A: x", {"A"}},
    };
    for (const Case& c : cases) {
        const auto all = draw(std::string("sequenceDiagram\n participant A\n participant B\n ") + c.message);
        std::vector<double> circles;
        for (const Element& e : all)
            if (e.tag == "circle")
                circles.push_back(e.number("cx"));
        ASSERT_EQ(circles.size(), c.on.size()) << c.message;
        for (std::size_t i = 0; i < c.on.size(); ++i)
            EXPECT_NE(std::ranges::find(circles, lifeline_x(all, c.on[i])), circles.end())
                << c.message << " " << c.on[i];
        // The "()" markers must not end up in any label.
        EXPECT_TRUE(texts(all, "()B").empty() && texts(all, "A()").empty()) << c.message;
    }
}

}  // namespace
}  // namespace mermaid
