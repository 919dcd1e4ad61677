// Environments arranged in rows: the matrix family, cases, array, aligned, align, split, gather,
// multline, equation, and \substack.
#include "engine.h"
#include "mathset/layout/style.h"

namespace mathset {

namespace {

using E = EnvKind;

// Matrix, SmallMatrix, PMatrix, BMatrix, VMatrix, VVMatrix and BBMatrix: finish_environment sends
// these seven, together with cases and an all-cell aligned, down one shared stack-and-delimiter
// path.
bool is_matrix(E k) {
    return k == E::Matrix || k == E::SmallMatrix || k == E::PMatrix || k == E::BMatrix || k == E::VMatrix ||
           k == E::VVMatrix || k == E::BBMatrix;
}

// The environments that number their rows or themselves.
bool is_numbered(E k) {
    // Only for these four kinds does plan_environment append tag-body jobs. For every other kind,
    // take_row_tags returns one empty tag per row and takes nothing.
    return k == E::Align || k == E::Gather || k == E::Multline || k == E::Equation;
}

// Whether a row's number is a \tag with a body to lay out.
bool has_tag_body(const EnvRow& r) {
    // plan_environment uses this same test to plan tag jobs and take_row_tags uses it to count and
    // take them. Because both sides use it, the number of planned and taken tag boxes always
    // agrees. A row needs all three conditions: it is a row of cells, its number is a Tag, and the
    // tag has a body.
    return r.kind == EnvRow::Kind::Cells && r.number.kind == EqNumber::Kind::Tag && r.number.body;
}

// An environment with no rows counts as all cells. Matrices, cases, multline, equation and the
// compact aligned path plan their cells only when this holds.
bool all_cells(const node::Environment& env) {
    for (const EnvRow& r : env.rows) {
        if (r.kind != EnvRow::Kind::Cells) {
            return false;
        }
    }
    return true;
}

// Fails on the first row that is not a row of cells.
std::optional<Error> check_data_rows(const node::Environment& env) {
    // Only HLine and Intertext rows are rejected, and the first one found decides the message. An
    // environment with no rows passes.
    for (const EnvRow& r : env.rows) {
        if (r.kind == EnvRow::Kind::HLine) {
            return Error::unsupported("hline in this environment");
        }
        if (r.kind == EnvRow::Kind::Intertext) {
            return Error::unsupported("intertext in this environment");
        }
    }
    return std::nullopt;
}

// Exactly `width` wide: 0 left, 1 centre, 2 right, 3 unchanged.
MathBox align_in(MathBox box, const Dim& width, int code) {
    // The result keeps the box's own height and depth. For example, a box 3 wide in a width of 5
    // with code 2 becomes a kern of 2 followed by the box, and with code 0 the box followed by a
    // kern of 2.
    if (code == 3 || box.width == width) {
        return box;
    }
    if (code == 1) {
        return center_in(std::move(box), width);
    }
    const Dim h = box.height, d = box.depth;
    const Dim rest = width - box.width;
    std::vector<MathBox> parts;
    if (code == 2) {
        parts.push_back(kern_box(rest));
    }
    parts.push_back(std::move(box));
    if (code == 0) {
        parts.push_back(kern_box(rest));
    }
    // hpack's vertical extent is replaced by the box's own, so the padding kern cannot change the
    // row's height or depth.
    MathBox out = MathBox::hpack(std::move(parts));
    out.height = h;
    out.depth = d;
    return out;
}

// A zero-width rule that reaches 0.7 of d above the baseline and 0.3 below. With the default d =
// pt(12) = 1.2 em, that is 0.84 em up and 0.36 em down, the same strut the array branch uses.
MathBox amsmath_strut(const Dim& d) {
    return rule_box(Dim{}, d * Dim::ratio(7, 10), d * Dim::ratio(3, 10));
}

// A box with no width or height, only depth. Inside a vertical pack it adds exactly `depth` of
// distance between its neighbours.
MathBox spacer(const Dim& depth) {
    return MathBox(content::Empty{}, Dim{}, Dim{}, depth);
}

// TeX's baselineskip rule gives one gap per pair of adjacent rows, so there are none for fewer
// than two rows. A gap below `limit` becomes `lineskip`, while a gap equal to the limit is kept.
// Example: baseline 1.2 em, previous depth 0.36 and next height 0.84 give 0; a taller next row of
// 1.0 gives -0.16, which is below a limit of 0, so lineskip is used.
std::vector<Dim> tex_interrow_gaps(const std::vector<MathBox>& rows, const Dim& baseline, const Dim& limit,
                                   const Dim& lineskip) {
    std::vector<Dim> gaps;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Dim g = baseline - rows[i - 1].depth - rows[i].height;
        gaps.push_back(cmp(g, limit) != Ordering::Less ? g : lineskip);
    }
    return gaps;
}

// The codes follow align_in (0 left, 1 centre, 2 right). build_amsmath_rows treats any column past
// the end of either vector as centred with no space before it.
struct ColumnLayout {
    std::vector<int> codes;         // alignment per column
    std::vector<Dim> space_before;  // kern before each column (0 for none)
};

// Rows of cells padded to the widest row, each cell aligned in its column's width, after a strut.
std::vector<MathBox> build_amsmath_rows(std::vector<std::vector<MathBox>> rows, const Dim& strut,
                                        const ColumnLayout& cols) {
    // The column count is the longest row's cell count, so ragged rows still line up column by
    // column.
    std::size_t n = 0;
    for (const auto& r : rows) {
        n = std::max(n, r.size());
    }
    std::vector<Dim> widths(n);
    for (auto& r : rows) {
        r.resize(n);  // missing cells are empty boxes
        for (std::size_t j = 0; j < n; ++j) {
            widths[j] = dim_max(widths[j], r[j].width);
        }
    }
    std::vector<MathBox> out;
    for (auto& r : rows) {
        std::vector<MathBox> parts;
        // The strut comes first in every row, so a row is never lower or shallower than it.
        // SmallMatrix passes a zero strut, which leaves the row's height to its cells.
        parts.push_back(amsmath_strut(strut));
        for (std::size_t j = 0; j < n; ++j) {
            const Dim space = j < cols.space_before.size() ? cols.space_before[j] : Dim{};
            if (!space.is_zero()) {
                parts.push_back(kern_box(space));
            }
            const int code = j < cols.codes.size() ? cols.codes[j] : 1;
            parts.push_back(align_in(std::move(r[j]), widths[j], code));
        }
        out.push_back(MathBox::hpack(std::move(parts)));
    }
    return out;
}

// spacer_before needs at least one entry per item. A true entry puts a spacer of depth v just
// above that item.
MathBox vstack_with_spacers(std::vector<MathBox> items, const std::vector<bool>& spacer_before,
                            const Dim& v) {
    std::vector<MathBox> list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (spacer_before[i]) {
            list.push_back(spacer(v));
        }
        list.push_back(std::move(items[i]));
    }
    return MathBox::vpack(std::move(list));
}

}  // namespace

MathBox Engine::center_amsmath_stack(std::vector<MathBox> rows, const std::vector<Dim>& gaps,
                                     MathStyle style) const {
    std::vector<MathBox> list;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && !gaps[i - 1].is_zero()) {
            list.push_back(spacer(gaps[i - 1]));
        }
        list.push_back(std::move(rows[i]));
    }
    MathBox stack = MathBox::vpack(std::move(list));
    const Dim axis = params_.axis_height * params_.scale(style);
    stack.shift = axis + (stack.height + stack.depth) / Dim::from_i64(2) - stack.height;
    return stack;
}

std::expected<MathBox, Error> Engine::wrap_amsmath_stack(MathBox stack, std::optional<char32_t> left,
                                                         std::optional<char32_t> right, MathStyle style) {
    // The stack's extent after its shift, clamped at zero, is what the delimiters must cover. With
    // the example above, h = 2.25 and d = 1.75.
    const Dim axis = params_.axis_height * params_.scale(style);
    const Dim h = dim_max(stack.height + stack.shift, Dim{});
    const Dim d = dim_max(stack.depth - stack.shift, Dim{});
    const Dim target = delimiter_target(h, d, axis);
    std::vector<MathBox> parts;
    auto delimiter = [&](char32_t ch) -> std::optional<Error> {
        auto glyph = tall_glyph(ch, target, style);
        if (!glyph) {
            return glyph.error();
        }
        // Each delimiter glyph is centred on the axis the same way. Height 1.5, depth 0.5 and axis
        // 0.25 give a shift of 0.25 - 0.5 = -0.25, so the glyph spans 1.25 down to -0.75 with its
        // midpoint at 0.25.
        glyph->shift = axis - (glyph->height - glyph->depth) / Dim::from_i64(2);
        parts.push_back(std::move(*glyph));
        return std::nullopt;
    };
    // Parts go in the order left delimiter, stack, right delimiter. Any failure from tall_glyph
    // stops the wrap and is returned.
    if (left) {
        if (auto e = delimiter(*left)) {
            return std::unexpected(*e);
        }
    }
    parts.push_back(std::move(stack));
    if (right) {
        if (auto e = delimiter(*right)) {
            return std::unexpected(*e);
        }
    }
    return shifted_hpack(std::move(parts));
}

// The order of the jobs produced here is the order in which finish_environment consumes children
// with take_box. A change to either function must be mirrored in the other. No rows gives no jobs,
// and finish_environment then returns an empty box without taking anything.
std::expected<std::vector<ChildJob>, Error> Engine::plan_environment(const node::Environment& env,
                                                                     MathStyle s) {
    std::vector<ChildJob> jobs;
    // When any row is not a row of cells, matrices, cases, multline and equation plan no jobs at
    // all. finish_environment then fails in check_data_rows before it takes a child.
    const bool data_only = all_cells(env);
    auto cells_of = [&](const EnvRow& r, MathStyle style) {
        for (const MathNode& c : r.cells) {
            jobs.push_back({&c, style});
        }
    };
    // The cell behind an empty group, so that a relation or operator at its start is spaced as after
    // an atom.
    auto prefixed_cell = [&](const MathNode& c) {
        // The new Row starts with an empty Row item, followed by clones of the cell's items. A
        // cell that is itself a Row is flattened into it rather than nested. The result lives in
        // the engine's arena, so the returned pointer stays valid through finishing.
        node::Row prefixed;
        prefixed.items.push_back(node::Row{});
        if (const auto* row = c.get<node::Row>()) {
            for (const MathNode& item : row->items) {
                prefixed.items.push_back(clone_node(item));
            }
        } else {
            prefixed.items.push_back(clone_node(c));
        }
        return push_owned(MathNode(std::move(prefixed)));
    };
    auto intertext = [&](const EnvRow& r) {
        // An intertext row without a body plans nothing. The array and align branches count 0
        // children for it, and gather skips it.
        if (r.intertext) {
            jobs.push_back({r.intertext.get(), MathStyle::Text});
        }
    };
    if (env.rows.empty()) {
        return jobs;
    }
    switch (env.env) {
        case E::Matrix:
        case E::SmallMatrix:
        case E::PMatrix:
        case E::BMatrix:
        case E::VMatrix:
        case E::VVMatrix:
        case E::BBMatrix:
        // All eight kinds lay out their cells in text style, whatever style the environment itself
        // is in.
        case E::Cases:
            if (data_only) {
                for (const EnvRow& r : env.rows) {
                    cells_of(r, MathStyle::Text);
                }
            }
            break;
        case E::Array:
            // Array cells keep the environment's own style, and HLine rows plan no job.
            for (const EnvRow& r : env.rows) {
                if (r.kind == EnvRow::Kind::Cells) {
                    cells_of(r, s);
                } else if (r.kind == EnvRow::Kind::Intertext) {
                    intertext(r);
                }
            }
            break;
        case E::Aligned:
            // Each odd-numbered cell gets three jobs in a row: the cell itself, the cell again,
            // and the prefixed cell. finish_environment takes them in that order and prepends the
            // width difference of the last two to the first.
            if (data_only) {
                for (const EnvRow& r : env.rows) {
                    for (std::size_t j = 0; j < r.cells.size(); ++j) {
                        const MathNode& c = r.cells[j];
                        jobs.push_back({&c, MathStyle::Display});
                        if (j % 2 == 1) {
                            // The cell again and behind an empty group: their widths differ by the
                            // space a leading relation or operator takes.
                            jobs.push_back({&c, MathStyle::Display});
                            jobs.push_back({prefixed_cell(c), MathStyle::Display});
                        }
                    }
                }
                break;
            }
            // An aligned with an HLine or intertext row leaves here and is planned like split, in
            // the environment's own style.
            [[fallthrough]];
        case E::Align:
        case E::Split: {
            const MathStyle work = env.env == E::Align ? MathStyle::Display : s;
            for (const EnvRow& r : env.rows) {
                if (r.kind == EnvRow::Kind::Cells) {
                    // Right-hand cells (second, fourth, ...) start after an empty group, as in aligned.
                    for (std::size_t j = 0; j < r.cells.size(); ++j) {
                        // In align and split, the prefixed node replaces the odd cell, so the
                        // relation's leading space is inside the cell box itself. The compact
                        // aligned path instead adds that space as a kern.
                        jobs.push_back({j % 2 == 1 ? prefixed_cell(r.cells[j]) : &r.cells[j], work});
                    }
                } else if (r.kind == EnvRow::Kind::Intertext) {
                    intertext(r);
                }
            }
            break;
        }
        case E::Gather:
            for (const EnvRow& r : env.rows) {
                if (r.kind == EnvRow::Kind::Cells) {
                    std::vector<const MathNode*> cells;
                    for (const MathNode& c : r.cells) {
                        cells.push_back(&c);
                    }
                    // push_row_job makes one job per gather row. A single cell is borrowed as it
                    // is, while several cells, or none, become one owned Row. Either way finish
                    // takes exactly one box per row.
                    jobs.push_back(push_row_job(cells));
                } else if (r.kind == EnvRow::Kind::Intertext) {
                    intertext(r);
                }
            }
            break;
        case E::Multline:
            if (data_only) {
                for (const EnvRow& r : env.rows) {
                    std::vector<const MathNode*> cells;
                    for (const MathNode& c : r.cells) {
                        cells.push_back(&c);
                    }
                    // Each multline row becomes one job, so finish takes one box per row.
                    jobs.push_back(push_row_job(cells));
                }
            }
            break;
        case E::Equation:
            if (data_only) {
                std::vector<const MathNode*> all;
                for (const EnvRow& r : env.rows) {
                    for (const MathNode& c : r.cells) {
                        all.push_back(&c);
                    }
                }
                // A lone cell is laid out directly. With more than one cell, the cells of a row
                // are joined with a control space between them, but rows meet with nothing between
                // them. Zero cells still produce one empty owned Row, which finish takes as the
                // body.
                if (all.size() == 1) {
                    jobs.push_back({all.front(), MathStyle::Display});
                    break;
                }
                node::Row joined;
                for (const EnvRow& r : env.rows) {
                    for (std::size_t j = 0; j < r.cells.size(); ++j) {
                        if (j > 0) {
                            joined.items.push_back(node::Space{SpaceKind::Control, Dim{}});
                        }
                        joined.items.push_back(clone_node(r.cells[j]));
                    }
                }
                jobs.push_back({push_owned(MathNode(std::move(joined))), MathStyle::Display});
            }
            break;
    }
    // Tag bodies come last, in text style, so that math inside them is laid out as math.
    if (is_numbered(env.env)) {
        for (const EnvRow& r : env.rows) {
            if (has_tag_body(r)) {
                jobs.push_back({r.number.body.get(), MathStyle::Text});
            }
        }
    }
    return jobs;
}

std::expected<std::vector<std::optional<MathBox>>, Error> Engine::take_row_tags(
    const node::Environment& env) {
    // There is one entry per environment row, including HLine and intertext rows, and it is empty
    // wherever the row has no tag body.
    std::vector<std::optional<MathBox>> tags(env.rows.size());
    if (!is_numbered(env.env)) {
        return tags;
    }
    std::size_t count = 0;
    for (const EnvRow& r : env.rows) {
        count += has_tag_body(r) ? 1 : 0;
    }
    // The tags may only use children not yet taken; more tag bodies than remaining children means
    // planning and finishing disagree.
    if (count > children_.size() - cursor_) {
        return std::unexpected(Error::unsupported("internal: layout child missing"));
    }
    // The tag boxes are the last `count` children, in row order. They are moved out and wrapped,
    // and the resize then drops them, so later take_box calls see only the cell boxes.
    std::size_t next = children_.size() - count;
    for (std::size_t i = 0; i < env.rows.size(); ++i) {
        if (!has_tag_body(env.rows[i])) {
            continue;
        }
        auto label = tag_label(std::move(children_[next++].box), env.rows[i].number.star, MathStyle::Text);
        if (!label) {
            return std::unexpected(label.error());
        }
        tags[i] = std::move(*label);
    }
    children_.resize(children_.size() - count);
    return tags;
}

std::expected<Item, Error> Engine::finish_environment(const node::Environment& env, MathStyle s) {
    if (env.rows.empty()) {
        return Item{MathBox::empty(), AtomKind::Inner};
    }
    const E kind = env.env;
    // This has to run before any take. Otherwise the cell loop could not tell where the cells end
    // and the tag boxes begin.
    auto row_tags = take_row_tags(env);
    if (!row_tags) {
        return std::unexpected(row_tags.error());
    }
    // These four kinds are display environments and always use display style; the rest keep the
    // caller's style.
    const MathStyle style =
        (kind == E::Align || kind == E::Gather || kind == E::Multline || kind == E::Equation)
            ? MathStyle::Display
            : s;
    auto take = [&]() { return take_box(); };
    // v, a fifth of an em, is the vertical space between rows and around intertexts in the array,
    // align, gather and multline layouts.
    const Dim v = params_.em(style) / Dim::from_i64(5);

    // An aligned reaches this branch only if every row is cells, matching the compact plan that
    // made three jobs per odd cell. For matrices and cases, check_data_rows catches any other kind
    // of row before a child is taken.
    if (is_matrix(kind) || kind == E::Cases || (kind == E::Aligned && all_cells(env))) {
        if (auto e = check_data_rows(env)) {
            return std::unexpected(*e);
        }
        std::vector<std::vector<MathBox>> rows;
        for (const EnvRow& r : env.rows) {
            std::vector<MathBox> cells;
            for (std::size_t j = 0; j < r.cells.size(); ++j) {
                auto c = take();
                if (!c) {
                    return std::unexpected(c.error());
                }
                if (kind == E::Aligned && j % 2 == 1) {
                    auto again = take();
                    auto prefixed = take();
                    if (!again || !prefixed) {
                        return std::unexpected(!again ? again.error() : prefixed.error());
                    }
                    // The space that a relation at the start of the cell takes after an empty
                    // group, clamped at zero. For example, a prefixed width of 2.3 and a plain
                    // width of 2.0 put a kern of 0.3 before the cell.
                    const Dim k = dim_max(prefixed->width - again->width, Dim{});
                    if (!k.is_zero()) {
                        std::vector<MathBox> parts;
                        parts.push_back(kern_box(k));
                        parts.push_back(std::move(*c));
                        *c = MathBox::hpack(std::move(parts));
                    }
                }
                cells.push_back(std::move(*c));
            }
            rows.push_back(std::move(cells));
        }
        std::size_t n = 0;
        for (const auto& r : rows) {
            n = std::max(n, r.size());
        }
        ColumnLayout cols;
        // The defaults are a 1.2 em strut, a 1.2 em baseline distance, a lineskip limit of 0 and a
        // lineskip of 0.1 em. The cases below override some of them.
        Dim strut = pt(12), baseline = pt(12), limit, lineskip = pt(1);
        std::optional<char32_t> left, right;
        for (std::size_t j = 0; j < n; ++j) {
            // Column rules per kind. Cases: every column left-aligned with 1 em before each later
            // column. Aligned: columns alternate right and left, with 1 em before each pair after
            // the first. SmallMatrix: centred, with 5/18 em between columns. Every other matrix:
            // centred, with 1 em between columns.
            if (kind == E::Cases) {
                cols.codes.push_back(0);
                cols.space_before.push_back(j > 0 ? Dim::from_i64(1) : Dim{});
            } else if (kind == E::Aligned) {
                cols.codes.push_back(j % 2 == 0 ? 2 : 0);
                cols.space_before.push_back(j > 0 && j % 2 == 0 ? pt(10) : Dim{});
            } else if (kind == E::SmallMatrix) {
                // amsmath: a thick space (5/18 em in text) between the columns.
                cols.codes.push_back(1);
                cols.space_before.push_back(j > 0 ? Dim::ratio(5, 18) : Dim{});
            } else {
                cols.codes.push_back(1);
                cols.space_before.push_back(j > 0 ? pt(10) : Dim{});
            }
        }
        // Only the delimited matrices and cases set delimiters. Matrix, SmallMatrix and aligned
        // keep none on either side.
        switch (kind) {
            case E::PMatrix:
                left = U'(', right = U')';
                break;
            case E::BMatrix:
                left = U'[', right = U']';
                break;
            case E::VMatrix:
                left = U'|', right = U'|';
                break;
            case E::VVMatrix:
                left = U'\u2016', right = U'\u2016';
                break;
            case E::BBMatrix:
                left = U'{', right = U'}';
                break;
            case E::Cases:
                left = U'{';
                // Cases uses a strut 6/5 as large: 1.44 em, which gives rows at least 1.008 em
                // high and 0.432 em deep.
                strut = pt(12) * Dim::ratio(6, 5);
                break;
            case E::SmallMatrix:
                // amsmath: no struts, \baselineskip 6pt, \lineskip and \lineskiplimit 1.5pt.
                strut = Dim{};
                // In em, the baseline distance is 0.6, and both the lineskip limit and the
                // lineskip are 0.15.
                baseline = pt(6);
                limit = lineskip = Dim::ratio(15, 100);
                break;
            case E::Aligned:
                // An aligned puts baselines 1.5 em apart, falling back to 0.4 em of lineskip when
                // the gap would be under 0.3 em.
                baseline = pt(15);
                limit = pt(3);
                lineskip = pt(4);
                break;
            default:
                break;
        }
        auto built = build_amsmath_rows(std::move(rows), strut, cols);
        const auto gaps = tex_interrow_gaps(built, baseline, limit, lineskip);
        MathBox stack = center_amsmath_stack(std::move(built), gaps, style);
        if (kind == E::SmallMatrix) {
            // \null\,\vcenter{...}\, : a thin space either side, spaced as an ordinary atom.
            const Dim thin = params_.mu(style) * Dim::from_i64(3);
            std::vector<MathBox> parts;
            parts.push_back(kern_box(thin));
            parts.push_back(std::move(stack));
            parts.push_back(kern_box(thin));
            // SmallMatrix takes no delimiters and is class Ord. The matrices wrapped below are
            // class Inner.
            return Item{shifted_hpack(std::move(parts)), AtomKind::Ord};
        }
        auto wrapped = wrap_amsmath_stack(std::move(stack), left, right, style);
        if (!wrapped) {
            return std::unexpected(wrapped.error());
        }
        return Item{std::move(*wrapped), AtomKind::Inner};
    }

    if (kind == E::Array) {
        // Rows: intertext boxes, cells, or a rule.
        struct ArrayRow {
            EnvRow::Kind kind;
            std::vector<MathBox> cells;
        };
        std::vector<ArrayRow> rows;
        std::size_t n = 0;
        for (const EnvRow& r : env.rows) {
            ArrayRow row{r.kind, {}};
            // Children per row: one per cell, one for an intertext with a body, and none for HLine
            // rows or empty intertexts. This matches what plan_environment planned.
            const std::size_t count = r.kind == EnvRow::Kind::Cells                        ? r.cells.size()
                                      : (r.kind == EnvRow::Kind::Intertext && r.intertext) ? 1
                                                                                           : 0;
            for (std::size_t j = 0; j < count; ++j) {
                auto c = take();
                if (!c) {
                    return std::unexpected(c.error());
                }
                row.cells.push_back(std::move(*c));
            }
            if (r.kind == EnvRow::Kind::Cells) {
                n = std::max(n, r.cells.size());
            }
            rows.push_back(std::move(row));
        }
        // Without a column spec, every data column is centred, and there are as many columns as
        // the widest row has cells.
        const std::vector<ColSpec> specs =
            env.cols.empty() ? std::vector<ColSpec>(n, ColSpec::Center) : env.cols;
        const Dim r = params_.fraction_rule_thickness * params_.scale(s);
        // TeX's \arraycolsep (5 pt of a 10 pt font) on either side of every data column.
        const Dim c = params_.em(s);
        // A rule column is rule-thick and has no data index, marked by SIZE_MAX. Data columns are
        // numbered left to right in order to index the cells of a row.
        std::vector<Dim> widths(specs.size());
        std::vector<std::size_t> data_index(specs.size(), SIZE_MAX);
        std::size_t data_columns = 0;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            if (specs[i] == ColSpec::Rule) {
                widths[i] = r;
            } else {
                data_index[i] = data_columns++;
            }
        }
        for (ArrayRow& row : rows) {
            if (row.kind != EnvRow::Kind::Cells) {
                continue;
            }
            // Every cell row ends up with exactly one cell per data column. Short rows are padded
            // with empty boxes and long rows are truncated.
            row.cells.resize(std::max(row.cells.size(), data_columns));
            row.cells.resize(data_columns);  // cells past the last data column are dropped
            for (std::size_t i = 0; i < specs.size(); ++i) {
                if (data_index[i] != SIZE_MAX) {
                    widths[i] = dim_max(widths[i], row.cells[data_index[i]].width);
                }
            }
        }
        // Half the column space on each side of a data column, none around a rule: between two data
        // columns the whole space, and the outer columns keep their half inside the array's edges.
        auto gap_before = [&](std::size_t i) {
            const bool data_before = i > 0 && data_index[i - 1] != SIZE_MAX;
            const bool data_here = i < specs.size() && data_index[i] != SIZE_MAX;
            return (data_before ? c / Dim::from_i64(2) : Dim{}) + (data_here ? c / Dim::from_i64(2) : Dim{});
        };
        // total is the full row width, which an HLine uses as the length of its rule.
        Dim total = gap_before(specs.size());
        for (std::size_t i = 0; i < specs.size(); ++i) {
            total += widths[i] + gap_before(i);
        }
        std::vector<MathBox> list;
        // Every row holds TeX's array strut: 0.7 and 0.3 of the 12 pt baseline skip of a 10 pt font.
        const Dim strut_height = params_.em(s) * Dim::ratio(84, 100);
        const Dim strut_depth = params_.em(s) * Dim::ratio(36, 100);
        bool after_intertext = false;
        for (ArrayRow& row : rows) {
            // An HLine gets no spacer above or below it, and it clears after_intertext. A row
            // right after it therefore touches the rule.
            if (row.kind == EnvRow::Kind::HLine) {
                after_intertext = false;
                list.push_back(rule_box(total, r, Dim{}));
                continue;
            }
            // Rows of cells stand on struts and follow each other directly, so that vertical rules run
            // on unbroken; intertexts keep a spacer on either side.
            if (!list.empty() && (row.kind == EnvRow::Kind::Intertext || after_intertext)) {
                list.push_back(spacer(v));
            }
            after_intertext = row.kind == EnvRow::Kind::Intertext;
            if (row.kind == EnvRow::Kind::Intertext) {
                for (MathBox& b : row.cells) {
                    list.push_back(std::move(b));
                }
                continue;
            }
            // A row is at least as high and deep as the strut, and as the tallest and deepest of
            // its cells. Rule columns are drawn to that height and depth, so adjacent rows' rules
            // join.
            Dim h = strut_height, d = strut_depth;
            for (const MathBox& cell : row.cells) {
                h = dim_max(h, cell.height);
                d = dim_max(d, cell.depth);
            }
            std::vector<MathBox> parts;
            for (std::size_t i = 0; i < specs.size(); ++i) {
                if (const Dim gap = gap_before(i); !gap.is_zero()) {
                    parts.push_back(kern_box(gap));
                }
                if (specs[i] == ColSpec::Rule) {
                    parts.push_back(rule_box(r, h, d));
                    continue;
                }
                // Left maps to 0 and Right to 2; any other data spec is centred.
                const int code = specs[i] == ColSpec::Left ? 0 : specs[i] == ColSpec::Right ? 2 : 1;
                parts.push_back(align_in(std::move(row.cells[data_index[i]]), widths[i], code));
            }
            if (const Dim gap = gap_before(specs.size()); !gap.is_zero()) {
                parts.push_back(kern_box(gap));
            }
            MathBox line = MathBox::hpack(std::move(parts));
            line.height = h;
            line.depth = d;
            list.push_back(std::move(line));
        }
        // Centred on the math axis, like the other environments, so that delimiters around it fit.
        MathBox stack = MathBox::vpack(std::move(list));
        // Centred on the axis with the same formula as center_amsmath_stack. Example: height 3,
        // depth 1 and axis 0.25 give a shift of -0.75.
        stack.shift = params_.axis_height * params_.scale(s) +
                      (stack.height + stack.depth) / Dim::from_i64(2) - stack.height;
        std::vector<MathBox> wrapped;
        wrapped.push_back(std::move(stack));
        return Item{shifted_hpack(std::move(wrapped)), AtomKind::Inner};
    }

    // This branch handles align, split, and an aligned that has an intertext row. Only align takes
    // numbers.
    if (kind == E::Align || kind == E::Split || kind == E::Aligned) {
        const bool numbered = kind == E::Align;
        struct AlignRow {
            EnvRow::Kind kind;
            std::vector<MathBox> cells;
            std::optional<std::string> number;
            std::optional<MathBox> tag;
        };
        std::vector<AlignRow> rows;
        std::size_t n = 0;
        for (std::size_t i = 0; i < env.rows.size(); ++i) {
            const EnvRow& r = env.rows[i];
            if (r.kind == EnvRow::Kind::HLine) {
                return std::unexpected(Error::unsupported("hline in align"));
            }
            // Each row takes its own tag, which is empty unless that row has a tag body.
            AlignRow row{r.kind, {}, std::nullopt, std::move((*row_tags)[i])};
            const std::size_t count = r.kind == EnvRow::Kind::Cells ? r.cells.size() : (r.intertext ? 1 : 0);
            for (std::size_t j = 0; j < count; ++j) {
                auto cell = take();
                if (!cell) {
                    return std::unexpected(cell.error());
                }
                row.cells.push_back(std::move(*cell));
            }
            if (r.kind == EnvRow::Kind::Cells) {
                n = std::max(n, r.cells.size());
                // Each cell row of an align consumes one numbering entry, in row order. Intertext
                // rows consume none.
                if (numbered) {
                    row.number = take_number();
                }
            }
            rows.push_back(std::move(row));
        }
        std::vector<Dim> widths(n);
        for (AlignRow& row : rows) {
            if (row.kind == EnvRow::Kind::Cells) {
                row.cells.resize(n);
                for (std::size_t j = 0; j < n; ++j) {
                    widths[j] = dim_max(widths[j], row.cells[j].width);
                }
            }
        }
        // g, one em, is placed before every even column after the first, so it separates the
        // right-left column pairs.
        const Dim g = params_.em(style);
        std::vector<MathBox> list;
        Dim rows_width;
        bool any_number = false;
        for (AlignRow& row : rows) {
            // A spacer goes between every two entries of the list, whether each is a row or an
            // intertext.
            if (!list.empty()) {
                list.push_back(spacer(v));
            }
            if (row.kind == EnvRow::Kind::Intertext) {
                for (MathBox& b : row.cells) {
                    list.push_back(std::move(b));
                }
                continue;
            }
            std::vector<MathBox> parts;
            for (std::size_t j = 0; j < n; ++j) {
                if (j > 0 && j % 2 == 0) {
                    parts.push_back(kern_box(g));
                }
                // Column 0 and the other even columns are right-aligned, and odd columns are
                // left-aligned. Example: a row "x &= 1" puts x flush right against "= 1", which
                // stands flush left.
                parts.push_back(align_in(std::move(row.cells[j]), widths[j], j == 0 || j % 2 == 0 ? 2 : 0));
            }
            MathBox packed = MathBox::hpack(std::move(parts));
            // Every cell row pads each column to the same widths and gaps, so the last row's width
            // is the width of them all.
            rows_width = packed.width;
            if (numbered) {
                any_number = any_number || row.number.has_value();
                // attach_number also runs for rows without a number, and it receives the row's tag
                // box if there is one.
                auto with_number =
                    attach_number(std::move(packed), row.number, style, Dim{}, std::move(row.tag));
                if (!with_number) {
                    return std::unexpected(with_number.error());
                }
                packed = std::move(*with_number);
            }
            list.push_back(std::move(packed));
        }
        MathBox stack = MathBox::vpack(std::move(list));
        // Only a stack where some row got a number is recentred on the line.
        return Item{any_number ? centre_numbered(std::move(stack), rows_width) : std::move(stack),
                    AtomKind::Inner};
    }

    if (kind == E::Gather) {
        std::vector<MathBox> items;
        std::vector<bool> is_cells;
        std::vector<std::optional<MathBox>> tags;
        // Gather takes one box per cell row and one per intertext with a body. tags stays aligned
        // with items, index for index.
        for (std::size_t r_index = 0; r_index < env.rows.size(); ++r_index) {
            const EnvRow& r = env.rows[r_index];
            if (r.kind == EnvRow::Kind::HLine) {
                return std::unexpected(Error::unsupported("hline in gather"));
            }
            if (r.kind == EnvRow::Kind::Intertext && !r.intertext) {
                continue;
            }
            auto b = take();
            if (!b) {
                return std::unexpected(b.error());
            }
            items.push_back(std::move(*b));
            is_cells.push_back(r.kind == EnvRow::Kind::Cells);
            tags.push_back(std::move((*row_tags)[r_index]));
        }
        // The common width is the widest cell row; intertexts are left out.
        Dim w;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (is_cells[i]) {
                w = dim_max(w, items[i].width);
            }
        }
        std::vector<bool> spacer_before;
        bool any_number = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            spacer_before.push_back(i > 0);
            if (!is_cells[i]) {
                continue;
            }
            // Gather takes a number for each cell row and none for an intertext. Each row is
            // centred in the common width before its number is attached.
            auto number = take_number();
            any_number = any_number || number.has_value();
            auto numbered = attach_number(align_in(std::move(items[i]), w, 1), number, MathStyle::Display,
                                          Dim{}, std::move(tags[i]));
            if (!numbered) {
                return std::unexpected(numbered.error());
            }
            items[i] = std::move(*numbered);
        }
        MathBox stack = vstack_with_spacers(std::move(items), spacer_before, v);
        return Item{any_number ? centre_numbered(std::move(stack), w) : std::move(stack), AtomKind::Inner};
    }

    // multline and equation: one number, the last explicit one's.
    if (auto e = check_data_rows(env)) {
        return std::unexpected(*e);
    }
    std::optional<MathBox> whole_tag;
    // The tag kept is that of the last cells row with a non-Auto number. A later such row replaces
    // the tag even when it has no tag body, and then leaves none.
    for (std::size_t i = 0; i < env.rows.size(); ++i) {
        const EnvRow& r = env.rows[i];
        if (r.kind == EnvRow::Kind::Cells && r.number.kind != EqNumber::Kind::Auto) {
            whole_tag = std::move((*row_tags)[i]);
        }
    }
    if (kind == E::Multline) {
        std::vector<MathBox> items;
        Dim w;
        // Each multline row was planned as one row job, so there is one take per environment row.
        for (std::size_t i = 0; i < env.rows.size(); ++i) {
            auto b = take();
            if (!b) {
                return std::unexpected(b.error());
            }
            w = dim_max(w, b->width);
            items.push_back(std::move(*b));
        }
        std::vector<bool> spacer_before;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The first line is set left, the last right, and the others centred. A single line
            // counts as the first and is set left; three lines get codes 0, 1 and 2.
            const int code = i == 0 ? 0 : i + 1 == items.size() ? 2 : 1;
            items[i] = align_in(std::move(items[i]), w, code);
            spacer_before.push_back(i > 0);
        }
        // The number goes beside the last line, as amsmath puts it.
        bool any_number = false;
        // The environment's one number, and the tag if any, go on the last line only.
        if (!items.empty()) {
            auto number = take_number();
            any_number = number.has_value();
            auto numbered = attach_number(std::move(items.back()), number, MathStyle::Display, Dim{},
                                          std::move(whole_tag));
            if (!numbered) {
                return std::unexpected(numbered.error());
            }
            items.back() = std::move(*numbered);
        }
        MathBox stack = vstack_with_spacers(std::move(items), spacer_before, v);
        return Item{any_number ? centre_numbered(std::move(stack), w) : std::move(stack), AtomKind::Inner};
    }
    // An equation was planned as a single job: the lone cell, or the joined Row of all cells.
    auto body = take();
    if (!body) {
        return std::unexpected(body.error());
    }
    // A split's one number stands in the middle of its lines.
    Dim raise;
    // An equation holding only a split raises its number by half the body's height minus depth,
    // less the axis height. Example: height 2, depth 1 and axis 0.25 give a raise of 0.25.
    if (env.rows.size() == 1 && env.rows[0].cells.size() == 1) {
        const auto* inner = env.rows[0].cells[0].get<node::Environment>();
        if (inner != nullptr && inner->env == E::Split) {
            const Dim half = Dim::from_i64(2);
            const Dim label_middle = params_.axis_height * params_.scale(MathStyle::Display);
            raise = (body->height - body->depth) / half - label_middle;
        }
    }
    // The body's width is saved before the body is moved into attach_number, because
    // centre_numbered needs it afterwards.
    const Dim body_width = body->width;
    auto number = take_number();
    const bool any_number = number.has_value();
    auto numbered = attach_number(std::move(*body), number, MathStyle::Display, raise, std::move(whole_tag));
    if (!numbered) {
        return std::unexpected(numbered.error());
    }
    return Item{any_number ? centre_numbered(std::move(*numbered), body_width) : std::move(*numbered),
                AtomKind::Inner};
}

// There is one taken child per line. An empty substack yields an empty box of class Ord.
std::expected<Item, Error> Engine::finish_substack(const node::Substack& substack, MathStyle s) {
    if (substack.lines.empty()) {
        return Item{MathBox::empty(), AtomKind::Ord};
    }
    std::vector<MathBox> lines;
    Dim w;
    for (std::size_t i = 0; i < substack.lines.size(); ++i) {
        auto b = take_box();
        if (!b) {
            return std::unexpected(b.error());
        }
        w = dim_max(w, b->width);
        lines.push_back(std::move(*b));
    }
    std::vector<Dim> gaps;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each line is centred in the widest one. Each gap is the line distance minus the upper
        // line's depth and the lower line's height, but never less than the minimum gap. The stack
        // is then centred on the axis like the matrices.
        lines[i] = center_in(std::move(lines[i]), w);
        if (i > 0) {
            gaps.push_back(
                dim_max(substack_line_distance_ - lines[i - 1].depth - lines[i].height, substack_min_gap_));
        }
    }
    std::vector<MathBox> parts;
    parts.push_back(center_amsmath_stack(std::move(lines), gaps, s));
    return Item{shifted_hpack(std::move(parts)), AtomKind::Ord};
}

}  // namespace mathset
