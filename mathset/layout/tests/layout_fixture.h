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
#include <string_view>
#include <vector>

#include "mathset/dim.h"
#include "mathset/font/math_params.h"
#include "mathset/layout/layout.h"
#include "mathset/parser/parse.h"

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

// The formula parsed, failing the test on an error.
inline MathNode tex(std::string_view source) {
    auto n = parse(source);
    EXPECT_TRUE(n.has_value()) << source << ": " << (n ? "" : n.error().display());
    return n ? std::move(*n) : MathNode(node::Row{});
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

// A glyph of a laid-out box where the writer would draw it: left end of its baseline, y upwards.
struct PlacedGlyph {
    char32_t ch = 0;
    std::uint16_t glyph = 0;
    Dim scale;
    Dim x, y, width, height, depth;
};

// Every glyph of `root`, placed as the SVG writer places them.
inline std::vector<PlacedGlyph> placed_glyphs(const MathBox& root) {
    struct At {
        const MathBox* box;
        Dim x, y;
    };
    std::vector<PlacedGlyph> out;
    std::vector<At> stack{{&root, Dim{}, Dim{}}};
    while (!stack.empty()) {
        const At at = stack.back();
        stack.pop_back();
        const MathBox& b = *at.box;
        const Dim y = at.y + b.shift;
        if (const auto* g = b.get<content::Glyph>()) {
            out.push_back({g->ch, g->glyph, g->scale, at.x, y, b.width, b.height, b.depth});
        } else if (const auto* h = b.get<content::HBox>()) {
            Dim x = at.x;
            for (const MathBox& c : h->children) {
                stack.push_back({&c, x, y});
                x += c.width;
            }
        } else if (const auto* v = b.get<content::VBox>()) {
            Dim line = y;
            for (std::size_t i = 0; i < v->children.size(); ++i) {
                if (i > 0) {
                    line -= v->children[i - 1].depth + v->children[i].height;
                }
                stack.push_back({&v->children[i], at.x, line});
            }
        } else if (const auto* o = b.get<content::Overlay>()) {
            for (const MathBox& c : o->children) {
                stack.push_back({&c, at.x, y});
            }
        } else if (const auto* c = b.get<content::Color>()) {
            stack.push_back({c->child.get(), at.x, y});
        } else if (const auto* bc = b.get<content::BackColor>()) {
            stack.push_back({bc->child.get(), at.x, y});
        } else if (const auto* f = b.get<content::Frame>()) {
            stack.push_back({f->child.get(), at.x, y});
        }
    }
    return out;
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
