/*
 * Turns color specifications into 8-bit RGB: parse_color_spec picks a conversion by model name
 * (named lookup, unit or byte RGB, HTML hex, gray, CMYK), and every fractional channel goes
 * through exact Dim arithmetic and rounds half up via floor_u8. The named table is built once on
 * first use from eight base colors overlaid by the embedded dvips list, which must parse
 * completely or the process aborts through internal_check_failed. Color::hex writes a color back
 * as lowercase #rrggbb.
 */
#include "mathset/color.h"

#include <array>
#include <mutex>

#include "check.h"
#include "data.h"
#include "mathset/utf8.h"

namespace mathset {

namespace {

std::string_view trim(std::string_view s) {
    return trim_unicode(s);
}

// Keeps empty pieces: "a,,b" gives three pieces and an empty input gives one empty piece, so
// callers that count fields see every separator.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// After trimming, any number of leading '#' are stripped and exactly six characters must remain.
std::expected<Color, Error> parse_html(std::string_view value) {
    std::string_view v = trim(value);
    while (!v.empty() && v.front() == '#') {
        v.remove_prefix(1);
    }
    auto bad = [&] { return std::unexpected(Error::malformed("HTML color " + std::string(v))); };
    if (v.size() != 6) {
        return bad();
    }
    std::string_view digits = v.front() == '+' ? v.substr(1) : v;
    std::uint32_t n = 0;
    for (char c : digits) {
        int h = hex_value(c);
        if (h < 0) {
            return bad();
        }
        // Digits accumulate big-endian, so "ff8000" becomes 0xff8000 and the shifts below yield
        // red 255, green 128, blue 0.
        n = n * 16 + static_cast<std::uint32_t>(h);
    }
    return Color{static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                 static_cast<std::uint8_t>(n)};
}

// These eight are inserted first; a dvips entry with the same name replaces one of them.
const std::array<std::pair<const char*, Color>, 8> kBase = {{
    {"black", {0, 0, 0}},
    {"white", {255, 255, 255}},
    {"red", {255, 0, 0}},
    {"green", {0, 255, 0}},
    {"blue", {0, 0, 255}},
    {"cyan", {0, 255, 255}},
    {"magenta", {255, 0, 255}},
    {"yellow", {255, 255, 0}},
}};

// The text must hold blank lines and '#' comments anywhere, one exact header line first, then rows
// of a name and four CMYK fractions separated by tabs; any deviation, or a row count other than
// 68, aborts because the text is compiled in and no input can cause it.
std::vector<std::pair<std::string, Color>> read_dvips(std::string_view text) {
    std::vector<std::pair<std::string, Color>> out;
    bool header = false;
    for (std::string_view line : split(text, '\n')) {
        // Dropping a trailing CR makes CRLF line ends parse the same as LF.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (!header) {
            if (line != "name\tc\tm\ty\tk") {
                internal_check_failed("dvipsnames header");
            }
            header = true;
            continue;
        }
        auto f = split(line, '\t');
        if (f.size() != 5) {
            internal_check_failed("dvipsnames.tsv schema");
        }
        auto c = cmyk_to_rgb(Dim::parse(f[1]), Dim::parse(f[2]), Dim::parse(f[3]), Dim::parse(f[4]));
        if (!c) {
            internal_check_failed("dvipsnames cmyk");
        }
        // Names keep file order; a repeated name would appear twice here, and the later one would
        // win in builtin_colors.
        out.emplace_back(std::string(f[0]), *c);
    }
    if (!header) {
        internal_check_failed("dvipsnames header");
    }
    if (out.size() != 68) {
        internal_check_failed("dvipsnames must be the full 68-color set");
    }
    return out;
}

}  // namespace

// Each byte becomes two lowercase hex digits, high nibble first: {255, 128, 0} gives "#ff8000".
std::string Color::hex() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s = "#";
    for (std::uint8_t v : {r, g, b}) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

const std::vector<std::pair<std::string, Color>>& load_dvips() {
    // A function-local static, so the list is parsed on the first call only, and the language runs
    // the initializer once even when first calls race.
    static const std::vector<std::pair<std::string, Color>> list = read_dvips(data::dvipsnames_text());
    return list;
}

const ColorTable& builtin_colors() {
    static const ColorTable table = [] {
        ColorTable t;
        for (const auto& [name, c] : kBase) {
            t.emplace(name, c);
        }
        for (const auto& [name, c] : load_dvips()) {
            // insert_or_assign lets a dvips color override a base color of the same name, while
            // emplace above would keep the first of two duplicate base names.
            t.insert_or_assign(name, c);
        }
        return t;
    }();
    return table;
}

std::uint8_t floor_u8(const Dim& x) {
    // NaN and negatives map to 0 and anything from 255 up maps to 255, so the search below only
    // ever sees values in [0, 255).
    if (x.is_nan() || cmp(x, Dim{}) == Ordering::Less) {
        return 0;
    }
    if (cmp(x, Dim::from_i64(255)) != Ordering::Less) {
        return 255;
    }
    // Largest v in 0..255 with v <= x.
    int lo = 0;
    int hi = 255;
    // Invariant: lo <= answer <= hi, and mid rounds up so setting lo = mid always makes progress.
    // For x = 127.9 the mids 128 (too big), 64, 96, 112, 120, 124, 126, 127 narrow to 127 in eight
    // steps.
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        if (cmp(Dim::from_i64(mid), x) != Ordering::Greater) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return static_cast<std::uint8_t>(lo);
}

// Clamps to [0, 1] and rounds half up after scaling: 0.5 becomes 127.5 + 0.5 = 128, 0.2 becomes
// exactly 51; only NaN is an error.
std::expected<std::uint8_t, Error> unit_to_u8(const Dim& x) {
    if (x.is_nan()) {
        return std::unexpected(Error::malformed("color component NaN"));
    }
    Dim v = x;
    if (cmp(v, Dim{}) == Ordering::Less) {
        v = Dim{};
    } else if (cmp(v, Dim::from_i64(1)) == Ordering::Greater) {
        v = Dim::from_i64(1);
    }
    return floor_u8(v * Dim::from_i64(255) + Dim::ratio(1, 2));
}

// Unlike unit_to_u8 this rejects values outside 0..255 instead of clamping them; inside the range
// it rounds half up, so 127.5 gives 128.
std::expected<std::uint8_t, Error> byte_channel(const Dim& x) {
    if (x.is_nan()) {
        return std::unexpected(Error::malformed("RGB component NaN"));
    }
    if (cmp(x, Dim{}) == Ordering::Less || cmp(x, Dim::from_i64(255)) == Ordering::Greater) {
        return std::unexpected(Error::malformed("RGB component out of 0..255"));
    }
    return floor_u8(x + Dim::ratio(1, 2));
}

// Each channel is (1 - ink)(1 - k) scaled to a byte: c = 0.5 with k = 0 gives red 128, and k = 1
// gives black whatever the inks. All three channels are converted before checking, and the first
// failure in red, green, blue order is returned.
std::expected<Color, Error> cmyk_to_rgb(const Dim& c, const Dim& m, const Dim& y, const Dim& k) {
    Dim one = Dim::from_i64(1);
    Dim white = one - k;
    auto r = unit_to_u8((one - c) * white);
    auto g = unit_to_u8((one - m) * white);
    auto b = unit_to_u8((one - y) * white);
    if (!r) {
        return std::unexpected(r.error());
    }
    if (!g) {
        return std::unexpected(g.error());
    }
    if (!b) {
        return std::unexpected(b.error());
    }
    return Color{*r, *g, *b};
}

// The count is checked on raw comma pieces before parsing; a piece that does not parse becomes
// NaN, which the channel converters then reject.
std::expected<std::vector<Dim>, Error> unit_components(std::string_view value, std::size_t count) {
    auto pieces = split(value, ',');
    if (pieces.size() != count) {
        return std::unexpected(Error::malformed("color spec `" + std::string(value) + "` (need " +
                                                std::to_string(count) + " components)"));
    }
    std::vector<Dim> out;
    out.reserve(count);
    for (auto p : pieces) {
        out.push_back(Dim::parse(p));
    }
    return out;
}

std::expected<Color, Error> parse_color_spec(std::string_view model_text, std::string_view value_text,
                                             const ColorTable& table) {
    // Both parts are trimmed, and model names are matched exactly, so "rgb" and "RGB" select
    // different models.
    std::string_view model = trim(model_text);
    std::string_view value = trim(value_text);
    if (model == "named") {
        auto it = table.find(value);
        if (it == table.end()) {
            return std::unexpected(Error::unsupported("named color " + std::string(value)));
        }
        return it->second;
    }
    if (model == "rgb" || model == "RGB") {
        auto parts = unit_components(value, 3);
        if (!parts) {
            return std::unexpected(parts.error());
        }
        // Lowercase rgb takes fractions clamped to [0, 1], uppercase RGB takes bytes and rejects
        // out-of-range values; both converters share one signature, so conv is a plain function
        // pointer.
        auto conv = model == "rgb" ? unit_to_u8 : byte_channel;
        std::array<std::uint8_t, 3> ch{};
        for (std::size_t i = 0; i < 3; ++i) {
            auto v = conv((*parts)[i]);
            if (!v) {
                return std::unexpected(v.error());
            }
            ch[i] = *v;
        }
        return Color{ch[0], ch[1], ch[2]};
    }
    if (model == "HTML") {
        return parse_html(value);
    }
    if (model == "gray") {
        auto parts = unit_components(value, 1);
        if (!parts) {
            return std::unexpected(parts.error());
        }
        auto v = unit_to_u8((*parts)[0]);
        if (!v) {
            return std::unexpected(v.error());
        }
        // Gray needs exactly one component and copies it to all three channels.
        return Color{*v, *v, *v};
    }
    if (model == "cmyk") {
        auto parts = unit_components(value, 4);
        if (!parts) {
            return std::unexpected(parts.error());
        }
        const auto& p = *parts;
        return cmyk_to_rgb(p[0], p[1], p[2], p[3]);
    }
    // Any other model name is reported as unsupported rather than malformed.
    return std::unexpected(Error::unsupported("color model " + std::string(model)));
}

}  // namespace mathset
