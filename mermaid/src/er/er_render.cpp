// ER diagram model to SVG: entities as attribute tables sized from measured text, laid out with dot,
// relationships with crow's-foot marks at both ends and their label in the middle.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/diagram.h"
#include "common/graph_draw.h"
#include "common/graph_edges.h"
#include "common/graph_layout.h"
#include "common/text.h"
#include "er_diagram.h"

namespace mermaid {

namespace {

// Page margin handed to open_graph_page around the laid-out graph.
constexpr double kMargin = 8;
// Horizontal padding on each side of an attribute cell: added twice to a column's measured width,
// and used as the text inset when the cell is drawn.
constexpr double kCellPad = 8;
// Lower bound on entity width, with or without attributes; the attribute-less case also gets
// kMinHeight.
constexpr double kMinWidth = 100;
constexpr double kMinHeight = 60;
// Wrap width for relationship labels, so a long label grows taller rather than wider.
constexpr double kLabelWrap = 200;

// Measured once by measure_entity, then used twice: its w and h become the layout node size, and
// draw_entity draws from the same numbers. This keeps each drawn box matching the space that
// layout reserved for it.
struct EntityBox {
    TextBlock name;
    std::vector<std::array<TextBlock, 4>> rows;  // type, name, keys, comment
    std::array<double, 4> columns{};             // widths, 0 for a column nobody uses
    // header_h is the height of the name band, and equals h when there are no attributes. row_h is
    // shared by every row and is the tallest cell plus 8.
    double w = 0, h = 0, header_h = 0, row_h = 0;
};

EndMark mark_for(Cardinality c) {
    switch (c) {
        case Cardinality::ZeroOrOne:
            return EndMark::ZeroOrOne;
        case Cardinality::ExactlyOne:
            return EndMark::ExactlyOne;
        case Cardinality::ZeroOrMore:
            return EndMark::ZeroOrMore;
        case Cardinality::OneOrMore:
            return EndMark::OneOrMore;
    }
    // Reached only for a value outside the four cardinalities, giving an end with no mark.
    return EndMark::None;
}

// The entity name is laid out as markdown at the theme size. Attribute cells are laid out as
// literal text at 0.875 of it, e.g. 14 for a 16 font size.
EntityBox measure_entity(const ErEntity& e, const Theme& theme, const Measurer& m) {
    EntityBox box;
    TextStyle ts;
    ts.size = theme.font_size;
    TextStyle markdown = ts;
    markdown.markdown = true;
    box.name = layout_text(e.label, markdown, m);
    // With no attributes, the box is the name plus 30 in each direction, but at least 100×60. A
    // 40×20 name gives 70×50, which is raised to 100×60.
    if (e.attributes.empty()) {
        box.w = std::max(box.name.width + 30, kMinWidth);
        box.h = std::max(box.name.height + 30, kMinHeight);
        box.header_h = box.h;
        return box;
    }
    TextStyle small = ts;
    small.size = theme.font_size * 0.875;
    for (const ErAttribute& a : e.attributes) {
        std::array<TextBlock, 4> row{
            layout_text(literal_label(a.type), small, m), layout_text(literal_label(a.name), small, m),
            layout_text(literal_label(a.keys), small, m), layout_text(literal_label(a.comment), small, m)};
        for (int c = 0; c < 4; ++c) {
            // Empty cells do not widen their column, so a column that is empty in every row stays
            // at 0 and draw_entity skips it.
            if (!row[c].empty())
                box.columns[c] = std::max(box.columns[c], row[c].width + 2 * kCellPad);
            box.row_h = std::max(box.row_h, row[c].height + 8);
        }
        box.rows.push_back(std::move(row));
    }
    box.header_h = box.name.height + 16;
    double table = box.columns[0] + box.columns[1] + box.columns[2] + box.columns[3];
    // Example: columns 60, 80, 0, 0 give a table width of 140. A name 150 wide makes w = 180, and
    // the spare 40 below goes to column 1, which becomes 120.
    box.w = std::max({table, box.name.width + 30, kMinWidth});
    // Spare width goes to the last column in use.
    for (int c = 3; c >= 0; --c)
        if (box.columns[c] > 0) {
            box.columns[c] += box.w - table;
            break;
        }
    // All rows share the single row height, so h = header + rows × row_h.
    box.h = box.header_h + box.row_h * static_cast<double>(box.rows.size());
    return box;
}

// Drawing order is the filled box, the name centred in the header band, the striped rows, and
// finally an unfilled frame.
void draw_entity(std::string& svg, const EntityBox& box, Point c, const BoxPaint& paint, const Theme& theme,
                 const Measurer& m) {
    double left = c.x - box.w / 2, top = c.y - box.h / 2;
    svg += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(box.w) + "\" height=\"" +
           num(box.h) + "\" " + paint_attributes(paint) + "/>";
    draw_text(svg, box.name, c.x, top + box.header_h / 2, Anchor::Middle, paint.text, theme.font_family, m);
    if (box.rows.empty())
        return;
    double y = top + box.header_h;
    for (std::size_t r = 0; r < box.rows.size(); ++r) {
        // Rows alternate between the background and the entity's own fill.
        std::string fill = r % 2 == 0 ? theme.background : paint.fill;
        svg += "<rect x=\"" + num(left) + "\" y=\"" + num(y) + "\" width=\"" + num(box.w) + "\" height=\"" +
               num(box.row_h) + "\" fill=\"" + fill + "\" stroke=\"" + paint.stroke +
               "\" stroke-width=\"0.5\"/>";
        double x = left;
        for (int col = 0; col < 4; ++col) {
            // An unused column takes no horizontal space here, just as it got 0 width when
            // measured.
            if (box.columns[col] <= 0)
                continue;
            const TextBlock& t = box.rows[r][col];
            draw_text(svg, t, x + kCellPad, y + box.row_h / 2, Anchor::Start, theme.node_text,
                      theme.font_family, m);
            x += box.columns[col];
        }
        y += box.row_h;
    }
    // The frame goes on last, on top of the row rectangles, so the entity's own stroke width and
    // dash run around the whole table.
    svg += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(box.w) + "\" height=\"" +
           num(box.h) + "\" fill=\"none\" stroke=\"" + paint.stroke + "\" stroke-width=\"" +
           paint.stroke_width + "\"";
    if (!paint.dash.empty())
        svg += " stroke-dasharray=\"" + paint.dash + "\"";
    svg += "/>";
}

}  // namespace

// Parses the text after the header, then checks size and deadline. It measures entities into
// layout nodes and adds one edge per relationship through a middle node. After layout it draws
// relationships first and entities on top, so boxes cover the line ends.
std::expected<std::string, Error> render_er(const DiagramSource& source, const RenderContext& ctx) {
    auto parsed = parse_er_diagram(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    const ErDiagram& d = *parsed;
    const Theme& theme = ctx.theme;
    const Measurer& m = ctx.measurer;
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());
    // Each relationship adds a middle node, so the layout holds entities plus relationships.
    if (d.entities.size() + d.relationships.size() > kMaxLayoutNodes)
        return std::unexpected(
            Error{ErrorKind::TooLarge,
                  "ER diagram too large to lay out in time: " + std::to_string(d.entities.size()) +
                      " entities and " + std::to_string(d.relationships.size()) + " relationships",
                  0});

    LayoutInput in;
    in.direction = d.direction;
    in.node_gap = 50;
    in.rank_gap = 40;
    std::vector<EntityBox> boxes;
    boxes.reserve(d.entities.size());
    for (std::size_t i = 0; i < d.entities.size(); ++i) {
        boxes.push_back(measure_entity(d.entities[i], theme, m));
        // Layout node i is entity i, which is why L.centers[i] later gives that entity's centre.
        in.nodes.push_back({boxes.back().w, boxes.back().h, NodeOutline::Box, -1});
        // The deadline is polled every 16 entities (i = 0, 16, 32, …), not on every iteration.
        if ((i & 15) == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
    }
    struct DrawnRelationship {
        SplitEdge edge;
        TextBlock label;
    };
    std::vector<DrawnRelationship> drawn(d.relationships.size());
    TextStyle ts;
    ts.size = theme.font_size;
    ts.wrap_width = kLabelWrap;
    for (std::size_t i = 0; i < d.relationships.size(); ++i) {
        const ErRelationship& r = d.relationships[i];
        DrawnRelationship& dr = drawn[i];
        dr.label = layout_text(r.label, ts, m);
        // Every relationship keeps a middle node, labelled or not, so crow's feet have room at both ends.
        dr.edge = add_edge_through(in, {r.from, r.to, 1}, std::max(dr.label.width + 8, 10.0),
                                   std::max(dr.label.height + 4, 10.0), -1);
    }

    auto laid = layout_graph(in, ctx.deadline);
    if (!laid)
        return std::unexpected(layout_error(laid.error()));
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());
    const LayoutResult& L = *laid;

    std::string svg = open_graph_page(L, source.title, kMargin, ctx.id_prefix, "erDiagram", theme, m);
    svg.reserve(4096 + d.entities.size() * 800 + d.relationships.size() * 500);

    for (std::size_t i = 0; i < d.relationships.size(); ++i) {
        const ErRelationship& r = d.relationships[i];
        const DrawnRelationship& dr = drawn[i];
        draw_edge(svg, edge_path(L, dr.edge),
                  {.color = theme.line,
                   .dash = r.identifying ? "" : "8 8",
                   .background = theme.background,
                   .head = mark_for(r.to_card),
                   .tail = mark_for(r.from_card)});
        // The label is centred on the relationship's middle layout node.
        draw_label(svg, dr.label, L.centers[dr.edge.middle], theme.edge_label_bg, theme.edge_label_text,
                   theme.font_family, m);
    }
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());

    BoxPaint base;
    base.fill = theme.node_fill;
    base.stroke = theme.node_stroke;
    base.text = theme.node_text;
    for (std::size_t i = 0; i < d.entities.size(); ++i) {
        const ErEntity& e = d.entities[i];
        // The theme's node colours form the base, overridden by the entity's classes and inline
        // style as resolve_paint combines them.
        draw_entity(svg, boxes[i], L.centers[i], resolve_paint(base, d.class_defs, e.classes, e.style), theme,
                    m);
    }
    close_graph_page(svg);
    return svg;
}

}  // namespace mermaid
