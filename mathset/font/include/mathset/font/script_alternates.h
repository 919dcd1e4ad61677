// Script-style alternates from the font's GSUB feature `ssty`: smaller-size designs that read better in
// superscripts and subscripts.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mathset {

struct ScriptAlternateEntry {
    std::uint16_t has_script = 0;
    std::uint16_t script = 0;
    std::uint16_t has_scriptscript = 0;
    std::uint16_t scriptscript = 0;
    std::uint16_t base = 0;

    friend bool operator==(const ScriptAlternateEntry&, const ScriptAlternateEntry&) = default;
};

// Reads every alternate-substitution subtable of every `ssty` lookup of a GSUB table. The first
// alternate is the script form, a second one the scriptscript form. The result is sorted by base glyph;
// a glyph met twice keeps its first entry. Unreadable data is skipped, never read out of bounds.
std::vector<ScriptAlternateEntry> read_script_alternates(std::span<const std::uint8_t> gsub);

// The entry for `base` in a list sorted by base glyph, or null.
const ScriptAlternateEntry* find_script_alternate(std::span<const ScriptAlternateEntry> sorted,
                                                  std::uint16_t base);

}  // namespace mathset
