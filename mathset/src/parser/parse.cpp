/*
 * Turns a TeX-style math string into a MathNode tree. `run` preprocesses, tokenizes, expands
 * macros and applies group rules to the input. It then strips one matching pair of outer math
 * delimiters and wraps top-level row breaks in a gathered environment before handing the tokens to
 * a `detail::Parser`. The parser does not recurse: `drive` keeps an explicit stack of Frames, and
 * each frame kind has a step function that returns Push, Continue, Done or an error. A Done node
 * is handed to the parent as `pending`, and the parent resumes at its saved `phase`. Text spans
 * reparse their inner math with a child Parser that shares the options, the depth budget and the
 * colour table.
 */
#include "mathset/parser/parse.h"

#include <algorithm>

#include "mathset/parser/group_rules.h"
#include "mathset/parser/lexicon.h"
#include "mathset/parser/macros.h"
#include "mathset/parser/text.h"
#include "mathset/utf8.h"
#include "parser.h"

namespace mathset {

namespace detail {

using K = Token::Kind;

bool Stop::hits(const Token& t) const {
    switch (t.kind) {
        case K::EndGroup:
            return brace;
        case K::AlignTab:
            return amp;
        case K::Command:
            return (row && (t.text == "\\" || t.text == "cr")) ||
                   (right && (t.text == "right" || t.text == "middle")) || (end && t.text == "end");
        case K::Char:
            return bracket && t.ch == U']';
        default:
            return false;
    }
}

// Lookup order: the table this parser owns once a colour was defined, then the table borrowed from
// an outer parser, then the built-in table.
const ColorTable& Parser::colors() const {
    if (own_colors) {
        return *own_colors;
    }
    return colors_in ? *colors_in : builtin_colors();
}

// Copy on write. The first write copies whichever table is visible now into `own_colors`, so a
// borrowed table is only read and never changed.
ColorTable& Parser::writable_colors() {
    if (!own_colors) {
        own_colors = colors();
    }
    return *own_colors;
}

namespace {

// The prime one more stroke long than ch, or 0 when ch is no prime or has no longer form.
char32_t joined_prime(char32_t ch) {
    // Chain of primes: ′ → ″ → ‴ → ⁗. The quadruple prime maps to 0, so a fifth prime starts a new
    // atom after it.
    switch (ch) {
        case U'\u2032':
            return U'\u2033';
        case U'\u2033':
            return U'\u2034';
        case U'\u2034':
            return U'\u2057';
        default:
            return 0;
    }
}

// Marks anything that begins a script: ^, _, an apostrophe prime, or a Unicode superscript
// character.
bool is_script_start(const Token& t) {
    return t.kind == K::Superscript || t.kind == K::Subscript || t.is_char(U'\'') ||
           (t.kind == K::Char && lexicon::is_superscript_char(t.ch));
}

// Covers \left, \right, \middle and the sizing commands. Each is followed by a delimiter token
// that the paren scan must not count as a parenthesis.
bool is_delimiter_word(const Token& t) {
    if (t.kind != K::Command) {
        return false;
    }
    const std::string& n = t.text;
    return n == "left" || n == "right" || n == "middle" || delim_size_from_command(n).has_value();
}

// The ] closing the [ at `at`, counting nested optional arguments; none at a stray } or the end.
std::optional<std::size_t> option_end(const Tokens& tokens, std::size_t at) {
    // `braces` tracks {} depth, and ] or nested [ only count at depth 0. `levels` counts open
    // optional arguments. Example: for `[ \sqrt [ 3 ] ]` with at=0, levels rises to 2 at the inner
    // [, drops to 1 at the first ], and the second ] returns its index.
    std::size_t braces = 0;
    std::size_t levels = 1;
    for (std::size_t i = at + 1; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == K::BeginGroup) {
            ++braces;
        } else if (t.kind == K::EndGroup) {
            if (braces == 0) {
                return std::nullopt;
            }
            --braces;
        } else if (braces == 0 && takes_option(t)) {
            std::size_t j = i + 1;
            while (j < tokens.size() && tokens[j].kind == K::Space) {
                ++j;
            }
            if (j < tokens.size() && tokens[j].is_char(U'[')) {
                ++levels;
                i = j;
            }
        } else if (braces == 0 && t.is_char(U']')) {
            if (--levels == 0) {
                return i;
            }
        }
    }
    return std::nullopt;
}

// Does the ( at `from` close with a ) that is followed by a script? Every walk records the fate of the
// inner parentheses it passes, and later walks jump over parentheses already known, which keeps runs
// of thousands of `(` linear.
bool paren_script_match(Parser& p, std::size_t from) {
    // The memo holds one entry per token. It is rebuilt whenever the token vector has a different
    // size, as happens with a child parser's tokens.
    const Tokens& tokens = p.tokens;
    if (p.paren_memo.size() != tokens.size()) {
        p.paren_memo.assign(tokens.size(), ParenMemo{});
    }
    // Entries are keyed by the active stop set, because different stops can end a walk at
    // different places. `known` trusts only entries made under the same key.
    const std::uint8_t key = p.stop.bits();
    auto known = [&](std::size_t j) -> const ParenMemo* {
        const ParenMemo& m = p.paren_memo[j];
        return m.valid && m.stop == key ? &m : nullptr;
    };
    auto skip_spaces = [&](std::size_t i) {
        while (i < tokens.size() && tokens[i].kind == K::Space) {
            ++i;
        }
        return i;
    };
    auto script_after = [&](std::size_t close) {
        std::size_t j = skip_spaces(close + 1);
        return j < tokens.size() && is_script_start(tokens[j]);
    };
    // This paren was already resolved by an earlier walk, so only the token after its ) still
    // needs checking.
    if (const ParenMemo* m = known(from)) {
        return m->matched && script_after(m->at);
    }
    std::vector<std::size_t> open;  // parentheses opened during this walk, innermost last
    // When the walk fails, every parenthesis still open inside it fails too, because each would
    // hit the same stop, stray } or end. Marking them unmatched keeps later walks from rescanning
    // them.
    auto no_match = [&] {
        for (std::size_t j : open) {
            p.paren_memo[j] = ParenMemo{true, false, key, 0};
        }
        return false;
    };
    std::size_t braces = 0;
    for (std::size_t i = from; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == K::BeginGroup) {
            ++braces;
            continue;
        }
        if (t.kind == K::EndGroup) {
            if (braces == 0) {
                return no_match();
            }
            --braces;
            continue;
        }
        // Parentheses inside braces belong to the group and never pair with ones outside it.
        if (braces > 0) {
            continue;
        }
        if (p.stop.hits(t)) {
            return no_match();
        }
        // Stepping onto the delimiter keeps `\left(` or `\big)` out of the parenthesis count.
        if (is_delimiter_word(t)) {
            i = skip_spaces(i + 1);  // now at the delimiter, which the loop steps over
            continue;
        }
        // An optional argument is skipped as a unit. An unclosed [ means the outer ( cannot match
        // either.
        if (takes_option(t)) {
            std::size_t j = skip_spaces(i + 1);
            if (j < tokens.size() && tokens[j].is_char(U'[')) {
                auto end = option_end(tokens, j);
                if (!end) {
                    return no_match();
                }
                i = *end;
            }
            continue;
        }
        // An inner parenthesis that is already known is jumped over to its ). If it is known to be
        // unmatched, the outer one fails as well.
        if (t.is_char(U'(')) {
            if (i != from) {
                if (const ParenMemo* m = known(i)) {
                    if (!m->matched) {
                        return no_match();
                    }
                    i = m->at;  // its `)`; the depth is unchanged
                    continue;
                }
            }
            open.push_back(i);
        } else if (t.is_char(U')') && !open.empty()) {
            std::size_t j = open.back();
            open.pop_back();
            // Records the innermost pair. Example: for `((a)b)^2` walked from 0, the ) at 3
            // records entry 1 as matched at 3, the ) at 5 records entry 0, and the ^ after it
            // gives true.
            p.paren_memo[j] = ParenMemo{true, true, key, i};
            if (j == from) {
                return script_after(i);
            }
        }
    }
    return no_match();
}

// Maps characters to TeX atom classes for spacing: ! and ? count as Close, : as Rel, and anything
// not listed as Ord.
AtomKind char_class(char32_t c) {
    switch (c) {
        case U',':
        case U';':
            return AtomKind::Punct;
        case U'!':
        case U'?':
            return AtomKind::Close;
        case U':':
            return AtomKind::Rel;
        case U'(':
        case U'[':
        case U'{':
            return AtomKind::Open;
        case U')':
        case U']':
        case U'}':
            return AtomKind::Close;
        case U'*':
        case U'+':
        case U'-':
        case U'\u00B1':
        case U'\u00B7':
        case U'\u00D7':
        case U'\u00F7':
        case U'\u2213':
            return AtomKind::Bin;
        case U'<':
        case U'=':
        case U'>':
        case U'\u2248':
        case U'\u2260':
        case U'\u2261':
        case U'\u2264':
        case U'\u2265':
            return AtomKind::Rel;
        default:
            return AtomKind::Ord;
    }
}

// Used only when `options.unicode_names` is set. Both the middle dot and the dot operator become
// "cdot".
std::optional<std::string_view> unicode_name(char32_t c) {
    switch (c) {
        case U'\u00B7':
        case U'\u22C5':
            return "cdot";
        case U'\u00D7':
            return "times";
        case U'\u0393':
            return "Gamma";
        case U'\u03B1':
            return "alpha";
        case U'\u03C0':
            return "pi";
        case U'\u221E':
            return "infty";
        case U'\u2260':
            return "neq";
        case U'\u2264':
            return "leq";
        case U'\u2265':
            return "geq";
        default:
            return std::nullopt;
    }
}

bool is_ascii_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// A single item is returned unwrapped, and an empty list yields an empty Row.
MathNode wrap_row(std::vector<MathNode> items) {
    if (items.size() == 1) {
        return std::move(items.front());
    }
    return node::Row{std::move(items)};
}

// Precondition: `pending` holds a value. Clearing it means the next step cannot consume the same
// child twice.
MathNode take(std::optional<MathNode>& pending) {
    MathNode n = std::move(*pending);
    pending.reset();
    return n;
}

}  // namespace

// Commands whose optional [ ] argument must be skipped whole by the bracket and paren scans.
bool takes_option(const Token& t) {
    if (t.kind != K::Command) {
        return false;
    }
    const std::string& n = t.text;
    return n == "sqrt" || n == "color" || n == "colorbox" || n == "textcolor" || n == "fcolorbox" ||
           n == "xleftarrow" || n == "xrightarrow";
}

namespace {

// The last \limits or \nolimits after an operator; other nuclei ignore it.
void set_limits_mode(MathNode& n, LimitsMode mode) {
    std::visit(
        [mode](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, node::Op> || std::is_same_v<T, node::Sum> ||
                          std::is_same_v<T, node::Prod> || std::is_same_v<T, node::Integral> ||
                          std::is_same_v<T, node::Lim>) {
                v.mode = mode;
            } else if constexpr (std::is_same_v<T, node::Class>) {
                if (v.kind == AtomKind::Op) {
                    v.mode = mode;
                }
            }
        },
        n.v);
}

}  // namespace

MathNode apply_scripts(Box base, Box sub, Box sup) {
    // Sum, Integral and Prod take the scripts as their limits, but only while both limits are
    // empty. Otherwise they fall through to an ordinary script node around the operator. Example:
    // `\sum_{i}^{n}` becomes Sum{lower i, upper n}.
    if (auto* s = base->get<node::Sum>(); s && !s->lower && !s->upper) {
        s->lower = std::move(sub);
        s->upper = std::move(sup);
        return std::move(*base);
    }
    if (auto* s = base->get<node::Integral>(); s && !s->lower && !s->upper) {
        s->lower = std::move(sub);
        s->upper = std::move(sup);
        return std::move(*base);
    }
    if (auto* s = base->get<node::Prod>(); s && !s->lower && !s->upper) {
        s->lower = std::move(sub);
        s->upper = std::move(sup);
        return std::move(*base);
    }
    // Lim takes only a lower limit. A superscript becomes a plain Sup around the filled Lim.
    if (auto* l = base->get<node::Lim>(); l && !l->lower) {
        l->lower = std::move(sub);
        if (sup) {
            return node::Sup{std::move(base), std::move(sup)};
        }
        return std::move(*base);
    }
    // An over- or underbrace with any script becomes OverUnder, with the superscript above and the
    // subscript below.
    if (auto* a = base->get<node::Accent>();
        a && (a->kind == AccentKind::Overbrace || a->kind == AccentKind::Underbrace) && (sub || sup)) {
        return node::OverUnder{std::move(base), std::move(sup), std::move(sub)};
    }
    if (sub && sup) {
        return node::SubSup{std::move(base), std::move(sub), std::move(sup)};
    }
    if (sup) {
        return node::Sup{std::move(base), std::move(sup)};
    }
    if (sub) {
        return node::Sub{std::move(base), std::move(sub)};
    }
    return std::move(*base);
}

// Counted frames raise `depth` and fail once it reaches `max_depth`, before anything is pushed.
// Helper frames push without counting. `counts` is stored so `drive` undoes exactly the increments
// that were made.
std::optional<ParseError> Parser::push(std::vector<Frame>& stack, Frame frame, bool counts) {
    if (counts) {
        if (depth >= max_depth) {
            return ParseError::malformed("input nests deeper than " + std::to_string(max_depth) + " levels");
        }
        ++depth;
    }
    frame.counts = counts;
    stack.push_back(std::move(frame));
    return std::nullopt;
}

std::expected<MathNode, ParseError> Parser::parse_top() {
    std::vector<Frame> stack;
    // The root list counts as the first nesting level.
    if (auto err = push(stack, Frame::of(FrameKind::List), true)) {
        return std::unexpected(*err);
    }
    return drive(stack);
}

// Nested input grows the `stack` vector rather than the call stack. Each turn steps the top frame.
// Push adds a child, Continue steps again, and Done pops the frame and passes its node as
// `pending` to the new top, which resumes in its saved phase. The node of the last frame to pop is
// the result. Any error stops the loop at once.
std::expected<MathNode, ParseError> Parser::drive(std::vector<Frame>& stack) {
    std::optional<MathNode> pending;
    for (;;) {
        if (stack.empty()) {
            return std::unexpected(ParseError::malformed("internal: empty parse stack"));
        }
        Step s = step(stack.back(), pending);
        if (auto* err = std::get_if<ParseError>(&s)) {
            return std::unexpected(std::move(*err));
        }
        if (auto* p = std::get_if<Push>(&s)) {
            if (auto err = push(stack, std::move(p->frame), p->counts)) {
                return std::unexpected(*err);
            }
            continue;
        }
        if (std::holds_alternative<Continue>(s)) {
            continue;
        }
        auto& done = std::get<Done>(s);
        // The `depth > 0` guard keeps the unsigned counter from wrapping if depth was started
        // lower by a caller.
        if (stack.back().counts && depth > 0) {
            --depth;
        }
        stack.pop_back();
        if (stack.empty()) {
            return std::move(done.node);
        }
        pending = std::move(done.node);
    }
}

namespace {

std::optional<StyleLevel> style_switch(const Token& t) {
    if (t.kind != K::Command) {
        return std::nullopt;
    }
    if (t.text == "displaystyle") {
        return StyleLevel::Display;
    }
    if (t.text == "textstyle") {
        return StyleLevel::Text;
    }
    if (t.text == "scriptstyle") {
        return StyleLevel::Script;
    }
    if (t.text == "scriptscriptstyle") {
        return StyleLevel::ScriptScript;
    }
    return std::nullopt;
}

// kScan reads items. kItem waits for one atom. kColour waits for the list after \color or a style
// switch; it wraps that list and then ends this list, because the inner list already read up to
// the same stop. Example: `a \color{red} b c` gives Row[a, Color(Row[b, c])].
Step step_list(Parser& p, Frame& f, std::optional<MathNode>& pending) {
    enum { kScan = 0, kItem = 1, kColour = 2 };
    if (f.phase == kItem || f.phase == kColour) {
        if (!pending) {
            return fail("internal: missing child value");
        }
        MathNode child = take(pending);
        if (f.phase == kColour) {
            if (f.pending_style) {
                f.items.push_back(node::Style{box(std::move(child)), *f.pending_style});
            } else if (f.pending_color) {
                f.items.push_back(node::Color{box(std::move(child)), *f.pending_color});
            } else {
                return fail("internal: color");
            }
            return Done{wrap_row(std::move(f.items))};
        }
        f.items.push_back(std::move(child));
        f.phase = kScan;
    }
    for (;;) {
        const Token* t = p.peek_past_spaces();
        // The stop token is not consumed here. The frame that opened this list, such as a group,
        // \right or an environment, reads it.
        if (!t || f.stop.hits(*t)) {
            // One item is returned unwrapped, and no items give an empty Row.
            if (f.items.size() == 1) {
                return Done{std::move(f.items.front())};
            }
            return Done{node::Row{std::move(f.items)}};
        }
        if (t->kind == K::MathShift || t->kind == K::DisplayShift) {
            return fail("unexpected math shift");
        }
        // \definecolor adds no node. It only updates this parser's colour table, so scanning goes
        // on.
        if (t->is_command("definecolor")) {
            p.bump();
            if (auto err = p.parse_definecolor()) {
                return *err;
            }
            continue;
        }
        if (t->is_command("color")) {
            p.bump();
            auto c = p.parse_color_from_cmd();
            if (!c) {
                return c.error();
            }
            f.pending_color = *c;
            f.phase = kColour;
            return push_list(f.stop, true);
        }
        // A style switch holds for the rest of the list, like \color.
        if (auto level = style_switch(*t)) {
            p.bump();
            f.pending_style = *level;
            f.phase = kColour;
            return push_list(f.stop, true);
        }
        // Publishes the list's stop set so that `paren_script_match`, called from the atom step,
        // walks under the same stops.
        p.stop = f.stop;
        f.phase = kItem;
        return push_frame(FrameKind::Atom, false);
    }
}

// Phase 0 consumes { and pushes a list that stops at }. Phase 1 requires that } and consumes it. A
// group reached through an argument pushes its list uncounted, because the Arg frame above it was
// already counted.
Step step_group(Parser& p, Frame& f, std::optional<MathNode>& pending) {
    if (f.phase == 0) {
        const Token* t = p.peek_past_spaces();
        if (!t || t->kind != K::BeginGroup) {
            return fail("expected '{'");
        }
        p.bump();
        f.phase = 1;
        Stop s;
        s.brace = true;
        return push_list(s, !f.from_arg);
    }
    if (!pending) {
        return fail("internal: missing child value");
    }
    const Token* t = p.peek_past_spaces();
    if (!t || t->kind != K::EndGroup) {
        return fail("unmatched '{'");
    }
    p.bump();
    return Done{take(pending)};
}

// An argument is a braced group, a whole parenthesised run, or a single nucleus. So `x^(a+b)`
// takes the full parenthesis, while `x^ab` takes only a.
Step step_arg(Parser& p, Frame& f, std::optional<MathNode>& pending) {
    if (f.phase == 0) {
        const Token* t = p.peek_past_spaces();
        if (!t) {
            return fail("missing argument");
        }
        f.phase = 1;
        if (t->kind == K::BeginGroup) {
            Frame g = Frame::of(FrameKind::Group);
            g.from_arg = true;
            return Push{std::move(g), false};
        }
        if (t->is_char(U'(')) {
            return push_frame(FrameKind::Paren, false);
        }
        return push_frame(FrameKind::Nucleus, false);
    }
    if (!pending) {
        return fail("internal: missing child value");
    }
    return Done{take(pending)};
}

// Phase 0 picks the nucleus. A ( becomes a Paren run only when its group is followed by a script,
// so `(a+b)^2` scripts the whole parenthesis; otherwise the ( is a lone Open atom. Phase 1 reads
// \limits or \nolimits (the last one wins) and pushes a Scripts frame on the nucleus. Phase 2
// returns the scripted result.
Step step_atom(Parser& p, Frame& f, std::optional<MathNode>& pending) {
    switch (f.phase) {
        case 0: {
            const Token* t = p.peek_past_spaces();
            f.phase = 1;
            if (t && t->is_char(U'(') && paren_script_match(p, p.pos)) {
                return push_frame(FrameKind::Paren, true);
            }
            return push_frame(FrameKind::Nucleus, false);
        }
        case 1: {
            if (!pending) {
                return fail("internal: missing child value");
            }
            MathNode nucleus = take(pending);
            std::optional<LimitsMode> limits;
            for (;;) {
                const Token* t = p.peek_past_spaces();
                if (t && (t->is_command("limits") || t->is_command("nolimits"))) {
                    limits = t->text == "limits" ? LimitsMode::Limits : LimitsMode::NoLimits;
                    p.bump();
                    continue;
                }
                break;
            }
            if (limits) {
                set_limits_mode(nucleus, *limits);
            }
            Frame s = Frame::of(FrameKind::Scripts);
            s.base = box(std::move(nucleus));
            f.phase = 2;
            return Push{std::move(s), false};
        }
        default:
            if (!pending) {
                return fail("internal: missing child value");
            }
            return Done{take(pending)};
    }
}

// Commands go through `classify`, which returns a finished node, an error, or a Cmd state machine.
// That machine is pushed as a Cmd frame and run by `step_cmd`, and phase 1 returns its result.
Step step_nucleus(Parser& p, Frame& f, std::optional<MathNode>& pending) {
    if (f.phase == 1) {
        if (!pending) {
            return fail("internal: missing child value");
        }
        return Done{take(pending)};
    }
    const Token* t = p.peek_past_spaces();
    if (!t) {
        return fail("unexpected end of input");
    }
    if (t->kind == K::Command) {
        std::string name = t->text;
        p.bump();
        p.skip_spaces();
        Classified c = classify(p, name);
        if (auto* err = std::get_if<ParseError>(&c)) {
            return std::move(*err);
        }
        if (auto* n = std::get_if<MathNode>(&c)) {
            return Done{std::move(*n)};
        }
        Frame cf = Frame::of(FrameKind::Cmd);
        cf.cmd = std::move(std::get<std::unique_ptr<Cmd>>(c));
        f.phase = 1;
        return Push{std::move(cf), false};
    }
    if (t->kind == K::BeginGroup) {
        f.phase = 1;
        return push_frame(FrameKind::Group, false);
    }
    // The script token is left unread, so the Scripts frame pushed next attaches it to the empty
    // base.
    if (is_script_start(*t)) {
        // A script with nothing before it gets an empty base, as in TeX.
        return Done{node::Row{}};
    }
    if (t->kind != K::Char) {
        return fail("unexpected token " + t->display());
    }
    char32_t c = t->ch;
    if (c == U'~') {
        // A tie: an unbreakable interword space.
        p.bump();
        return Done{node::Space{SpaceKind::Control, {}}};
    }
    if (c == U'\u2212') {
        p.bump();
        return Done{node::Atom{U'-', AtomKind::Bin}};
    }
    if (c == U'\u221A') {
        p.bump();
        Frame cf = Frame::of(FrameKind::Cmd);
        cf.cmd = sqrt_without_index();
        f.phase = 1;
        return Push{std::move(cf), false};
    }
    // `ident_mark` holds the end of the last letter run that matched no identifier. Letters before
    // it are read one at a time without rescanning. Example: for "xyz" with no match, the scan at
    // x sets the mark to 3, and y and z become single atoms.
    if (p.options.bare_identifiers && is_ascii_letter(c) && p.pos >= p.ident_mark) {
        std::size_t end = p.pos;
        std::string word;
        while (end < p.tokens.size() && p.tokens[end].kind == K::Char && is_ascii_letter(p.tokens[end].ch)) {
            word += static_cast<char>(p.tokens[end].ch);
            ++end;
        }
        if (auto n = lexicon::bare_identifier(word, p.cases_depth > 0)) {
            p.pos = end;
            return Done{std::move(*n)};
        }
        p.ident_mark = end;
    }
    // The = must be the very next token, with no space between. Both tokens are consumed.
    if (p.options.ascii_relations && (c == U'!' || c == U'<' || c == U'>') && p.pos + 1 < p.tokens.size() &&
        p.tokens[p.pos + 1].is_char(U'=')) {
        p.pos += 2;
        return Done{node::Symbol{c == U'!' ? "neq" : c == U'<' ? "leq" : "geq"}};
    }
    if (p.options.unicode_names) {
        if (auto name = unicode_name(c)) {
            p.bump();
            return Done{node::Symbol{std::string(*name)}};
        }
    }
    p.bump();
    return Done{node::Atom{c, char_class(c)}};
}

// Reads ( ... ) into one Row of atoms. A nested ( that has no script after its group joins this
// row and raises `open`. Every other token, including a ( whose group has a script, is parsed as
// an Atom child in phase 2. Spaces after each ) are skipped, and the row ends when `open` reaches
// 0.
Step step_paren(Parser& p, Frame& f, std::optional<MathNode>& pending) {
    if (f.phase == 0) {
        const Token* t = p.peek_past_spaces();
        if (!t || !t->is_char(U'(')) {
            return fail("expected '('");
        }
        p.bump();
        f.items.push_back(node::Atom{U'(', AtomKind::Open});
        f.open = 1;
        f.phase = 1;
    } else if (f.phase == 2) {
        if (!pending) {
            return fail("internal: missing child value");
        }
        f.items.push_back(take(pending));
        f.phase = 1;
    }
    for (;;) {
        const Token* t = p.peek_past_spaces();
        if (!t) {
            return fail("unmatched '('");
        }
        if (t->is_char(U'(') && !paren_script_match(p, p.pos)) {
            p.bump();
            f.items.push_back(node::Atom{U'(', AtomKind::Open});
            ++f.open;
            continue;
        }
        if (t->is_char(U')')) {
            p.bump();
            p.skip_spaces();
            f.items.push_back(node::Atom{U')', AtomKind::Close});
            if (--f.open == 0) {
                return Done{wrap_row(std::move(f.items))};
            }
            continue;
        }
        f.phase = 2;
        return push_frame(FrameKind::Atom, false);
    }
}

// Uses `peek` rather than `peek_past_spaces`, so only superscript characters that directly touch
// each other form one row.
MathNode superscript_run(Parser& p) {
    std::vector<MathNode> atoms;
    while (const Token* t = p.peek()) {
        if (t->kind != K::Char || !lexicon::is_superscript_char(t->ch)) {
            break;
        }
        atoms.push_back(lexicon::superscript_atom(t->ch));
        p.bump();
    }
    return wrap_row(std::move(atoms));
}

// Collects scripts after `base` in any order. Primes build up in `sup`. A later ^ or superscript
// run folds the base and its scripts into a new base first, so `f'^2` becomes Sup(Sup(f, ′), 2). A
// second ^ without primes is an error. A _ after primes does not fold, so `f'_1` becomes SubSup(f,
// 1, ′).
Step step_scripts(Parser& p, Frame& f, std::optional<MathNode>& pending) {
    enum { kScan = 0, kSup = 1, kSub = 2 };
    if (f.phase != kScan) {
        if (!pending) {
            return fail("internal: missing child value");
        }
        (f.phase == kSup ? f.sup : f.sub) = box(take(pending));
        f.phase = kScan;
    }
    auto fold = [&] {
        f.base = box(apply_scripts(std::move(f.base), std::move(f.sub), std::move(f.sup)));
        f.sub.reset();
        f.sup.reset();
        f.primes = false;
    };
    for (;;) {
        const Token* t = p.peek_past_spaces();
        if (t && t->kind == K::Superscript) {
            p.bump();
            p.skip_spaces();
            if (f.primes) {
                fold();
            } else if (f.sup) {
                return fail("double superscript");
            }
            f.phase = kSup;
            return push_frame(FrameKind::Arg, true);
        }
        if (t && t->kind == K::Subscript) {
            p.bump();
            if (f.sub) {
                return fail("double subscript");
            }
            f.phase = kSub;
            return push_frame(FrameKind::Arg, true);
        }
        if (t && t->is_char(U'\'')) {
            p.bump();
            MathNode prime = p.options.prime_symbol ? MathNode(node::Symbol{"prime"})
                                                    : MathNode(node::Atom{U'\u2032', AtomKind::Ord});
            // Primes in a row join into the font's double, triple and quadruple prime.
            auto* last = f.sup && f.primes ? f.sup->get<node::Atom>() : nullptr;
            if (!last && f.sup && f.primes) {
                if (auto* row = f.sup->get<node::Row>(); row && !row->items.empty()) {
                    last = row->items.back().get<node::Atom>();
                }
            }
            // The last prime atom grows in place: `f'''` ends as one ‴ atom. Symbol primes, used
            // under `prime_symbol`, are never joined.
            if (last && prime.is<node::Atom>() && joined_prime(last->ch)) {
                last->ch = joined_prime(last->ch);
            } else if (!f.sup) {
                f.sup = box(std::move(prime));
            } else if (auto* row = f.sup->get<node::Row>(); f.primes && row) {
                row->items.push_back(std::move(prime));
            } else {
                // A superscript set before the primes is combined with them in one row. Example:
                // `f^{a}'` gives the superscript Row[a, ′].
                node::Row r;
                r.items.push_back(std::move(*f.sup));
                r.items.push_back(std::move(prime));
                f.sup = box(std::move(r));
            }
            f.primes = true;
            continue;
        }
        if (t && t->kind == K::Char && lexicon::is_superscript_char(t->ch)) {
            if (f.primes) {
                fold();
            } else if (f.sup) {
                return fail("double superscript");
            }
            f.sup = box(superscript_run(p));
            continue;
        }
        // Any other token ends the scripts, and they are applied to the base once.
        return Done{apply_scripts(std::move(f.base), std::move(f.sub), std::move(f.sup))};
    }
}

}  // namespace

// Routes the top frame to the step function for its kind. A Cmd frame must carry its command
// state.
Step Parser::step(Frame& f, std::optional<MathNode>& pending) {
    switch (f.kind) {
        case FrameKind::List:
            return step_list(*this, f, pending);
        case FrameKind::Group:
            return step_group(*this, f, pending);
        case FrameKind::Arg:
            return step_arg(*this, f, pending);
        case FrameKind::Atom:
            return step_atom(*this, f, pending);
        case FrameKind::Nucleus:
            return step_nucleus(*this, f, pending);
        case FrameKind::Paren:
            return step_paren(*this, f, pending);
        case FrameKind::Scripts:
            return step_scripts(*this, f, pending);
        case FrameKind::Cmd:
            if (!f.cmd) {
                return fail("internal: missing command");
            }
            return step_cmd(*f.cmd, *this, pending);
    }
    return fail("internal: frame");
}

namespace {

// After a nested parse, any token other than spaces that is still unread is an error.
std::optional<ParseError> leftover(Parser& p) {
    p.skip_spaces();
    if (const Token* t = p.peek()) {
        return ParseError::malformed("unexpected leftover token " + t->display());
    }
    return std::nullopt;
}

}  // namespace

// Reads a braced group back into text and consumes its closing }. Source spelling rebuilds TeX
// source: it keeps backslashes and the ^ _ & $ tokens and ends control words with a space. Name
// spelling turns escaped single characters such as \# into the character itself and rejects
// script, alignment and shift tokens.
std::expected<std::string, ParseError> Parser::group_spelled(GroupSpelling spelling) {
    const Token* t = peek_past_spaces();
    if (!t || t->kind != K::BeginGroup) {
        return std::unexpected(ParseError::malformed("expected '{'"));
    }
    bump();
    const bool source = spelling == GroupSpelling::Source;
    std::string out;
    // This local `depth` shadows the parser's nesting counter and only counts inner braces.
    std::size_t depth = 0;
    for (;;) {
        const Token* x = bump();
        if (!x) {
            return std::unexpected(ParseError::malformed("unmatched '{'"));
        }
        switch (x->kind) {
            case K::Char:
                append_utf8(out, x->ch);
                break;
            case K::Space:
                out += ' ';
                break;
            case K::Command: {
                // A control word starts with an ASCII letter. Anything else is a control symbol
                // such as \# or \,.
                const char first = x->text.empty() ? '\0' : x->text[0];
                const bool word = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
                if (!source && !word && decode_utf8(x->text).size() == 1) {
                    out += x->text;  // an escaped character (\#, \{) stands for itself in a name
                    break;
                }
                out += '\\';
                out += x->text;
                if (source && word) {
                    out += ' ';  // ends the control word; the text reader drops it again
                }
                break;
            }
            case K::BeginGroup:
                ++depth;
                out += '{';
                break;
            case K::EndGroup:
                if (depth == 0) {
                    return out;
                }
                --depth;
                out += '}';
                break;
            case K::Superscript:
            case K::Subscript:
            case K::AlignTab:
            case K::MathShift:
            case K::DisplayShift:
                if (!source) {
                    return std::unexpected(
                        ParseError::malformed("unexpected token " + x->display() + " in group text"));
                }
                out += x->kind == K::Superscript ? "^"
                       : x->kind == K::Subscript ? "_"
                       : x->kind == K::AlignTab  ? "&"
                       : x->kind == K::MathShift ? "$"
                                                 : "$$";
                break;
        }
    }
}

// Spells the group back as source, then `lex_body` splits it into text and nested math. Each math
// span is tokenized, run through group_rules (but not macro expansion) and parsed by a fresh
// Parser with the same options.
std::expected<TextRun, ParseError> Parser::text_run() {
    auto source = group_spelled(GroupSpelling::Source);
    if (!source) {
        return std::unexpected(source.error());
    }
    std::string body = std::move(*source);
    // The budget is the smaller of `text_limit` and the levels left under `max_depth`. Example:
    // with max_depth 100, depth 40 and text_limit 32, remaining is 60 and the budget is 32.
    std::uint64_t remaining = max_depth > depth ? max_depth - depth : 0;
    std::uint64_t budget = std::min(text_limit, remaining);
    const std::uint64_t limit = text_limit;
    const std::uint64_t max = max_depth;
    // If the overall depth cap is what limits the budget, the error reports `max_depth`. Otherwise
    // it reports the text limit.
    auto too_deep = [remaining, limit, max] {
        if (remaining <= limit) {
            return ParseError::malformed("input nests deeper than " + std::to_string(max) + " levels");
        }
        return ParseError::malformed("text nests deeper than 32 levels");
    };
    auto nested = [this](std::string_view src, std::size_t b) -> std::expected<MathNode, ParseError> {
        auto toks = tokenize(src);
        if (!toks) {
            return std::unexpected(toks.error());
        }
        Parser inner;
        inner.tokens = group_rules::apply(std::move(*toks));
        inner.max_depth = max_depth;
        // The inner parser starts with exactly `b` levels left. Example: with max_depth 100 and b
        // 32, its depth starts at 68.
        inner.depth = max_depth > b ? max_depth - b : 0;
        inner.text_limit = b;
        inner.options = options;
        // The child reads this parser's current table. Its own table, once it defines a colour,
        // starts as a copy of this one and then replaces it.
        inner.colors_in = &colors();
        auto node = inner.parse_top();
        if (!node) {
            return node;
        }
        if (auto err = leftover(inner)) {
            return std::unexpected(*err);
        }
        // A \definecolor inside the span stays in force for the rest of the formula.
        if (inner.own_colors) {
            own_colors = std::move(inner.own_colors);
        }
        return node;
    };
    return lex_body(body, static_cast<std::size_t>(budget), nested, too_deep);
}

}  // namespace detail

namespace {

// The openers of inline and display math: \( , \[ , $ and $$.
bool opens_math(const Token& t) {
    return t.is_command("(") || t.is_command("[") || t.kind == Token::Kind::MathShift ||
           t.kind == Token::Kind::DisplayShift;
}

// \( pairs with \), \[ with \], and $ or $$ with a token of the same kind.
bool closes(const Token& open, const Token& close) {
    if (open.is_command("(")) {
        return close.is_command(")");
    }
    if (open.is_command("[")) {
        return close.is_command("]");
    }
    return open.kind == close.kind;
}

// The tail is erased first so that the leading index `b` is still valid for the second erase.
void trim_spaces(Tokens& t) {
    std::size_t b = 0;
    while (b < t.size() && t[b].kind == Token::Kind::Space) {
        ++b;
    }
    std::size_t e = t.size();
    while (e > b && t[e - 1].kind == Token::Kind::Space) {
        --e;
    }
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(e), t.end());
    t.erase(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(b));
}

// Does a row break stand outside every group and environment? Such a formula is a stack of centred lines.
// A formula of nothing but row breaks stays an error.
bool top_level_row_break(const Tokens& t) {
    std::size_t braces = 0;
    std::size_t envs = 0;
    bool content = false;
    bool row_break = false;
    for (const Token& x : t) {
        content = content || !(x.kind == Token::Kind::Space || x.is_command("\\"));
        if (x.kind == Token::Kind::BeginGroup) {
            ++braces;
        } else if (x.kind == Token::Kind::EndGroup) {
            braces -= braces > 0 ? 1 : 0;
        } else if (x.is_command("begin")) {
            ++envs;
        } else if (x.is_command("end")) {
            envs -= envs > 0 ? 1 : 0;
        } else if (braces == 0 && envs == 0 && x.is_command("\\")) {
            row_break = true;
        }
    }
    return row_break && content;
}

// Surrounds the tokens with `\begin{gathered}` and `\end{gathered}`, built from command, brace and
// letter tokens.
void wrap_in_lines(Tokens& t) {
    Tokens out;
    out.reserve(t.size() + 14);
    auto name = [&](std::string_view cmd) {
        out.push_back(Token::command(std::string(cmd)));
        out.push_back(Token::of(Token::Kind::BeginGroup));
        for (char ch : std::string_view("gathered")) {
            out.push_back(Token::of_char(static_cast<unsigned char>(ch)));
        }
        out.push_back(Token::of(Token::Kind::EndGroup));
    };
    name("begin");
    out.insert(out.end(), std::make_move_iterator(t.begin()), std::make_move_iterator(t.end()));
    name("end");
    t = std::move(out);
}

// Builds the token stream and parses it. The result goes into `out`, and the Parser is returned so
// callers can read the colours defined by \definecolor.
std::expected<detail::Parser, ParseError> run(std::string_view source, const ParseOptions& options,
                                              MathNode& out) {
    std::string text = preprocess(source);
    if (text.empty()) {
        return std::unexpected(ParseError::malformed("empty input"));
    }
    auto toks = tokenize(text);
    if (!toks) {
        return std::unexpected(toks.error());
    }
    auto expanded = expand_macros(std::move(*toks));
    if (!expanded) {
        return std::unexpected(expanded.error());
    }
    Tokens tokens = group_rules::apply(std::move(*expanded));
    trim_spaces(tokens);
    // One matching outer pair is removed, so `$x$` becomes `x`. A mismatched pair such as `\(x$`
    // is an error. A lone opener is left for the parser to reject.
    if (!tokens.empty() && opens_math(tokens.front())) {
        if (tokens.size() >= 2 && closes(tokens.front(), tokens.back())) {
            tokens.pop_back();
            tokens.erase(tokens.begin());
            trim_spaces(tokens);
        } else if (tokens.size() >= 2) {
            return std::unexpected(ParseError::malformed("unmatched math delimiter"));
        }
    }
    // A top-level row break turns the formula into centred gathered lines.
    if (top_level_row_break(tokens)) {
        wrap_in_lines(tokens);
    }
    detail::Parser p;
    p.tokens = std::move(tokens);
    p.max_depth = options.max_depth;
    p.options = options;
    auto node = p.parse_top();
    if (!node) {
        return std::unexpected(node.error());
    }
    // The whole input must be consumed. A leftover token, such as an unmatched }, is an error.
    p.skip_spaces();
    if (const Token* t = p.peek()) {
        return std::unexpected(ParseError::malformed("unexpected leftover token " + t->display()));
    }
    out = std::move(*node);
    return p;
}

}  // namespace

// Uses default options and discards the parser, along with any colours defined in the input.
std::expected<MathNode, ParseError> parse(std::string_view source) {
    MathNode out;
    auto p = run(source, ParseOptions{}, out);
    if (!p) {
        return std::unexpected(p.error());
    }
    return out;
}

// Also returns the colour table in force after parsing, including any \definecolor additions.
std::expected<ParseResult, ParseError> parse_with_options(std::string_view source,
                                                          const ParseOptions& options) {
    MathNode out;
    auto p = run(source, options, out);
    if (!p) {
        return std::unexpected(p.error());
    }
    return ParseResult{std::move(out), p->colors()};
}

}  // namespace mathset
