/*
 * Reads a regular expression without compiling it and derives two filters for a search: the set of
 * bytes a match can begin with, and up to six byte sets of which every match must contain at least
 * one byte each. first_bytes walks the pattern once with a stack of Group records, one per open
 * parenthesis; each atom becomes a 256-bit FirstBytes set pushed into the innermost group, and
 * quantifiers, alternation and closing parentheses decide whether it reaches the start set or the
 * requirements. read_escape, read_class and read_interval parse single constructs for it, and any
 * construct they cannot follow makes the result the default PatternStart. Each set is a superset
 * of the bytes that can actually occur. earliest and latest then apply the result to a text.
 */
#include "first_bytes.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

namespace highlight {

// Sets bits from..to inclusive one 64-bit word at a time, with `to` capped at 255: from 60 to 70
// sets bits 60-63 of word 0 (count 4), then bits 0-6 of word 1 (count 7). A full word is handled
// apart because shifting a 64-bit value by 64 is undefined. When from exceeds to, nothing is set.
void FirstBytes::add_range(unsigned from, unsigned to) {
    to = std::min(to, 255u);
    for (unsigned byte = from; byte <= to;) {
        const unsigned word = byte >> 6;
        const unsigned last = std::min(to, word * 64 + 63);
        const unsigned count = last - byte + 1;
        const std::uint64_t mask =
            count == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << count) - 1) << (byte & 63);
        bits[word] |= mask;
        byte = last + 1;
    }
}

void FirstBytes::add_all(const FirstBytes& other) {
    for (std::size_t i = 0; i < bits.size(); ++i) {
        bits[i] |= other.bits[i];
    }
}

// The first position in [from, to) whose byte is in the set, or -1 if there is none; a set flagged
// anywhere answers `from` without looking. `to` must not exceed the text's size.
int FirstBytes::earliest(std::string_view text, int from, int to) const {
    if (anywhere) {
        return from;
    }
    for (int pos = from; pos < to; ++pos) {
        if (has(static_cast<unsigned char>(text[static_cast<std::size_t>(pos)]))) {
            return pos;
        }
    }
    return -1;
}

// For each required set, takes the latest position that `last` gives for any of its bytes, and
// returns the smallest of these: with required {a} and {x, y} and last a=10, x=3, y=7 the result
// is min(10, 7) = 7. No requirements give INT_MAX; a set none of whose bytes has a non-negative
// entry makes the result -1 and ends the loop, since nothing can lower it further.
int PatternStart::latest(const std::array<int, 256>& last) const {
    int limit = std::numeric_limits<int>::max();
    for (const auto& set : required) {
        int reach = -1;
        for (std::size_t word = 0; word < set.size(); ++word) {
            // Clearing the lowest set bit on each pass visits only the bytes in the set;
            // countr_zero gives that byte's index within its word.
            for (std::uint64_t bits_left = set[word]; bits_left != 0; bits_left &= bits_left - 1) {
                reach =
                    std::max(reach, last[word * 64 + static_cast<std::size_t>(std::countr_zero(bits_left))]);
            }
        }
        limit = std::min(limit, reach);
        if (limit < 0) {
            break;
        }
    }
    return limit;
}

namespace {

// Requirements of more bytes than this say little and take long to check.
constexpr int kMaxRequiredBytes = 128;
// The most selective requirements kept for a pattern.
constexpr std::size_t kMaxRequired = 6;

// How many of the 256 bytes the set holds; fewer bytes make a stricter requirement.
int byte_count(const std::array<std::uint64_t, 4>& set) {
    int n = 0;
    for (const std::uint64_t word : set) {
        n += std::popcount(word);
    }
    return n;
}

// The most selective byte sets a match needs, at most kMaxRequired of them.
struct Required {
    // A set and its byte count, stored together so that comparisons need not recount.
    struct Entry {
        std::array<std::uint64_t, 4> bits;
        int count;
    };
    std::array<Entry, kMaxRequired> entries;
    std::size_t size = 0;

    Required() = default;
    // Only the entries in use are copied.
    Required(const Required& other) : size(other.size) {
        std::copy_n(other.entries.begin(), size, entries.begin());
    }
    Required& operator=(const Required& other) {
        size = other.size;
        std::copy_n(other.entries.begin(), size, entries.begin());
        return *this;
    }
    void clear() { size = 0; }

    // Drops empty sets, which would make latest return -1 for every text, sets wider than
    // kMaxRequiredBytes, and exact duplicates. When all six slots are taken, the new set replaces
    // the widest kept one only if it is narrower: with counts 1, 2, 3, 52, 10, 10, a set of 5
    // bytes replaces the 52.
    void add(const std::array<std::uint64_t, 4>& bits, int count) {
        if (count == 0 || count > kMaxRequiredBytes) {
            return;
        }
        std::size_t widest = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (entries[i].bits == bits) {
                return;
            }
            // On a tie the earlier widest entry is the one replaced.
            if (entries[i].count > entries[widest].count) {
                widest = i;
            }
        }
        if (size < kMaxRequired) {
            entries[size++] = {bits, count};
        } else if (count < entries[widest].count) {
            entries[widest] = {bits, count};
        }
    }
    void add_all(const Required& other) {
        for (std::size_t i = 0; i < other.size; ++i) {
            add(other.entries[i].bits, other.entries[i].count);
        }
    }
};

// All 256 bits set, for whatever any byte could begin.
FirstBytes every_byte() {
    FirstBytes set;
    set.bits.fill(~std::uint64_t{0});
    return set;
}

// Every byte from 0x80 up, whichever one a non-ASCII character's UTF-8 form begins with.
void add_non_ascii(FirstBytes& set) {
    set.add_range(0x80, 0xFF);
}

// Only codes below 0x80 reach std::isalpha, whose argument must fit an unsigned char.
bool is_letter(std::uint32_t code) {
    return code < 0x80 && std::isalpha(static_cast<int>(code)) != 0;
}

// A character of the pattern. Without case, the byte itself; with it, both cases and whatever
// non-ASCII text folds to a letter (the Kelvin sign, ligatures such as "ﬀ"); a non-ASCII
// character with case may fold to ASCII text, so it may begin anywhere.
void add_code(FirstBytes& set, std::uint32_t code, bool ignore_case) {
    if (code >= 0x80) {
        if (ignore_case) {
            set.add_range(0, 255);
        } else {
            add_non_ascii(set);
        }
        return;
    }
    set.add(static_cast<unsigned char>(code));
    // With case ignored, 'k' adds 'k', 'K' and every byte from 0x80 up.
    if (ignore_case && is_letter(code)) {
        set.add(static_cast<unsigned char>(std::toupper(static_cast<int>(code))));
        set.add(static_cast<unsigned char>(std::tolower(static_cast<int>(code))));
        add_non_ascii(set);
    }
}

// ASCII members of a character type, with every non-ASCII byte: Unicode adds to each.
FirstBytes ctype_set(int (*member)(int)) {
    FirstBytes set;
    for (int byte = 0; byte < 0x80; ++byte) {
        if (member(byte) != 0) {
            set.add(static_cast<unsigned char>(byte));
        }
    }
    add_non_ascii(set);
    return set;
}

// Named tests so each set can be built through a plain function pointer, like the captureless
// lambdas in the table below.
int is_space(int byte) {
    return std::isspace(byte);
}
int is_word(int byte) {
    return std::isalnum(byte) != 0 || byte == '_';
}
int is_ascii(int byte) {
    return byte < 0x80 ? 1 : 0;
}
int is_digit(int byte) {
    return std::isdigit(byte);
}
int is_xdigit(int byte) {
    return std::isxdigit(byte);
}

// A class name as spelt inside "[:name:]" and its membership test.
struct Ctype {
    std::string_view name;
    int (*member)(int);
};

// Fourteen names, "word" among them; posix_set searches them in this order and the sets below
// share the same positions.
constexpr Ctype kPosixClasses[] = {
    {"alnum", [](int b) { return std::isalnum(b); }},
    {"alpha", [](int b) { return std::isalpha(b); }},
    {"ascii", is_ascii},
    {"blank", [](int b) { return std::isblank(b); }},
    {"cntrl", [](int b) { return std::iscntrl(b); }},
    {"digit", is_digit},
    {"graph", [](int b) { return std::isgraph(b); }},
    {"lower", [](int b) { return std::islower(b); }},
    {"print", [](int b) { return std::isprint(b); }},
    {"punct", [](int b) { return std::ispunct(b); }},
    {"space", is_space},
    {"upper", [](int b) { return std::isupper(b); }},
    {"xdigit", is_xdigit},
    {"word", is_word},
};
constexpr std::size_t kPosixCount = std::size(kPosixClasses);

// The sets of the POSIX classes, then of \d, \w, \s and \h, built once.
const std::array<FirstBytes, kPosixCount + 4>& ctype_sets() {
    // The four sets after the POSIX ones sit at fixed offsets from kPosixCount, which read_escape
    // uses directly; \h takes the hex-digit test.
    static const auto sets = [] {
        std::array<FirstBytes, kPosixCount + 4> out;
        for (std::size_t i = 0; i < kPosixCount; ++i) {
            out[i] = ctype_set(kPosixClasses[i].member);
        }
        out[kPosixCount] = ctype_set(is_digit);
        out[kPosixCount + 1] = ctype_set(is_word);
        out[kPosixCount + 2] = ctype_set(is_space);
        out[kPosixCount + 3] = ctype_set(is_xdigit);
        return out;
    }();
    return sets;
}

// Linear search by exact, case-sensitive name; nullptr for an unknown name, which read_class turns
// into a refusal.
const FirstBytes* posix_set(std::string_view name) {
    for (std::size_t i = 0; i < kPosixCount; ++i) {
        if (kPosixClasses[i].name == name) {
            return &ctype_sets()[i];
        }
    }
    return nullptr;
}

// -1 marks a non-hex character and ends read_hex's loop.
int hex_value(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    return -1;
}

// What an escape stands for.
struct Escape {
    // code is one character, set a class of them, zero_width an anchor, reference a backreference
    // or a \g call; unknown makes every caller give up.
    enum class Kind { code, set, zero_width, reference, unknown };
    Kind kind = Kind::unknown;
    std::uint32_t code = 0;
    FirstBytes set;
};

// Reads the escape at `pos` (a backslash) and moves past it.
Escape read_escape(std::string_view p, std::size_t& pos, bool in_class) {
    // A backslash at the very end is unknown and leaves pos where it was; otherwise pos moves past
    // the backslash and its letter before anything else is read.
    Escape out;
    if (pos + 1 >= p.size()) {
        return out;
    }
    const char ch = p[pos + 1];
    pos += 2;
    auto code = [&](std::uint32_t value) {
        out.kind = Escape::Kind::code;
        out.code = value;
        return out;
    };
    auto set = [&](FirstBytes value) {
        out.kind = Escape::Kind::set;
        out.set = value;
        return out;
    };
    // Reads up to max_digits hex digits at pos, moving over them; none gives nothing. "\x41" gives
    // 0x41, while "\x4g" stops at 'g' with value 4.
    auto read_hex = [&](std::size_t max_digits) -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (digits < max_digits && pos < p.size() && hex_value(p[pos]) >= 0) {
            value = value * 16 + static_cast<std::uint32_t>(hex_value(p[pos]));
            ++pos;
            ++digits;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        return value;
    };
    switch (ch) {
        case 'd':
            return set(ctype_sets()[kPosixCount]);
        case 'w':
            return set(ctype_sets()[kPosixCount + 1]);
        case 's':
            return set(ctype_sets()[kPosixCount + 2]);
        case 'h':
            return set(ctype_sets()[kPosixCount + 3]);
        // Negated classes and multi-character escapes can begin with any byte.
        case 'D':
        case 'W':
        case 'S':
        case 'H':
        case 'R':
        case 'X':
        case 'N':
        case 'O':
            return set(every_byte());
        case 'p':
        case 'P': {
            // Only the braced form names a property; what else follows is not read here.
            const std::size_t close =
                pos < p.size() && p[pos] == '{' ? p.find('}', pos) : std::string_view::npos;
            if (close == std::string_view::npos) {
                // Without a brace the escape is unknown, though pos has already passed the letter.
                return out;
            }
            pos = close + 1;
            return set(every_byte());
        }
        case 't':
            return code('\t');
        case 'n':
            return code('\n');
        case 'r':
            return code('\r');
        case 'f':
            return code('\f');
        case 'v':
            return code('\v');
        case 'a':
            return code(7);
        case 'e':
            return code(27);
        case 'x':
            // The braced form takes up to eight digits and needs its closing brace.
            if (pos < p.size() && p[pos] == '{') {
                ++pos;
                const auto value = read_hex(8);
                if (!value || pos >= p.size() || p[pos] != '}') {
                    return out;
                }
                ++pos;
                return code(*value);
            } else {
                const auto value = read_hex(2);
                return value ? code(*value) : out;
            }
        case 'u': {
            const std::size_t begin = pos;
            const auto value = read_hex(4);
            return value && pos - begin == 4 ? code(*value) : out;
        }
        case '0': {
            std::uint32_t value = 0;
            // Up to two more octal digits: "\012" gives 10, a lone "\0" gives 0.
            for (int digits = 0; digits < 2 && pos < p.size() && p[pos] >= '0' && p[pos] <= '7'; ++digits) {
                value = value * 8 + static_cast<std::uint32_t>(p[pos] - '0');
                ++pos;
            }
            return code(value);
        }
        case 'k':
        case 'g': {
            // Only a <name> or 'name' form is read, and never inside a bracket; it becomes a
            // reference, which first_bytes treats as matching any text or none.
            if (in_class || pos >= p.size() || (p[pos] != '<' && p[pos] != '\'')) {
                return out;
            }
            const std::size_t close = p.find(p[pos] == '<' ? '>' : '\'', pos + 1);
            if (close == std::string_view::npos) {
                return out;
            }
            pos = close + 1;
            out.kind = Escape::Kind::reference;
            return out;
        }
        case 'b':
        case 'B':
        case 'A':
        case 'z':
        case 'Z':
        case 'G':
        case 'y':
        case 'Y':
            // Anchors are zero-width outside a class and refused inside one.
            if (in_class) {
                return out;
            }
            out.kind = Escape::Kind::zero_width;
            return out;
        default:
            break;
    }
    // A digit 1-9 followed by any more digits is a numbered backreference, as in "\12"; inside a
    // class it is refused.
    if (ch >= '1' && ch <= '9') {
        if (in_class) {
            return out;
        }
        while (pos < p.size() && p[pos] >= '0' && p[pos] <= '9') {
            ++pos;
        }
        out.kind = Escape::Kind::reference;
        return out;
    }
    if (std::isalpha(static_cast<unsigned char>(ch)) != 0) {
        return out;  // \K, \c, \C-, \M- and whatever else this reading does not follow
    }
    if (static_cast<unsigned char>(ch) >= 0x80) {
        // Continuation bytes are skipped and 0x80 reported, which add_code and read_class both
        // take as "some non-ASCII character".
        while (pos < p.size() && (static_cast<unsigned char>(p[pos]) & 0xC0) == 0x80) {
            ++pos;
        }
        return code(0x80);
    }
    // Any other ASCII character, such as '.', is itself.
    return code(static_cast<unsigned char>(ch));
}

// Reads one literal character at `pos` and moves past it: its first byte stands for it.
std::uint32_t read_literal(std::string_view p, std::size_t& pos) {
    // Requires pos < p.size(). An ASCII byte yields itself; a non-ASCII character yields 0x80
    // whatever it is, after pos has passed its continuation bytes.
    const auto lead = static_cast<unsigned char>(p[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    while (pos < p.size() && (static_cast<unsigned char>(p[pos]) & 0xC0) == 0x80) {
        ++pos;
    }
    return 0x80;
}

// A bracket expression at `pos`, nested ones and intersections read as unions (a superset).
std::optional<FirstBytes> read_class(std::string_view p, std::size_t& pos, bool ignore_case) {
    // pos must be at the opening '['. depth counts nested brackets, so the set is returned only
    // when the outermost one closes; an unclosed class, an unknown POSIX name, a non-character
    // escape or a range ending in a set or bracket gives nothing.
    FirstBytes set;
    // Records that some member may be non-ASCII, which decides how far case folding widens the
    // result.
    bool non_ascii = false;
    int depth = 0;
    int previous = -1;  // the last single ASCII character, for a range
    while (pos < p.size()) {
        const char ch = p[pos];
        if (ch == '[') {
            // "[:" counts only inside an open bracket; at depth 0 the '[' opens the class itself.
            if (depth > 0 && p.substr(pos, 2) == "[:") {
                // A POSIX bracket; anything else spelt so is read differently by different engines.
                const std::size_t close = p.find(":]", pos + 2);
                if (close == std::string_view::npos) {
                    return std::nullopt;
                }
                std::string_view name = p.substr(pos + 2, close - pos - 2);
                const bool negated = name.starts_with('^');
                if (negated) {
                    name.remove_prefix(1);
                }
                const auto posix = posix_set(name);
                if (!posix) {
                    return std::nullopt;
                }
                // A negated POSIX class adds every byte.
                set.add_all(negated ? every_byte() : *posix);
                non_ascii = true;
                pos = close + 2;
                previous = -1;
                continue;
            }
            ++depth;
            ++pos;
            if (pos < p.size() && p[pos] == '^') {
                // A leading '^' replaces the set with all bytes, so any negated class, nested or
                // not, allows every byte.
                set = every_byte();
                ++pos;
            }
            if (pos >= p.size()) {
                return std::nullopt;
            }
            if (p[pos] == ']') {
                // Oniguruma reads a leading ']' as itself when another ']' follows, and refuses the
                // pattern otherwise; "]-" might begin a range.
                if (pos + 1 < p.size() && p[pos + 1] == '-') {
                    return std::nullopt;
                }
                set.add(']');
                ++pos;
            }
            previous = -1;
            continue;
        }
        if (ch == ']') {
            ++pos;
            previous = -1;
            if (--depth == 0) {
                if (ignore_case) {
                    // With case ignored, a possible non-ASCII member could fold to ASCII text, so
                    // every byte is allowed; otherwise each letter present in either case brings
                    // both cases and the non-ASCII bytes: "[a-c]" becomes a-c, A-C and 0x80-0xFF.
                    if (non_ascii) {
                        return every_byte();
                    }
                    for (unsigned byte = 'a'; byte <= 'z'; ++byte) {
                        if (set.has(static_cast<unsigned char>(byte)) ||
                            set.has(static_cast<unsigned char>(byte - 'a' + 'A'))) {
                            add_code(set, byte, true);
                            add_code(set, byte - 'a' + 'A', true);
                        }
                    }
                }
                return set;
            }
            continue;
        }
        if (ch == '&' && p.substr(pos, 2) == "&&") {
            pos += 2;
            previous = -1;
            continue;
        }
        std::uint32_t code = 0;
        if (ch == '\\') {
            const Escape escape = read_escape(p, pos, true);
            if (escape.kind == Escape::Kind::set) {
                set.add_all(escape.set);
                non_ascii = true;
                previous = -1;
                continue;
            }
            // A reference, anchor or unknown escape inside a class gives up.
            if (escape.kind != Escape::Kind::code) {
                return std::nullopt;
            }
            code = escape.code;
        } else if (ch == '-' && previous >= 0 && pos + 1 < p.size() && p[pos + 1] != ']') {
            ++pos;
            std::uint32_t last = 0;
            if (p[pos] == '\\') {
                const Escape escape = read_escape(p, pos, true);
                if (escape.kind != Escape::Kind::code) {
                    return std::nullopt;
                }
                last = escape.code;
            } else if (p[pos] == '[') {
                return std::nullopt;
            } else {
                last = read_literal(p, pos);
            }
            // A non-ASCII upper end adds all non-ASCII bytes and caps the ASCII part at 0x7F, so
            // "[a-é]" gives a-0x7F and 0x80-0xFF. For a reversed range such as "z-a", add_range
            // adds nothing, leaving only 'z', already added on its own.
            if (last >= 0x80) {
                non_ascii = true;
                add_non_ascii(set);
            }
            set.add_range(static_cast<unsigned>(previous), std::min<std::uint32_t>(last, 0x7F));
            previous = -1;
            continue;
        } else {
            code = read_literal(p, pos);
        }
        if (code >= 0x80) {
            non_ascii = true;
            add_non_ascii(set);
        } else {
            set.add(static_cast<unsigned char>(code));
        }
        // Only a single ASCII character can start a range.
        previous = code < 0x80 ? static_cast<int>(code) : -1;
    }
    return std::nullopt;  // not closed
}

// One level of grouping: the alternatives seen so far, the sequence being read and its last
// element, still open to a quantifier.
struct Group {
    // The union of the start sets of the alternatives closed so far; sequence is the start set of
    // the current alternative.
    FirstBytes alternatives;
    bool alternatives_empty = false;  // some alternative may match empty
    FirstBytes sequence;
    bool sequence_empty = true;  // everything in the sequence so far may match empty
    // True while atom holds the last element, not yet merged, so a quantifier can still make it
    // optional.
    bool pending = false;
    FirstBytes atom;
    bool atom_empty = false;
    bool ignore_case = false;
    bool behind_or_negative = false;  // a lookbehind or negative lookahead: constrains nothing here
    // What a match needs (see FirstBytes::required): of the sequence so far, of the pending atom
    // when no quantifier makes it optional, and of the group when it has one alternative only.
    Required sequence_required;
    Required atom_required;
    Required alternative_required;
    int alternative_count = 0;

    // Merges the pending atom: its bytes join the sequence's start set only while everything
    // before it may match empty, so in "a?b" both 'a' and 'b' can begin a match, but in "ab" only
    // 'a'. An atom that must match adds its own set and its inner requirements to the sequence's;
    // an optional one adds nothing.
    void flush() {
        if (pending && sequence_empty) {
            sequence.add_all(atom);
            sequence_empty = atom_empty;
        }
        if (pending && !atom_empty) {
            sequence_required.add(atom.bits, byte_count(atom.bits));
            sequence_required.add_all(atom_required);
        }
        atom_required.clear();
        pending = false;
    }
    // Flushing first means each new atom closes the previous one, whose optionality is then fixed.
    void push(const FirstBytes& set, bool may_be_empty, const Required& inner = {}) {
        flush();
        pending = true;
        atom = set;
        atom_empty = may_be_empty;
        atom_required = inner;
    }
    // Requirements survive only for a group with one alternative: the first alternative's list is
    // kept, and a second clears it, since a byte one branch needs the other may not. For "ab|cd"
    // the start set is {a, c} and no requirement remains.
    void end_alternative() {
        flush();
        alternatives.add_all(sequence);
        alternatives_empty = alternatives_empty || sequence_empty;
        sequence = {};
        sequence_empty = true;
        if (alternative_count++ == 0) {
            alternative_required = sequence_required;
        } else {
            alternative_required.clear();
        }
        sequence_required.clear();
    }
};

// An interval quantifier at `pos` ("{n}", "{n,}", "{,m}", "{n,m}"): its minimum, and `pos` moved
// past it; nothing when the brace is a literal one.
std::optional<unsigned> read_interval(std::string_view p, std::size_t& pos) {
    // pos must be at '{'. "{2,5}" gives 2, "{,3}" gives 0, "{3,1}" gives 1; "{,}" or "{x}" gives
    // nothing and leaves pos, so the brace is read as a literal. Digits stop accumulating once a
    // value reaches 100000, which keeps it from overflowing.
    std::size_t at = pos + 1;
    unsigned low = 0;
    bool low_digits = false;
    while (at < p.size() && p[at] >= '0' && p[at] <= '9') {
        low = low < 100000 ? low * 10 + static_cast<unsigned>(p[at] - '0') : low;
        low_digits = true;
        ++at;
    }
    bool high_digits = false;
    bool comma = false;
    unsigned high = 0;
    if (at < p.size() && p[at] == ',') {
        comma = true;
        ++at;
        while (at < p.size() && p[at] >= '0' && p[at] <= '9') {
            high = high < 100000 ? high * 10 + static_cast<unsigned>(p[at] - '0') : high;
            high_digits = true;
            ++at;
        }
    }
    if (at >= p.size() || p[at] != '}' || (!low_digits && !(comma && high_digits))) {
        return std::nullopt;
    }
    pos = at + 1;
    // "{1,0}" repeats at most nothing.
    return high_digits ? std::min(low, high) : low;
}

}  // namespace

// Moves pos past a bracket expression, case respected, and reports false for any class read_class
// refuses; pos may then have moved partway.
bool skip_bracket(std::string_view pattern, std::size_t& pos) {
    return read_class(pattern, pos, false).has_value();
}

PatternStart first_bytes(std::string_view p) {
    // Returned unchanged whenever the reading gives up.
    const PatternStart anywhere;
    // The bottom group is the whole pattern; each case below consumes one construct and pushes an
    // atom into the innermost group or opens or closes one. Traced on "\s*(def)\b": \s* is
    // optional, so the sequence holds the space set and non-ASCII bytes and may still be empty;
    // the group closes with start {d} and requirements {d}, {e}, {f}; \b is zero-width. Matches
    // begin with a space, a non-ASCII byte or 'd', and each needs a 'd', an 'e' and an 'f'.
    std::vector<Group> groups(1);
    groups.reserve(16);
    std::size_t pos = 0;
    while (pos < p.size()) {
        Group& group = groups.back();
        const char ch = p[pos];
        switch (ch) {
            case '(': {
                Group inner;
                inner.ignore_case = group.ignore_case;
                // A plain '(' opens a capturing group; the branches below handle the "(?" forms.
                // Each new group starts with the enclosing one's case setting.
                if (p.substr(pos, 2) != "(?") {
                    ++pos;
                    groups.push_back(inner);
                    continue;
                }
                const std::string_view rest = p.substr(pos + 2);
                if (rest.starts_with('#')) {
                    // A comment "(?#...)" ends at the first ')' and contributes nothing.
                    const std::size_t close = p.find(')', pos);
                    if (close == std::string_view::npos) {
                        return anywhere;
                    }
                    pos = close + 1;
                    continue;
                }
                // Non-capturing, atomic and positive lookahead groups are read as ordinary groups.
                if (rest.starts_with(':') || rest.starts_with('>') || rest.starts_with('=')) {
                    pos += 3;
                } else if (rest.starts_with('!') || rest.starts_with("<=") || rest.starts_with("<!")) {
                    // Negative lookahead and both lookbehinds are marked so that, when closed,
                    // they push an empty optional atom.
                    inner.behind_or_negative = true;
                    pos += rest.starts_with('!') ? 3 : 4;
                } else if (rest.starts_with('<') || rest.starts_with('\'')) {
                    // A named group skips its name up to '>' or the closing quote.
                    const std::size_t close = p.find(rest[0] == '<' ? '>' : '\'', pos + 3);
                    if (close == std::string_view::npos) {
                        return anywhere;
                    }
                    pos = close + 1;
                } else {
                    // Options: "(?i-m)" for the rest of the group, "(?i:...)" for a group of its own.
                    std::size_t at = pos + 2;
                    bool on = true;
                    bool ignore_case = group.ignore_case;
                    // Reads option letters up to ')' or ':'; after a '-', an 'i' turns
                    // case-ignoring off.
                    while (at < p.size() && p[at] != ')' && p[at] != ':') {
                        const char option = p[at++];
                        if (option == '-') {
                            on = false;
                        } else if (option == 'i') {
                            ignore_case = on;
                        } else if (option == 'x' && on) {
                            return anywhere;  // spaces and comments would be read as characters
                        } else if (std::string_view("mxWDSPCLIa").find(option) == std::string_view::npos) {
                            return anywhere;  // absent operators, conditionals, ...
                        }
                    }
                    if (at >= p.size()) {
                        return anywhere;
                    }
                    pos = at + 1;
                    // In the "(?i)" form the current group switches case for what follows; the
                    // flush leaves no pending atom, so a quantifier right after it gives up.
                    if (p[at] == ')') {
                        group.flush();
                        group.ignore_case = ignore_case;
                        continue;
                    }
                    inner.ignore_case = ignore_case;
                }
                groups.push_back(inner);
                continue;
            }
            case ')': {
                // A ')' with no open group is unbalanced.
                if (groups.size() == 1) {
                    return anywhere;
                }
                group.end_alternative();
                Group& outer = groups[groups.size() - 2];
                // The closed group becomes one atom of the enclosing group, carrying its start
                // set, whether it may be empty, and its requirements when it had one alternative.
                if (group.behind_or_negative) {
                    outer.push(FirstBytes{}, true);
                } else {
                    outer.push(group.alternatives, group.alternatives_empty, group.alternative_required);
                }
                groups.pop_back();
                ++pos;
                continue;
            }
            case '|':
                group.end_alternative();
                ++pos;
                continue;
            case '*':
            case '?':
            case '+': {
                // A quantifier with nothing before it gives up. '*' and '?' make the atom
                // optional, '+' keeps it required; the atom stays pending, so in "a+?" the '?'
                // applies too and the atom is read as optional, which only widens the result.
                if (!group.pending) {
                    return anywhere;
                }
                if (ch != '+') {
                    group.atom_empty = true;
                }
                ++pos;
                continue;
            }
            case '{': {
                // A valid interval with minimum 0 makes the atom optional; a brace that is not an
                // interval is a literal '{'.
                if (const auto low = read_interval(p, pos)) {
                    if (!group.pending) {
                        return anywhere;
                    }
                    if (*low == 0) {
                        group.atom_empty = true;
                    }
                    continue;
                }
                FirstBytes set;
                add_code(set, '{', group.ignore_case);
                group.push(set, false);
                ++pos;
                continue;
            }
            case '^':
            case '$':
                // Anchors match no byte and may be empty, so they leave the start set and
                // requirements as they were.
                group.push(FirstBytes{}, true);
                ++pos;
                continue;
            case '.':
                group.push(every_byte(), false);
                ++pos;
                continue;
            case '[': {
                auto set = read_class(p, pos, group.ignore_case);
                if (!set) {
                    return anywhere;
                }
                group.push(*set, false);
                continue;
            }
            case '\\': {
                const Escape escape = read_escape(p, pos, false);
                switch (escape.kind) {
                    case Escape::Kind::code: {
                        FirstBytes set;
                        add_code(set, escape.code, group.ignore_case);
                        group.push(set, false);
                        break;
                    }
                    case Escape::Kind::set:
                        group.push(escape.set, false);
                        break;
                    case Escape::Kind::zero_width:
                        group.push(FirstBytes{}, true);
                        break;
                    case Escape::Kind::reference:
                        // A reference may match any text, including none.
                        group.push(every_byte(), true);
                        break;
                    case Escape::Kind::unknown:
                        return anywhere;
                }
                continue;
            }
            default: {
                FirstBytes set;
                // A literal character; every non-ASCII one is read as 0x80.
                add_code(set, read_literal(p, pos), group.ignore_case);
                group.push(set, false);
                continue;
            }
        }
    }
    // An unclosed group gives up.
    if (groups.size() != 1) {
        return anywhere;
    }
    Group& top = groups.back();
    top.end_alternative();
    PatternStart out;
    // The start set counts only if no alternative may match empty; otherwise out keeps its default
    // start.
    if (!top.alternatives_empty) {
        out.bits = top.alternatives.bits;
        out.anywhere = false;
    }
    // Requirements come only from a single top-level alternative.
    for (std::size_t i = 0; i < top.alternative_required.size; ++i) {
        out.required.push_back(top.alternative_required.entries[i].bits);
    }
    return out;
}

}  // namespace highlight
