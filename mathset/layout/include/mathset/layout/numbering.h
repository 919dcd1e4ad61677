// Equation numbers and labels of one formula, assigned in a pass over the whole tree before layout.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mathset/parser/ast.h"

namespace mathset {

struct NumberingState {
    // One entry per numbered row or numbered environment, in pass order; none means no number.
    std::vector<std::optional<std::string>> numbers;
    std::map<std::string, std::string, std::less<>> labels;
    std::uint64_t counter = 1;

    // Walks the tree (no recursion): environments are numbered after everything inside them.
    void collect(const MathNode& tree);
    // The text of a row's number; an automatic number advances the counter.
    std::optional<std::string> assign(const EqNumber& number);
    // Binds the names to a number's text, as \ref shows it (without parentheses).
    void bind(const std::vector<std::string>& names, const EqNumber& number, const std::string& text);
    static std::string wrap(const std::string& text);
};

// The text a \tag shows for its body: characters, symbols, plain text and math inside it, else the
// gold form.
std::string tag_text(const MathNode& node);

}  // namespace mathset
