// User journeys: tasks with scores and actors, errors, and faces placed by score.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "journey/journey.h"
#include "mermaid/render.h"

namespace mermaid {
namespace {

TEST(JourneyParse, TasksScoresActorsAndSections) {
    // Lines are counted from the second argument, given to the body's first line. Here that line
    // is empty, before the first newline.
    auto j = parse_journey(
        "\n  title My working day\n  section Go to work\n    Make tea: 5: Me\n    Do work: 1: Me, "
        "Cat\n  section Home\n    Sit down: 3\n",
        1);
    ASSERT_TRUE(j.has_value()) << describe(j.error());
    EXPECT_EQ(j->title, "My working day");
    ASSERT_EQ(j->tasks.size(), 3u);
    EXPECT_EQ(j->tasks[1].score, 1);
    // Actors are split on commas, with the surrounding spaces dropped.
    EXPECT_EQ(j->tasks[1].actors, (std::vector<std::string>{"Me", "Cat"}));
    EXPECT_TRUE(j->tasks[2].actors.empty());
    // Sections are numbered from 1, so the tasks under Home get section 2.
    EXPECT_EQ(j->tasks[2].section, 2u);
    // The journey-wide list keeps actors in first-seen order. "Me" appears on two tasks but is
    // listed once.
    EXPECT_EQ(j->actors, (std::vector<std::string>{"Me", "Cat"}));
}

TEST(JourneyParse, ErrorsNameTheirLine) {
    struct Case {
        const char* body;
        std::size_t line;
        const char* message;
    } cases[] = {
        {"\n  section S\n  Make tea: 6: Me\n", 3, "from 1 to 5"},
        {"\n  Make tea: good: Me\n", 2, "from 1 to 5"},
        {"\n\n  no colon here\n", 3, "expected a task"},
    };
    for (const Case& c : cases) {
        auto r = parse_journey(c.body, 1);
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error().line, c.line) << c.body;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
    }
}

TEST(JourneyRender, BetterScoresSitHigher) {
    Request r;
    // Three tasks with no section, scored 5, 3 and 1. The accTitle line is read as a title, not as
    // a task.
    r.text = "journey\n  accTitle: Day\n  Happy: 5: Me\n  Neutral: 3: Me\n  Sad: 1: Me\n";
    r.id_prefix = "j-2";
    r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto svg = render(r);
    ASSERT_TRUE(svg.has_value()) << describe(svg.error());
    EXPECT_NE(svg->find("<title id=\"j-2-title\">Day</title>"), std::string::npos);
    std::vector<double> face_y;
    // Faces are the circles of radius 15. The group captures cy, so the faces come out in document
    // order.
    std::regex face_re("<circle cx=\"[0-9.]+\" cy=\"([0-9.]+)\" r=\"15\"");
    for (auto it = std::sregex_iterator(svg->begin(), svg->end(), face_re); it != std::sregex_iterator();
         ++it)
        face_y.push_back(std::stod((*it)[1]));
    ASSERT_EQ(face_y.size(), 3u);
    // In SVG a smaller y is higher, so cy rising from score 5 to score 1 means better scores sit
    // higher.
    EXPECT_LT(face_y[0], face_y[1]);
    EXPECT_LT(face_y[1], face_y[2]);
}

}  // namespace
}  // namespace mermaid
