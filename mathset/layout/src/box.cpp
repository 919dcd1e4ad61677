/*
 * Builds and measures the box tree that layout produces: packing children side by side or stacked,
 * padding and offsetting a box with kerns, and finding the glyphs inside a finished tree. Box
 * content is a variant whose alternatives hold a list of children, a single owned child, or
 * nothing, and the helpers dispatch on that shape at compile time. Destruction, cloning and
 * searching all run on explicit stacks, so the call depth stays fixed however deeply boxes nest.
 * Dimensions combine through dim_max and dim_min, which let NaN spread instead of picking a side.
 */
#include "mathset/layout/box.h"

#include <utility>

namespace mathset {

namespace {

// The child slots of a box: the list children and the single owned child of the wrappers.
template <typename Fn>
void for_each_child_slot(BoxContent& c, Fn&& fn) {
    std::visit(
        [&](auto& v) {
            // Resolved at compile time for each alternative; a type with both members would be
            // handed only its list, and leaf types are skipped.
            if constexpr (requires { v.children; }) {
                fn(v.children);
            } else if constexpr (requires { v.child; }) {
                fn(v.child);
            }
        },
        c);
}

}  // namespace

// NaN in either argument gives NaN; otherwise the larger wins and a tie returns a.
Dim dim_max(const Dim& a, const Dim& b) {
    if (a.is_nan() || b.is_nan()) {
        return Dim::make_nan();
    }
    return cmp(a, b) == Ordering::Less ? b : a;
}

// Returns b only when it is strictly smaller, so a tie returns a, mirroring dim_max.
Dim dim_min(const Dim& a, const Dim& b) {
    if (a.is_nan() || b.is_nan()) {
        return Dim::make_nan();
    }
    return cmp(b, a) == Ordering::Less ? b : a;
}

void drain_box(MathBox& box, std::vector<MathBox>& out) {
    // Moves the children of one box into out: a list slot is emptied afterwards, while a wrapper's
    // child is moved out of its heap box.
    for_each_child_slot(box.content, [&](auto& slot) {
        if constexpr (std::is_same_v<std::decay_t<decltype(slot)>, std::vector<MathBox>>) {
            for (MathBox& child : slot) {
                out.push_back(std::move(child));
            }
            slot.clear();
        } else if (slot) {
            out.push_back(std::move(*slot));
        }
    });
}

// Walks the tree with an explicit pending list instead of letting member destructors recurse: each
// popped box has its children moved onto the list before it goes out of scope.
MathBox::~MathBox() {
    std::vector<MathBox> pending;
    drain_box(*this, pending);
    while (!pending.empty()) {
        MathBox next = std::move(pending.back());
        pending.pop_back();
        drain_box(next, pending);
        // `next` is childless now, so its release does not descend.
    }
}

// Copies the tree top down without recursion. Each task's target already sits at its final
// address: list slots are sized before their addresses are taken and never resized later, and a
// wrapper's child is heap-allocated, so its address survives moving the wrapper into the variant.
MathBox clone_box(const MathBox& box) {
    // Each task copies the fields of one box into an already allocated slot and schedules its children.
    struct Task {
        const MathBox* from;
        MathBox* to;
    };
    MathBox root;
    std::vector<Task> tasks{{&box, &root}};
    while (!tasks.empty()) {
        const Task t = tasks.back();
        tasks.pop_back();
        t.to->width = t.from->width;
        t.to->height = t.from->height;
        t.to->depth = t.from->depth;
        t.to->italic = t.from->italic;
        t.to->shift = t.from->shift;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (requires { v.children; }) {
                    T copy;
                    copy.children.resize(v.children.size());
                    t.to->content = std::move(copy);
                    // Addresses are taken from the vector now stored in the target, not from the
                    // local copy that was moved from.
                    auto& dst = std::get<T>(t.to->content).children;
                    for (std::size_t i = 0; i < dst.size(); ++i) {
                        tasks.push_back({&v.children[i], &dst[i]});
                    }
                } else if constexpr (requires { v.child; }) {
                    T copy;
                    // Only some wrapper kinds carry a thickness; all of them carry rgb.
                    if constexpr (requires { v.thickness; }) {
                        copy.thickness = v.thickness;
                    }
                    copy.rgb = v.rgb;
                    if (v.child) {
                        // Allocated empty; its fields are filled when this task is popped later.
                        copy.child = std::make_unique<MathBox>();
                        tasks.push_back({v.child.get(), copy.child.get()});
                    }
                    t.to->content = std::move(copy);
                } else {
                    // Leaf content has no boxes below it and is copied as a whole.
                    t.to->content = v;
                }
            },
            t.from->content);
    }
    return root;
}

// Width is the sum of the children's widths, height and depth their maxima. Example: children
// 2×(1,0) and 3×(4,2), as width×(height,depth), give 5×(4,2). The first child seeds the maxima, so
// negative heights survive; with no children all three stay Dim{}.
MathBox MathBox::hpack(std::vector<MathBox> children) {
    Dim width, height, depth;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const MathBox& c = children[i];
        width += c.width;
        height = i == 0 ? c.height : dim_max(height, c.height);
        depth = i == 0 ? c.depth : dim_max(depth, c.depth);
    }
    return MathBox(content::HBox{std::move(children)}, width, height, depth);
}

// Stacks children top to bottom with the first child's baseline as the box's baseline: height is
// that child's height, and every later child adds its height and depth to the depth. Example: (1,
// 0.5) then (2, 1) gives height 1, depth 3.5. No gap is inserted between rows.
MathBox MathBox::vpack(std::vector<MathBox> children) {
    if (children.empty()) {
        return MathBox::empty();
    }
    Dim width = children.front().width;
    const Dim height = children.front().height;
    Dim depth = children.front().depth;
    for (std::size_t i = 1; i < children.size(); ++i) {
        width = dim_max(width, children[i].width);
        depth += children[i].height + children[i].depth;
    }
    return MathBox(content::VBox{std::move(children)}, width, height, depth);
}

MathBox center_in(MathBox box, const Dim& width) {
    if (box.width == width) {
        return box;
    }
    // The right kern takes the remainder, so the three widths sum to width exactly; e.g. width 10
    // around a box of 4 gives 3 and 3. A box wider than width gets negative kerns.
    const Dim left = (width - box.width) / Dim::from_i64(2);
    const Dim right = width - box.width - left;
    std::vector<MathBox> parts;
    parts.emplace_back(content::Kern{left}, left, Dim{}, Dim{});
    parts.push_back(std::move(box));
    parts.emplace_back(content::Kern{right}, right, Dim{}, Dim{});
    // The zero-height kerns take part in the maxima, so a negative height or depth of box comes
    // out as zero.
    return MathBox::hpack(std::move(parts));
}

// Moves box right by dx, left when negative, with a leading kern; the result is dx wider.
MathBox shift_x(MathBox box, const Dim& dx) {
    if (dx.is_zero()) {
        return box;
    }
    const Dim height = box.height, depth = box.depth;
    std::vector<MathBox> parts;
    parts.emplace_back(content::Kern{dx}, dx, Dim{}, Dim{});
    parts.push_back(std::move(box));
    MathBox out = MathBox::hpack(std::move(parts));
    // Restored because hpack's maxima with the kern's zero height and depth would clamp negative
    // values.
    out.height = height;
    out.depth = depth;
    return out;
}

// Like hpack but treats each child's shift as a raise: the top is height + shift and the bottom
// depth − shift. Example: height 1, depth 0.5, shift 0.25 reaches 1.25 above and 0.25 below the
// baseline.
MathBox shifted_hpack(std::vector<MathBox> children) {
    Dim width, height, depth;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const MathBox& c = children[i];
        width += c.width;
        const Dim top = c.height + c.shift;
        const Dim bottom = c.depth - c.shift;
        height = i == 0 ? top : dim_max(height, top);
        depth = i == 0 ? bottom : dim_max(depth, bottom);
    }
    return MathBox(content::HBox{std::move(children)}, width, height, depth);
}

namespace {

// Depth-first walk in drawing order; `visit` returns false to stop.
template <typename Visit>
void walk(const MathBox& root, Visit&& visit) {
    // Children are pushed in reverse so the leftmost is popped first, giving pre-order; visit sees
    // a box before its children are pushed, so stopping skips them too.
    std::vector<const MathBox*> stack{&root};
    while (!stack.empty()) {
        const MathBox* b = stack.back();
        stack.pop_back();
        if (!visit(*b)) {
            return;
        }
        std::visit(
            [&](const auto& v) {
                if constexpr (requires { v.children; }) {
                    for (auto it = v.children.rbegin(); it != v.children.rend(); ++it) {
                        stack.push_back(&*it);
                    }
                } else if constexpr (requires { v.child; }) {
                    if (v.child) {
                        stack.push_back(v.child.get());
                    }
                }
            },
            b->content);
    }
}

bool is_font_glyph(const MathBox& b) {
    const auto* g = b.get<content::Glyph>();
    // Outline glyphs do not count as font glyphs.
    return g != nullptr && !g->outline;
}

}  // namespace

// The id of the first font glyph in drawing order, or nullopt when there is none.
std::optional<std::uint16_t> first_glyph_id(const MathBox& box) {
    std::optional<std::uint16_t> found;
    walk(box, [&](const MathBox& b) {
        if (is_font_glyph(b)) {
            found = b.get<content::Glyph>()->glyph;
            return false;
        }
        return true;
    });
    return found;
}

// The id of the tree's only glyph when it has exactly one font glyph and no outline glyph, rule or
// line; kerns and other inkless content are ignored. A tree with no glyph gives nullopt.
std::optional<std::uint16_t> single_glyph_id(const MathBox& box) {
    std::optional<std::uint16_t> found;
    bool single = true;
    walk(box, [&](const MathBox& b) {
        if (b.is<content::Glyph>()) {
            if (!is_font_glyph(b) || found) {
                single = false;
                return false;
            }
            found = b.get<content::Glyph>()->glyph;
        } else if (b.is<content::Rule>() || b.is<content::Line>()) {
            // Anything else that leaves ink makes the tree more than one glyph.
            single = false;
            return false;
        }
        return true;
    });
    return single ? found : std::nullopt;
}

}  // namespace mathset
