// User journey text: "Task name: 5: Me, Cat" lines under sections.
#include <algorithm>

#include "common/diagram.h"
#include "journey.h"

namespace mermaid {

std::expected<Journey, Error> parse_journey(std::string_view body, std::size_t first_line) {
    Journey j;
    std::vector<SourceLine> lines = split_lines(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines are numbered from 1 within the body, so line_no is the line in the whole source,
        // used in error messages.
        std::size_t line_no = first_line + lines[i].number - 1;
        std::string_view line = trim(lines[i].text);
        if (line.empty() || line.starts_with("%%"))
            continue;
        if (read_accessibility(lines, i, j.accessibility))
            continue;
        if (starts_with_word(line, "title")) {
            j.title = std::string(trim(line.substr(5)));
            continue;
        }
        if (starts_with_word(line, "section")) {
            // Tasks go into the section opened most recently; before any, that is index 0, the
            // unnamed one.
            j.sections.emplace_back(trim(line.substr(7)));
            continue;
        }
        // Everything before the first colon is the label, so a label cannot contain a colon. For
        // example, "Make tea: 5: Me, Cat" gives the label "Make tea", the score "5" and the actors
        // Me and Cat.
        std::size_t c1 = line.find(':');
        if (c1 == std::string_view::npos)
            return std::unexpected(syntax_error(line_no, "expected a task such as \"Make tea: 5: Me\""));
        std::size_t c2 = line.find(':', c1 + 1);
        std::string_view score = trim(line.substr(c1 + 1, c2 == std::string_view::npos ? c2 : c2 - c1 - 1));
        // Exactly one digit from 1 to 5 is accepted; "05" and "4.5" are refused.
        if (score.size() != 1 || score[0] < '1' || score[0] > '5')
            return std::unexpected(syntax_error(
                line_no, "the score \"" + std::string(score) + "\" is not a whole number from 1 to 5"));
        JourneyTask t;
        t.label = std::string(trim(line.substr(0, c1)));
        t.score = score[0] - '0';
        t.section = j.sections.size() - 1;
        if (c2 != std::string_view::npos) {
            std::string_view rest = line.substr(c2 + 1);
            // Actors are split at commas and empty entries are skipped. Each new name joins the
            // journey's list once, so the actor order follows first appearance.
            while (!rest.empty()) {
                std::size_t comma = rest.find(',');
                std::string actor(trim(rest.substr(0, comma)));
                if (!actor.empty()) {
                    if (std::find(j.actors.begin(), j.actors.end(), actor) == j.actors.end())
                        j.actors.push_back(actor);
                    t.actors.push_back(std::move(actor));
                }
                rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            }
        }
        j.tasks.push_back(std::move(t));
        if (j.tasks.size() > 2000)
            return std::unexpected(Error{ErrorKind::TooLarge, "journey has more than 2000 tasks", 0});
    }
    return j;
}

}  // namespace mermaid
