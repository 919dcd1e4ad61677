// Timelines: periods, events on one line or continued on the next, sections, errors and drawing.
#include <gtest/gtest.h>

#include <chrono>

#include "mermaid/render.h"
#include "timeline/timeline.h"

namespace mermaid {
namespace {

TEST(TimelineParse, PeriodsEventsAndSections) {
    // Each extra ":" on a period line adds an event, and a line starting with ":" adds events to
    // the period above. A period with nothing after it has no events, "<br>" stays literal in the
    // event text, and each period records the index of its section.
    auto t = parse_timeline(R"(
    title History of Social Media Platform
    accTitle: Social media
    2002 : LinkedIn
    2004 : Facebook : Google
         : MySpace
    section Later
    2005 : YouTube <br> launched
    2006
    )",
                            1);
    ASSERT_TRUE(t.has_value()) << describe(t.error());
    EXPECT_EQ(t->title, "History of Social Media Platform");
    EXPECT_EQ(t->accessibility.title, "Social media");
    ASSERT_EQ(t->periods.size(), 4u);
    EXPECT_EQ(t->periods[1].events, (std::vector<std::string>{"Facebook", "Google", "MySpace"}));
    EXPECT_EQ(t->periods[2].events, (std::vector<std::string>{"YouTube <br> launched"}));
    EXPECT_TRUE(t->periods[3].events.empty());
    EXPECT_EQ(t->periods[0].section, 0u);
    EXPECT_EQ(t->periods[2].section, 1u);
    EXPECT_TRUE(t->has_sections());
}

TEST(TimelineParse, ErrorsNameTheirLine) {
    struct Case {
        const char* body;
        std::size_t line;
        const char* message;
    } cases[] = {
        {"\n  title T\n  : orphan event\n", 3, "need a period"},
        {" sideways\n2002 : x\n", 1, "LR or TD"},
    };
    for (const Case& c : cases) {
        auto r = parse_timeline(c.body, 1);
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().line, c.line) << c.body;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
    }
}

TEST(TimelineRender, EveryTextAndOneColourPerSection) {
    Request r;
    r.text =
        "timeline\n  title Revolutions\n  section Old\n    Industry 1.0 : Steam\n    Industry 2.0 : "
        "Electricity\n  section New\n    Industry 4.0 : Robots\n";
    r.id_prefix = "t-3";
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto svg = render(r);
    ASSERT_TRUE(svg.has_value()) << describe(svg.error());
    // Every title, section name and event must be drawn as the whole text of an element.
    for (const char* text : {">Revolutions<", ">Old<", ">New<", ">Steam<", ">Electricity<", ">Robots<"})
        EXPECT_NE(svg->find(text), std::string::npos) << text;
    // The periods of a section share its fill; the next section has another.
    auto fill_before = [&](std::string_view text) {
        // Reads the fill of the rect nearest before a period's label, skipping the 6 characters of
        // `fill="`; this is the box drawn just before that label.
        std::size_t at = svg->find(text);
        std::size_t rect = svg->rfind("<rect", at);
        std::size_t f = svg->find("fill=\"", rect);
        return svg->substr(f + 6, svg->find('"', f + 6) - f - 6);
    };
    EXPECT_EQ(fill_before(">Industry 1.0<"), fill_before(">Industry 2.0<"));
    EXPECT_NE(fill_before(">Industry 1.0<"), fill_before(">Industry 4.0<"));
}

}  // namespace
}  // namespace mermaid
