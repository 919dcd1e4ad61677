// The body writer: walks the box tree with an explicit stack and writes one element per line.
#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "mathset/svg/render_svg.h"
#include "outline_cache.h"

namespace mathset {

namespace {

void put(std::string& out, const Dim& d) {
    // Numbers use to_svg_string's formatting.
    out += to_svg_string(d);
}

// Writes `parts` with one number after each, e.g. {"<rect x=\"", "\" y=\"", ...}.
void numbers(std::string& out, std::initializer_list<std::string_view> parts,
             std::initializer_list<Dim> values) {
    auto v = values.begin();
    // Each part is followed by the next value, if any remain, so extra parts get no number.
    for (std::string_view p : parts) {
        out += p;
        if (v != values.end()) {
            put(out, *v++);
        }
    }
}

// x, y, width and height of a rectangle element, up to the quote after the height.
void rect(std::string& out, const Dim& x, const Dim& y, const Dim& w, const Dim& h) {
    // The caller appends the closing "/>" or further attributes.
    numbers(out, {"<rect x=\"", "\" y=\"", "\" width=\"", "\" height=\""}, {x, y, w, h});
    out += '"';
}

void glyph_element(std::string& out, std::string_view path, const Dim& x, const Dim& y, const Dim& k) {
    out += "<path d=\"";
    out += path;
    // The y scale is negated because font outlines point y up and SVG y points down. The
    // translation puts the glyph origin on the baseline point.
    numbers(out, {"\" transform=\"translate(", " ", ") scale(", " "}, {x, y, k, -k});
    out += ")\"/>\n";
}

}  // namespace

std::expected<void, Error> emit(std::string& out, const MathBox& root, const MathFont& font,
                                const SvgOptions& options, const Dim& scale, const Dim& x0, const Dim& y0,
                                Color color) {
    const Dim& size = options.size;
    LocalOutlines local;
    std::vector<SvgTask> stack;
    // Coordinates are in points: every em measure of a box is multiplied by size.
    stack.push_back({SvgTask::Kind::Draw, &root, x0, y0, color});

    // Pushes children in order and then reverses them, so that the first is taken first.
    auto push_children = [&](const std::vector<MathBox>& children, auto&& place) {
        const std::size_t start = stack.size();
        place(children);
        // Reversal makes the first child come off the stack first, so elements keep document order
        // and later children paint over earlier ones.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(start), stack.end());
    };

    while (!stack.empty()) {
        SvgTask task = std::move(stack.back());
        stack.pop_back();
        if (task.kind == SvgTask::Kind::Close) {
            out += "</g>\n";
            continue;
        }
        const MathBox& b = *task.box;
        const Dim x = task.x;
        // A positive shift raises the box, since SVG y grows downward.
        const Dim y = task.y - b.shift * size;
        const Color c = task.color;
        // top is the box's upper edge, and h spans height plus depth below the baseline.
        const Dim top = y - b.height * size;
        const Dim w = b.width * size;
        const Dim h = (b.height + b.depth) * size;

        // Holds success unless a glyph outline is missing.
        std::expected<void, Error> result;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, content::Rule>) {
                    rect(out, x, top, w, h);
                    out += "/>\n";
                } else if constexpr (std::is_same_v<T, content::Glyph>) {
                    // The glyph's own scale times points per font unit.
                    const Dim k = v.scale * scale;
                    // A stored outline is written without consulting the font or the caches.
                    if (v.outline) {
                        glyph_element(out, *v.outline, x, y, k);
                        return;
                    }
                    // The local map saves the shared cache's lock on repeated glyphs within this
                    // call.
                    auto path = glyph_outline(font, v.glyph, v.ch, local);
                    if (!path) {
                        result = std::unexpected(std::move(path.error()));
                        return;
                    }
                    glyph_element(out, **path, x, y, k);
                } else if constexpr (std::is_same_v<T, content::HBox>) {
                    push_children(v.children, [&](const std::vector<MathBox>& children) {
                        Dim cx = x;
                        for (const MathBox& child : children) {
                            // Each child starts where the previous one ends. For widths 0.5 and
                            // 0.25 em at size 12, the children start at x and at x + 6.
                            stack.push_back({SvgTask::Kind::Draw, &child, cx, y, c});
                            cx += child.width * size;
                        }
                    });
                } else if constexpr (std::is_same_v<T, content::VBox>) {
                    push_children(v.children, [&](const std::vector<MathBox>& children) {
                        Dim cy = y;
                        const MathBox* prev = nullptr;
                        for (const MathBox& child : children) {
                            if (prev) {
                                // Each later baseline sits below the previous one by that box's
                                // depth plus this child's height. For a depth of 0.2 and a height
                                // of 0.7 at size 12, that is 10.8 points.
                                cy += (prev->depth + child.height) * size;
                            }
                            stack.push_back({SvgTask::Kind::Draw, &child, x, cy, c});
                            prev = &child;
                        }
                    });
                } else if constexpr (std::is_same_v<T, content::Overlay>) {
                    push_children(v.children, [&](const std::vector<MathBox>& children) {
                        for (const MathBox& child : children) {
                            // All children share one origin and are drawn in order.
                            stack.push_back({SvgTask::Kind::Draw, &child, x, y, c});
                        }
                    });
                } else if constexpr (std::is_same_v<T, content::Color>) {
                    const std::string hex = v.rgb.hex();
                    // The group's stroke is inherited by every element inside; only lines and frames
                    // should be stroked, and they set their own width, so the inherited width is 0.
                    // Otherwise rules and background rectangles in colour would grow by a point.
                    out += "<g fill=\"" + hex + "\" stroke=\"" + hex + "\" stroke-width=\"0\">\n";
                    // The Close task is pushed before the child, so it pops only after the child's
                    // whole subtree has been written, and the group then closes around it.
                    stack.push_back({SvgTask::Kind::Close, nullptr, {}, {}, {}});
                    if (v.child) {
                        // The child's current colour becomes the group colour, which Line and
                        // Frame use for their strokes.
                        stack.push_back({SvgTask::Kind::Draw, v.child.get(), x, y, v.rgb});
                    }
                } else if constexpr (std::is_same_v<T, content::BackColor>) {
                    // The background is written before its child, so the child paints over it.
                    rect(out, x, top, w, h);
                    out += " fill=\"" + v.rgb.hex() + "\"/>\n";
                    if (v.child) {
                        stack.push_back({SvgTask::Kind::Draw, v.child.get(), x, y, c});
                    }
                } else if constexpr (std::is_same_v<T, content::Frame>) {
                    const Dim t = v.thickness * size;
                    const Dim half = t / Dim::from_i64(2);
                    const Dim zero;
                    // The stroke is centred on the rectangle's edge, so insetting by half the
                    // thickness keeps the outer edge on the box. For w = 10 and t = 1 the rect is
                    // x + 0.5 wide 9. dim_max stops negative sizes when t exceeds the box.
                    rect(out, x + half, top + half, dim_max(w - t, zero), dim_max(h - t, zero));
                    out += " fill=\"none\" stroke=\"" + v.rgb.value_or(c).hex() + "\" stroke-width=\"";
                    put(out, t);
                    out += "\"/>\n";
                    if (v.child) {
                        stack.push_back({SvgTask::Kind::Draw, v.child.get(), x, y, c});
                    }
                } else if constexpr (std::is_same_v<T, content::Line>) {
                    // Line ends are offsets from the box origin in em, with y up, hence the
                    // subtraction.
                    numbers(out, {"<line x1=\"", "\" y1=\"", "\" x2=\"", "\" y2=\""},
                            {x + v.x1 * size, y - v.y1 * size, x + v.x2 * size, y - v.y2 * size});
                    out += "\" stroke=\"" + c.hex() + "\" stroke-width=\"";
                    put(out, v.thickness * size);
                    out += "\"/>\n";
                }
                // Empty and Kern draw nothing.
            },
            b.content);
        if (!result) {
            // Stops at the first failure; out already holds the elements written so far.
            return result;
        }
    }
    return {};
}

}  // namespace mathset
