// User journeys drawn as Mermaid draws them: an actor legend, a column per task under its section band,
// and below each task a face placed higher the better its score.
#include <algorithm>

#include "common/diagram.h"
#include "common/scale.h"
#include "common/text.h"
#include "journey.h"

namespace mermaid {

namespace {

// Column width, gap between columns, outer margin, box height, face radius, and vertical step
// between score levels.
constexpr double kColumn = 150, kGap = 20, kMargin = 20, kBoxH = 50, kFace = 15, kStep = 30;
// Actor colours, reused every six actors.
constexpr const char* kActorColours[] = {"#8fbc8f", "#7cfc00", "#00ffff", "#20b2aa", "#b0e0e6", "#ffffe0"};

void box(std::string& svg, double x, double y, double w, double h, const std::string& fill) {
    svg += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
           "\" rx=\"3\" fill=\"" + fill + "\"/>";
}

// Draws a face of radius kFace at (cx, cy) with two eyes 5 above the centre. The mouth follows the
// score: a smile above 3, a frown below 3 and a flat line at 3.
void face(std::string& svg, double cx, double cy, int score, const std::string& ink) {
    svg += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(kFace) +
           "\" fill=\"#fff8dc\" stroke=\"#999999\" stroke-width=\"2\"/>";
    for (double dx : {-5.0, 5.0})
        svg +=
            "<circle cx=\"" + num(cx + dx) + "\" cy=\"" + num(cy - 5) + "\" r=\"1.5\" fill=\"" + ink + "\"/>";
    std::string mouth;
    if (score > 3)  // a smile
        mouth = "M" + num(cx - 7) + "," + num(cy + 3) + "Q" + num(cx) + "," + num(cy + 10) + " " +
                num(cx + 7) + "," + num(cy + 3);
    else if (score < 3)  // a frown
        mouth = "M" + num(cx - 7) + "," + num(cy + 9) + "Q" + num(cx) + "," + num(cy + 2) + " " +
                num(cx + 7) + "," + num(cy + 9);
    else
        mouth = "M" + num(cx - 7) + "," + num(cy + 6) + "L" + num(cx + 7) + "," + num(cy + 6);
    svg += "<path d=\"" + mouth + "\" fill=\"none\" stroke=\"" + ink + "\" stroke-width=\"2\"/>";
}

}  // namespace

// Parses the body, then lays out fixed rows down the page: title, section bands, task boxes, faces
// and a closing axis arrow. The actor legend sits on the left and each task gets one column. Fails
// with the parser's error or a deadline error checked every 32 tasks.
std::expected<std::string, Error> render_journey(const DiagramSource& source, const RenderContext& ctx) {
    auto parsed = parse_journey(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    const Journey& j = *parsed;
    const Theme& th = ctx.theme;
    const Measurer& m = ctx.measurer;
    TextStyle ts;
    ts.size = 14;
    // Labels wrap so as to leave 5 units on each side within a column.
    ts.wrap_width = kColumn - 10;

    double legend_w = 0;
    std::vector<TextBlock> actor_text;
    for (const std::string& a : j.actors) {
        actor_text.push_back(layout_text(a, ts, m));
        // The legend is as wide as its widest name plus 30 for the dot and the gap; with no actors
        // it takes no room.
        legend_w = std::max(legend_w, actor_text.back().width + 30);
    }
    TextBlock title;
    std::string title_text = !j.title.empty() ? j.title : source.title;
    if (!title_text.empty()) {
        TextStyle tts;
        tts.size = 20;
        title = layout_text(title_text, tts, m);
    }
    const double title_h = title.empty() ? 0 : title.height + 20;
    const double left = kMargin + legend_w + (legend_w > 0 ? 20 : 0);
    const double section_y = kMargin + title_h;
    const double task_y = section_y + kBoxH + 10;
    const double faces_top = task_y + kBoxH + 30;  // where a face of score 5 sits
    // A score s puts the face (5 - s) steps below faces_top, so a score of 1 sits 4 steps down.
    // The axis goes a face radius plus 25 below that.
    const double line_y = faces_top + 4 * kStep + kFace + 25;
    // At least one column's width is kept, so an empty journey still gets an axis.
    const double plot_w = static_cast<double>(std::max<std::size_t>(1, j.tasks.size())) * (kColumn + kGap);
    const double width = std::max(left + plot_w + kMargin, title.width + 2 * kMargin);
    // The height also fits the legend, one actor per 22 units, when the legend is taller than the
    // plot.
    const double height =
        std::max(line_y + kMargin, kMargin + title_h + static_cast<double>(j.actors.size()) * 22);

    std::string svg = svg_open(width, height, ctx.id_prefix, "journey");
    append_accessibility(svg, j.accessibility, ctx.id_prefix);
    if (!title.empty())
        draw_text(svg, title, kMargin, kMargin + title.height / 2, Anchor::Start, th.title, th.font_family,
                  m);
    for (std::size_t a = 0; a < j.actors.size(); ++a) {
        double cy = section_y + 10 + static_cast<double>(a) * 22;
        svg += "<circle cx=\"" + num(kMargin + 7) + "\" cy=\"" + num(cy) + "\" r=\"7\" fill=\"" +
               kActorColours[a % 6] + "\" stroke=\"#000000\" stroke-width=\"1\"/>";
        draw_text(svg, actor_text[a], kMargin + 20, cy, Anchor::Start, th.text, th.font_family, m);
    }
    // The unnamed section always takes scale colour 0. Named sections cycle through 1 to
    // kScaleSize - 1, so section kScaleSize gets colour 1 again and none of them reuses colour 0.
    auto colour = [&](std::size_t section) {
        return section == 0 ? scale_color(th, 0) : scale_color(th, 1 + (section - 1) % (kScaleSize - 1));
    };
    // Section bands over their tasks.
    for (std::size_t first = 0, t = 0; t <= j.tasks.size(); ++t) {
        if (t < j.tasks.size() && j.tasks[t].section == j.tasks[first].section)
            continue;
        if (t > first) {
            std::size_t s = j.tasks[first].section;
            double x = left + static_cast<double>(first) * (kColumn + kGap);
            // The band spans its columns minus the trailing gap: two tasks give 2 × 170 - 20 =
            // 320.
            double w = static_cast<double>(t - first) * (kColumn + kGap) - kGap;
            ScaleColor c = colour(s);
            box(svg, x, section_y, w, kBoxH, c.fill);
            TextStyle ss = ts;
            ss.wrap_width = w - 10;
            draw_text(svg, layout_text(j.sections[s], ss, m), x + w / 2, section_y + kBoxH / 2,
                      Anchor::Middle, c.text, th.font_family, m);
        }
        first = t;
    }
    for (std::size_t t = 0; t < j.tasks.size(); ++t) {
        if (t % 32 == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
        const JourneyTask& task = j.tasks[t];
        ScaleColor c = colour(task.section);
        double x = left + static_cast<double>(t) * (kColumn + kGap), cx = x + kColumn / 2;
        // For example, faces_top + 0 for a score of 5 and faces_top + 120 for a score of 1.
        double face_y = faces_top + (5 - task.score) * kStep;
        // A dashed guide runs from the bottom of the task box down to the axis.
        svg += "<line x1=\"" + num(cx) + "\" y1=\"" + num(task_y + kBoxH) + "\" x2=\"" + num(cx) +
               "\" y2=\"" + num(line_y) + "\" stroke=\"" + th.line +
               "\" stroke-width=\"1\" stroke-dasharray=\"4 2\"/>";
        box(svg, x, task_y, kColumn, kBoxH, c.fill);
        draw_text(svg, layout_text(task.label, ts, m), cx, task_y + kBoxH / 2, Anchor::Middle, c.text,
                  th.font_family, m);
        // The actors as dots along the top of the task.
        for (std::size_t a = 0; a < task.actors.size(); ++a) {
            // The actor's index in the journey list picks its colour, matching its legend dot. The
            // parser put every task actor into that list, so the search finds it.
            std::size_t k = static_cast<std::size_t>(
                std::find(j.actors.begin(), j.actors.end(), task.actors[a]) - j.actors.begin());
            svg += "<circle cx=\"" + num(x + 10 + static_cast<double>(a) * 10) + "\" cy=\"" + num(task_y) +
                   "\" r=\"7\" fill=\"" + kActorColours[k % 6] + "\" stroke=\"#000000\" stroke-width=\"1\"/>";
        }
        face(svg, cx, face_y, task.score, "#666666");
    }
    // The axis stops 10 past the last column's right edge. The arrowhead's base at +6 overlaps it
    // and its tip reaches +20.
    svg += "<line x1=\"" + num(left) + "\" y1=\"" + num(line_y) + "\" x2=\"" +
           num(left + plot_w - kGap + 10) + "\" y2=\"" + num(line_y) + "\" stroke=\"" + th.line +
           "\" stroke-width=\"4\"/>";
    svg += "<path d=\"M" + num(left + plot_w - kGap + 20) + "," + num(line_y) + "L" +
           num(left + plot_w - kGap + 6) + "," + num(line_y - 7) + "L" + num(left + plot_w - kGap + 6) + "," +
           num(line_y + 7) + "Z\" fill=\"" + th.line + "\"/>";
    svg += kSvgClose;
    return svg;
}

}  // namespace mermaid
