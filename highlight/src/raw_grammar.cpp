/*
 * Opens a grammar, packing JSON text first when needed, and checks every offset, count and rule
 * index in it before any accessor reads it. open copies the bytes into a word-aligned buffer that
 * the grammar owns, and open_in_place reads a packed form on a 4-byte boundary where it lies. Both
 * end in view, which maps the header, rule table, pool and text onto the bytes and runs Checker
 * over all of them. Once view has passed, injections and find dereference texts and rule indices
 * without checking them again.
 */
#include "raw_grammar.h"

#include <cstring>

#include "grammar_json.h"

namespace highlight {

namespace {

// Capture numbers above this are not captures any pattern can have.
constexpr std::uint32_t kMaxCaptureNumber = 1000;

// Bounds checks over one packed grammar. Offsets are widened to 64 bits, so offset plus size
// cannot wrap around and pass the check.
struct Checker {
    const packed::Header& header;
    std::span<const RawRule> rules;
    std::span<const std::uint32_t> pool;

    bool text(packed::Text t) const {
        return t.size == packed::kAbsent || std::uint64_t{t.offset} + t.size <= header.text_size;
    }
    // `stride` pool entries make up one item: for example, a repository of 4 entries with stride 3
    // needs offset + 12 to be within the pool.
    bool list(packed::List l, std::uint64_t stride) const {
        return l.count == packed::kAbsent || std::uint64_t{l.offset} + l.count * stride <= pool.size();
    }
    bool index(std::uint32_t i) const { return i < rules.size(); }
    // Entries of (text offset, text size, rule index).
    bool named(packed::List l) const {
        if (!list(l, 3)) {
            return false;
        }
        for (std::uint32_t i = 0; l.count != packed::kAbsent && i < l.count; ++i) {
            const std::uint32_t* e = &pool[l.offset + i * 3];
            // Names must be present, unlike optional texts, because injections and find
            // dereference them without testing for kAbsent.
            if (!text({e[0], e[1]}) || e[1] == packed::kAbsent || !index(e[2])) {
                return false;
            }
        }
        return true;
    }
    bool captures(packed::List l) const {
        if (!list(l, 2)) {
            return false;
        }
        for (std::uint32_t i = 0; l.count != packed::kAbsent && i < l.count; ++i) {
            // Each pair is (capture number, rule index), and a number above kMaxCaptureNumber is
            // refused.
            if (pool[l.offset + i * 2] > kMaxCaptureNumber || !index(pool[l.offset + i * 2 + 1])) {
                return false;
            }
        }
        return true;
    }
    bool rule(const RawRule& r) const {
        for (packed::Text t : {r.name, r.content_name, r.match, r.begin, r.end, r.while_, r.include}) {
            if (!text(t)) {
                return false;
            }
        }
        for (packed::List l : {r.captures, r.begin_captures, r.end_captures, r.while_captures}) {
            if (!captures(l)) {
                return false;
            }
        }
        if (!list(r.patterns, 1) || !named(r.repository)) {
            return false;
        }
        // Each pattern entry is a rule index, and list has already shown that the run lies inside
        // the pool.
        for (std::uint32_t i = 0; r.patterns.count != packed::kAbsent && i < r.patterns.count; ++i) {
            if (!index(pool[r.patterns.offset + i])) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

std::expected<std::unique_ptr<RawGrammar>, std::string> RawGrammar::open(std::string_view bytes) {
    packed::Header header;
    // The magic is read only when the bytes hold a whole header; anything shorter, or with another
    // magic, is taken as JSON text.
    if (bytes.size() < sizeof header ||
        (std::memcpy(&header, bytes.data(), sizeof header), header.magic != packed::kMagic)) {
        auto packed_form = pack_grammar(bytes);
        if (!packed_form) {
            return std::unexpected(packed_form.error());
        }
        // A packed form starts with the magic, so this second call goes straight to the copy
        // below.
        return open(*packed_form);
    }
    auto grammar = std::make_unique<RawGrammar>();
    // Words, not chars, so that the copy starts on a 4-byte boundary. The size rounds up (10 bytes
    // take 3 words), and the view below keeps the exact byte length.
    grammar->owned_.resize((bytes.size() + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t));
    std::memcpy(grammar->owned_.data(), bytes.data(), bytes.size());
    const std::string_view copy(reinterpret_cast<const char*>(grammar->owned_.data()), bytes.size());
    // owned_ lives inside the heap object that view returns, so the spans into it stay valid when
    // the unique_ptr is moved.
    return view(copy, std::move(grammar));
}

std::expected<std::unique_ptr<RawGrammar>, std::string> RawGrammar::open_in_place(std::string_view bytes) {
    // Input that is misaligned or short falls back to the copying path, which also handles JSON.
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(RawRule) != 0 ||
        bytes.size() < sizeof(packed::Header)) {
        return open(bytes);
    }
    packed::Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.magic != packed::kMagic) {
        return open(bytes);
    }
    return view(bytes, std::make_unique<RawGrammar>());
}

std::expected<std::unique_ptr<RawGrammar>, std::string> RawGrammar::view(
    std::string_view bytes, std::unique_ptr<RawGrammar> grammar) {
    packed::Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    const std::uint64_t rules_size = std::uint64_t{header.rule_count} * sizeof(RawRule);
    const std::uint64_t pool_size = std::uint64_t{header.pool_size} * sizeof(std::uint32_t);
    // The parts must add up to exactly the input size, computed in 64 bits. Zero rules is refused
    // because self must name a rule.
    if (header.rule_count == 0 || sizeof header + rules_size + pool_size + header.text_size != bytes.size()) {
        return std::unexpected("damaged grammar data");
    }
    const char* at = bytes.data() + sizeof header;
    grammar->header_ = header;
    grammar->rules_ = {reinterpret_cast<const RawRule*>(at), header.rule_count};
    at += rules_size;
    grammar->pool_ = {reinterpret_cast<const std::uint32_t*>(at), header.pool_size};
    at += pool_size;
    grammar->text_ = {at, header.text_size};

    const Checker check{grammar->header_, grammar->rules_, grammar->pool_};
    // The scope name must be present and non-empty; the injection selector may be absent.
    bool ok = check.text(header.scope_name) && header.scope_name.size != packed::kAbsent &&
              header.scope_name.size > 0 && check.text(header.injection_selector) &&
              check.index(header.self) && check.named(header.repository) && check.named(header.injections);
    for (std::size_t i = 0; ok && i < grammar->rules_.size(); ++i) {
        ok = check.rule(grammar->rules_[i]);
    }
    if (!ok) {
        return std::unexpected("damaged grammar data");
    }
    return grammar;
}

std::vector<RawGrammar::Injection> RawGrammar::injections() const {
    std::vector<Injection> out;
    const auto e = entries(header_.injections, 3);
    // Triples of (selector offset, selector size, rule index), all checked by view.
    for (std::size_t i = 0; i + 2 < e.size(); i += 3) {
        out.push_back({*text({e[i], e[i + 1]}), rule(e[i + 2])});
    }
    return out;
}

const RawRule* RawGrammar::find(packed::List repository, std::string_view name) const {
    // Binary search over (name offset, name size, rule index) triples, which works only because
    // the packed form keeps them sorted by name in byte order.
    const auto e = entries(repository, 3);
    std::size_t low = 0;
    std::size_t high = e.size() / 3;
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        const std::string_view key = *text({e[mid * 3], e[mid * 3 + 1]});
        if (key == name) {
            return rule(e[mid * 3 + 2]);
        }
        if (key < name) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return nullptr;
}

}  // namespace highlight
