// Sequence diagram layout and drawing: participants in columns, events top to bottom.
#include <algorithm>
#include <cmath>

#include "common/color.h"
#include "common/diagram.h"
#include "common/text.h"
#include "sequence.h"

namespace mermaid {

namespace {

// Smallest participant box width, and the base of the wrap widths: messages wrap at it, names,
// notes and block labels at it less 2*kWrapPad.
constexpr double kActorMinWidth = 150;
// Default gap between neighbouring participant boxes; sequence.actor_margin replaces it, clamped
// to 0..1000.
constexpr double kActorMargin = 50;
constexpr double kWrapPad = 10;  // room kept on each side of a wrapped text
constexpr double kMargin = 10;
constexpr double kIconHeight = 46;  // figure participants: drawing above the label
constexpr double kBoxPad = 10;      // between a box's frame and the participants inside
constexpr double kCircleR = 5;      // the connection circle of "A->>()B" on a lifeline
constexpr double kCross = 9;        // half the size of the cross that ends a destroyed lifeline

// Kinds drawn as a small figure with the label below it; Participant, Collections and Queue are
// drawn as boxes with the label inside.
bool figure_kind(ParticipantKind k) {
    return k == ParticipantKind::Actor || k == ParticipantKind::Boundary || k == ParticipantKind::Control ||
           k == ParticipantKind::Entity || k == ParticipantKind::Database;
}

struct Bounds {
    // Starts inverted so the first add() sets both ends, and empty() holds until then.
    double min_x = 1e300, max_x = -1e300;
    void add(double a, double b) {
        min_x = std::min({min_x, a, b});
        max_x = std::max({max_x, a, b});
    }
    bool empty() const { return min_x > max_x; }
};

// A block between its start and end during the walk: start points into d.events, so start minus
// d.events.data() indexes texts, and bounds gathers the x range of everything drawn inside.
struct OpenBlock {
    const SeqEvent* start;
    double top;
    Bounds bounds;
    std::vector<std::pair<double, const SeqEvent*>> sections;  // divider y and its else/and event
    TextBlock label;
};

// One string per layer; the finished SVG joins them in a fixed order that differs from the order
// of these fields.
struct Canvas {
    std::string boxes, backgrounds, lifelines, activations, frames, messages, notes, actors;
};

// rx rounds the corners with equal x and y radius; extra is appended as given, for attributes such
// as stroke-width.
std::string rect_el(double x, double y, double w, double h, std::string_view fill, std::string_view stroke,
                    double rx = 0, std::string_view extra = {}) {
    std::string s = "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" +
                    num(h) + "\" fill=\"" + std::string(fill) + "\" stroke=\"" + std::string(stroke) + "\"";
    if (rx > 0)
        s += " rx=\"" + num(rx) + "\" ry=\"" + num(rx) + "\"";
    if (!extra.empty())
        s += " " + std::string(extra);
    return s + "/>";
}

// A straight segment, drawn as an unfilled path.
std::string line_el(double x1, double y1, double x2, double y2, std::string_view stroke,
                    std::string_view extra = {}) {
    std::string s = "<path d=\"M" + num(x1) + "," + num(y1) + "L" + num(x2) + "," + num(y2) + "\" stroke=\"" +
                    std::string(stroke) + "\" fill=\"none\"";
    if (!extra.empty())
        s += " " + std::string(extra);
    return s + "/>";
}

}  // namespace

std::expected<std::string, Error> render_sequence(const DiagramSource& source, const RenderContext& ctx) {
    // The body starts at body_offset and its first line is header_line, so parse errors carry
    // source line numbers.
    auto parsed = parse_sequence(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    const SequenceDiagram& d = *parsed;
    const Theme& th = ctx.theme;
    const Measurer& m = ctx.measurer;
    // The deadline is checked between stages, every 64 events and once more before returning.
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());
    // Size limits apply after parsing and before any layout, so a parse error is reported first.
    if (d.participants.size() > 200 || d.events.size() > 5000)
        return std::unexpected(Error{ErrorKind::TooLarge,
                                     "sequence diagram too large: " + std::to_string(d.participants.size()) +
                                         " participants and " + std::to_string(d.events.size()) +
                                         " statements (at most 200 and 5000)",
                                     0});

    TextStyle body;
    body.size = th.font_size;
    // A wrap width is set below only where wrapping is chosen.
    body.wrap_width = 0;
    // Wrapped texts keep to Mermaid's widths: a participant's box for messages, less its padding for
    // notes and names.
    const bool wrap_all = ctx.config.sequence.wrap.value_or(ctx.config.wrap);
    const std::size_t n = d.participants.size();

    // Participant boxes.
    std::vector<TextBlock> names(n);
    std::vector<double> widths(n);
    // One height shared by every participant box, grown to the largest need; an actor with a
    // 30-high label needs 46 + 30 + 6 = 82, so every box becomes 82 high.
    double box_h = 65;
    for (std::size_t i = 0; i < n; ++i) {
        TextStyle ns = body;
        if (d.participants[i].wrap.value_or(wrap_all))
            ns.wrap_width = kActorMinWidth - 2 * kWrapPad;
        names[i] = layout_text(d.participants[i].label, ns, m);
        // 20 leaves 10 on each side of the name: a 200-wide name gives a 220-wide box, a 40-wide
        // one the minimum 150.
        widths[i] = std::max(kActorMinWidth, names[i].width + 20);
        double need =
            figure_kind(d.participants[i].kind) ? kIconHeight + names[i].height + 6 : names[i].height + 20;
        box_h = std::max(box_h, need);
    }

    // How far a message to a participant's side stops from its centre: the box edge, or the figure's.
    auto half_extent = [&](int p) { return figure_kind(d.participants[p].kind) ? 22.0 : widths[p] / 2; };

    // Event texts.
    std::vector<TextBlock> texts(d.events.size());
    // Only messages, notes and block labels have text; other events keep an empty TextBlock.
    for (std::size_t i = 0; i < d.events.size(); ++i) {
        const SeqEvent& e = d.events[i];
        if (e.kind == EventKind::Message || e.kind == EventKind::Note || e.kind == EventKind::BlockStart ||
            e.kind == EventKind::BlockElse) {
            std::string t = e.text;
            // Block conditions and divider labels are shown in brackets, as "[x > 0]"; an empty
            // label stays empty rather than "[]".
            if ((e.kind == EventKind::BlockStart && e.block != BlockKind::Rect) ||
                e.kind == EventKind::BlockElse)
                t = t.empty() ? "" : "[" + t + "]";
            // A rect's text is its fill colour, so it is never drawn as a label.
            if (e.kind == EventKind::BlockStart && e.block == BlockKind::Rect)
                t.clear();
            TextStyle st = body;
            if (e.wrap.value_or(wrap_all))
                st.wrap_width = e.kind == EventKind::Message ? kActorMinWidth : kActorMinWidth - 2 * kWrapPad;
            texts[i] = layout_text(t, st, m);
        }
    }
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());

    // Columns: each centre is placed after its left neighbour, then pushed right by what must fit between.
    std::vector<double> cx(n, 0);
    // Per column, the constraints from columns to its left: how far its centre must stay from
    // theirs.
    std::vector<std::vector<std::pair<std::size_t, double>>> need_from(n);  // (left participant, distance)
    // Constraints are stored on the right-hand column, so the left-to-right pass below meets each
    // one after its left end is placed; pairs of one column and negative indices are dropped.
    auto require = [&](int a, int b, double dist) {
        if (a < 0 || b < 0 || a == b)
            return;
        std::size_t lo = static_cast<std::size_t>(std::min(a, b)),
                    hi = static_cast<std::size_t>(std::max(a, b));
        need_from[hi].emplace_back(lo, dist);
    };
    for (std::size_t i = 0; i < d.events.size(); ++i) {
        const SeqEvent& e = d.events[i];
        double w = texts[i].width;
        if (e.kind == EventKind::Message) {
            // The text and the created box share the space, and at least 60 beyond the box edge
            // stays for the arrow.
            if (e.creates && e.from != e.to) {
                // The new participant's box stands at the arrow's end, beside the text.
                double he = half_extent(e.to);
                require(e.from, e.to, std::max(w + 2 * he + 20, he + 60));
            } else if (e.from != e.to) {
                // Text plus 20 on each side between the two lifelines.
                require(e.from, e.to, w + 40);
            } else if (static_cast<std::size_t>(e.from) + 1 < n) {
                // A self message's loop and text spill to the right, so the next column keeps at
                // least 80 away.
                require(e.from, e.from + 1, std::max(w + 40, 80.0));
            }
        } else if (e.kind == EventKind::Note) {
            double nw = std::max(w + 20, 60.0);
            // Example: a 100-wide note text gives nw 120, so the neighbouring column stays at
            // least 160 away.
            if (e.place == NotePlace::RightOf && static_cast<std::size_t>(e.from) + 1 < n)
                require(e.from, e.from + 1, nw + 40);
            if (e.place == NotePlace::LeftOf && e.from > 0)
                require(e.from - 1, e.from, nw + 40);
            // A note over two lifelines overhangs both, so they need only nw less 40 between them.
            if (e.place == NotePlace::Over && e.from != e.to)
                require(e.from, e.to, nw - 40);
            if (e.place == NotePlace::Over && e.from == e.to) {
                // A note over one lifeline is centred on it, half on each side.
                if (static_cast<std::size_t>(e.from) + 1 < n)
                    require(e.from, e.from + 1, nw / 2 + 40);
                if (e.from > 0)
                    require(e.from - 1, e.from, nw / 2 + 40);
            }
        }
    }
    for (std::size_t i = 1; i < n; ++i) {
        double gap = std::clamp(ctx.config.sequence.actor_margin.value_or(kActorMargin), 0.0, 1000.0);
        const int left_box = d.participants[i - 1].box, right_box = d.participants[i].box;
        // Neighbours in different boxes, or one boxed and one not, add kBoxPad per boxed side;
        // neighbours in the same box keep the plain gap.
        if (left_box != right_box)
            gap += (left_box >= 0 ? kBoxPad : 0) + (right_box >= 0 ? kBoxPad : 0);
        // Example: widths 150 and 150 with gap 50 give cx[1] = cx[0] + 75 + 50 + 75 = 200; a
        // 300-wide message between them requires 340, so cx[1] becomes 340.
        cx[i] = cx[i - 1] + widths[i - 1] / 2 + gap + widths[i] / 2;
        for (auto [lo, dist] : need_from[i])
            cx[i] = std::max(cx[i], cx[lo] + dist);
    }

    // Boxes: their member columns, titles, and room for titles wider than the members.
    struct BoxPlace {
        // The lowest and highest member columns in participant order.
        std::size_t first = 0, last = 0;
        bool used = false;
        double widen = 0;  // added on each side for the title
        TextBlock title;
    };
    std::vector<BoxPlace> box_places(d.boxes.size());
    double box_title_h = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int b = d.participants[i].box;
        if (b < 0)
            continue;
        BoxPlace& bp = box_places[b];
        if (!bp.used)
            bp.first = i;
        bp.last = i;
        bp.used = true;
    }
    // Titles are laid out only for boxes with members; the tallest sets the band reserved above
    // the participants.
    for (std::size_t b = 0; b < d.boxes.size(); ++b) {
        BoxPlace& bp = box_places[b];
        if (!bp.used)
            continue;
        TextStyle ts = body;
        ts.bold = true;
        bp.title = layout_text(d.boxes[b].title, ts, m);
        box_title_h = std::max(box_title_h, bp.title.height);
    }
    std::vector<std::size_t> box_order;
    for (std::size_t b = 0; b < d.boxes.size(); ++b)
        if (box_places[b].used)
            box_order.push_back(b);
    // Left to right, so each box measures its span after earlier widenings have moved its columns.
    std::ranges::sort(box_order, {}, [&](std::size_t b) { return box_places[b].first; });
    for (std::size_t b : box_order) {
        BoxPlace& bp = box_places[b];
        // The frame's width: from the first member's left edge to the last member's right edge,
        // plus padding on both sides.
        double span = cx[bp.last] + widths[bp.last] / 2 - (cx[bp.first] - widths[bp.first] / 2) + 2 * kBoxPad;
        double need = bp.title.width + 2 * kBoxPad;
        if (span >= need)
            continue;
        // Push the members, and everything right of the box, apart to make room on both sides.
        bp.widen = (need - span) / 2;
        for (std::size_t i = bp.first; i < n; ++i)
            cx[i] += i > bp.last ? 2 * bp.widen : bp.widen;
    }
    const bool any_box = !box_order.empty();
    struct BoxSpan {
        double x0, x1;
        bool opaque;  // filled with a colour the theme's text may not read on
    };
    // Boxes without members keep a zero span that is never opaque, so plate ignores them.
    std::vector<BoxSpan> box_spans(d.boxes.size(), BoxSpan{0, 0, false});
    for (std::size_t b : box_order) {
        const BoxPlace& bp = box_places[b];
        auto fill = parse_color(d.boxes[b].fill);
        // These edges serve both the frame drawing and plate.
        box_spans[b] = {cx[bp.first] - widths[bp.first] / 2 - kBoxPad - bp.widen,
                        cx[bp.last] + widths[bp.last] / 2 + kBoxPad + bp.widen, fill && fill->a >= 0.3};
    }
    // Blocks open at the current point of the walk; plate reads this list, so it sees only blocks
    // still open when it is called.
    std::vector<OpenBlock> blocks;
    // Text over a filled box or inside a filled rect stands on a plate of the page colour, so the theme's
    // text colour reads on any fill the diagram chose.
    auto plate = [&](std::string& out, const TextBlock& t, double mid_x, double cy) {
        if (t.empty())
            return;
        // The plate reaches 3 beyond the text on each side.
        double x0 = mid_x - t.width / 2 - 3, x1 = mid_x + t.width / 2 + 3;
        // Any open rect whose colour parses with alpha at least 0.3 counts as a fill under the
        // text, wherever that rect lies.
        bool filled = std::ranges::any_of(blocks, [](const OpenBlock& ob) {
            auto fill = ob.start->block == BlockKind::Rect ? parse_color(ob.start->text) : std::nullopt;
            return fill && fill->a >= 0.3;
        });
        // An opaque box counts only when it overlaps the plate horizontally.
        for (const BoxSpan& span : box_spans)
            filled = filled || (span.opaque && x0 < span.x1 && x1 > span.x0);
        if (filled)
            out += rect_el(x0, cy - t.height / 2, x1 - x0, t.height, th.background, "none", 3,
                           "fill-opacity=\"0.85\"");
    };
    // Without boxes there is no band; with boxes but no titles, kBoxPad still separates the frame
    // top from the participants.
    const double box_head = !any_box ? 0 : box_title_h > 0 ? box_title_h + kBoxPad : kBoxPad;

    double title_h = 0;
    TextBlock title;
    // A title statement in the body takes precedence over the title from the source.
    std::string title_text = !d.title.empty() ? d.title : source.title;
    if (!title_text.empty()) {
        TextStyle ts;
        ts.size = 20;
        ts.bold = true;
        title = layout_text(title_text, ts, m);
        // 10 more below the title before anything else begins.
        title_h = title.height + 10;
    }

    Canvas c;
    Bounds all;
    for (std::size_t i = 0; i < n; ++i)
        all.add(cx[i] - widths[i] / 2, cx[i] + widths[i] / 2);
    // The top row of participants starts below the title and the box band.
    const double actors_top = title_h + box_head;
    // y is the running top of the next event; each event moves it down by its own height.
    double y = actors_top + box_h + 10;
    // A stack per participant; its size is the nesting depth of activation bars.
    std::vector<std::vector<double>> active(n);  // start y of each open activation
    std::vector<double> created_top(n, -1);      // top of a created participant's box
    // -1 means the lifeline runs to the bottom row.
    std::vector<double> destroyed_at(n, -1);     // centre of the cross ending a lifeline
    // Numbering starts on only when configured; autonumber events turn it on and off.
    bool numbering = ctx.config.sequence.show_sequence_numbers.value_or(false);
    int number = 1, step = 1;

    auto activation_offset = [&](int p) {
        // Example: with two open bars a self message starts 10 right of the lifeline, outside the
        // inner bar.
        return active[p].empty() ? 0.0 : 5.0 + 5.0 * static_cast<double>(active[p].size() - 1);
    };
    auto close_activation = [&](int p, double at) {
        // Closes the innermost bar; each level is shifted 5 right, so the first spans cx-5..cx+5
        // and the second cx..cx+10, and a bar opened and closed at one y is still 4 high.
        double start = active[p].back();
        double depth = static_cast<double>(active[p].size() - 1);
        active[p].pop_back();
        c.activations += rect_el(cx[p] - 5 + depth * 5, start, 10, std::max(at - start, 4.0),
                                 th.activation_fill, th.activation_stroke);
    };
    // Anything drawn widens every open block, not only the innermost, and the overall bounds.
    auto touch = [&](double a, double b) {
        for (OpenBlock& ob : blocks)
            ob.bounds.add(a, b);
        all.add(a, b);
    };

    for (std::size_t i = 0; i < d.events.size(); ++i) {
        // (i & 63) == 0 checks the deadline on events 0, 64, 128 and so on.
        if ((i & 63) == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
        const SeqEvent& e = d.events[i];
        const TextBlock& t = texts[i];
        switch (e.kind) {
            case EventKind::Autonumber:
                // "off" stops numbering but keeps the count; a plain "autonumber" carries start 1
                // and step 1, so it restarts the count.
                numbering = e.numbering;
                if (e.numbering)
                    number = e.number_start, step = e.number_step;
                break;
            case EventKind::Activate:
                // Bars from activate statements begin 4 above the point where the next event
                // starts.
                active[e.from].push_back(y - 4);
                break;
            case EventKind::Deactivate:
                // Activation is not tracked by the parser, so an unmatched deactivate is reported
                // here with its source line.
                if (active[e.from].empty())
                    return std::unexpected(
                        syntax_error(e.line_no, "\"" + d.participants[e.from].id + "\" is not active"));
                close_activation(e.from, y - 4);
                break;
            case EventKind::Message: {
                y += 10;
                double text_top = y;
                // The arrow sits 4 below the text; with no text it sits at the top of the slot.
                double line_y = y + (t.empty() ? 0 : t.height) + 4;
                if (e.creates) {
                    // The arrow meets the middle of the new participant's box; its text stays just above.
                    line_y = std::max(line_y, text_top + box_h / 2);
                    text_top = line_y - 4 - (t.empty() ? 0 : t.height);
                }
                double x1 = cx[e.from], x2 = cx[e.to];
                if (e.creates)
                    created_top[e.to] = line_y - box_h / 2;
                if (e.activate_target)
                    active[e.to].push_back(e.creates ? line_y + box_h / 2 : line_y);
                std::string dash = e.line == LineStyle::Dotted
                                       ? "stroke-dasharray=\"3,3\" stroke-width=\"1.5\""
                                       : "stroke-width=\"1.5\"";
                if (e.from == e.to) {
                    double off = activation_offset(e.from);
                    double xs = x1 + off, loop_w = 40;
                    // The text sits right of the lifeline so it never crosses an activation bar.
                    if (!t.empty()) {
                        // 14 instead of 8 leaves room for the number circle on the lifeline.
                        const double tx = xs + (numbering ? 14 : 8);
                        plate(c.messages, t, tx + t.width / 2, text_top + t.height / 2);
                        draw_text(c.messages, t, tx, text_top + t.height / 2, Anchor::Start, th.signal_text,
                                  th.font_family, m);
                    }
                    // The loop is a cubic curve that leaves the lifeline, bulges 40 to the right
                    // and returns to 2 right of it, 20 lower.
                    c.messages += "<path d=\"M" + num(xs) + "," + num(line_y) + "C" + num(xs + loop_w) + "," +
                                  num(line_y - 5) + " " + num(xs + loop_w) + "," + num(line_y + 25) + " " +
                                  num(xs + 2) + "," + num(line_y + 20) + "\" fill=\"none\" stroke=\"" +
                                  th.signal + "\" " + dash + "/>";
                    double tip_y = line_y + 20;
                    // Only the filled arrow head is drawn on a self message; other head kinds show
                    // the bare loop.
                    if (e.head == Head::Arrow)
                        c.messages += "<path d=\"M" + num(xs) + "," + num(tip_y) + "L" + num(xs + 9) + "," +
                                      num(tip_y - 5) + "L" + num(xs + 9) + "," + num(tip_y + 4) +
                                      "Z\" fill=\"" + th.signal + "\" stroke=\"" + th.signal + "\"/>";
                    // 14 + text + 4 covers the text at either offset.
                    touch(xs, xs + 14 + t.width + 4);
                    touch(xs, xs + loop_w);
                    // The loop ends 20 below line_y; 10 more separate it from the next event.
                    y = line_y + 30;
                } else {
                    // +1 for left to right, -1 for right to left.
                    double dir = x2 > x1 ? 1 : -1;
                    // Arrows meet the outer side of the innermost activation bar.
                    auto bar_edge = [&](int p, double side) {
                        if (active[p].empty())
                            return cx[p];
                        // Example: two open bars and side +1 give cx + 5 + 5 = cx + 10, the outer
                        // edge of the inner bar.
                        return cx[p] + 5.0 * static_cast<double>(active[p].size() - 1) + side * 5.0;
                    };
                    // A connection circle replaces the bar edge, so the line starts or stops at
                    // the circle's rim.
                    double sx = e.circle_from ? cx[e.from] + dir * kCircleR : bar_edge(e.from, dir);
                    // A creating arrow stops at the new box's edge, or 22 from a figure's centre.
                    double ex = e.creates     ? cx[e.to] - dir * half_extent(e.to)
                                : e.circle_to ? cx[e.to] - dir * kCircleR
                                              : bar_edge(e.to, -dir);
                    // A creating arrow is shorter than the distance between lifelines: centre on the arrow.
                    const double text_x = e.creates ? (x1 + ex) / 2 : (x1 + x2) / 2;
                    plate(c.messages, t, text_x, text_top + t.height / 2);
                    if (!t.empty())
                        draw_text(c.messages, t, text_x, text_top + t.height / 2, Anchor::Middle,
                                  th.signal_text, th.font_family, m);
                    // The line stops this far short of its tip so its end hides under the head;
                    // half and stick heads need no room.
                    const double pull = e.head == Head::Arrow   ? 6
                                        : e.head == Head::Cross ? 4
                                        : e.head == Head::Open  ? 1
                                                                : 0;
                    // A head drawn at the sender takes the pull at the start instead; a two-ended
                    // arrow pulls its start 6 for its second triangle.
                    double tip_pull = e.head_at_start ? 0 : pull;
                    double start_pull = e.both_ends ? 6 : e.head_at_start ? pull : 0;
                    c.messages +=
                        line_el(sx + dir * start_pull, line_y, ex - dir * tip_pull, line_y, th.signal, dash);
                    // Draws head h with its point at x = at, facing along dir2; the filled
                    // triangle is 10 long and 10 high.
                    auto head = [&](double at, double dir2, Head h) {
                        if (h == Head::Arrow) {
                            c.messages += "<path d=\"M" + num(at) + "," + num(line_y) + "L" +
                                          num(at - dir2 * 10) + "," + num(line_y - 5) + "L" +
                                          num(at - dir2 * 10) + "," + num(line_y + 5) + "Z\" fill=\"" +
                                          th.signal + "\" stroke=\"" + th.signal + "\"/>";
                        } else if (h == Head::Cross) {
                            // The cross is centred 5 back from the tip.
                            double cxx = at - dir2 * 5;
                            c.messages += "<path d=\"M" + num(cxx - 5) + "," + num(line_y - 5) + "L" +
                                          num(cxx + 5) + "," + num(line_y + 5) + "M" + num(cxx - 5) + "," +
                                          num(line_y + 5) + "L" + num(cxx + 5) + "," + num(line_y - 5) +
                                          "\" stroke=\"" + th.signal +
                                          "\" stroke-width=\"2\" fill=\"none\"/>";
                        } else if (h == Head::Open) {
                            // An open head is one stroke from 10 back and 6 above to the tip.
                            c.messages += "<path d=\"M" + num(at - dir2 * 10) + "," + num(line_y - 6) + "L" +
                                          num(at) + "," + num(line_y) + "\" stroke=\"" + th.signal +
                                          "\" stroke-width=\"1.5\" fill=\"none\"/>";
                        } else if (h != Head::None) {
                            // One side of a head; "top" is above a left-to-right message, and turns with it.
                            const bool top = h == Head::HalfTop || h == Head::StickTop;
                            // For a left-to-right message (dir 1) a top head reaches line_y - 8,
                            // above the line; for right to left the same head lies below.
                            const double side = top ? -dir : dir;
                            if (h == Head::HalfTop || h == Head::HalfBottom)
                                c.messages += "<path d=\"M" + num(at) + "," + num(line_y) + "L" +
                                              num(at - dir2 * 10) + "," + num(line_y + side * 8) + "L" +
                                              num(at - dir2 * 10) + "," + num(line_y) + "Z\" fill=\"" +
                                              th.signal + "\" stroke=\"" + th.signal + "\"/>";
                            else
                                c.messages += "<path d=\"M" + num(at) + "," + num(line_y) + "L" +
                                              num(at - dir2 * 8) + "," + num(line_y + side * 8) +
                                              "\" stroke=\"" + th.signal +
                                              "\" stroke-width=\"1.5\" fill=\"none\"/>";
                        }
                    };
                    // Spellings such as "/|-" draw their head at the sender, pointing back.
                    if (e.head_at_start)
                        head(sx, -dir, e.head);
                    else
                        head(ex, dir, e.head);
                    // The second head of "<<->>" is always a filled arrow at the sender.
                    if (e.both_ends)
                        head(sx, -dir, Head::Arrow);
                    // Circles sit on the lifeline centres, with radius kCircleR.
                    for (auto [on, at] :
                         {std::pair{e.circle_from, cx[e.from]}, std::pair{e.circle_to, cx[e.to]}})
                        if (on)
                            c.messages += "<circle cx=\"" + num(at) + "\" cy=\"" + num(line_y) + "\" r=\"" +
                                          num(kCircleR) + "\" fill=\"" + th.signal + "\"/>";
                    // The bounds take the span between lifelines and the text's extent, not sx or
                    // ex.
                    touch(std::min(x1, x2), std::max(x1, x2));
                    touch(text_x - t.width / 2, text_x + t.width / 2);
                    // 8 below the line before the next event.
                    y = line_y + 8;
                }
                // The number circle of radius 9 sits on the sender's lifeline at the arrow's
                // height, then the count advances by step: "autonumber 10 5" numbers 10, 15, 20.
                if (numbering) {
                    c.messages += "<circle cx=\"" + num(x1) + "\" cy=\"" + num(line_y) +
                                  "\" r=\"9\" fill=\"" + th.number_fill + "\" stroke=\"" + th.number_fill +
                                  "\"/>";
                    TextStyle ns;
                    ns.size = 11;
                    TextBlock label = layout_text(std::to_string(number), ns, m);
                    draw_text(c.messages, label, x1, line_y, Anchor::Middle, th.number_text, th.font_family,
                              m, "font-weight=\"bold\"");
                    number += step;
                }
                // A "-" after the arrow closes the sender's innermost bar at the arrow, and fails
                // when the sender has none.
                if (e.deactivate_source) {
                    if (active[e.from].empty())
                        return std::unexpected(
                            syntax_error(e.line_no, "\"" + d.participants[e.from].id + "\" is not active"));
                    close_activation(e.from, line_y);
                }
                if (e.creates)
                    y = std::max(y, line_y + box_h / 2 + 4);
                if (e.destroys >= 0) {
                    // The lifeline ends just below the message, in a cross.
                    const int p = e.destroys;
                    // The cross stands at least 14 below the arrow and at least 4 below where the
                    // next event would have started.
                    double at = std::max(line_y + 14, y + 4);
                    // Every open bar of that participant ends at the cross.
                    while (!active[p].empty())
                        close_activation(p, at);
                    destroyed_at[p] = at;
                    c.messages += "<path d=\"M" + num(cx[p] - kCross) + "," + num(at - kCross) + "L" +
                                  num(cx[p] + kCross) + "," + num(at + kCross) + "M" + num(cx[p] - kCross) +
                                  "," + num(at + kCross) + "L" + num(cx[p] + kCross) + "," +
                                  num(at - kCross) + "\" stroke=\"" + th.signal +
                                  "\" stroke-width=\"2\" fill=\"none\"/>";
                    // The next event starts below the cross, whose half size is 9, plus 6.
                    y = at + kCross + 6;
                }
                break;
            }
            case EventKind::Note: {
                y += 10;
                // Notes are at least 60 wide with 10 padding each side, and 8 above and below the
                // text.
                double w = std::max(t.width + 20, 60.0), h = t.height + 16;
                double x0;
                // Side notes stand 15 from the lifeline of from, ending there on the left or
                // starting there on the right.
                if (e.place == NotePlace::LeftOf)
                    x0 = cx[e.from] - 15 - w;
                else if (e.place == NotePlace::RightOf)
                    x0 = cx[e.from] + 15;
                else {
                    double a = std::min(cx[e.from], cx[e.to]), b = std::max(cx[e.from], cx[e.to]);
                    if (e.from != e.to) {
                        // A note over two participants overhangs both outer lifelines by 25;
                        // lifelines at 75 and 275 give a note from 50 to 300, or wider if its text
                        // needs it.
                        a -= 25, b += 25;
                    }
                    double mid = (a + b) / 2;
                    w = std::max(w, b - a);
                    // Centred on the midpoint, whether over one lifeline or two.
                    x0 = mid - w / 2;
                }
                c.notes += rect_el(x0, y, w, h, th.note_fill, th.note_stroke);
                draw_text(c.notes, t, x0 + w / 2, y + h / 2, Anchor::Middle, th.note_text, th.font_family, m);
                touch(x0, x0 + w);
                y += h + 6;
                break;
            }
            case EventKind::BlockStart: {
                y += 10;
                // The frame top is fixed here; its width is known only at BlockEnd, after inner
                // events have widened bounds.
                OpenBlock ob{&e, y, {}, {}, {}};
                if (e.block != BlockKind::Rect) {
                    static constexpr std::string_view kNames[] = {"loop",     "alt",   "opt", "par",
                                                                  "critical", "break", "rect"};
                    TextStyle ks;
                    ks.size = 14;
                    ks.bold = true;
                    // kNames is indexed by the BlockKind value, so its order must follow the enum:
                    // Loop, Alt, Opt, Par, Critical, Break, Rect.
                    ob.label = layout_text(kNames[static_cast<int>(e.block)], ks, m);
                    // Room for the 20-high tag, or for the condition if taller, plus 4.
                    y += std::max(22.0, t.empty() ? 0 : t.height + 4) + 4;
                } else {
                    // A rect has no header, only a small top margin.
                    y += 6;
                }
                ob.bounds = Bounds{};
                blocks.push_back(std::move(ob));
                break;
            }
            case EventKind::BlockElse: {
                // The parser pairs every divider and end with a start; these guards only skip a
                // stray event.
                if (blocks.empty())
                    break;
                y += 8;
                // The divider itself is drawn at BlockEnd, once the frame's width is known.
                blocks.back().sections.emplace_back(y, &e);
                y += (t.empty() ? 0 : t.height) + 8;
                break;
            }
            case EventKind::BlockEnd: {
                if (blocks.empty())
                    break;
                OpenBlock ob = std::move(blocks.back());
                blocks.pop_back();
                y += 8;
                Bounds b = ob.bounds;
                // A block with nothing drawn inside takes an 80-wide span centred on the first
                // column.
                if (b.empty())
                    b.add(cx.empty() ? 0 : cx[0] - 40, cx.empty() ? 80 : cx[0] + 40);
                double x0 = b.min_x - 12, x1 = b.max_x + 12;
                // The start event's index, recovered from its address, finds its laid-out
                // condition.
                const TextBlock& cond = texts[ob.start - d.events.data()];
                double tag_w = ob.label.width + 18;
                // The frame is at least wide enough for the tag, the condition beside it and 30
                // spare, and for every section label plus 24.
                double min_w = tag_w + cond.width + 30;
                for (auto& [sy, se] : ob.sections)
                    min_w = std::max(min_w, texts[se - d.events.data()].width + 24);
                if (x1 - x0 < min_w)
                    x1 = x0 + min_w;
                double top = ob.top, h = y - top;
                if (ob.start->block == BlockKind::Rect) {
                    std::string fill = ob.start->text;
                    // The rect's text becomes its fill only when it passes the style check;
                    // otherwise the theme's label box fill is used.
                    if (!is_safe_style_value(fill))
                        fill = th.label_box_fill;
                    // Inner rects close first; outer ones go beneath them.
                    c.backgrounds.insert(0, rect_el(x0, top, x1 - x0, h, fill, "none"));
                } else {
                    c.frames += rect_el(x0, top, x1 - x0, h, "none", th.loop_line, 0, "stroke-width=\"1.5\"");
                    double tag_h = 20;
                    // The tag is a pentagon: a tag_w by 20 box with its bottom-right corner cut by
                    // 6.
                    c.frames += "<polygon points=\"" + num(x0) + "," + num(top) + " " + num(x0 + tag_w) +
                                "," + num(top) + " " + num(x0 + tag_w) + "," + num(top + tag_h - 6) + " " +
                                num(x0 + tag_w - 6) + "," + num(top + tag_h) + " " + num(x0) + "," +
                                num(top + tag_h) + "\" fill=\"" + th.label_box_fill + "\" stroke=\"" +
                                th.label_box_stroke + "\"/>";
                    draw_text(c.frames, ob.label, x0 + tag_w / 2 - 2, top + tag_h / 2, Anchor::Middle,
                              th.label_text, th.font_family, m, "font-weight=\"bold\"");
                    if (!cond.empty()) {
                        // The condition is centred on the frame, but its left edge stays at least
                        // 14 right of the tag.
                        double mid = std::max((x0 + x1) / 2, x0 + tag_w + 14 + cond.width / 2);
                        plate(c.frames, cond, mid, top + 2 + cond.height / 2);
                        draw_text(c.frames, cond, mid, top + 2 + cond.height / 2, Anchor::Middle,
                                  th.loop_text, th.font_family, m);
                    }
                    for (auto& [sy, se] : ob.sections) {
                        // Each divider spans the whole frame, with its label centred 4 below it.
                        c.frames += line_el(x0, sy, x1, sy, th.loop_line,
                                            "stroke-width=\"1.5\" stroke-dasharray=\"3,3\"");
                        const TextBlock& st = texts[se - d.events.data()];
                        plate(c.frames, st, (x0 + x1) / 2, sy + 4 + st.height / 2);
                        draw_text(c.frames, st, (x0 + x1) / 2, sy + 4 + st.height / 2, Anchor::Middle,
                                  th.loop_text, th.font_family, m);
                    }
                }
                // A closed block's frame, widened by min_w, also widens every block around it.
                for (OpenBlock& outer : blocks)
                    outer.bounds.add(x0, x1);
                all.add(x0, x1);
                y += 4;
                break;
            }
        }
    }
    // Margin below the last event before the bottom row.
    y += 12;
    // Bars still open at the end close here, at the bottom of the events.
    for (std::size_t p = 0; p < n; ++p)
        while (!active[p].empty())
            close_activation(static_cast<int>(p), y - 4);
    double bottom_top = y;
    // Bottom copies of the participants are drawn unless sequence.mirror_actors is set to false.
    const bool mirror = ctx.config.sequence.mirror_actors.value_or(true);
    // Total height adds the bottom row when mirrored, the box padding when there is any box, and
    // the margin.
    double height = bottom_top + (mirror ? box_h : 0) + (any_box ? kBoxPad : 0) + kMargin;

    auto draw_actor = [&](std::size_t i, double top) {
        const Participant& p = d.participants[i];
        double x = cx[i], w = widths[i];
        const TextBlock& name = names[i];
        std::string& s = c.actors;
        const std::string& fill = th.actor_fill;
        const std::string& stroke = th.actor_stroke;
        std::string sw = "stroke-width=\"1.5\"";
        // Box kinds centre the label in the box; figures move it below the icon further down.
        double label_cy = top + box_h / 2;
        switch (p.kind) {
            case ParticipantKind::Participant:
                s += rect_el(x - w / 2, top, w, box_h, fill, stroke, 3);
                break;
            case ParticipantKind::Collections:
                // A second box drawn first, 6 right and 6 up, shows as a stack behind the front
                // one.
                s += rect_el(x - w / 2 + 6, top - 6, w, box_h, fill, stroke, 3);
                s += rect_el(x - w / 2, top, w, box_h, fill, stroke, 3);
                break;
            case ParticipantKind::Queue: {
                double rx = 10;
                // A horizontal cylinder: straight top and bottom with arcs of radius 10 by half
                // the box height at both ends; the second path adds an inner arc at the right end.
                s += "<path d=\"M" + num(x - w / 2 + rx) + "," + num(top) + "L" + num(x + w / 2 - rx) + "," +
                     num(top) + "A" + num(rx) + "," + num(box_h / 2) + " 0 0 1 " + num(x + w / 2 - rx) + "," +
                     num(top + box_h) + "L" + num(x - w / 2 + rx) + "," + num(top + box_h) + "A" + num(rx) +
                     "," + num(box_h / 2) + " 0 0 1 " + num(x - w / 2 + rx) + "," + num(top) + "Z\" fill=\"" +
                     fill + "\" stroke=\"" + stroke + "\"/>";
                s += "<path d=\"M" + num(x + w / 2 - rx) + "," + num(top) + "A" + num(rx) + "," +
                     num(box_h / 2) + " 0 0 0 " + num(x + w / 2 - rx) + "," + num(top + box_h) +
                     "\" fill=\"none\" stroke=\"" + stroke + "\"/>";
                break;
            }
            case ParticipantKind::Actor: {
                // A stick figure whose head, body, arms and legs end 46 below the top, at
                // kIconHeight.
                double t0 = top + 4;
                s += "<circle cx=\"" + num(x) + "\" cy=\"" + num(t0 + 8) + "\" r=\"8\" fill=\"" + fill +
                     "\" stroke=\"" + stroke + "\" " + sw + "/>";
                s += "<path d=\"M" + num(x) + "," + num(t0 + 16) + "L" + num(x) + "," + num(t0 + 30) + "M" +
                     num(x - 12) + "," + num(t0 + 21) + "L" + num(x + 12) + "," + num(t0 + 21) + "M" +
                     num(x - 10) + "," + num(t0 + 42) + "L" + num(x) + "," + num(t0 + 30) + "L" +
                     num(x + 10) + "," + num(t0 + 42) + "\" fill=\"none\" stroke=\"" + stroke + "\" " + sw +
                     "/>";
                break;
            }
            case ParticipantKind::Boundary:
                s += "<circle cx=\"" + num(x + 6) + "\" cy=\"" + num(top + 22) + "\" r=\"14\" fill=\"" +
                     fill + "\" stroke=\"" + stroke + "\" " + sw + "/>";
                s += "<path d=\"M" + num(x - 20) + "," + num(top + 8) + "L" + num(x - 20) + "," +
                     num(top + 36) + "M" + num(x - 20) + "," + num(top + 22) + "L" + num(x - 8) + "," +
                     num(top + 22) + "\" fill=\"none\" stroke=\"" + stroke + "\" " + sw + "/>";
                break;
            case ParticipantKind::Control:
                s += "<circle cx=\"" + num(x) + "\" cy=\"" + num(top + 24) + "\" r=\"14\" fill=\"" + fill +
                     "\" stroke=\"" + stroke + "\" " + sw + "/>";
                s += "<path d=\"M" + num(x + 4) + "," + num(top + 4) + "L" + num(x - 3) + "," +
                     num(top + 10) + "L" + num(x + 4) + "," + num(top + 15) + "\" fill=\"none\" stroke=\"" +
                     stroke + "\" " + sw + "/>";
                break;
            case ParticipantKind::Entity:
                s += "<circle cx=\"" + num(x) + "\" cy=\"" + num(top + 20) + "\" r=\"14\" fill=\"" + fill +
                     "\" stroke=\"" + stroke + "\" " + sw + "/>";
                s += line_el(x - 14, top + 38, x + 14, top + 38, stroke, sw);
                break;
            case ParticipantKind::Database: {
                // A 36 by 40 cylinder whose ellipses have radii 18 and 6: the top one drawn whole,
                // the bottom as a single arc.
                double cw = 36, ch = 40, ry = 6, x0 = x - cw / 2, t0 = top + 2;
                std::string a = "A" + num(cw / 2) + "," + num(ry) + " 0 0 0 ";
                s += "<path d=\"M" + num(x0) + "," + num(t0 + ry) + a + num(x0 + cw) + "," + num(t0 + ry) +
                     a + num(x0) + "," + num(t0 + ry) + "L" + num(x0) + "," + num(t0 + ch - ry) + a +
                     num(x0 + cw) + "," + num(t0 + ch - ry) + "L" + num(x0 + cw) + "," + num(t0 + ry) +
                     "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\" " + sw + "/>";
                break;
            }
        }
        if (figure_kind(p.kind)) {
            // A figure's label stands on the page, or on its box's fill.
            label_cy = top + kIconHeight + name.height / 2;
            plate(s, name, x, label_cy);
        }
        draw_text(s, name, x, label_cy, Anchor::Middle, th.actor_text, th.font_family, m);
    };
    for (std::size_t i = 0; i < n; ++i) {
        // A created participant's box starts where its creating arrow placed it, below the top
        // row.
        double top = created_top[i] >= 0 ? created_top[i] : actors_top;
        // The lifeline starts under a figure's label, or under the box.
        double start =
            figure_kind(d.participants[i].kind) ? top + kIconHeight + names[i].height + 2 : top + box_h;
        // It ends at the cross when destroyed, otherwise at the bottom row.
        double end = destroyed_at[i] >= 0 ? destroyed_at[i] : bottom_top;
        c.lifelines += line_el(cx[i], start, cx[i], end, th.actor_line, "stroke-width=\"1\"");
        draw_actor(i, top);
        // A destroyed participant gets no copy at the bottom.
        if (destroyed_at[i] < 0 && mirror)
            draw_actor(i, bottom_top);
    }

    for (std::size_t b : box_order) {
        const BoxPlace& bp = box_places[b];
        double x0 = box_spans[b].x0, x1 = box_spans[b].x1;
        // Frames run from below the title to below the bottom row, or below the last event when
        // not mirrored, plus padding.
        double y0 = title_h, y1 = bottom_top + (mirror ? box_h : 0) + kBoxPad;
        const std::string& fill = d.boxes[b].fill;
        // An empty fill gives an unfilled frame.
        c.boxes += rect_el(x0, y0, x1 - x0, y1 - y0, fill.empty() ? "none" : fill, th.loop_line, 3);
        if (!bp.title.empty()) {
            // Readable on the box's own colour when it has an opaque one, else on the page.
            std::string ink = th.text;
            // With a fill of alpha at least 0.5 the title is dark on light colours and light on
            // dark ones, judged by luminance above 0.5.
            if (auto rgb = parse_color(fill); rgb && rgb->a >= 0.5)
                ink = luminance(*rgb) > 0.5 ? "#222222" : "#f0f0f0";
            draw_text(c.boxes, bp.title, (x0 + x1) / 2, y0 + kBoxPad / 2 + bp.title.height / 2,
                      Anchor::Middle, ink, th.font_family, m, "font-weight=\"bold\"");
        }
        all.add(x0, x1);
    }

    // A drawing with no bounds falls back to the range 0..100.
    double left = all.empty() ? 0 : all.min_x, right = all.empty() ? 100 : all.max_x;
    // The drawing is at least as wide as the title.
    right = std::max(right, left + title.width);
    double width = right - left + 2 * kMargin;
    // dx moves the leftmost drawn point to kMargin.
    double dx = kMargin - left;
    std::string svg = svg_open(width, height + kMargin, ctx.id_prefix, "sequence");
    // The title is placed in page coordinates, centred on the full width, outside the shifted
    // group.
    if (!title.empty())
        draw_text(svg, title, width / 2, kMargin + title.height / 2, Anchor::Middle, th.title, th.font_family,
                  m, "font-weight=\"bold\"");
    // Everything else is laid out in its own coordinates and shifted by dx across and kMargin
    // down.
    svg += "<g transform=\"translate(" + num(dx) + "," + num(kMargin) + ")\">";
    // Layer order sets what covers what: box frames at the bottom, then rect fills, lifelines,
    // participants, activation bars, block frames, messages, and notes on top.
    svg += c.boxes;
    svg += c.backgrounds;
    svg += c.lifelines;
    svg += c.actors;
    svg += c.activations;
    svg += c.frames;
    svg += c.messages;
    svg += c.notes;
    svg += "</g>";
    svg += kSvgClose;
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());
    return svg;
}

}  // namespace mermaid
