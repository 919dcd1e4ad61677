/*
 * Finds outlines for characters the math font lacks: it asks the font database for ranked
 * candidate faces and takes the glyph from the first face that has one. glyph() refuses re-entry.
 * lookup() serves a cache keyed by character and style, and fetches the database lazily. search()
 * walks candidate_faces(), skipping last-resort faces, and hand_out() charges every glyph
 * returned. The cache's entry cap and two byte budgets, one for newly extracted outlines and one
 * for outlines handed out, end an over-costly formula with an unsupported error carrying
 * kFallbackBudgetMessage.
 */
#include "native/math_fallback.h"

#include <algorithm>
#include <limits>
#include <string>

#include "native/outline.h"

namespace tavi::native {

namespace {

using Found = std::expected<std::optional<mathset::FallbackGlyph>, mathset::Error>;

// Every cap and budget in this file fails with this one unsupported error, so the layout gets the
// same message whichever limit was hit.
std::unexpected<mathset::Error> over_budget() {
    return std::unexpected(mathset::Error::unsupported(std::string(kFallbackBudgetMessage)));
}

// Clamps instead of wrapping. For example, a = max - 10 and b = 20 gives max, so a budget counter
// that has passed its limit can never wrap back under it.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// Requests never ask for Oblique, so an oblique face always ranks as a style mismatch.
FaceStyle requested_style(const FaceRequest& request) {
    return request.italic ? FaceStyle::Italic : FaceStyle::Normal;
}

// Case-insensitive substring search that lowers only ASCII A–Z in the name. The needle is already
// lower case, so "LastResort" matches and other bytes compare unchanged.
bool contains_last_resort(std::string_view name) {
    constexpr std::string_view needle = "lastresort";
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return !std::ranges::search(name, needle, [&](char a, char b) { return lower(a) == b; }).empty();
}

}  // namespace

FaceRequest face_request(mathset::TextStyle style) {
    using mathset::TextStyle;
    // Only these three styles ask for 700 and only It asks for italic, so no style produces a bold
    // italic request.
    const bool bold = style == TextStyle::Bf || style == TextStyle::BoldSymbol || style == TextStyle::Pmb;
    return FaceRequest{.weight = static_cast<std::uint16_t>(bold ? 700 : 400),
                       .italic = style == TextStyle::It};
}

std::string_view first_family(mathset::TextStyle style) {
    switch (style) {
        case mathset::TextStyle::Sf:
            return kSansSerif;
        case mathset::TextStyle::Tt:
            return kMonospace;
        default:
            return kSerif;
    }
}

bool is_last_resort(const FaceInfo& face) {
    // A face is excluded when its PostScript name or any one of its family names contains the
    // marker.
    return contains_last_resort(face.postscript_name) ||
           std::ranges::any_of(face.families, [](const std::string& f) { return contains_last_resort(f); });
}

std::vector<FaceId> candidate_faces(const FontDatabase& database, mathset::TextStyle style) {
    const FaceRequest request = face_request(style);
    const FaceStyle wanted_style = requested_style(request);
    std::vector<FaceId> faces;
    // Deduplicates so that a face reached twice keeps its first, better position. A linear find is
    // enough because the list holds at most 1 + 7 + 64 = 72 ids.
    const auto add = [&](FaceId id) {
        if (std::ranges::find(faces, id) == faces.end()) {
            faces.push_back(id);
        }
    };
    if (auto id = database.query(first_family(style), request)) {
        add(*id);
    }
    for (std::string_view family : kFallbackFamilies) {
        // query() answers only with the named family, so a family that is not installed adds
        // nothing.
        if (auto id = database.query(family, request)) {
            add(*id);
        }
    }
    // Counts every face that passes the filter, including ones the family queries already added,
    // so the walk stops after 64 matches even when some of them were duplicates.
    std::size_t matching = 0;
    for (FaceId id = 0; id < database.face_count() && matching < kCandidateWalkLimit; ++id) {
        const FaceInfo* info = database.face(id);
        if (info != nullptr && info->weight == request.weight && info->style == wanted_style) {
            ++matching;
            add(id);
        }
    }
    // Exact weight matters more than exact style; a face the database no longer knows goes last.
    const auto rank = [&](FaceId id) {
        const FaceInfo* info = database.face(id);
        if (info == nullptr) {
            return 4;
        }
        // An exact match scores 0, a wrong style 1, a wrong weight 2 and both wrong 3. For
        // example, with a request for 700 upright, a 400 italic face scores 3.
        return (info->weight != request.weight ? 2 : 0) + (info->style != wanted_style ? 1 : 0);
    };
    // The sort is stable, so at equal rank the style's generic family stays ahead of the named
    // fallbacks, and those stay ahead of the walked faces.
    std::ranges::stable_sort(faces, {}, rank);
    return faces;
}

// The database is not fetched here; lookup() calls the source on the first cache miss.
MathFallback::MathFallback() : MathFallback(DatabaseSource(&shared_font_database)) {}

MathFallback::MathFallback(DatabaseSource source) : source_(std::move(source)) {}

Found MathFallback::glyph(char32_t ch, mathset::TextStyle style) const {
    // The layout asks one character at a time; a nested lookup would mean the cache is being changed
    // underneath itself, so it is refused rather than served.
    if (busy_) {
        return std::unexpected(mathset::Error::unsupported("internal: glyph fallback re-entered"));
    }
    busy_ = true;
    Found found = lookup(ch, style);
    busy_ = false;
    return found;
}

Found MathFallback::lookup(char32_t ch, mathset::TextStyle style) const {
    // The code point is shifted into the upper bits and the style's value, cast to a byte, fills
    // the low 8 bits. For example, 0x41 with style value 3 gives key 0x4103.
    const std::uint64_t key = static_cast<std::uint64_t>(ch) << 8 | static_cast<std::uint8_t>(style);
    if (const auto cached = cache_.find(key); cached != cache_.end()) {
        // A character that no font has is answered again at no cost.
        return cached->second ? hand_out(cached->second) : Found(std::nullopt);
    }
    // The cap is checked only on a miss, so cached characters are still served once 1,024 entries
    // exist; a new character then fails rather than evicting anything.
    if (cache_.size() >= kFallbackCacheEntries) {
        return over_budget();
    }
    // The source is called again on a later miss while it keeps returning null.
    if (database_ == nullptr && source_) {
        database_ = source_();
    }
    Found found = search(ch, style);
    // Errors are passed on uncached; only a glyph or a definite absence enters the cache.
    if (!found) {
        return found;
    }
    const auto& stored = cache_.emplace(key, std::move(*found)).first->second;
    // A new glyph is charged to the handed-out budget as well as the new-bytes budget.
    return stored ? hand_out(stored) : Found(std::nullopt);
}

Found MathFallback::search(char32_t ch, mathset::TextStyle style) const {
    if (database_ == nullptr) {
        // With no database the character counts as absent, and that absence is cached like any
        // other.
        return std::nullopt;
    }
    for (const FaceId id : candidate_faces(*database_, style)) {
        const FaceInfo* info = database_->face(id);
        if (info == nullptr || is_last_resort(*info)) {
            continue;
        }
        const auto file = database_->face_data(id);
        if (file == nullptr) {
            continue;
        }
        auto glyph = outline(file, info->index, ch);
        if (!glyph) {
            continue;
        }
        // Charged only after extraction. For example, a 1,000-byte outline adds 1,240. The glyph
        // that crosses 2,097,152 is not cached, and its cost stays in the counter.
        new_bytes_ = saturating_add(new_bytes_, glyph->outline->size() + kNewGlyphCost);
        if (new_bytes_ > kFallbackNewBytes) {
            return over_budget();
        }
        return glyph;
    }
    return std::nullopt;
}

Found MathFallback::hand_out(const std::optional<mathset::FallbackGlyph>& glyph) const {
    // Precondition: the glyph holds a value. Cached repeats are charged too; for example, the same
    // 1,000-byte outline returned four times adds 4,512.
    use_bytes_ = saturating_add(use_bytes_, glyph->outline->size() + kUseGlyphCost);
    if (use_bytes_ > kFallbackUseBytes) {
        return over_budget();
    }
    return glyph;
}

}  // namespace tavi::native
