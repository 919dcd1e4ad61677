/*
 * Collects ssty alternates from a GSUB table. read_script_alternates scans the feature list for
 * ssty features, reads each referenced lookup once, unwraps extension subtables and hands every
 * alternate substitution subtable to one Reader, which appends an entry per covered glyph. The
 * Reader's step counter is shared over all subtables, so the budget caps the work for the whole
 * table. Afterwards the entries are sorted and reduced to one per base glyph.
 */
#include "mathset/font/script_alternates.h"

#include <algorithm>
#include <optional>

#include "font_bytes.h"

namespace mathset {

namespace fb = font_bytes;

namespace {

constexpr std::uint32_t kSsty = 0x73737479;  // "ssty"
// GSUB lookup type numbers for alternate substitution and for extension subtables.
constexpr std::uint16_t kAlternateSubst = 3;
constexpr std::uint16_t kExtensionSubst = 7;

// Upper bound on coverage steps over the whole table, so that hostile data cannot make loading slow.
constexpr std::size_t kStepBudget = std::size_t{1} << 22;

// Holds the output vector by reference, so the vector must outlive the Reader.
class Reader {
  public:
    explicit Reader(std::vector<ScriptAlternateEntry>& out) : out_(out) {}

    // One AlternateSubst format 1 subtable: coverage order gives the alternate set of each glyph.
    void alternate_subtable(fb::Bytes sub) {
        auto format = fb::u16(sub, 0);
        auto coverage = fb::follow16(sub, 2);
        auto set_count = fb::u16(sub, 4);
        if (!format || *format != 1 || !coverage || !set_count) {
            return;
        }
        // A set whose index lies past the set count, whose offset is 0 or unreadable, or that is
        // empty is skipped without stopping the walk.
        auto visit = [&](std::uint16_t glyph, std::size_t index) {
            if (index >= *set_count) {
                return;
            }
            auto set = fb::follow16(sub, 6 + 2 * index);
            if (!set) {
                return;
            }
            auto count = fb::u16(*set, 0);
            auto first = fb::u16(*set, 2);
            if (!count || *count == 0 || !first) {
                return;
            }
            // has_script is always 1 here; has_scriptscript is set only when a second alternate
            // exists and is readable.
            ScriptAlternateEntry e{1, *first, 0, 0, glyph};
            if (*count >= 2) {
                if (auto second = fb::u16(*set, 4)) {
                    e.has_scriptscript = 1;
                    e.scriptscript = *second;
                }
            }
            out_.push_back(e);
        };
        for_each_covered(*coverage, *set_count, visit);
    }

    bool out_of_budget() const { return steps_ >= kStepBudget; }

  private:
    // Calls visit(glyph, coverage index) in coverage order for indices below `limit`.
    template <class Visit>
    void for_each_covered(fb::Bytes coverage, std::size_t limit, Visit&& visit) {
        auto format = fb::u16(coverage, 0);
        auto count = fb::u16(coverage, 2);
        if (!format || !count) {
            return;
        }
        if (*format == 1) {
            // Each visited glyph costs one step; a truncated glyph array ends the walk.
            for (std::size_t i = 0; i < *count && i < limit && !out_of_budget(); ++i, ++steps_) {
                auto g = fb::u16(coverage, 4 + 2 * i);
                if (!g) {
                    return;
                }
                visit(*g, i);
            }
        } else if (*format == 2) {
            for (std::size_t r = 0; r < *count; ++r) {
                auto start = fb::u16(coverage, 4 + 6 * r);
                auto end = fb::u16(coverage, 6 + 6 * r);
                auto first = fb::u16(coverage, 8 + 6 * r);
                if (!start || !end || !first || *end < *start) {
                    return;
                }
                // g is 32-bit so a range ending at 0xFFFF still terminates; a range whose indices
                // reach `limit` stops there, but later ranges are still tried.
                for (std::uint32_t g = *start; g <= *end && !out_of_budget(); ++g, ++steps_) {
                    const std::size_t index = *first + (g - *start);
                    if (index >= limit) {
                        break;
                    }
                    visit(static_cast<std::uint16_t>(g), index);
                }
            }
        }
    }

    std::vector<ScriptAlternateEntry>& out_;
    // Counts visited coverage entries across every subtable given to this Reader.
    std::size_t steps_ = 0;
};

}  // namespace

// GSUB header offsets are the feature list at byte 6 and the lookup list at byte 8; any header
// failure returns an empty list.
std::vector<ScriptAlternateEntry> read_script_alternates(fb::Bytes gsub) {
    std::vector<ScriptAlternateEntry> found;
    auto major = fb::u16(gsub, 0);
    auto features = fb::follow16(gsub, 6);
    auto lookups = fb::follow16(gsub, 8);
    if (!major || *major != 1 || !features || !lookups) {
        return {};
    }
    auto feature_count = fb::u16(*features, 0);
    auto lookup_count = fb::u16(*lookups, 0);
    if (!feature_count || !lookup_count) {
        return {};
    }
    // A lookup read once has given all it can: reading it again would only repeat its entries.
    std::vector<bool> seen(*lookup_count, false);
    Reader reader(found);
    for (std::size_t f = 0; f < *feature_count && !reader.out_of_budget(); ++f) {
        // Feature records are 6 bytes: a 4-byte tag followed by a 2-byte offset from the start of
        // the feature list.
        auto tag = fb::u32(*features, 2 + 6 * f);
        if (!tag || *tag != kSsty) {
            continue;
        }
        auto feature = fb::follow16(*features, 6 + 6 * f);
        if (!feature) {
            continue;
        }
        // Lookup indices start at byte 4 of the feature table, after its params offset and index
        // count.
        auto index_count = fb::u16(*feature, 2);
        for (std::size_t i = 0; index_count && i < *index_count; ++i) {
            auto lookup_index = fb::u16(*feature, 4 + 2 * i);
            if (!lookup_index || *lookup_index >= *lookup_count || seen[*lookup_index]) {
                continue;
            }
            // Marked before the lookup is read, so a lookup that fails to read is not retried from
            // another ssty feature.
            seen[*lookup_index] = true;
            auto lookup = fb::follow16(*lookups, 2 + 2 * std::size_t{*lookup_index});
            if (!lookup) {
                continue;
            }
            // Lookup header: type at byte 0, subtable count at byte 4, subtable offsets from byte
            // 6.
            auto type = fb::u16(*lookup, 0);
            auto sub_count = fb::u16(*lookup, 4);
            if (!type || !sub_count) {
                continue;
            }
            for (std::size_t s = 0; s < *sub_count && !reader.out_of_budget(); ++s) {
                auto sub = fb::follow16(*lookup, 6 + 2 * s);
                if (!sub) {
                    continue;
                }
                if (*type == kExtensionSubst) {
                    // Extension subtables wrap a subtable of another type behind a 32-bit offset.
                    auto ext_format = fb::u16(*sub, 0);
                    auto ext_type = fb::u16(*sub, 2);
                    auto ext_offset = fb::u32(*sub, 4);
                    if (!ext_format || *ext_format != 1 || !ext_type || *ext_type != kAlternateSubst ||
                        !ext_offset) {
                        continue;
                    }
                    // The 32-bit offset is relative to the extension subtable itself, and is
                    // bounds-checked like every other offset.
                    if (auto inner = fb::from(*sub, *ext_offset)) {
                        reader.alternate_subtable(*inner);
                    }
                } else if (*type == kAlternateSubst) {
                    reader.alternate_subtable(*sub);
                }
            }
        }
    }
    // Sorted by base; among entries for one base the earliest found wins.
    std::stable_sort(
        found.begin(), found.end(),
        [](const ScriptAlternateEntry& a, const ScriptAlternateEntry& b) { return a.base < b.base; });
    // std::unique keeps the first of each run of equal bases; if base 5 is found first through
    // lookup 2 and then through lookup 4, the lookup 2 entry stays.
    auto last = std::unique(
        found.begin(), found.end(),
        [](const ScriptAlternateEntry& a, const ScriptAlternateEntry& b) { return a.base == b.base; });
    found.erase(last, found.end());
    return found;
}

// `sorted` must be ordered by base, as read_script_alternates leaves it; the returned pointer
// points into the span's storage and lives only as long as it.
const ScriptAlternateEntry* find_script_alternate(std::span<const ScriptAlternateEntry> sorted,
                                                  std::uint16_t base) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), base,
                               [](const ScriptAlternateEntry& e, std::uint16_t g) { return e.base < g; });
    if (it == sorted.end() || it->base != base) {
        return nullptr;
    }
    return &*it;
}

}  // namespace mathset
