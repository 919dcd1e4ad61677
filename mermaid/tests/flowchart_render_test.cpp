// Where the flowchart's labels and subgraph members land in the drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mermaid/render.h"
#include "svg_elements.h"

namespace mermaid {
namespace {

using test::Element;

std::vector<Element> draw(std::string_view text) {
    return test::draw_elements(text);
}

const Element* text_of(const std::vector<Element>& all, std::string_view content) {
    auto found = test::texts(all, content);
    EXPECT_EQ(found.size(), 1u) << content;
    return found.empty() ? nullptr : found[0];
}

// The subgraph's frame: the rectangle drawn just before its title.
const Element* frame_of(const std::vector<Element>& all, std::string_view title) {
    for (std::size_t i = 1; i < all.size(); ++i)
        if (all[i].tag == "text" && all[i].text == title && all[i - 1].tag == "rect")
            return &all[i - 1];
    ADD_FAILURE() << "no frame for " << title;
    return nullptr;
}

TEST(MermaidFlowchartRender, EdgeLabelsStayInsideTheirSubgraph) {
    for (const char* direction : {"TB", "LR"}) {
        const auto all = draw(std::string("flowchart ") + direction +
                              "\n  subgraph one [Box one]\n    a1 -- a rather long label --> a2\n"
                              "    a2 -->|second| a3\n  end\n  a3 --> b1\n");
        const Element* frame = frame_of(all, "Box one");
        ASSERT_NE(frame, nullptr);
        const double x0 = frame->number("x"), y0 = frame->number("y");
        const double x1 = x0 + frame->number("width"), y1 = y0 + frame->number("height");
        for (const char* label : {"a rather long label", "second"}) {
            const Element* t = text_of(all, label);
            ASSERT_NE(t, nullptr);
            EXPECT_GT(t->number("x"), x0) << direction << " " << label;
            EXPECT_LT(t->number("x"), x1) << direction << " " << label;
            EXPECT_GT(t->number("y"), y0) << direction << " " << label;
            EXPECT_LT(t->number("y"), y1) << direction << " " << label;
        }
    }
}

TEST(MermaidFlowchartRender, SubgraphDirectionAcrossTheChart) {
    struct Case {
        const char* chart;
        const char* inner;
        double dx, dy;  // the sign of each step from x1 to x2 to x3
    } cases[] = {
        {"TB", "LR", 1, 0}, {"TB", "RL", -1, 0}, {"BT", "RL", -1, 0},
        {"LR", "TB", 0, 1}, {"LR", "BT", 0, -1}, {"RL", "TB", 0, 1},
    };
    for (const Case& c : cases) {
        const auto all = draw(std::string("flowchart ") + c.chart + "\n  subgraph S\n    direction " +
                              c.inner + "\n    x1 --> x2 --> x3\n  end\n");
        const Element* p[] = {text_of(all, "x1"), text_of(all, "x2"), text_of(all, "x3")};
        ASSERT_TRUE(p[0] && p[1] && p[2]);
        for (int i = 0; i < 2; ++i) {
            const double dx = p[i + 1]->number("x") - p[i]->number("x");
            const double dy = p[i + 1]->number("y") - p[i]->number("y");
            EXPECT_GT(dx * c.dx + dy * c.dy, 20) << c.chart << " " << c.inner;
        }
    }
}

// Subgraphs inside a subgraph with a direction of its own keep theirs; links to a subgraph itself leave
// it free to take its direction, links between nodes across its border do not. A subgraph without a
// direction that nothing links across runs across the layout around it, as Mermaid draws it.
TEST(MermaidFlowchartRender, NestedSubgraphDirections) {
    struct Step {
        const char *from, *to;
        double dx, dy;        // the sign of the step from one label to the other
        bool in_line = true;  // the two stand in one line
    };
    struct Case {
        const char* text;
        std::vector<Step> steps;
    } cases[] = {
        {"flowchart LR\n  subgraph TOP\n    direction TB\n    subgraph B1\n      direction RL\n"
         "      i1 --> f1\n    end\n    subgraph B2\n      direction BT\n      i2 --> f2\n    end\n  end\n"
         "  A --> TOP --> B\n  B1 --> B2\n",
         {{"i1", "f1", -1, 0}, {"i2", "f2", 0, -1}, {"i1", "i2", 0, 1, false}, {"A", "B", 1, 0}}},
        {"flowchart TB\n  subgraph outer [Outer]\n    direction LR\n    subgraph one [One]\n"
         "      direction TB\n      a1 --> a2\n    end\n    x --> y\n  end\n  start --> finish\n",
         {{"x", "y", 1, 0}, {"a1", "a2", 0, 1}, {"start", "finish", 0, 1}}},
        {"flowchart TB\n  subgraph S\n    a1 --> a2\n  end\n  c --> d\n", {{"a1", "a2", 1, 0}}},
        {"flowchart TB\n  subgraph S\n    a1 --> a2\n  end\n  a2 --> d\n", {{"a1", "a2", 0, 1}}},
        {"flowchart LR\n  subgraph S\n    a1 --> a2\n  end\n  c --> d\n", {{"a1", "a2", 0, 1}}},
    };
    for (const Case& c : cases) {
        const auto all = draw(c.text);
        for (const Step& step : c.steps) {
            const Element *a = text_of(all, step.from), *b = text_of(all, step.to);
            ASSERT_TRUE(a && b) << c.text;
            const double dx = b->number("x") - a->number("x"), dy = b->number("y") - a->number("y");
            EXPECT_GT(dx * step.dx + dy * step.dy, 20) << c.text << step.from << " " << step.to;
            if (step.in_line) {
                EXPECT_LT(std::abs(step.dx != 0 ? dy : dx), 20) << c.text << step.from << " " << step.to;
            }
        }
    }
    // The nested boxes hold their nodes.
    const auto all = draw(cases[0].text);
    for (auto [title, node] : {std::pair{"B1", "i1"}, {"B2", "f2"}, {"TOP", "i2"}}) {
        const Element *frame = frame_of(all, title), *t = text_of(all, node);
        ASSERT_TRUE(frame && t);
        EXPECT_GT(t->number("x"), frame->number("x")) << title;
        EXPECT_LT(t->number("x"), frame->number("x") + frame->number("width")) << title;
        EXPECT_GT(t->number("y"), frame->number("y")) << title;
        EXPECT_LT(t->number("y"), frame->number("y") + frame->number("height")) << title;
    }
}

// A fork bar lies across the direction its subgraph runs in, not the chart's.
TEST(MermaidFlowchartRender, ForkBarsFollowTheirSubgraphsDirection) {
    const auto all = draw(
        "flowchart TB\n  subgraph S [Turned]\n    a --> f@{ shape: fork } --> b\n  end\n"
        "  c@{ shape: fork } --> d\n");
    int upright = 0, flat = 0;
    for (const Element& e : all) {
        if (e.tag != "rect")
            continue;
        const double w = e.number("width"), h = e.number("height");
        upright += w == 10 && h == 70;
        flat += w == 70 && h == 10;
    }
    EXPECT_EQ(upright, 1);  // in the subgraph, which runs left to right
    EXPECT_EQ(flat, 1);     // in the chart, top to bottom
}

TEST(MermaidFlowchartRender, LongLabelsWrapQuotedOrNot) {
    const std::string words =
        "A long node label without any quotes that goes on and on well past any sensible width";
    for (const std::string& node : {"A[" + words + "]", "A[\"" + words + "\"]"}) {
        const auto all = draw("flowchart LR\n  " + node + " --> B\n");
        double widest = 0;
        for (const Element& e : all)
            if (e.tag == "rect")
                widest = std::max(widest, e.number("width"));
        EXPECT_GT(widest, 100) << node;
        EXPECT_LT(widest, 320) << node;
    }
}

// The bang: fourteen arcs between spikes that lie around the label, wider than the label by its margins.
TEST(MermaidFlowchartRender, BangIsABurstAroundItsLabel) {
    const auto all = draw("flowchart LR\n  A@{ shape: bang, label: \"Bang label\" } --> B\n");
    const Element* label = text_of(all, "Bang label");
    ASSERT_NE(label, nullptr);
    const Element* burst = nullptr;
    for (const Element& e : all)
        if (e.tag == "path" &&
            std::count(e.attributes.at("d").begin(), e.attributes.at("d").end(), 'A') == 14)
            burst = &e;
    ASSERT_NE(burst, nullptr);
    // The spikes: the end point of each arc (its last two numbers).
    const std::string& d = burst->attributes.at("d");
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (std::size_t at = d.find('A'); at != std::string::npos; at = d.find('A', at + 1)) {
        std::size_t end = d.find_first_of("AZ", at + 1);
        std::string arc = d.substr(at + 1, end - at - 1);
        std::replace(arc.begin(), arc.end(), ',', ' ');
        std::istringstream in(arc);
        double v[7] = {};
        for (double& x : v)
            in >> x;
        x0 = std::min(x0, v[5]), x1 = std::max(x1, v[5]), y0 = std::min(y0, v[6]), y1 = std::max(y1, v[6]);
    }
    // The label's text starts at x with its baseline at y; about 75 px of it stand in a line.
    const double left = label->number("x"), baseline = label->number("y");
    EXPECT_LT(x0, left - 30);
    EXPECT_GT(x1, left + 75 + 30);
    EXPECT_LT(y0, baseline - 16 - 20);
    EXPECT_GT(y1, baseline + 20);
    EXPECT_NEAR(x0 + x1, 2 * left + 75, 30);  // centred on the label
}

}  // namespace
}  // namespace mermaid
