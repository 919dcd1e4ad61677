// Class diagram model to SVG: compartment boxes sized from measured text, laid out with dot, namespaces
// as clusters, relation marks at the ends and cardinalities beside them.
#include <algorithm>
#include <cmath>

#include "class_diagram.h"
#include "common/diagram.h"
#include "common/graph_draw.h"
#include "common/graph_edges.h"
#include "common/graph_layout.h"
#include "common/text.h"

namespace mermaid {

namespace {

constexpr double kMargin = 8;
constexpr double kPadX = 12;
constexpr double kPadY = 6;
// Height of a fields or methods compartment with no members; it replaces the padding instead of
// adding to it, so the two dividers never meet.
constexpr double kEmptyCompartment = 10;
constexpr double kNoteWrap = 240;
constexpr double kLabelWrap = 200;

// One measured member line; draw_class turns underline into an underline attribute and italic into
// italic type, and measure_class sets them from a static or abstract member.
struct MemberText {
    TextBlock block;
    bool underline = false, italic = false;
};

// Measured class box as three stacked bands, header then fields then methods; draw_class places
// the two dividers at header_h and header_h + fields_h, so these heights must match what it draws.
struct ClassBox {
    std::vector<TextBlock> annotations;
    TextBlock name;
    std::vector<MemberText> fields, methods;
    double w = 0, header_h = 0, fields_h = 0, methods_h = 0;
    double h() const { return header_h + fields_h + methods_h; }
};

// Maps a relation end to the mark drawn there; None and any unlisted value give EndMark::None.
EndMark mark_for(RelationEnd e) {
    switch (e) {
        case RelationEnd::Inheritance:
            return EndMark::OpenTriangle;
        case RelationEnd::Composition:
            return EndMark::FilledDiamond;
        case RelationEnd::Aggregation:
            return EndMark::OpenDiamond;
        case RelationEnd::Arrow:
            return EndMark::Arrow;
        case RelationEnd::Lollipop:
            return EndMark::Lollipop;
        case RelationEnd::None:
            break;
    }
    return EndMark::None;
}

// Width is the widest of the name, the annotations and every member, plus kPadX on each side,
// never below 60. Example: name 50 wide, widest field 90 wide gives max(90 + 24, 60) = 114.
ClassBox measure_class(const ClassNode& c, const Theme& theme, const Measurer& m) {
    ClassBox box;
    TextStyle ts;
    ts.size = theme.font_size;
    for (const std::string& a : c.annotations)
        box.annotations.push_back(layout_text(literal_label("\u00AB" + a + "\u00BB"), ts, m));
    TextStyle bold = ts;
    bold.bold = true;
    box.name = layout_text(literal_label(c.label), bold, m);
    double w = box.name.width;
    double header = box.name.height;
    for (const TextBlock& a : box.annotations) {
        w = std::max(w, a.width);
        header += a.height;
    }
    // Header height is the name plus every annotation line, padded by kPadY above and below.
    box.header_h = header + 2 * kPadY;
    // Shares w with the enclosing function, so a long member widens the whole box; the band height
    // comes back through h.
    auto members = [&](const std::vector<ClassMember>& list, std::vector<MemberText>& out, double& h) {
        h = 0;
        for (const ClassMember& member : list) {
            MemberText t{layout_text(literal_label(member.text), ts, m), member.is_static,
                         member.is_abstract};
            w = std::max(w, t.block.width);
            h += t.block.height;
            out.push_back(std::move(t));
        }
        // Example: two 16-high rows give 32 + 2 * 6 = 44, while an empty list gives
        // kEmptyCompartment (10).
        h = list.empty() ? kEmptyCompartment : h + 2 * kPadY;
    };
    members(c.fields, box.fields, box.fields_h);
    members(c.methods, box.methods, box.methods_h);
    box.w = std::max(w + 2 * kPadX, 60.0);
    return box;
}

// Draws a box measured by measure_class centred on c, laying text out top to bottom in the same
// order and with the same padding as the measurement.
void draw_class(std::string& svg, const ClassBox& box, Point c, const BoxPaint& paint, const Theme& theme,
                const Measurer& m) {
    double left = c.x - box.w / 2, top = c.y - box.h() / 2;
    svg += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(box.w) + "\" height=\"" +
           num(box.h()) + "\" " + paint_attributes(paint) + "/>";
    double y = top + kPadY;
    for (const TextBlock& a : box.annotations) {
        // draw_text is given the vertical centre of each block, so each row is placed at its top
        // plus half its height.
        draw_text(svg, a, c.x, y + a.height / 2, Anchor::Middle, paint.text, theme.font_family, m);
        y += a.height;
    }
    draw_text(svg, box.name, c.x, y + box.name.height / 2, Anchor::Middle, paint.text, theme.font_family, m);
    auto divider = [&](double at) {
        svg += "<path d=\"M" + num(left) + "," + num(at) + "H" + num(left + box.w) + "\" stroke=\"" +
               paint.stroke + "\" stroke-width=\"" + paint.stroke_width + "\"/>";
    };
    auto members = [&](const std::vector<MemberText>& list, double at) {
        double row = at + kPadY;
        for (const MemberText& t : list) {
            std::string extra;
            if (t.underline)
                extra = "text-decoration=\"underline\"";
            // Italic comes from an abstract member or from the box's paint; the two attributes are
            // joined by one space when both apply.
            if (t.italic || paint.italic)
                extra += std::string(extra.empty() ? "" : " ") + "font-style=\"italic\"";
            draw_text(svg, t.block, left + kPadX, row + t.block.height / 2, Anchor::Start, paint.text,
                      theme.font_family, m, extra);
            row += t.block.height;
        }
    };
    // Both dividers are drawn even when a compartment is empty, so an empty class still shows
    // three bands.
    double fields_top = top + box.header_h;
    divider(fields_top);
    members(box.fields, fields_top);
    double methods_top = fields_top + box.fields_h;
    divider(methods_top);
    members(box.methods, methods_top);
}

// The innermost namespace holding both, or -1.
int common_namespace(const ClassDiagram& d, int a, int b) {
    // Walks a's ancestors from the innermost outward and, for each one, every ancestor of b, so
    // the first match is the innermost shared one; each walk stops after 64 steps, bounding a
    // parent chain that loops.
    for (int x = a, gx = 0; x >= 0 && gx < 64; x = d.namespaces[x].parent, ++gx)
        for (int y = b, gy = 0; y >= 0 && gy < 64; y = d.namespaces[y].parent, ++gy)
            if (x == y)
                return x;
    return -1;
}

}  // namespace

// Parses, measures every class, note and label, builds one layout graph, lays it out, then writes
// SVG in painting order: namespace boxes, note connectors, relations with marks and texts, class
// boxes, and notes last so boxes cover line ends.
std::expected<std::string, Error> render_class(const DiagramSource& source, const RenderContext& ctx) {
    auto parsed = parse_class_diagram(source.text.substr(source.body_offset), source.header_line);
    if (!parsed)
        return std::unexpected(parsed.error());
    const ClassDiagram& d = *parsed;
    const Theme& theme = ctx.theme;
    const Measurer& m = ctx.measurer;
    // The deadline is checked before and between costly phases; any pass returns deadline_error.
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());
    // Classes, notes and relations are summed against kMaxLayoutNodes before any measuring,
    // although the message names only classes and relations.
    if (d.classes.size() + d.notes.size() + d.relations.size() > kMaxLayoutNodes)
        return std::unexpected(
            Error{ErrorKind::TooLarge,
                  "class diagram too large to lay out in time: " + std::to_string(d.classes.size()) +
                      " classes and " + std::to_string(d.relations.size()) + " relations",
                  0});

    LayoutInput in;
    in.direction = d.direction;
    in.node_gap = 40;
    std::vector<ClassBox> boxes;
    boxes.reserve(d.classes.size());
    for (std::size_t i = 0; i < d.classes.size(); ++i) {
        boxes.push_back(measure_class(d.classes[i], theme, m));
        // Class i becomes layout node i, in the cluster of its namespace; later lookups in
        // L.centers by class index rely on classes being added first.
        in.nodes.push_back({boxes.back().w, boxes.back().h(), NodeOutline::Box, d.classes[i].ns});
        // Checks the deadline on every 16th class: (i & 15) == 0 at i = 0, 16, 32, and so on.
        if ((i & 15) == 0 && ctx.deadline.passed())
            return std::unexpected(deadline_error());
    }

    TextStyle ts;
    ts.size = theme.font_size;
    for (const ClassNamespace& ns : d.namespaces) {
        TextBlock title = layout_text(literal_label(ns.name), ts, m);
        // One cluster per namespace at the same index, reserving title room of text size plus 8
        // across and 4 down.
        in.clusters.push_back({ns.parent, title.width + 8, title.height + 4});
    }
    // A namespace holding no class still gets a box: a small placeholder inside it.
    std::vector<bool> filled(d.namespaces.size(), false);
    // Marks each namespace holding a class, and all its ancestors, as filled.
    for (const ClassNode& c : d.classes)
        for (int n = c.ns, guard = 0; n >= 0 && guard < 64; n = d.namespaces[n].parent, ++guard)
            filled[n] = true;
    // An empty namespace gets a placeholder node at least 40 wide and 10 high; marking its
    // ancestors filled keeps an empty namespace that contains an earlier placeholder from getting
    // a second one.
    for (std::size_t n = d.namespaces.size(); n-- > 0;) {
        if (filled[n])
            continue;
        in.nodes.push_back(
            {std::max(40.0, in.clusters[n].label_w), 10, NodeOutline::Box, static_cast<int>(n)});
        for (int p = static_cast<int>(n), guard = 0; p >= 0 && guard < 64;
             p = d.namespaces[p].parent, ++guard)
            filled[p] = true;
    }

    std::vector<TextBlock> notes;
    std::vector<int> note_node;
    TextStyle note_style = ts;
    note_style.wrap_width = kNoteWrap;
    for (const ClassNote& note : d.notes) {
        notes.push_back(layout_text(note.text, note_style, m));
        // Notes come after classes and placeholders, so each note's node index is recorded for
        // drawing and for its connector.
        note_node.push_back(static_cast<int>(in.nodes.size()));
        // A note attached to a class goes in that class's namespace; a free note has no cluster.
        int cluster = note.target >= 0 ? d.classes[note.target].ns : -1;
        in.nodes.push_back(
            {notes.back().width + 2 * kPadX, notes.back().height + 2 * kPadY, NodeOutline::Box, cluster});
    }

    struct DrawnRelation {
        SplitEdge edge;
        TextBlock label, from_card, to_card;
    };
    std::vector<DrawnRelation> drawn(d.relations.size());
    TextStyle label_style = ts;
    label_style.wrap_width = kLabelWrap;
    TextStyle card_style = ts;
    // Cardinalities use 85% of the theme font size; labels wrap at kLabelWrap.
    card_style.size = theme.font_size * 0.85;
    bool labelled = false;
    for (std::size_t i = 0; i < d.relations.size(); ++i) {
        const ClassRelation& r = d.relations[i];
        DrawnRelation& dr = drawn[i];
        if (!r.label.empty())
            dr.label = layout_text(r.label, label_style, m);
        if (!r.from_card.empty())
            dr.from_card = layout_text(r.from_card, card_style, m);
        if (!r.to_card.empty())
            dr.to_card = layout_text(r.to_card, card_style, m);
        // A relation without a label is a plain edge; a labelled one goes through a label-sized
        // spot in the innermost namespace shared by both classes, found with common_namespace.
        if (dr.label.empty()) {
            dr.edge = add_edge(in, {r.from, r.to, 2});
            continue;
        }
        labelled = true;
        int home = common_namespace(d, d.classes[r.from].ns, d.classes[r.to].ns);
        dr.edge = add_edge_through(in, {r.from, r.to, 1}, dr.label.width + 8, dr.label.height + 4, home);
    }
    // Note connectors are appended straight to in.edges; their indices pick the routed path from
    // L.paths later, and -1 marks a free note.
    std::vector<int> note_edge(d.notes.size(), -1);
    for (std::size_t i = 0; i < d.notes.size(); ++i)
        if (d.notes[i].target >= 0) {
            note_edge[i] = static_cast<int>(in.edges.size());
            in.edges.push_back({note_node[i], d.notes[i].target, 1});
        }
    // The rank gap drops from 50 to 36 when any relation carries a label.
    in.rank_gap = labelled ? 36 : 50;

    auto laid = layout_graph(in, ctx.deadline);
    if (!laid)
        return std::unexpected(layout_error(laid.error()));
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());
    const LayoutResult& L = *laid;

    std::string svg = open_graph_page(L, d.title.empty() ? source.title : d.title, kMargin, ctx.id_prefix,
                                      "classDiagram", theme, m);
    svg.reserve(4096 + d.classes.size() * 600 + d.relations.size() * 400);

    // Namespace boxes are drawn first so everything after paints over them; each title is measured
    // again as at layout time and centred 4 below the box top.
    for (std::size_t n = 0; n < d.namespaces.size(); ++n) {
        const Box& b = L.clusters[n];
        svg += "<rect x=\"" + num(b.x) + "\" y=\"" + num(b.y) + "\" width=\"" + num(b.w) + "\" height=\"" +
               num(b.h) + "\" rx=\"4\" fill=\"" + theme.cluster_fill + "\" stroke=\"" + theme.cluster_stroke +
               "\" stroke-width=\"1\"/>";
        TextBlock t = layout_text(literal_label(d.namespaces[n].name), ts, m);
        draw_text(svg, t, b.x + b.w / 2, b.y + 4 + t.height / 2, Anchor::Middle, theme.cluster_text,
                  theme.font_family, m);
    }

    // Note connectors are dashed "3 3" lines with no end marks.
    for (std::size_t i = 0; i < d.notes.size(); ++i) {
        if (note_edge[i] >= 0)
            draw_edge(svg, L.paths[note_edge[i]], {.color = theme.line, .dash = "3 3"});
    }

    for (std::size_t i = 0; i < d.relations.size(); ++i) {
        const ClassRelation& r = d.relations[i];
        const DrawnRelation& dr = drawn[i];
        const std::vector<Point> path = edge_path(L, dr.edge);
        // A routed path with fewer than two points has no end direction, so the relation is
        // skipped.
        if (path.size() < 2)
            continue;
        // The reversed path lets end_direction and point_before_end treat the tail end exactly
        // like the head end.
        const std::vector<Point> reversed(path.rbegin(), path.rend());
        const Point head_dir = end_direction(path), tail_dir = end_direction(reversed);
        // The "to" end's mark is drawn at the head, the "from" end's at the tail; dashed relations
        // use "4 3".
        draw_edge(svg, path,
                  {.color = theme.line,
                   .dash = r.dashed ? "4 3" : "",
                   .background = theme.background,
                   .head = mark_for(r.to_end),
                   .tail = mark_for(r.from_end)});
        // Cardinalities sit just beside the line near their end, on the side away from the mark.
        auto card = [&](const TextBlock& t, const std::vector<Point>& p, Point dir) {
            if (t.empty())
                return;
            // Anchors 24 plus half the text height back along the path from the end, then offsets
            // along the normal by 6 plus half the text extent in that direction. Example: a line
            // ending rightward has dir (1, 0), normal (0, 1), so the text is centred 6 + height/2
            // below the line.
            Point at = point_before_end(p, 24 + t.height / 2);
            Point normal{-dir.y, dir.x};
            double off = 6 + std::abs(normal.x) * t.width / 2 + std::abs(normal.y) * t.height / 2;
            Point c{at.x + normal.x * off, at.y + normal.y * off};
            draw_text(svg, t, c.x, c.y, Anchor::Middle, theme.text, theme.font_family, m);
        };
        card(dr.to_card, path, head_dir);
        card(dr.from_card, reversed, tail_dir);
        if (!dr.label.empty())
            draw_label(svg, dr.label, L.centers[dr.edge.middle], theme.edge_label_bg, theme.edge_label_text,
                       theme.font_family, m);
    }
    if (ctx.deadline.passed())
        return std::unexpected(deadline_error());

    BoxPaint base;
    base.fill = theme.node_fill;
    base.stroke = theme.node_stroke;
    base.text = theme.node_text;
    for (std::size_t i = 0; i < d.classes.size(); ++i) {
        const ClassNode& c = d.classes[i];
        // Each box's paint starts from the theme node colours and is overridden by its classDef
        // classes and inline style through resolve_paint.
        BoxPaint paint = resolve_paint(base, d.class_defs, c.classes, c.style);
        draw_class(svg, boxes[i], L.centers[i], paint, theme, m);
    }
    for (std::size_t i = 0; i < d.notes.size(); ++i)
        draw_note(svg, notes[i], L.centers[note_node[i]], kPadX, kPadY, theme, m);
    close_graph_page(svg);
    return svg;
}

}  // namespace mermaid
