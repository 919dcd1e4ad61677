/*
 * Extracts one character's outline from a font face with FreeType and returns it as SVG-style path
 * text, with the advance, height and depth as fractions of the em. Outline collects the path
 * commands and gives up on any non-finite coordinate or oversized text. Walk adapts FreeType's
 * decomposition callbacks to it, and glyph_of picks a Unicode cmap, loads the glyph unscaled and
 * measures it. ThreadFaces gives each thread its own FreeType library and keeps the last four
 * faces opened from FontFile objects, so the FontFile overload reuses faces while the span
 * overload opens and closes a face on each call.
 */
#include "native/outline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

#include "mathset/utf8.h"

namespace tavi::native {

void Outline::command(char letter, std::initializer_list<float> coordinates) {
    // Once invalid, the pen stays invalid and ignores every later command.
    if (!valid_) {
        return;
    }
    // All coordinates are checked before anything is written, so a rejected command leaves no
    // partial text behind.
    for (float c : coordinates) {
        if (!std::isfinite(c)) {
            valid_ = false;
            return;
        }
    }
    // Tested before this command is appended, so the final text can pass the limit by at most one
    // command.
    if (text_.size() > kOutlineTextLimit) {
        valid_ = false;
        return;
    }
    text_ += letter;
    for (float c : coordinates) {
        char number[64];
        // Fixed notation with three decimals, each number followed by a space; for example, M 12.5
        // -3 becomes "M12.500 -3.000 ".
        const auto written = std::to_chars(number, number + sizeof number, c, std::chars_format::fixed, 3);
        text_.append(number, written.ptr);
        text_ += ' ';
    }
}

void Outline::move_to(float x, float y) {
    command('M', {x, y});
}
void Outline::line_to(float x, float y) {
    command('L', {x, y});
}
void Outline::quad_to(float x1, float y1, float x, float y) {
    command('Q', {x1, y1, x, y});
}
void Outline::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
    command('C', {x1, y1, x2, y2, x, y});
}
void Outline::close() {
    command('Z', {});
}

namespace {

struct FaceCloser {
    // Lets unique_ptr release faces with FT_Done_Face.
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceCloser>;

// FreeType objects may not be shared between threads, so each thread has its own library, and with it
// the faces it opened last: opening a large collection costs far more than reading one glyph, and the
// characters of a formula, and of the formulas after it, mostly come from the same one or two faces.
class ThreadFaces {
  public:
    static constexpr std::size_t kKept = 4;

    ThreadFaces() {
        // On failure the library stays null, and every open() then returns null.
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
        }
    }
    ~ThreadFaces() {
        recent_.clear();  // faces before their library
        if (library_ != nullptr) {
            FT_Done_FreeType(library_);
        }
    }

    // FreeType reads a memory face in place, so the bytes must outlive the returned face. Empty
    // data or an open failure gives null.
    FacePtr open(std::span<const std::uint8_t> data, std::uint32_t index) const {
        FT_Face face = nullptr;
        if (library_ == nullptr || data.empty() ||
            FT_New_Memory_Face(library_, data.data(), static_cast<FT_Long>(data.size()),
                               static_cast<FT_Long>(index), &face) != 0) {
            return nullptr;
        }
        return FacePtr(face);
    }

    // The open face of a file that the cache keeps alive while the face uses its bytes.
    FT_Face shared(const std::shared_ptr<const FontFile>& file, std::uint32_t index) {
        const auto hit = std::ranges::find_if(
            recent_, [&](const Recent& r) { return r.file.get() == file.get() && r.index == index; });
        if (hit != recent_.end()) {
            // Moves the hit to the back as most recently used; for example, a hit on B turns
            // [A,B,C,D] into [A,C,D,B].
            std::rotate(hit, hit + 1, recent_.end());
            return recent_.back().face.get();
        }
        FacePtr face = open(file->bytes(), index);
        if (face == nullptr) {
            return nullptr;
        }
        // Evicts the least recently used face. Destroying its Recent closes the face and then
        // drops that face's reference to the file.
        if (recent_.size() == kKept) {
            recent_.erase(recent_.begin());
        }
        recent_.push_back(Recent{file, index, std::move(face)});
        return recent_.back().face.get();
    }

    static ThreadFaces& get() {
        // One instance per thread, destroyed at thread exit along with its library and cached
        // faces.
        thread_local ThreadFaces faces;
        return faces;
    }

  private:
    struct Recent {
        // Declared before face, so members are destroyed with the face first and the bytes it
        // reads second.
        std::shared_ptr<const FontFile> file;
        std::uint32_t index;
        FacePtr face;
    };
    FT_Library library_ = nullptr;
    std::vector<Recent> recent_;  // least recently used first
};

bool is_unicode_map(FT_CharMap map) {
    // Apple Unicode subtables are always taken. Microsoft ones are taken only as the BMP encoding,
    // or as UCS-4 with format 4, 12 or 13.
    if (map->platform_id == TT_PLATFORM_APPLE_UNICODE) {
        return true;
    }
    if (map->platform_id != TT_PLATFORM_MICROSOFT) {
        return false;
    }
    if (map->encoding_id == TT_MS_ID_UNICODE_CS) {
        return true;
    }
    const long format = FT_Get_CMap_Format(map);
    return map->encoding_id == TT_MS_ID_UCS_4 && (format == 4 || format == 12 || format == 13);
}

// The first Unicode subtable that gives the character a real glyph wins.
FT_UInt glyph_index(FT_Face face, char32_t ch) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap map = face->charmaps[i];
        // The active charmap is set before every lookup, so a cached face shared between lookups
        // never depends on the charmap the last lookup left selected.
        if (!is_unicode_map(map) || FT_Set_Charmap(face, map) != 0) {
            continue;
        }
        // Glyph 0 is the missing-glyph glyph, so a zero result moves on to the next subtable.
        if (const FT_UInt glyph = FT_Get_Char_Index(face, ch); glyph != 0) {
            return glyph;
        }
    }
    return 0;
}

// Feeds FreeType's contours to the pen. The segment FreeType adds to return to a contour's start is
// dropped when the contour ends there, since `Z` draws the same line.
struct Walk {
    Outline& pen;
    FT_Vector start{};
    FT_Vector pending{};
    // Holds back a line that returns to the contour's start. flush() draws it if another segment
    // follows, and end_contour() drops it because Z closes the contour.
    bool has_pending = false;
    bool open = false;

    // Plain font units; no scaling or flipping happens here.
    static float f(FT_Pos v) { return static_cast<float>(v); }
    void flush() {
        if (has_pending) {
            pen.line_to(f(pending.x), f(pending.y));
            has_pending = false;
        }
    }
    void end_contour() {
        has_pending = false;
        if (open) {
            pen.close();
            open = false;
        }
    }
    static Walk& of(void* user) { return *static_cast<Walk*>(user); }
};

int walk_move(const FT_Vector* to, void* user) {
    Walk& w = Walk::of(user);
    w.end_contour();
    w.pen.move_to(Walk::f(to->x), Walk::f(to->y));
    w.start = *to;
    w.open = true;
    return 0;
}

int walk_line(const FT_Vector* to, void* user) {
    Walk& w = Walk::of(user);
    w.flush();
    // For example, starting at (0,0), a line to (100,0) is drawn at once, while a line back to
    // (0,0) is held.
    if (to->x == w.start.x && to->y == w.start.y) {
        w.pending = *to;
        w.has_pending = true;
    } else {
        w.pen.line_to(Walk::f(to->x), Walk::f(to->y));
    }
    return 0;
}

int walk_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    Walk& w = Walk::of(user);
    w.flush();
    w.pen.quad_to(Walk::f(control->x), Walk::f(control->y), Walk::f(to->x), Walk::f(to->y));
    return 0;
}

int walk_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    Walk& w = Walk::of(user);
    w.flush();
    w.pen.curve_to(Walk::f(c1->x), Walk::f(c1->y), Walk::f(c2->x), Walk::f(c2->y), Walk::f(to->x),
                   Walk::f(to->y));
    return 0;
}

std::optional<mathset::FallbackGlyph> glyph_of(FT_Face face, char32_t ch) {
    const std::int64_t units_per_em = face->units_per_EM;
    const FT_UInt glyph = glyph_index(face, ch);
    // A zero units-per-em would make every ratio below divide by zero.
    if (glyph == 0 || units_per_em == 0) {
        return std::nullopt;
    }
    // Font units, no hinting, no bitmaps, and the default instance of a variable font.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
        return std::nullopt;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Pos advance = slot->metrics.horiAdvance;
    // A negative or oversized advance rejects the glyph.
    if (advance < 0 || advance >= 65'536) {
        return std::nullopt;
    }
    // Space characters may legitimately have no contours, and only those are accepted without an
    // outline.
    const bool blank_allowed = mathset::is_unicode_space(ch);
    Outline pen;
    FT_Pos top = 0;
    FT_Pos bottom = 0;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0) {
        // Shift and delta are zero, so coordinates reach the callbacks unchanged.
        const FT_Outline_Funcs funcs{&walk_move, &walk_line, &walk_conic, &walk_cubic, 0, 0};
        Walk walk{pen};
        if (FT_Outline_Decompose(&slot->outline, &funcs, &walk) != 0) {
            return std::nullopt;
        }
        // walk_move closes only the previous contour, so the last one is closed here.
        walk.end_contour();
        FT_BBox box{};
        // The control box includes off-curve control points, so height and depth can slightly
        // exceed the drawn ink.
        FT_Outline_Get_CBox(&slot->outline, &box);
        top = box.yMax;
        bottom = box.yMin;
    } else if (!blank_allowed) {
        return std::nullopt;
    }
    if (!pen.valid() || (pen.text().empty() && !blank_allowed)) {
        return std::nullopt;
    }
    mathset::FallbackGlyph result;
    result.outline = std::make_shared<const std::string>(pen.take_text());
    result.advance = mathset::Dim::ratio(advance, units_per_em);
    // With 1,000 units per em, yMax 700 and yMin -200 give height 0.7 and depth 0.2. A glyph
    // wholly above the baseline, with yMin 50, gets zero depth.
    result.height = mathset::Dim::ratio(std::max<FT_Pos>(top, 0), units_per_em);
    result.depth = bottom <= 0 ? mathset::Dim::ratio(-bottom, units_per_em) : mathset::Dim{};
    result.units_per_em = static_cast<std::uint32_t>(units_per_em);
    return result;
}

}  // namespace

// Indices above 16 bits would select a variation instance; only the default instance is drawn.
std::optional<mathset::FallbackGlyph> outline(std::span<const std::uint8_t> face_data,
                                              std::uint32_t face_index, char32_t ch) {
    if (face_index > 0xFFFF) {
        return std::nullopt;
    }
    // The face is opened for this call alone and closed on return, while the caller's bytes are
    // still alive.
    const FacePtr face = ThreadFaces::get().open(face_data, face_index);
    return face == nullptr ? std::nullopt : glyph_of(face.get(), ch);
}

std::optional<mathset::FallbackGlyph> outline(const std::shared_ptr<const FontFile>& file,
                                              std::uint32_t face_index, char32_t ch) {
    if (file == nullptr || face_index > 0xFFFF) {
        return std::nullopt;
    }
    // The face belongs to this thread's cache and is used at once, before any other open on this
    // thread could evict it.
    FT_Face face = ThreadFaces::get().shared(file, face_index);
    return face == nullptr ? std::nullopt : glyph_of(face, ch);
}

}  // namespace tavi::native
