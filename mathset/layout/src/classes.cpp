/*
 * Decides the spacing between neighbouring math atoms and the atom class a node presents to its
 * neighbours. A fixed 8×8 table gives a signed entry for each pair of left and right classes, and
 * spacing_mu turns that entry into a count of mu for a given style. class_of resolves wrappers,
 * scripts and one-item rows down to the node whose kind decides the class, looping instead of
 * recursing.
 */
#include "mathset/layout/classes.h"

#include <array>
#include <cstdlib>

#include "mathset/atoms.h"

namespace mathset {

namespace {

// Rows: left class, columns: right class, in AtomKind order (Ord Op Bin Rel Open Close Punct Inner).
constexpr std::array<std::array<int, 8>, 8> kSpacing{{
    {0, 3, -4, -5, 0, 0, 0, -3},
    {3, 3, 0, -5, 0, 0, 0, -3},
    {-4, -4, 0, 0, -4, 0, 0, -4},
    {-5, -5, 0, 0, -5, 0, 0, -5},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 3, -4, -5, 0, 0, 0, -3},
    {-3, -3, 0, -3, -3, -3, -3, -3},
    {-3, 3, -4, -5, -3, 0, -3, -3},
}};

}  // namespace

// Indexes by the enumerators' numeric values, so AtomKind has to keep the order named above the
// table.
int spacing_entry(AtomKind left, AtomKind right) {
    return kSpacing[static_cast<std::size_t>(left)][static_cast<std::size_t>(right)];
}

// Entries of zero or more apply in every style; a negative entry means its magnitude in display
// and text styles and nothing in script or scriptscript ones. Example: −4 gives 4 in text style
// and 0 in script style.
int spacing_mu(AtomKind left, AtomKind right, MathStyle style) {
    const int entry = spacing_entry(left, right);
    if (entry >= 0) {
        return entry;
    }
    return is_script(style) || is_scriptscript(style) ? 0 : -entry;
}

// Returns nullopt for nodes that take no part in spacing, such as labels, spaces and struts, and
// Ord when a wrapper has no base or body.
std::optional<AtomKind> class_of(const MathNode& start) {
    // Wrappers take the class of their body; follow them with a loop, not recursion.
    const MathNode* node = &start;
    while (true) {
        const MathNode* next = nullptr;
        std::optional<AtomKind> result;
        bool done = true;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, node::Atom>) {
                    result = v.kind;
                } else if constexpr (std::is_same_v<T, node::Class>) {
                    result = v.kind;
                } else if constexpr (std::is_same_v<T, node::Sqrt> || std::is_same_v<T, node::Phantom>) {
                    result = AtomKind::Ord;
                } else if constexpr (std::is_same_v<T, node::Frac> || std::is_same_v<T, node::Delimited> ||
                                     std::is_same_v<T, node::Environment> ||
                                     std::is_same_v<T, node::Substack>) {
                    result = AtomKind::Inner;
                } else if constexpr (std::is_same_v<T, node::Big>) {
                    result = v.kind;
                } else if constexpr (std::is_same_v<T, node::Row>) {
                    // Only a row of exactly one item is see-through; empty rows and rows of
                    // several items are Ord.
                    if (v.items.size() == 1) {
                        next = &v.items.front();
                        done = false;
                    } else {
                        result = AtomKind::Ord;
                    }
                } else if constexpr (std::is_same_v<T, node::Ref> || std::is_same_v<T, node::Text>) {
                    result = AtomKind::Ord;
                } else if constexpr (std::is_same_v<T, node::Sum> || std::is_same_v<T, node::Integral> ||
                                     std::is_same_v<T, node::Prod> || std::is_same_v<T, node::Lim> ||
                                     std::is_same_v<T, node::Op>) {
                    result = AtomKind::Op;
                } else if constexpr (std::is_same_v<T, node::Symbol>) {
                    // Symbols get their class from a lookup by name.
                    result = symbol_atom_kind(v.name);
                } else if constexpr (std::is_same_v<T, node::Label> || std::is_same_v<T, node::NoNumber> ||
                                     std::is_same_v<T, node::HLine> || std::is_same_v<T, node::Space> ||
                                     std::is_same_v<T, node::Strut>) {
                    result = std::nullopt;
                } else if constexpr (std::is_same_v<T, node::Sup> || std::is_same_v<T, node::Sub> ||
                                     std::is_same_v<T, node::SubSup> || std::is_same_v<T, node::OverUnder>) {
                    // Scripted and over-under nodes take their base's class.
                    next = v.base.get();
                    done = false;
                } else {
                    // Tag, Intertext, Accent, CancelTo, the colour nodes and Style: their body.
                    next = v.body.get();
                    done = false;
                }
            },
            node->v);
        if (done) {
            return result;
        }
        if (next == nullptr) {
            return AtomKind::Ord;
        }
        node = next;
    }
}

}  // namespace mathset
