// Accessible title and description ("accTitle: …", "accDescr: …" and "accDescr { … }"), written into
// the SVG as its <title> and <desc>.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util.h"

namespace mermaid {

struct Accessibility {
    std::string title;
    std::string description;
};

// When lines[i] is an accTitle or accDescr statement, stores it and returns true, leaving `i` on the
// statement's last line (a block description runs to its closing "}"). An unclosed block takes the rest.
bool read_accessibility(const std::vector<SourceLine>& lines, std::size_t& i, Accessibility& acc);

// The <title> and <desc> elements, each with an id under the prefix; nothing for empty fields.
void append_accessibility(std::string& svg, const Accessibility& acc, std::string_view id_prefix);

}  // namespace mermaid
