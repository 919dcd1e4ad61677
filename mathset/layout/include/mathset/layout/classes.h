// Atom classes before layout and the spacing between neighbouring atoms.
#pragma once

#include <optional>

#include "mathset/font/math_style.h"
#include "mathset/parser/ast.h"

namespace mathset {

// The spacing class of a node before it is laid out; none for spaces, labels, struts and the like.
std::optional<AtomKind> class_of(const MathNode& node);

// Space between a left and a right atom in mu: positive always applies, negative (its magnitude) only
// in display and text styles.
int spacing_entry(AtomKind left, AtomKind right);
// The space actually inserted in `style`, in mu (0 when none).
int spacing_mu(AtomKind left, AtomKind right, MathStyle style);

}  // namespace mathset
