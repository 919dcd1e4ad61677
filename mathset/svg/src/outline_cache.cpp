#include "outline_cache.h"

#include <atomic>
#include <mutex>

#include "mathset/svg/render_svg.h"

namespace mathset {

namespace {

// Keyed by glyph id only: the process has one math font. Map nodes never move, so a pointer to a
// stored text stays valid after the lock is released.
struct SharedOutlines {
    std::mutex mutex;
    std::unordered_map<std::uint16_t, std::string> texts;
    std::atomic<std::uint64_t> drawn{0};
};

SharedOutlines& shared() {
    static SharedOutlines cache;
    return cache;
}

}  // namespace

std::uint64_t svg_outlines_drawn() {
    return shared().drawn.load(std::memory_order_relaxed);
}

std::expected<const std::string*, Error> glyph_outline(const MathFont& font, std::uint16_t glyph, char32_t ch,
                                                       LocalOutlines& local) {
    if (auto it = local.find(glyph); it != local.end()) {
        return it->second;
    }
    SharedOutlines& cache = shared();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.texts.find(glyph); it != cache.texts.end()) {
            local.emplace(glyph, &it->second);
            return &it->second;
        }
    }
    // Drawn outside the lock; two threads that miss together both draw, and the first insertion wins.
    PathBuilder pen;
    const bool known = font.draw_outline(glyph, pen);
    cache.drawn.fetch_add(1, std::memory_order_relaxed);
    std::string text = pen.take();
    if (!known || text.empty()) {
        return std::unexpected(Error(FontError::missing_glyph(ch)));
    }
    const std::string* stored = nullptr;
    {
        std::lock_guard lock(cache.mutex);
        stored = &cache.texts.emplace(glyph, std::move(text)).first->second;
    }
    local.emplace(glyph, stored);
    return stored;
}

}  // namespace mathset
