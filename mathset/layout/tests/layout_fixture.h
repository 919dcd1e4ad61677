// Helpers shared by the layout tests (and the SVG writer's): the compiled-in font and its parameters,
// short constructors for lengths and trees, layout calls, and a thread with a small stack on which
// recursion over a deep tree would crash.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <ostream>

#include "mathset/dim.h"
#include "mathset/font/math_params.h"
#include "mathset/layout/layout.h"

namespace mathset {

// Lengths print as decimals in failure messages.
inline void PrintTo(const Dim& d, std::ostream* os) {
    *os << to_dec_string(d);
}

namespace fixture {

inline const MathFont& stix() {
    static const MathFont font = *MathFont::stix_two_math();
    return font;
}
inline const MathParams& P() {
    static const MathParams p = *MathParams::from_font(stix());
    return p;
}

inline Dim d(std::int64_t n, std::int64_t den = 1) {
    return Dim::ratio(n, den);
}
// a >= b, false when either is NaN.
inline bool ge(const Dim& a, const Dim& b) {
    return cmp(a, b) != Ordering::Less && !a.is_nan() && !b.is_nan();
}
inline Dim max2(const Dim& a, const Dim& b) {
    return ge(a, b) ? a : b;
}

inline MathNode atom(char32_t ch, AtomKind kind = AtomKind::Ord) {
    return node::Atom{ch, kind};
}
inline Box bx(MathNode n) {
    return std::make_unique<MathNode>(std::move(n));
}
inline EqNumber no_number() {
    EqNumber n;
    n.kind = EqNumber::Kind::NoNumber;
    return n;
}

// Layout with the compiled-in font at 12 pt.
inline std::expected<MathBox, Error> try_lay(const MathNode& n, MathStyle style = MathStyle::Text,
                                             const GlyphFallback* fallback = nullptr) {
    return layout_with_glyph_fallback(n, stix(), style, d(12), fallback);
}
// The same, failing the test on an error.
inline MathBox lay(const MathNode& n, MathStyle style = MathStyle::Text) {
    auto r = try_lay(n, style);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? std::move(*r) : MathBox::empty();
}

// Runs `fn` on a thread with a 512 KiB stack.
inline void on_small_stack(std::function<void()> fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &fn), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace fixture
}  // namespace mathset
