/*
 * Drives the layout of a math node tree into boxes. run walks the tree with an explicit work
 * stack: plan lists a node's children together with the style each is laid out in, those children
 * are laid out first, and finish then builds the node's box from their results, consuming them in
 * the planned order through take_item and take_box. Between plan and finish, a node's child
 * results live in children_ with cursor_ marking the next one, so each finish rule has to take its
 * children in the order its plan added them. The entry points check the options, derive font
 * parameters and mark the one node that may set its numbers at the line's end.
 */
#include "engine.h"

#include <algorithm>
#include <string>
#include <utility>

#include "mathset/layout/classes.h"
#include "mathset/layout/style.h"

namespace mathset {

namespace {

// Named in the same order as NodeVariant's alternatives and used only in error messages; the
// assertion catches a change in count but not in order.
constexpr const char* kNodeNames[] = {
    "Atom",      "Frac",        "Sqrt",     "Sup",    "Sub",   "SubSup",    "Delimited", "Big",
    "Row",       "Environment", "Substack", "Ref",    "Tag",   "Label",     "NoNumber",  "HLine",
    "Intertext", "Sum",         "Integral", "Prod",   "Lim",   "OverUnder", "Accent",    "CancelTo",
    "Text",      "Space",       "Op",       "Symbol", "Color", "TextColor", "ColorBox",  "FColorBox",
    "Strut",     "Phantom",     "Class",    "Style",
};
static_assert(std::size(kNodeNames) == std::variant_size_v<NodeVariant>);

// A level outside the four enumerators falls back to Text.
MathStyle style_of(StyleLevel level) {
    switch (level) {
        case StyleLevel::Display:
            return MathStyle::Display;
        case StyleLevel::Text:
            return MathStyle::Text;
        case StyleLevel::Script:
            return MathStyle::Script;
        case StyleLevel::ScriptScript:
            return MathStyle::ScriptScript;
    }
    return MathStyle::Text;
}

Error internal(const std::string& what) {
    return Error::unsupported("internal: " + what);
}

// Every node kind has a rule; this marks a kind added to the tree without one.
Error not_available(const MathNode& node) {
    // Falls back to a generic name if the index is past the table.
    const std::size_t i = node.v.index();
    return internal(std::string("no layout rule for ") +
                    (i < std::size(kNodeNames) ? kNodeNames[i] : "a node"));
}

// Accents listed here lay their body out in the surrounding style; any other accent cramps it, as
// plan shows.
bool keeps_style(AccentKind k) {
    switch (k) {
        case AccentKind::Overline:
        case AccentKind::Underline:
        case AccentKind::Cancel:
        case AccentKind::BCancel:
        case AccentKind::XCancel:
        case AccentKind::Boxed:
        case AccentKind::Not:
        case AccentKind::Overbrace:  // a fresh list in TeX's box, not cramped
        case AccentKind::Underbrace:
            return true;
        default:
            return false;
    }
}

// The math pieces of a text run, nested runs included, in reading order.
void collect_text_math(const TextRun& run, std::vector<const MathNode*>& out) {
    // Stack of runs and the index of each run's next item; the index is advanced before a nested
    // run is pushed, so the parent resumes after that item once the nested run is exhausted. Math
    // items with no node are skipped.
    std::vector<std::pair<const TextRun*, std::size_t>> stack{{&run, 0}};
    while (!stack.empty()) {
        auto& [r, i] = stack.back();
        if (i == r->items.size()) {
            stack.pop_back();
            continue;
        }
        const TextItem& item = r->items[i++];
        if (const auto* m = std::get_if<item::Math>(&item.v)) {
            if (m->node) {
                out.push_back(m->node.get());
            }
        } else if (const auto* n = std::get_if<TextItem::Nested>(&item.v)) {
            stack.emplace_back(&n->run, 0);
        }
    }
}

}  // namespace

// A kern box: its width is the amount, which may be negative, with no height or depth.
MathBox kern_box(const Dim& amount) {
    return MathBox(content::Kern{amount}, amount, Dim{}, Dim{});
}

Engine::Engine(const MathFont& font, MathParams params, const Dim& em_size_pt, const GlyphFallback* fallback)
    : font_(font), params_(std::move(params)), em_size_pt_(em_size_pt), fallback_(fallback) {
    // Five divided by the em size given in points; e.g. em_size_pt 10 gives 0.5.
    delimiter_shortfall_ = Dim::from_i64(5) / em_size_pt_;
    const Dim script_scale = Dim::ratio(params_.script_percent_scale_down, 100);
    // The percent becomes a ratio, e.g. 70 gives 0.7, which then scales both substack distances.
    substack_line_distance_ = (params_.stack_top_shift_up + params_.stack_bottom_shift_down) * script_scale;
    substack_min_gap_ = params_.stack_gap_min * script_scale;
}

// Children come out in the order plan listed them; asking past the end is reported as an internal
// error.
std::expected<Item, Error> Engine::take_item() {
    if (cursor_ >= children_.size()) {
        return std::unexpected(internal("layout child missing"));
    }
    return std::move(children_[cursor_++]);
}

std::expected<MathBox, Error> Engine::take_box() {
    auto item = take_item();
    if (!item) {
        return std::unexpected(item.error());
    }
    // The child's class is dropped; only its box is kept.
    return std::move(item->box);
}

// Keeps a node the source tree does not contain, so that a job can point at it.
const MathNode* Engine::push_owned(MathNode node) {
    arena_.push_back(std::move(node));
    return &arena_.back();
}

// A single node is laid out as it stands; several are cloned into a fresh Row held by the engine.
// Either way the job runs in Display style.
ChildJob Engine::push_row_job(const std::vector<const MathNode*>& nodes) {
    if (nodes.size() == 1) {
        return {nodes.front(), MathStyle::Display};
    }
    node::Row row;
    row.items.reserve(nodes.size());
    for (const MathNode* n : nodes) {
        row.items.push_back(clone_node(*n));
    }
    return {push_owned(MathNode(std::move(row))), MathStyle::Display};
}

std::expected<MathBox, Error> Engine::run(const MathNode& root, MathStyle style, std::uint32_t limit) {
    // Each work entry carries the node, its nesting depth, the number of planned children, used
    // only by Finish, and the style.
    std::vector<Work> stack{{Work::Kind::Visit, &root, 0, 0, style}};
    std::vector<Item> results;
    while (!stack.empty()) {
        const Work work = stack.back();
        stack.pop_back();
        if (work.kind == Work::Kind::Visit) {
            // The root counts as depth 0; e.g. with limit 2 the root and its children pass and a
            // grandchild fails.
            if (work.depth >= limit) {
                return std::unexpected(
                    Error::unsupported("tree nests deeper than " + std::to_string(limit) + " levels"));
            }
            auto jobs = plan(*work.node, work.style);
            if (!jobs) {
                return std::unexpected(jobs.error());
            }
            // Finish goes below the children and the children go on in reverse, so they are laid
            // out first to last and the node is finished only after all of them.
            stack.push_back({Work::Kind::Finish, work.node, work.depth, jobs->size(), work.style});
            for (auto it = jobs->rbegin(); it != jobs->rend(); ++it) {
                stack.push_back({Work::Kind::Visit, it->node, work.depth + 1, 0, it->style});
            }
            continue;
        }
        if (results.size() < work.count) {
            return std::unexpected(internal("layout child missing"));
        }
        children_.clear();
        // Each finished subtree leaves exactly one result, so the last count entries are this
        // node's children in plan order.
        const auto first = results.end() - static_cast<std::ptrdiff_t>(work.count);
        std::move(first, results.end(), std::back_inserter(children_));
        results.erase(first, results.end());
        // Resetting cursor_ lets finish take children from the first; any it leaves unused are
        // cleared at the next Finish.
        cursor_ = 0;
        auto item = finish(*work.node, work.style);
        if (!item) {
            return std::unexpected(item.error());
        }
        results.push_back(std::move(*item));
    }
    // A complete run leaves only the root's result.
    if (results.size() != 1) {
        return std::unexpected(internal("layout produced no box"));
    }
    return std::move(results.front().box);
}

std::expected<std::vector<ChildJob>, Error> Engine::plan(const MathNode& n, MathStyle s) {
    std::vector<ChildJob> jobs;
    // Null optional children are skipped, so finish rules check the node's own pointers to know
    // which results follow.
    auto add = [&](const Box& child, MathStyle style) {
        if (child) {
            jobs.push_back({child.get(), style});
        }
    };
    const bool display = is_display(s);
    std::optional<Error> error;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, node::Row>) {
                for (const MathNode& item : v.items) {
                    jobs.push_back({&item, s});
                }
            } else if constexpr (std::is_same_v<T, node::Frac>) {
                switch (v.style) {
                    case FracStyle::Frac:
                    case FracStyle::Atop:
                        // Outside display the numerator goes to sup_style, and the denominator to
                        // ScriptCramped for style codes up to 3 and ScriptScriptCramped above.
                        add(v.num, display ? MathStyle::Text : sup_style(s));
                        add(v.den, display              ? MathStyle::TextCramped
                                   : style_code(s) <= 3 ? MathStyle::ScriptCramped
                                                        : MathStyle::ScriptScriptCramped);
                        break;
                    case FracStyle::TFrac:
                        // TFrac, DFrac and CFrac fix their styles whatever the surrounding one is.
                        add(v.num, MathStyle::Script);
                        add(v.den, MathStyle::ScriptCramped);
                        break;
                    case FracStyle::DFrac:
                    case FracStyle::CFrac:
                        add(v.num, MathStyle::Text);
                        add(v.den, MathStyle::TextCramped);
                        break;
                }
            } else if constexpr (std::is_same_v<T, node::Sqrt>) {
                add(v.body, cramped(s));
                add(v.index, MathStyle::ScriptScript);
            } else if constexpr (std::is_same_v<T, node::Sup>) {
                add(v.base, s);
                // A prime superscript stays in the base's style instead of a cramped script style.
                add(v.sup, is_prime_sup(v.sup.get()) ? s : cramped(sup_style(s)));
            } else if constexpr (std::is_same_v<T, node::Sub>) {
                add(v.base, s);
                add(v.sub, sup_style(s));
            } else if constexpr (std::is_same_v<T, node::SubSup>) {
                add(v.base, s);
                add(v.sup, is_prime_sup(v.sup.get()) ? s : cramped(sup_style(s)));
                add(v.sub, sup_style(s));
            } else if constexpr (std::is_same_v<T, node::Integral>) {
                // Integral limits are cramped above in every style; sums and products only outside
                // display.
                add(v.upper, cramped(sup_style(s)));
                add(v.lower, sup_style(s));
            } else if constexpr (std::is_same_v<T, node::Sum> || std::is_same_v<T, node::Prod>) {
                add(v.upper, display ? sup_style(s) : cramped(sup_style(s)));
                add(v.lower, sup_style(s));
            } else if constexpr (std::is_same_v<T, node::Lim>) {
                add(v.lower, sup_style(s));
            } else if constexpr (std::is_same_v<T, node::Accent>) {
                add(v.body, keeps_style(v.kind) ? s : cramped(s));
            } else if constexpr (std::is_same_v<T, node::Delimited>) {
                add(v.body, s);
                for (const node::MiddlePart& m : v.middles) {
                    add(m.body, s);
                }
            } else if constexpr (std::is_same_v<T, node::Color> || std::is_same_v<T, node::TextColor> ||
                                 std::is_same_v<T, node::ColorBox> || std::is_same_v<T, node::FColorBox> ||
                                 std::is_same_v<T, node::Phantom> || std::is_same_v<T, node::Class>) {
                add(v.body, s);
            } else if constexpr (std::is_same_v<T, node::Style>) {
                add(v.body, style_of(v.level));
            } else if constexpr (std::is_same_v<T, node::Tag> || std::is_same_v<T, node::Intertext>) {
                add(v.body, MathStyle::Text);
            } else if constexpr (std::is_same_v<T, node::Text>) {
                // Each math piece inside the text, nested runs included, is a separate child in
                // the current style.
                std::vector<const MathNode*> pieces;
                collect_text_math(v.run, pieces);
                for (const MathNode* p : pieces) {
                    jobs.push_back({p, s});
                }
            } else if constexpr (std::is_same_v<T, node::OverUnder>) {
                // Each annotation is laid out twice: one copy is measured, the other placed.
                add(v.base, s);
                // Order matters to finish_over_under: base, over, under, then over and under
                // again, each only when present.
                add(v.over, sup_style(s));
                add(v.under, sup_style(s));
                add(v.over, sup_style(s));
                add(v.under, sup_style(s));
            } else if constexpr (std::is_same_v<T, node::CancelTo>) {
                add(v.body, s);
                add(v.to, sup_style(s));
            } else if constexpr (std::is_same_v<T, node::Environment>) {
                // The visitor cannot return from plan, so a planning error is carried out through
                // error.
                auto planned = plan_environment(v, s);
                if (!planned) {
                    error = planned.error();
                } else {
                    jobs = std::move(*planned);
                }
            } else if constexpr (std::is_same_v<T, node::Substack>) {
                for (const MathNode& line : v.lines) {
                    // Substack lines are always set in Script style.
                    jobs.push_back({&line, MathStyle::Script});
                }
            }
        },
        n.v);
    if (error) {
        return std::unexpected(*error);
    }
    return jobs;
}

std::expected<Item, Error> Engine::finish(const MathNode& n, MathStyle s) {
    // Scale factor of this style, applied to sizes given in the node.
    const Dim k = params_.scale(s);
    if (const auto* atom = n.get<node::Atom>()) {
        // A hyphen is drawn as the minus sign, an asterisk as the centred one.
        const char32_t ch = atom->ch == U'-' ? U'\u2212' : atom->ch == U'*' ? U'\u2217' : atom->ch;
        auto glyph = styled_glyph(math_italic(ch), TextStyle::Rm, s);
        if (!glyph) {
            return std::unexpected(glyph.error());
        }
        return Item{std::move(*glyph), atom->kind};
    }
    if (const auto* symbol = n.get<node::Symbol>()) {
        auto ch = symbol_char(symbol->name);
        if (!ch) {
            return std::unexpected(ch.error());
        }
        auto glyph = styled_glyph(math_italic(*ch), TextStyle::Rm, s);
        if (!glyph) {
            return std::unexpected(glyph.error());
        }
        // The class comes from class_of, the same lookup used for neighbours.
        return Item{std::move(*glyph), class_of(n)};
    }
    // Only the node that fills the line sets its numbers at the line's end.
    line_width_ = &n == line_owner_ ? line_width_given_ : Dim{};
    if (const auto* row = n.get<node::Row>()) {
        return finish_row(*row, s);
    }
    if (n.is<node::Sup>() || n.is<node::Sub>() || n.is<node::SubSup>()) {
        return finish_scripts(n, s);
    }
    if (const auto* frac = n.get<node::Frac>()) {
        return finish_frac(*frac, s);
    }
    if (const auto* sqrt = n.get<node::Sqrt>()) {
        return finish_sqrt(*sqrt, s);
    }
    if (const auto* integral = n.get<node::Integral>()) {
        return finish_integral(*integral, s);
    }
    if (const auto* delimited = n.get<node::Delimited>()) {
        return finish_delimited(*delimited, s);
    }
    if (const auto* big = n.get<node::Big>()) {
        return finish_big(*big, s);
    }
    if (const auto* accent = n.get<node::Accent>()) {
        return finish_accent(n, *accent, s);
    }
    if (n.is<node::CancelTo>()) {
        return finish_cancel_to(s);
    }
    if (n.is<node::Color>() || n.is<node::TextColor>() || n.is<node::ColorBox>() || n.is<node::FColorBox>()) {
        return finish_color(n, s);
    }
    if (const auto* text = n.get<node::Text>()) {
        return finish_text(*text, s);
    }
    if (const auto* lim = n.get<node::Lim>()) {
        return finish_lim(*lim, s);
    }
    if (const auto* op = n.get<node::Op>()) {
        return finish_op(*op, s);
    }
    if (const auto* ou = n.get<node::OverUnder>()) {
        return finish_over_under(*ou, s);
    }
    if (const auto* env = n.get<node::Environment>()) {
        return finish_environment(*env, s);
    }
    if (const auto* substack = n.get<node::Substack>()) {
        return finish_substack(*substack, s);
    }
    if (const auto* ref = n.get<node::Ref>()) {
        return finish_ref(*ref, s);
    }
    if (const auto* tag = n.get<node::Tag>()) {
        return finish_tag(*tag, s);
    }
    if (n.is<node::Intertext>()) {
        // Intertext passes its single child's item through, class included; Style below does the
        // same.
        return take_item();
    }
    if (const auto* sum = n.get<node::Sum>()) {
        // Limits are stacked or set to the side as limits_stacked decides for the node's mode and
        // style.
        return large_op(U'\u2211', sum->lower != nullptr, sum->upper != nullptr, s,
                        limits_stacked(sum->mode, true, s));
    }
    if (const auto* prod = n.get<node::Prod>()) {
        return large_op(U'\u220F', prod->lower != nullptr, prod->upper != nullptr, s,
                        limits_stacked(prod->mode, true, s));
    }
    if (n.is<node::Label>() || n.is<node::NoNumber>()) {
        // Label and NoNumber leave an empty box with no class.
        return Item{MathBox::empty(), std::nullopt};
    }
    if (n.is<node::HLine>()) {
        // An HLine reaching this point is reported as an error.
        return std::unexpected(Error::unsupported("hline outside array"));
    }
    if (const auto* space = n.get<node::Space>()) {
        // Thin, Medium, Thick and NegThin are 3, 4, 5 and −3 mu; Quad is one em, QQuad two,
        // Control a third of an em; HSpace scales its given width by k.
        const Dim mu = params_.mu(s);
        const Dim em = params_.em(s);
        Dim amount;
        switch (space->kind) {
            case SpaceKind::Thin:
                amount = mu * Dim::from_i64(3);
                break;
            case SpaceKind::Medium:
                amount = mu * Dim::from_i64(4);
                break;
            case SpaceKind::Thick:
                amount = mu * Dim::from_i64(5);
                break;
            case SpaceKind::NegThin:
                amount = mu * Dim::from_i64(-3);
                break;
            case SpaceKind::Quad:
                amount = em;
                break;
            case SpaceKind::QQuad:
                amount = em * Dim::from_i64(2);
                break;
            case SpaceKind::Control:
                amount = em / Dim::from_i64(3);
                break;
            case SpaceKind::HSpace:
                amount = space->width * k;
                break;
        }
        // Spaces carry no class.
        return Item{kern_box(amount), std::nullopt};
    }
    if (const auto* strut = n.get<node::Strut>()) {
        // A strut is an invisible, zero-width box whose height and depth are scaled by k.
        return Item{MathBox(content::Empty{}, Dim{}, strut->height * k, strut->depth * k), std::nullopt};
    }
    if (const auto* cls = n.get<node::Class>()) {
        auto body = take_item();
        if (!body) {
            return std::unexpected(body.error());
        }
        // The node's kind replaces the class the body had.
        return Item{std::move(body->box), cls->kind};
    }
    if (n.is<node::Style>()) {
        return take_item();
    }
    if (const auto* phantom = n.get<node::Phantom>()) {
        auto body = take_item();
        if (!body) {
            return std::unexpected(body.error());
        }
        // Smash keeps the body's content and width but reports zero height and depth.
        if (phantom->kind == PhantomKind::Smash) {
            body->box.height = Dim{};
            body->box.depth = Dim{};
            return Item{std::move(body->box), AtomKind::Ord};
        }
        // The other phantoms keep only the measurements, with no content: VPhantom drops the
        // width, HPhantom the height and depth, and a plain phantom keeps all three.
        MathBox box(content::Empty{}, body->box.width, body->box.height, body->box.depth);
        if (phantom->kind == PhantomKind::VPhantom) {
            box.width = Dim{};
        } else if (phantom->kind == PhantomKind::HPhantom) {
            box.height = Dim{};
            box.depth = Dim{};
        }
        return Item{std::move(box), AtomKind::Ord};
    }
    // A node kind with no rule above ends here.
    return std::unexpected(not_available(n));
}

// Stores the width and descends through rows of exactly one item, so the owner is the innermost
// such node, which finish then matches by address.
void Engine::set_line(const Dim& width, const MathNode& root) {
    line_width_given_ = width;
    line_owner_ = &root;
    while (const auto* row = line_owner_->get<node::Row>()) {
        if (row->items.size() != 1) {
            break;
        }
        line_owner_ = &row->items.front();
    }
}

std::expected<MathBox, Error> layout_impl(const MathNode& tree, const MathFont& font, MathStyle style,
                                          std::uint32_t limit, const Dim& em_size_pt,
                                          const GlyphFallback* fallback, const Dim& line_width) {
    // A NaN is rejected along with out-of-range values.
    if (line_width.is_nan() || cmp(line_width, Dim{}) == Ordering::Less) {
        return std::unexpected(Error::invalid_option("line width must not be negative"));
    }
    if (em_size_pt.is_nan() || cmp(em_size_pt, Dim{}) != Ordering::Greater) {
        return std::unexpected(Error::invalid_option("em_size_pt must be positive"));
    }
    // Codes run from 0 to ScriptScriptCramped's; anything above is refused.
    if (style_code(style) > style_code(MathStyle::ScriptScriptCramped)) {
        return std::unexpected(Error::invalid_option("math style must be 0 to 7"));
    }
    auto params = MathParams::from_font(font);
    if (!params) {
        return std::unexpected(params.error());
    }
    Engine engine(font, std::move(*params), em_size_pt, fallback);
    // Only display styles get the line width; the others lay out with zero.
    engine.set_line(is_display(style) ? line_width : Dim{}, tree);
    // Equation numbers are gathered over the whole tree before any node is finished.
    engine.numbering().collect(tree);
    return engine.run(tree, style, limit);
}

std::expected<MathBox, Error> layout_with_glyph_fallback(const MathNode& tree, const MathFont& font,
                                                         MathStyle style, const Dim& em_size_pt,
                                                         const GlyphFallback* fallback) {
    return layout_impl(tree, font, style, kLayoutDepthLimit, em_size_pt, fallback);
}

std::expected<MathBox, Error> layout_display_line(const MathNode& tree, const MathFont& font,
                                                  const Dim& em_size_pt, const Dim& line_width,
                                                  const GlyphFallback* fallback) {
    // Fixes Display style and passes the caller's line width through.
    return layout_impl(tree, font, MathStyle::Display, kLayoutDepthLimit, em_size_pt, fallback, line_width);
}

}  // namespace mathset
