// The command and environment table: what every control sequence in nucleus position means.
#include <array>
#include <span>
#include <string_view>

#include "mathset/parser/lexicon.h"
#include "mathset/parser/rules.h"
#include "mathset/symbols.h"
#include "mathset/utf8.h"
#include "parser.h"

namespace mathset::detail {

namespace {

using K = Token::Kind;
using CK = Cmd::Kind;

// Pairs a command or environment spelling with what it stands for. Each table of these is searched
// in order by find, and the first entry with an equal spelling wins.
template <typename T>
struct Named {
    std::string_view name;
    T value;
};

// Accent commands that read one argument. classify turns a hit into an Accent frame, and step_cmd
// rejects an empty base. "boxed" and "fbox" share the Boxed kind, so both draw the same frame
// around their argument.
constexpr Named<AccentKind> kAccents[] = {
    {"hat", AccentKind::Hat},
    {"check", AccentKind::Check},
    {"breve", AccentKind::Breve},
    {"acute", AccentKind::Acute},
    {"grave", AccentKind::Grave},
    {"tilde", AccentKind::Tilde},
    {"bar", AccentKind::Bar},
    {"vec", AccentKind::Vec},
    {"dot", AccentKind::Dot},
    {"ddot", AccentKind::DDot},
    {"dddot", AccentKind::DDDot},
    {"ddddot", AccentKind::DDDDot},
    {"widehat", AccentKind::WideHat},
    {"widetilde", AccentKind::WideTilde},
    {"overline", AccentKind::Overline},
    {"underline", AccentKind::Underline},
    {"overbrace", AccentKind::Overbrace},
    {"underbrace", AccentKind::Underbrace},
    {"overleftarrow", AccentKind::OverLeftArrow},
    {"overrightarrow", AccentKind::OverRightArrow},
    {"overleftrightarrow", AccentKind::OverLeftRightArrow},
    {"underleftarrow", AccentKind::UnderLeftArrow},
    {"underrightarrow", AccentKind::UnderRightArrow},
    {"underleftrightarrow", AccentKind::UnderLeftRightArrow},
    {"cancel", AccentKind::Cancel},
    {"bcancel", AccentKind::BCancel},
    {"xcancel", AccentKind::XCancel},
    {"boxed", AccentKind::Boxed},
    {"fbox", AccentKind::Boxed},
    {"mathring", AccentKind::Mathring},
};

// Font commands that read one argument and restyle it. Several spellings share one style: math and
// text forms, "Bbb" with "mathbb", "bm" with "boldsymbol", and "emph" with "mathit". A "math..."
// name missing from this table is reported as an unsupported font style near the end of classify.
constexpr Named<TextStyle> kFontStyles[] = {
    {"mathrm", TextStyle::Rm},     {"textrm", TextStyle::Rm},   {"mathbf", TextStyle::Bf},
    {"textbf", TextStyle::Bf},     {"mathit", TextStyle::It},   {"textit", TextStyle::It},
    {"mathsf", TextStyle::Sf},     {"textsf", TextStyle::Sf},   {"mathtt", TextStyle::Tt},
    {"texttt", TextStyle::Tt},     {"mathbb", TextStyle::Bb},   {"mathcal", TextStyle::Cal},
    {"mathfrak", TextStyle::Frak}, {"mathscr", TextStyle::Scr}, {"boldsymbol", TextStyle::BoldSymbol},
    {"pmb", TextStyle::Pmb},       {"Bbb", TextStyle::Bb},      {"bm", TextStyle::BoldSymbol},
    {"emph", TextStyle::It},
};

// The four fraction spellings that make a Frac frame. \binom, \@atop and \genfrac are classified
// separately because they build different nodes from the same two arguments.
constexpr Named<FracStyle> kFracs[] = {{"frac", FracStyle::Frac},
                                       {"dfrac", FracStyle::DFrac},
                                       {"tfrac", FracStyle::TFrac},
                                       {"cfrac", FracStyle::CFrac}};

// Integral signs become Integral nodes at once, with both limit slots null. Any scripts that
// follow are left to the caller.
constexpr Named<IntegralKind> kIntegrals[] = {
    {"int", IntegralKind::Int},   {"iint", IntegralKind::Iint},   {"iiint", IntegralKind::Iiint},
    {"oint", IntegralKind::Oint}, {"oiint", IntegralKind::Oiint}, {"iiiint", IntegralKind::Iiiint}};

constexpr Named<PhantomKind> kPhantoms[] = {{"phantom", PhantomKind::Phantom},
                                            {"vphantom", PhantomKind::VPhantom},
                                            {"hphantom", PhantomKind::HPhantom}};

// The name read after \begin must equal one of these spellings exactly, or start_begin reports an
// unsupported environment. Starred and variant spellings reuse an existing kind. The written name
// is kept in begin.name, and apply_variant reads it to drop numbering or to fix a cell style.
constexpr Named<EnvKind> kEnvironments[] = {
    {"matrix", EnvKind::Matrix},
    {"pmatrix", EnvKind::PMatrix},
    {"bmatrix", EnvKind::BMatrix},
    {"vmatrix", EnvKind::VMatrix},
    {"Vmatrix", EnvKind::VVMatrix},
    {"Bmatrix", EnvKind::BBMatrix},
    {"cases", EnvKind::Cases},
    {"array", EnvKind::Array},
    {"aligned", EnvKind::Aligned},
    {"align", EnvKind::Align},
    {"gather", EnvKind::Gather},
    {"multline", EnvKind::Multline},
    {"equation", EnvKind::Equation},
    {"split", EnvKind::Split},
    // Spellings drawn by one of the kinds above.
    {"align*", EnvKind::Align},
    {"gather*", EnvKind::Gather},
    {"equation*", EnvKind::Equation},
    {"multline*", EnvKind::Multline},
    {"flalign", EnvKind::Align},
    {"flalign*", EnvKind::Align},
    {"alignat", EnvKind::Align},
    {"alignat*", EnvKind::Align},
    {"alignedat", EnvKind::Aligned},
    {"gathered", EnvKind::Matrix},
    {"smallmatrix", EnvKind::SmallMatrix},
    {"subarray", EnvKind::Matrix},
};

// \limits and \nolimits met in nucleus position make a PassThrough frame. That frame reads the
// next nucleus and hands it back unchanged.
constexpr std::string_view kPassThrough[] = {"limits", "nolimits"};

// Class commands make a Build frame with no build function. step_cmd therefore wraps their
// argument in a Class node of the listed atom kind.
constexpr Named<AtomKind> kClassCommands[] = {
    {"mathord", AtomKind::Ord},     {"mathop", AtomKind::Op},       {"mathbin", AtomKind::Bin},
    {"mathrel", AtomKind::Rel},     {"mathopen", AtomKind::Open},   {"mathclose", AtomKind::Close},
    {"mathpunct", AtomKind::Punct}, {"mathinner", AtomKind::Inner},
};

// The extensible arrows: the arrow each one stretches and the room around its labels (amsmath's and
// mathtools' values).
struct XArrow {
    // Name of the symbol the label is stretched over. step_cmd uses it as the OverUnder's base.
    std::string_view arrow;
    // Three values copied to the frame and then onto the OverUnder node. The left and right arrows
    // swap the first two values, and the two-way arrows use 3, 3 and 18.
    node::ArrowPadding padding;
};
constexpr Named<XArrow> kXArrows[] = {
    {"xrightarrow", {"rightarrow", {0, 3, 14}}},
    {"xleftarrow", {"leftarrow", {3, 0, 14}}},
    {"xRightarrow", {"Rightarrow", {0, 3, 14}}},
    {"xLeftarrow", {"Leftarrow", {3, 0, 14}}},
    {"xleftrightarrow", {"leftrightarrow", {3, 3, 18}}},
    {"xLeftrightarrow", {"Leftrightarrow", {3, 3, 18}}},
    {"xhookrightarrow", {"hookrightarrow", {0, 3, 14}}},
    {"xhookleftarrow", {"hookleftarrow", {3, 0, 14}}},
    {"xmapsto", {"mapsto", {0, 3, 14}}},
};

// Delimiter spellings read as another delimiter.
constexpr Named<std::string_view> kDelimiterAliases[] = {
    {"lbrace", "{"},
    {"rbrace", "}"},
};

// Linear scan that returns the value of the first entry with an equal name, or nullopt when none
// matches. Callers rely on nullopt to move on to their next test.
template <typename T, std::size_t N>
std::optional<T> find(const Named<T> (&table)[N], std::string_view name) {
    for (const auto& e : table) {
        if (e.name == name) {
            return e.value;
        }
    }
    return std::nullopt;
}

// Same scan as find for a plain list of names, returning only whether the name is present.
bool contains(std::span<const std::string_view> list, std::string_view name) {
    for (auto n : list) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

// Shorthand for a malformed-input error carrying the given message.
ParseError malformed(std::string text) {
    return ParseError::malformed(std::move(text));
}

// Wraps a command frame as a Classified result. classify returns finished nodes and errors
// directly instead.
Classified cmd(std::unique_ptr<Cmd> c) {
    return Classified{std::move(c)};
}

// \sqrt and the x-arrows: an optional argument in brackets first.
bool take_open_bracket(Parser& p) {
    // Looks past spaces for '[' and consumes it only when found, so the option list starts right
    // after the bracket. The result sets has_option, which picks phase 0 (read the option) or
    // phase 2 (body only).
    const Token* t = p.peek_past_spaces();
    if (t && t->is_char(U'[')) {
        p.bump();
        return true;
    }
    return false;
}

// Reads the environment name from a braced group, maps it to a kind and builds the Begin frame.
// Extra groups that follow some names are read here, before any row is parsed. Every read error is
// returned as is.
Classified start_begin(Parser& p) {
    auto name = p.group_spelled(GroupSpelling::Name);
    if (!name) {
        return name.error();
    }
    auto env = find(kEnvironments, *name);
    if (!env) {
        return ParseError::unsupported("environment " + *name);
    }
    auto c = Cmd::make(CK::Begin);
    c->begin.name = *name;
    c->begin.env = *env;
    // These spellings carry one more braced group, a column count or an alignment. It is read and
    // discarded, because the rows fix the shape.
    if (*name == "alignat" || *name == "alignat*" || *name == "alignedat" || *name == "subarray") {
        // The column count (or subarray's alignment): the rows say as much.
        auto count = p.group_spelled(GroupSpelling::Name);
        if (!count) {
            return count.error();
        }
    }
    if (*env == EnvKind::Array) {
        // The bracket loop consumes tokens through the first ']' and stops early only at the end
        // of input. The column spec is then read from the next group.
        if (const Token* t = p.peek_past_spaces(); t && t->is_char(U'[')) {
            // [t], [c] or [b]: where the array's baseline goes; it stays centred on the axis.
            while ((t = p.bump()) && !t->is_char(U']')) {
            }
        }
        auto spec = p.group_spelled(GroupSpelling::Name);
        if (!spec) {
            return spec.error();
        }
        // parse_colspec turns the spec text into column descriptions. Only array stores any, so
        // other kinds keep the default cols.
        auto cols = parse_colspec(*spec);
        if (!cols) {
            return cols.error();
        }
        c->begin.cols = std::move(*cols);
    }
    // Counts open cases environments, with the increment guarded at UINT64_MAX. finish_begin
    // decrements the count only while it is above zero, so the count never wraps either way.
    if (*env == EnvKind::Cases && p.cases_depth < UINT64_MAX) {
        ++p.cases_depth;
    }
    return cmd(std::move(c));
}

// An operator name as written: spacing commands inside it (arg\,max) become spaces.
std::string operator_name_text(std::string_view text) {
    // Works byte by byte. Each ',', ';', ':' and '~' becomes one space, and every other byte is
    // kept. This is sound for UTF-8 text because these ASCII bytes never occur inside a multi-byte
    // sequence.
    std::string out;
    for (char ch : text) {
        out += (ch == ',' || ch == ';' || ch == ':' || ch == '~') ? ' ' : ch;
    }
    return out;
}

// Glue in mu as an HSpace node (the space table measures HSpace in em).
MathNode mu_space(std::int64_t mu) {
    // Since 18 mu make one em, mu_space(18) gives ratio 18/18, one em, the quad used by \pod,
    // \pmod and \mod. mu_space(6) gives 6/18, a third of an em.
    return node::Space{SpaceKind::HSpace, Dim::ratio(mu, 18)};
}

MathNode upright_word(std::string_view word) {
    return node::Text{TextRun::plain(word), TextStyle::Rm};
}

// The braces of a macro argument delimit it without making a group: a row's items join the row.
void append_flat(node::Row& row, MathNode arg) {
    // Example: for \pod{a+b} the argument is a Row of a, + and b. Its three items are moved into
    // the outer row, giving ( a + b ) rather than ( [row] ). A non-row argument is appended as one
    // item.
    if (auto* inner = arg.get<node::Row>()) {
        for (auto& item : inner->items) {
            row.items.push_back(std::move(item));
        }
    } else {
        row.items.push_back(std::move(arg));
    }
}

// \pod{n}: a quad, then (n).
MathNode build_pod(MathNode arg) {
    // The parentheses are plain Open and Close atoms around the flattened argument, so they do not
    // stretch with it.
    node::Row row;
    row.items.push_back(mu_space(18));
    row.items.push_back(node::Atom{U'(', AtomKind::Open});
    append_flat(row, std::move(arg));
    row.items.push_back(node::Atom{U')', AtomKind::Close});
    return row;
}

// \pmod{n}: a quad, then (mod n).
MathNode build_pmod(MathNode arg) {
    // Builds "mod", 6 mu and the flattened argument into an inner row, then hands that row to
    // build_pod. build_pod flattens it again, giving quad ( mod 6mu n ) as one row.
    node::Row inner;
    inner.items.push_back(upright_word("mod"));
    inner.items.push_back(mu_space(6));
    append_flat(inner, std::move(arg));
    return build_pod(std::move(inner));
}

// \mod n: a quad, "mod", two thin spaces, n.
MathNode build_mod(MathNode arg) {
    // Unlike pod and pmod, the argument is pushed as a single item, not flattened.
    node::Row row;
    row.items.push_back(mu_space(18));
    row.items.push_back(upright_word("mod"));
    row.items.push_back(mu_space(6));
    row.items.push_back(std::move(arg));
    return row;
}

// \bmod: "mod" as a binary operator with 5mu on each side instead of the operator's medium space.
MathNode bmod() {
    // Takes no argument and is returned as a node, not a frame. The inner "mod" is a Bin class
    // with 1 mu on each side. The whole row is wrapped again as a Bin class, so the surrounding
    // row gives it binary-operator spacing outside the 1 mu pads.
    node::Row row;
    row.items.push_back(mu_space(1));
    row.items.push_back(node::Class{box(upright_word("mod")), AtomKind::Bin});
    row.items.push_back(mu_space(1));
    return node::Class{box(std::move(row)), AtomKind::Bin};
}

// \varlimsup and friends: "lim" with a bar or an arrow, limits below in display.
std::optional<MathNode> var_limit(std::string_view name) {
    // Maps the four names to an accent kind, and returns nullopt for any other name so classify
    // keeps looking. The result is a limits-taking "lim" operator under the accent, wrapped as an
    // Op-class atom so it spaces like an operator.
    std::optional<AccentKind> kind;
    if (name == "varlimsup") {
        kind = AccentKind::Overline;
    } else if (name == "varliminf") {
        kind = AccentKind::Underline;
    } else if (name == "varinjlim") {
        kind = AccentKind::UnderRightArrow;
    } else if (name == "varprojlim") {
        kind = AccentKind::UnderLeftArrow;
    }
    if (!kind) {
        return std::nullopt;
    }
    return MathNode(node::Class{box(node::Accent{box(node::Op{"lim", true}), *kind}), AtomKind::Op});
}

// The space commands that take a dimension with no braces: \kern1em, \mkern-3mu, \mskip 4mu plus 2mu.
std::expected<MathNode, ParseError> glue_after(Parser& p, std::string_view name) {
    // \mspace always reads a braced group. The others read a group when one follows and otherwise
    // read the bare spelling. The text goes to parse_tex_dim, whose error is returned unchanged.
    std::string text;
    if (name == "mspace") {
        auto g = p.group_spelled(GroupSpelling::Name);
        if (!g) {
            return std::unexpected(g.error());
        }
        text = *g;
    } else {
        const Token* t = p.peek_past_spaces();
        if (t && t->kind == K::BeginGroup) {
            auto g = p.group_spelled(GroupSpelling::Name);
            if (!g) {
                return std::unexpected(g.error());
            }
            text = *g;
        } else {
            // Sign, digits and point, then two unit letters.
            while ((t = p.peek()) && t->kind == K::Char &&
                   (t->ch == U'-' || t->ch == U'+' || t->ch == U'.' || t->ch == U',' ||
                    (t->ch >= U'0' && t->ch <= U'9'))) {
                // A comma is stored as a decimal point. Example: \kern-1,5em collects "-1.5" here
                // and "em" below, giving "-1.5em".
                text += t->ch == U',' ? '.' : static_cast<char>(t->ch);
                p.bump();
            }
            p.skip_spaces();
            // At most two lowercase letters are taken as the unit, so in "\kern1emx" the 'x' stays
            // in the input for the caller.
            for (int i = 0; i < 2 && (t = p.peek()) && t->kind == K::Char && t->ch >= U'a' && t->ch <= U'z';
                 ++i) {
                text += static_cast<char>(t->ch);
                p.bump();
            }
        }
    }
    auto d = parse_tex_dim(text);
    if (!d) {
        return std::unexpected(d.error());
    }
    // Stretch and shrink of glue (plus 2mu minus 1mu) do not change a formula's natural width.
    if (name == "mskip" || name == "hskip") {
        // Tries "plus", then "minus". A word that does not match in full restores the saved
        // position and ends the search, so no partial word is consumed.
        for (std::string_view word : {"plus", "minus"}) {
            std::size_t save = p.pos;
            p.skip_spaces();
            bool matched = true;
            for (char ch : word) {
                const Token* t = p.peek();
                if (!t || !t->is_char(static_cast<unsigned char>(ch))) {
                    matched = false;
                    break;
                }
                p.bump();
            }
            if (!matched) {
                p.pos = save;
                break;
            }
            p.skip_spaces();
            // Skips the stretch or shrink amount: digits, '.', '-' and lowercase letters. So "plus
            // 2mu" and "plus 1fil" are both consumed, and their values are dropped.
            while (const Token* t = p.peek()) {
                if (t->kind != K::Char || !((t->ch >= U'0' && t->ch <= U'9') || t->ch == U'.' ||
                                            t->ch == U'-' || (t->ch >= U'a' && t->ch <= U'z'))) {
                    break;
                }
                p.bump();
            }
        }
    }
    // Only the natural width parsed above becomes the HSpace.
    return MathNode(node::Space{SpaceKind::HSpace, *d});
}

// Handles a command name that is one non-letter character. classify guarantees the name is
// non-empty. For a multi-byte character, name[0] is a lead byte that matches no case and falls to
// the symbol lookup.
Classified classify_symbol_char(std::string_view name) {
    switch (name[0]) {
        case ' ':
            return MathNode(node::Space{SpaceKind::Control, {}});
        case '!':
            return MathNode(node::Space{SpaceKind::NegThin, {}});
        case ',':
            return MathNode(node::Space{SpaceKind::Thin, {}});
        case ':':
        case '>':
            return MathNode(node::Space{SpaceKind::Medium, {}});
        case ';':
            return MathNode(node::Space{SpaceKind::Thick, {}});
        case '\\':
            return ParseError::row_break_outside();
        case '{':
            return MathNode(node::Atom{U'{', AtomKind::Open});
        case '}':
            return MathNode(node::Atom{U'}', AtomKind::Close});
        case '|':
            return MathNode(node::Symbol{"Vert"});
        default:
            break;
    }
    auto r = parse_symbol_or_unknown(name);
    if (!r) {
        return r.error();
    }
    return std::move(*r);
}

}  // namespace

// Turns a colour-library Error into a ParseError. Parse errors pass through, font errors become
// malformed with their display text, unsupported keeps its kind, and malformed and invalid-option
// become malformed. The final return covers a kind value outside the listed enumerators.
ParseError color_err(const Error& e) {
    switch (e.kind) {
        case Error::Kind::Parse:
            return e.parse;
        case Error::Kind::Font:
            return ParseError::malformed(e.font.display());
        case Error::Kind::Unsupported:
            return ParseError::unsupported(e.what);
        case Error::Kind::Malformed:
        case Error::Kind::InvalidOption:
            return ParseError::malformed(e.what);
    }
    return ParseError::malformed(e.what);
}

// Starts a Sqrt frame at phase 2, so option_then_arg goes straight to the body. c.first is never
// set on this path, and the Sqrt node gets it as its index slot.
std::unique_ptr<Cmd> sqrt_without_index() {
    auto c = Cmd::make(CK::Sqrt);
    c->phase = 2;
    return c;
}

// Tests run top to bottom and the first match wins. Immediate nodes come first, then names that
// are errors in nucleus position, then command frames. Unknown "math..." and "wide..." names are
// reported as unsupported, and everything else goes to the symbol lookup. Some branches consume
// arguments from p before returning.
Classified classify(Parser& p, std::string_view name) {
    // One code point that is not a single ASCII letter. Example: "," or a two-byte Greek letter
    // goes to classify_symbol_char, while a one-letter name such as "a" runs through the lookups
    // below.
    if (decode_utf8(name).size() == 1 &&
        !(name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))) {
        return classify_symbol_char(name);
    }
    // Immediate nodes.
    if (auto k = find(kClassCommands, name)) {
        auto c = Cmd::make(CK::Build);
        c->cls = *k;
        return cmd(std::move(c));
    }
    // These build their node only after step_cmd has read the argument. The chosen builder is
    // stored in c->build.
    if (name == "pmod" || name == "pod" || name == "mod") {
        auto c = Cmd::make(CK::Build);
        c->build = name == "pmod" ? build_pmod : name == "pod" ? build_pod : build_mod;
        return cmd(std::move(c));
    }
    if (name == "bmod") {
        return bmod();
    }
    if (name == "smash") {
        // The bracket is consumed through ']' whatever it holds, and the frame is the same Smash
        // phantom either way.
        if (const Token* t = p.peek_past_spaces(); t && t->is_char(U'[')) {
            // [t] or [b]: which side is smashed; both are treated alike.
            while ((t = p.bump()) && !t->is_char(U']')) {
            }
        }
        auto c = Cmd::make(CK::Phantom);
        c->phantom = PhantomKind::Smash;
        return cmd(std::move(c));
    }
    // Glue commands consume their dimension now and return a finished Space node.
    if (name == "kern" || name == "mkern" || name == "mskip" || name == "hskip" || name == "mspace") {
        auto g = glue_after(p, name);
        if (!g) {
            return g.error();
        }
        return std::move(*g);
    }
    if (name == "sideset") {
        return cmd(Cmd::make(CK::Sideset));
    }
    if (auto v = var_limit(name)) {
        return std::move(*v);
    }
    // Outside \left and \right these are plain Open and Close atoms. parse_delimiter handles the
    // same names when a delimiter is expected.
    if (name == "lbrace" || name == "rbrace") {
        return MathNode(
            node::Atom{name == "lbrace" ? U'{' : U'}', name == "lbrace" ? AtomKind::Open : AtomKind::Close});
    }
    if (name == "lbrack" || name == "rbrack") {
        return MathNode(
            node::Atom{name == "lbrack" ? U'[' : U']', name == "lbrack" ? AtomKind::Open : AtomKind::Close});
    }
    if (name == "quad") {
        return MathNode(node::Space{SpaceKind::Quad, {}});
    }
    if (name == "qquad") {
        return MathNode(node::Space{SpaceKind::QQuad, {}});
    }
    // The braced text must parse as a dimension. Its error is returned otherwise.
    if (name == "hspace") {
        auto text = p.group_spelled(GroupSpelling::Name);
        if (!text) {
            return text.error();
        }
        auto d = parse_tex_dim(*text);
        if (!d) {
            return d.error();
        }
        return MathNode(node::Space{SpaceKind::HSpace, *d});
    }
    // \sum, \prod, the integrals and \lim have node types of their own and never reach the lexicon
    // lookup below.
    if (name == "sum") {
        return MathNode(node::Sum{});
    }
    if (name == "prod") {
        return MathNode(node::Prod{});
    }
    if (auto k = find(kIntegrals, name)) {
        return MathNode(node::Integral{nullptr, nullptr, *k});
    }
    if (name == "lim") {
        return MathNode(node::Lim{});
    }
    // The lexicon decides whether a name is an operator and whether its limits go above and below
    // (true) or to the side (false).
    switch (lexicon::operator_limits(name)) {
        case lexicon::Limits::NoLimits:
            return MathNode(node::Op{std::string(name), false});
        case lexicon::Limits::Limits:
            return MathNode(node::Op{std::string(name), true});
        case lexicon::Limits::NotOperator:
            break;
    }
    // The star sets the Op's limits flag, so \operatorname*{argmax} takes limits like \lim.
    if (name == "operatorname") {
        bool star = false;
        if (const Token* t = p.peek_past_spaces(); t && t->is_char(U'*')) {
            p.bump();
            star = true;
        }
        const Token* t = p.peek_past_spaces();
        // Without braces the next token names the operator. A character gives its UTF-8 text and a
        // command gives its text. Any other token kind is malformed, and an absent token falls to
        // group_spelled, which reports it.
        if (t && t->kind != K::BeginGroup) {
            // One token names the operator.
            std::string one = t->kind == K::Char      ? utf8(t->ch)
                              : t->kind == K::Command ? t->text
                                                      : std::string();
            if (one.empty()) {
                return malformed("expected '{'");
            }
            p.bump();
            return MathNode(node::Op{std::move(one), star});
        }
        auto text = p.group_spelled(GroupSpelling::Name);
        if (!text) {
            return text.error();
        }
        return MathNode(node::Op{operator_name_text(*text), star});
    }
    if (name == "backslash") {
        return MathNode(node::Symbol{"backslash"});
    }
    // The argument is read as a text run. \intertext outside an environment row becomes an
    // Intertext node, while at a row start inside an environment step_begin consumes it first.
    if (name == "text" || name == "mbox" || name == "hbox" || name == "intertext") {
        auto run = p.text_run();
        if (!run) {
            return run.error();
        }
        MathNode text = node::Text{std::move(*run), TextStyle::Text};
        if (name == "intertext") {
            return MathNode(node::Intertext{box(std::move(text))});
        }
        return text;
    }
    if (name == "strut") {
        // Fixed height 7/10 and depth 3/10, as Dim ratios.
        return MathNode(node::Strut{Dim::ratio(7, 10), Dim::ratio(3, 10)});
    }
    // The width must parse but is then dropped. The rule becomes a Strut of the given height with
    // a default-constructed depth.
    if (name == "rule") {
        auto w = p.group_spelled(GroupSpelling::Name);
        if (!w) {
            return w.error();
        }
        if (auto wd = parse_tex_dim(*w); !wd) {
            return wd.error();
        }
        auto h = p.group_spelled(GroupSpelling::Name);
        if (!h) {
            return h.error();
        }
        auto hd = parse_tex_dim(*h);
        if (!hd) {
            return hd.error();
        }
        return MathNode(node::Strut{*hd, Dim{}});
    }
    // All three read a braced name. \ref and \eqref share the Ref node, told apart by its flag.
    if (name == "label" || name == "ref" || name == "eqref") {
        auto text = p.group_spelled(GroupSpelling::Name);
        if (!text) {
            return text.error();
        }
        if (name == "label") {
            return MathNode(node::Label{*text});
        }
        return MathNode(node::Ref{*text, name == "eqref"});
    }
    if (name == "nonumber" || name == "notag") {
        return MathNode(node::NoNumber{});
    }
    // Inside an environment, an \hline at a row start is taken by step_begin as a row of its own.
    // Here it is a node in the math list.
    if (name == "hline") {
        return MathNode(node::HLine{});
    }
    // parse_sized_delim looks the size up again and reads the delimiter that follows.
    if (delim_size_from_command(name)) {
        auto big = p.parse_sized_delim(name);
        if (!big) {
            return big.error();
        }
        return std::move(*big);
    }
    // Errors.
    if (name == "cr") {
        return ParseError::row_break_outside();
    }
    if (name == "end") {
        return malformed("unexpected \\end");
    }
    if (name == "right") {
        return ParseError::unmatched_delimiter();
    }
    if (name == "middle") {
        return malformed("\\middle outside \\left ... \\right");
    }
    if (name == "over") {
        return malformed("\\over outside a group");
    }
    if (name == "choose") {
        return malformed("\\choose outside a group");
    }
    // Command frames.
    if (auto f = find(kFracs, name)) {
        auto c = Cmd::make(CK::Frac);
        c->frac = *f;
        return cmd(std::move(c));
    }
    if (name == "binom" || name == "dbinom" || name == "tbinom") {
        auto c = Cmd::make(CK::Binom);
        // The display style is kept in c->frac. step_cmd maps DFrac to display style and TFrac to
        // text style, and leaves Frac unstyled.
        c->frac = name == "dbinom" ? FracStyle::DFrac : name == "tbinom" ? FracStyle::TFrac : FracStyle::Frac;
        return cmd(std::move(c));
    }
    if (name == "@atop") {
        auto c = Cmd::make(CK::Frac);
        c->frac = FracStyle::Atop;
        return cmd(std::move(c));
    }
    // Four braced groups are read now: the left and right delimiter texts and two more. Only the
    // first two are kept. The numerator and denominator come later through pair.
    if (name == "genfrac") {
        auto c = Cmd::make(CK::Genfrac);
        std::array<std::string, 4> texts;
        for (auto& t : texts) {
            auto g = p.group_spelled(GroupSpelling::Name);
            if (!g) {
                return g.error();
            }
            t = std::move(*g);
        }
        c->ltext = texts[0];
        c->rtext = texts[1];
        return cmd(std::move(c));
    }
    if (auto a = find(kAccents, name)) {
        auto c = Cmd::make(CK::Accent);
        c->accent = *a;
        return cmd(std::move(c));
    }
    // \not reads the next nucleus, not a braced argument.
    if (name == "not") {
        return cmd(Cmd::make(CK::Not));
    }
    // The first argument is the value written at the arrow's end and the second is the cancelled
    // body. step_cmd rejects an empty body.
    if (name == "cancelto") {
        return cmd(Cmd::make(CK::CancelTo));
    }
    if (name == "overset" || name == "stackrel" || name == "underset") {
        auto c = Cmd::make(CK::OverUnderSet);
        // \stackrel places its first argument over the second, as \overset does.
        c->over = name != "underset";
        return cmd(std::move(c));
    }
    if (auto s = find(kFontStyles, name)) {
        auto c = Cmd::make(CK::FontStyle);
        c->style = *s;
        return cmd(std::move(c));
    }
    if (auto k = find(kPhantoms, name)) {
        auto c = Cmd::make(CK::Phantom);
        c->phantom = *k;
        return cmd(std::move(c));
    }
    // The colour is read now, and for \fcolorbox two colours are read. \textcolor returns a frame
    // whose body is parsed as math. The two box commands read a text body at once and return a
    // finished node.
    if (name == "textcolor" || name == "colorbox" || name == "fcolorbox") {
        auto c = Cmd::make(CK::ColorBox);
        c->box = name == "textcolor"  ? Cmd::BoxKind::TextColor
                 : name == "colorbox" ? Cmd::BoxKind::ColorBox
                                      : Cmd::BoxKind::FColorBox;
        auto c1 = p.parse_color_from_cmd();
        if (!c1) {
            return c1.error();
        }
        c->c1 = *c1;
        if (c->box == Cmd::BoxKind::FColorBox) {
            auto c2 = p.parse_color_from_cmd();
            if (!c2) {
                return c2.error();
            }
            c->c2 = *c2;
        }
        if (c->box == Cmd::BoxKind::TextColor) {
            return cmd(std::move(c));
        }
        // A colour box holds text, as \text does.
        auto run = p.text_run();
        if (!run) {
            return run.error();
        }
        Box body = box(node::Text{std::move(*run), TextStyle::Text});
        if (c->box == Cmd::BoxKind::ColorBox) {
            return MathNode(node::ColorBox{std::move(body), c->c1});
        }
        return MathNode(node::FColorBox{std::move(body), c->c1, c->c2});
    }
    // The body is first tried as a text run. If that fails, the position is restored and the frame
    // reads it as a math argument instead. The text-run error is discarded.
    if (name == "tag") {
        auto c = Cmd::make(CK::Tag);
        const Token* t = p.peek_past_spaces();
        if (t && t->is_char(U'*')) {
            p.bump();
            c->star = true;
        }
        // The tag is text, with math between dollars; a body that only reads as math (\tag{\alpha})
        // is taken as math.
        const std::size_t at = p.pos;
        if (auto run = p.text_run()) {
            return MathNode(node::Tag{box(node::Text{std::move(*run), TextStyle::Text}), c->star});
        }
        p.pos = at;
        return cmd(std::move(c));
    }
    if (name == "sqrt") {
        auto c = Cmd::make(CK::Sqrt);
        // Example: \sqrt[3]{x}. take_open_bracket consumes '[', so the frame starts at phase 0 to
        // read "3" before the body.
        c->has_option = take_open_bracket(p);
        c->phase = c->has_option ? 0 : 2;
        return cmd(std::move(c));
    }
    // Same scheme as \sqrt. The optional bracketed label ends up under the arrow and the braced
    // one over it.
    if (auto arrow = find(kXArrows, name)) {
        auto c = Cmd::make(CK::XArrow);
        c->arrow = std::string(arrow->arrow);
        c->arrow_padding = arrow->padding;
        c->has_option = take_open_bracket(p);
        c->phase = c->has_option ? 0 : 2;
        return cmd(std::move(c));
    }
    if (name == "left") {
        // The opening delimiter is read now, and the Left frame then collects the body up to
        // \middle or \right.
        auto d = p.parse_delimiter();
        if (!d) {
            return d.error();
        }
        auto c = Cmd::make(CK::Left);
        c->left = std::move(*d);
        return cmd(std::move(c));
    }
    if (contains(kPassThrough, name)) {
        return cmd(Cmd::make(CK::PassThrough));
    }
    if (name == "substack") {
        return cmd(Cmd::make(CK::Substack));
    }
    if (name == "begin") {
        return start_begin(p);
    }
    // Reached only by names in no table above, so an unknown "math..." or "wide..." command is
    // reported by category, not as an unknown symbol.
    if (name.starts_with("math")) {
        return ParseError::unsupported("font style " + std::string(name));
    }
    if (name.starts_with("wide")) {
        return ParseError::unsupported("accent " + std::string(name));
    }
    auto r = parse_symbol_or_unknown(name);
    if (!r) {
        return r.error();
    }
    return std::move(*r);
}

// ---- command frames ----

namespace {

// Moves the child result that the driver left in pending into out, and clears pending so the
// result is used only once. A missing child is an internal error.
Step need_child(std::optional<MathNode>& pending, MathNode& out) {
    if (!pending) {
        return fail("internal: missing child value");
    }
    out = std::move(*pending);
    pending.reset();
    return Continue{};
}

Push arg() {
    return push_frame(FrameKind::Arg, true);
}

// Two arguments read one after the other; returns true once both are in c.first and `second`.
std::optional<Step> pair(Cmd& c, std::optional<MathNode>& pending, MathNode& second) {
    switch (c.phase) {
        case 0:
            c.phase = 1;
            return Step{arg()};
        case 1: {
            MathNode first;
            if (auto s = need_child(pending, first); std::holds_alternative<ParseError>(s)) {
                return s;
            }
            c.first = box(std::move(first));
            c.phase = 2;
            return Step{arg()};
        }
        default: {
            // Guards a frame that entered at phase 2 without a first argument.
            if (!c.first) {
                return fail("internal: pair");
            }
            if (auto s = need_child(pending, second); std::holds_alternative<ParseError>(s)) {
                return s;
            }
            return std::nullopt;
        }
    }
}

// One argument: pushes it, then hands it back.
std::optional<Step> one(Cmd& c, std::optional<MathNode>& pending, MathNode& out, bool nucleus = false) {
    if (c.phase == 0) {
        c.phase = 1;
        return Step{nucleus ? push_frame(FrameKind::Nucleus, true) : arg()};
    }
    if (auto s = need_child(pending, out); std::holds_alternative<ParseError>(s)) {
        return s;
    }
    return std::nullopt;
}

// A list that ends at ']', used for the optional arguments of \sqrt and the x-arrows.
Stop stop_bracket() {
    Stop s;
    s.bracket = true;
    return s;
}

// Optional bracketed argument, then one argument: phases 0 (push the option), 1 (expect ]), 2 (push
// the body), 3 (done).
std::optional<Step> option_then_arg(Cmd& c, Parser& p, std::optional<MathNode>& pending, MathNode& body,
                                    const char* missing_bracket) {
    switch (c.phase) {
        case 0:
            c.phase = 1;
            return Step{push_list(stop_bracket(), true)};
        case 1: {
            MathNode opt;
            if (auto s = need_child(pending, opt); std::holds_alternative<ParseError>(s)) {
                return s;
            }
            c.first = box(std::move(opt));
            const Token* t = p.peek_past_spaces();
            if (!t || !t->is_char(U']')) {
                return fail(missing_bracket);
            }
            p.bump();
            c.phase = 2;
            [[fallthrough]];
        }
        case 2:
            c.phase = 3;
            return Step{arg()};
        default:
            if (auto s = need_child(pending, body); std::holds_alternative<ParseError>(s)) {
                return s;
            }
            return std::nullopt;
    }
}

// \sideset{_a^b}{_c^d}\sum: the first scripts before the operator, the second after it, as scripts.
Step step_sideset(Cmd& c, Parser& p, std::optional<MathNode>& pending) {
    (void)p;
    switch (c.phase) {
        case 0:
        case 1:
        case 2: {
            if (c.phase > 0) {
                MathNode got;
                if (auto s = need_child(pending, got); std::holds_alternative<ParseError>(s)) {
                    return s;
                }
                (c.phase == 1 ? c.first : c.second) = box(std::move(got));
            }
            ++c.phase;
            return c.phase == 3 ? Step{push_frame(FrameKind::Nucleus, true)} : Step{arg()};
        }
        default: {
            MathNode op;
            if (auto s = need_child(pending, op); std::holds_alternative<ParseError>(s)) {
                return s;
            }
            // The operator must carry its scripts beside it, so its limits flag is cleared.
            if (auto* o = op.get<node::Op>()) {
                o->limits = false;
            }
            node::Row row;
            // The left scripts stand on an invisible copy of the operator, so that they rise and drop
            // with its height and depth as the right ones do.
            MathNode* left = c.first.get();
            // A braced argument holding one item arrives as a one-item Row. It is unwrapped to
            // reach the script node inside.
            if (auto* r = left->get<node::Row>(); r && r->items.size() == 1) {
                left = &r->items.front();
            }
            Box* left_base = nullptr;
            if (auto* ss = left->get<node::SubSup>()) {
                left_base = &ss->base;
            } else if (auto* s1 = left->get<node::Sub>()) {
                left_base = &s1->base;
            } else if (auto* s2 = left->get<node::Sup>()) {
                left_base = &s2->base;
            }
            // Only an empty-row base is replaced. Example: {_a^b} has an empty base, which becomes
            // a vertical phantom of a copy of the operator.
            if (left_base != nullptr && *left_base && (*left_base)->is<node::Row>() &&
                (*left_base)->get<node::Row>()->items.empty()) {
                *left_base = box(node::Phantom{box(clone_node(op)), PhantomKind::VPhantom});
            }
            row.items.push_back(std::move(*c.first));
            Box sub, sup;
            // If the right argument is not a script node, sub and sup stay empty and the bare base
            // is used.
            if (auto* ss = c.second->get<node::SubSup>()) {
                sub = std::move(ss->sub);
                sup = std::move(ss->sup);
            } else if (auto* s1 = c.second->get<node::Sub>()) {
                sub = std::move(s1->sub);
            } else if (auto* s2 = c.second->get<node::Sup>()) {
                sup = std::move(s2->sup);
            }
            // Scripts beside the operator, never above and below it; the whole is the operator, which
            // takes the limits that follow, and its parts abut without spacing.
            // In a row of its own the operator is a box, not a character: its scripts follow its
            // height and depth, as TeX's do once an operator is boxed.
            node::Row alone;
            alone.items.push_back(std::move(op));
            MathNode base = node::Class{box(MathNode(std::move(alone))), AtomKind::Ord};
            if (sub && sup) {
                row.items.push_back(node::SubSup{box(std::move(base)), std::move(sub), std::move(sup)});
            } else if (sup) {
                row.items.push_back(node::Sup{box(std::move(base)), std::move(sup)});
            } else if (sub) {
                row.items.push_back(node::Sub{box(std::move(base)), std::move(sub)});
            } else {
                row.items.push_back(std::move(base));
            }
            return Done{node::Class{box(MathNode(std::move(row))), AtomKind::Op}};
        }
    }
}

Step step_substack(Cmd& c, Parser& p, std::optional<MathNode>& pending) {
    // Phases: at kOpen the '{' is consumed, at kRowStart a row list is pushed, and at kRowEnd a
    // finished row is stored.
    enum { kOpen = 0, kRowStart = 1, kRowEnd = 2 };
    if (c.phase == kOpen) {
        const Token* t = p.peek_past_spaces();
        if (!t || t->kind != K::BeginGroup) {
            return fail("expected '{' after \\substack");
        }
        p.bump();
        c.phase = kRowStart;
    }
    if (c.phase == kRowEnd) {
        MathNode row;
        if (auto s = need_child(pending, row); std::holds_alternative<ParseError>(s)) {
            return s;
        }
        c.lines.push_back(std::move(row));
        const Token* t = p.peek_past_spaces();
        if (!t) {
            return fail("unmatched '{' in \\substack");
        }
        if (t->is_command("\\") || t->is_command("cr")) {
            p.bump();
            c.phase = kRowStart;
        } else if (t->kind == K::EndGroup) {
            p.bump();
            return Done{node::Substack{std::move(c.lines)}};
        } else {
            return fail("unexpected token " + t->display() + " in \\substack");
        }
    }
    const Token* t = p.peek_past_spaces();
    if (t && t->kind == K::EndGroup) {
        p.bump();
        if (c.lines.empty()) {
            return fail("empty \\substack");
        }
        return Done{node::Substack{std::move(c.lines)}};
    }
    Stop s;
    s.brace = true;
    s.row = true;
    c.phase = kRowEnd;
    return push_list(s, true);
}

// finish_env_row takes the row's cells, labels and number. The containers are cleared afterwards
// so the next row starts from a defined empty state.
void close_row(BeginState& b) {
    b.rows.push_back(finish_env_row(std::move(b.cells), std::move(b.labels), std::move(b.number)));
    b.cells.clear();
    b.labels.clear();
    b.number = EqNumber{};
}

// The variants drawn by another kind: unnumbered rows, or cells in a fixed style.
void apply_variant(BeginState& b) {
    const std::string_view name = b.name;
    if (name.ends_with('*')) {
        bool tagged = false;
        for (const EnvRow& r : b.rows) {
            tagged = tagged || r.number.kind == EqNumber::Kind::Tag;
        }
        const bool whole = b.env == EnvKind::Equation || b.env == EnvKind::Multline;
        for (EnvRow& r : b.rows) {
            if (r.kind == EnvRow::Kind::Cells && r.number.kind == EqNumber::Kind::Auto &&
                !(whole && tagged)) {
                r.number.kind = EqNumber::Kind::NoNumber;
            }
        }
    }
    std::optional<StyleLevel> level;
    // smallmatrix and subarray wrap each cell in script style, and gathered wraps each in display
    // style.
    if (name == "smallmatrix" || name == "subarray") {
        level = StyleLevel::Script;
    } else if (name == "gathered") {
        level = StyleLevel::Display;
    }
    if (level) {
        for (EnvRow& r : b.rows) {
            for (MathNode& cell : r.cells) {
                cell = node::Style{box(std::move(cell)), *level};
            }
        }
    }
}

// The \end name must equal the \begin name exactly, so \begin{align*} closed by \end{align} is an
// error. The variant is applied only once every row is in.
Step finish_begin(Cmd& c, Parser& p) {
    BeginState& b = c.begin;
    if (auto err = p.expect_end(b.name)) {
        return *err;
    }
    apply_variant(b);
    if (b.env == EnvKind::Cases && p.cases_depth > 0) {
        --p.cases_depth;
    }
    return Done{node::Environment{std::move(b.cols), std::move(b.rows), b.env}};
}

// A cell list ends at '&', at a row break or at \end.
Push push_cell() {
    Stop s;
    s.amp = true;
    s.row = true;
    s.end = true;
    return push_list(s, true);
}

// b.waiting means a cell list was pushed and its result is now pending. peel_row_meta returns the
// cell and takes any numbering and labels out of it into b.number and b.labels.
Step step_begin(Cmd& c, Parser& p, std::optional<MathNode>& pending) {
    BeginState& b = c.begin;
    if (b.waiting) {
        MathNode cell;
        if (auto s = need_child(pending, cell); std::holds_alternative<ParseError>(s)) {
            return s;
        }
        b.waiting = false;
        b.cells.push_back(peel_row_meta(std::move(cell), b.number, b.labels));
        const Token* t = p.peek_past_spaces();
        if (!t) {
            return fail("unmatched \\begin (missing \\end)");
        }
        // '&' starts another cell in the same row without closing it.
        if (t->kind == K::AlignTab) {
            p.bump();
            b.waiting = true;
            return push_cell();
        }
        if (t->is_command("\\") || t->is_command("cr")) {
            p.bump();
            close_row(b);
            const Token* n = p.peek_past_spaces();
            if (n && n->is_command("end")) {
                return finish_begin(c, p);
            }
        } else if (t->is_command("end")) {
            close_row(b);
            return finish_begin(c, p);
        } else {
            return fail("unexpected token " + t->display() + " in environment body");
        }
    }
    // Row start.
    for (;;) {
        const Token* t = p.peek_past_spaces();
        if (t && t->is_command("intertext")) {
            p.bump();
            auto run = p.text_run();
            if (!run) {
                return run.error();
            }
            EnvRow row;
            row.kind = EnvRow::Kind::Intertext;
            row.intertext = box(node::Text{std::move(*run), TextStyle::Text});
            b.rows.push_back(std::move(row));
            continue;
        }
        if (t && t->is_command("hline")) {
            p.bump();
            EnvRow row;
            row.kind = EnvRow::Kind::HLine;
            b.rows.push_back(std::move(row));
            continue;
        }
        if (t && t->is_command("end")) {
            return finish_begin(c, p);
        }
        b.waiting = true;
        return push_cell();
    }
}

}  // namespace

// The driver calls this once at the start and again each time a pushed child finishes, passing the
// child's node in pending. Each call returns another push, a Done node or an error. `a` receives
// the last argument read.
Step step_cmd(Cmd& c, Parser& p, std::optional<MathNode>& pending) {
    MathNode a;
    switch (c.kind) {
        case CK::Frac:
        case CK::Binom:
        case CK::Genfrac:
        case CK::CancelTo:
        case CK::OverUnderSet: {
            if (auto s = pair(c, pending, a)) {
                return std::move(*s);
            }
            // c.first holds the first argument and `a` the second.
            Box first = std::move(c.first);
            Box second = box(std::move(a));
            if (c.kind == CK::Frac) {
                return Done{node::Frac{std::move(first), std::move(second), c.frac}};
            }
            if (c.kind == CK::Binom) {
                // A binomial is an Atop fraction between parentheses.
                MathNode binom =
                    node::Delimited{Delimiter::of_char(U'('), Delimiter::of_char(U')'),
                                    box(node::Frac{std::move(first), std::move(second), FracStyle::Atop})};
                if (c.frac == FracStyle::Frac) {
                    return Done{std::move(binom)};
                }
                return Done{node::Style{box(std::move(binom)),
                                        c.frac == FracStyle::DFrac ? StyleLevel::Display : StyleLevel::Text}};
            }
            if (c.kind == CK::Genfrac) {
                MathNode frac = node::Frac{std::move(first), std::move(second), FracStyle::Frac};
                // With both delimiter texts empty the result is a bare fraction. Otherwise both
                // texts go through delim_from_text.
                if (c.ltext.empty() && c.rtext.empty()) {
                    return Done{std::move(frac)};
                }
                auto l = delim_from_text(c.ltext);
                if (!l) {
                    return l.error();
                }
                auto r = delim_from_text(c.rtext);
                if (!r) {
                    return r.error();
                }
                return Done{node::Delimited{std::move(*l), std::move(*r), box(std::move(frac))}};
            }
            if (c.kind == CK::CancelTo) {
                if (is_empty_node(*second)) {
                    return fail("empty accent base");
                }
                return Done{node::CancelTo{std::move(first), std::move(second)}};
            }
            // OverUnder takes the base first, then the piece over it, then the piece under it. The
            // second argument is the base.
            if (c.over) {
                return Done{node::OverUnder{std::move(second), std::move(first), nullptr}};
            }
            return Done{node::OverUnder{std::move(second), nullptr, std::move(first)}};
        }
        case CK::Accent:
            if (auto s = one(c, pending, a)) {
                return std::move(*s);
            }
            // Example: \hat{} gives an empty base and fails here.
            if (is_empty_node(a)) {
                return fail("empty accent base");
            }
            return Done{node::Accent{box(std::move(a)), c.accent}};
        case CK::Not:
            if (auto s = one(c, pending, a, true)) {
                return std::move(*s);
            }
            return Done{node::Accent{box(std::move(a)), AccentKind::Not}};
        case CK::PassThrough:
            if (auto s = one(c, pending, a, true)) {
                return std::move(*s);
            }
            return Done{std::move(a)};
        case CK::FontStyle:
            if (auto s = one(c, pending, a)) {
                return std::move(*s);
            }
            // The style is applied to the argument, then collapse_text runs on the result.
            return Done{collapse_text(apply_text_style(std::move(a), c.style))};
        case CK::Phantom:
            if (auto s = one(c, pending, a)) {
                return std::move(*s);
            }
            return Done{node::Phantom{box(std::move(a)), c.phantom}};
        // Only \textcolor reaches this case. The box commands returned finished nodes from
        // classify.
        case CK::ColorBox:
            if (auto s = one(c, pending, a)) {
                return std::move(*s);
            }
            return Done{node::TextColor{box(std::move(a)), c.c1}};
        // Only reached when the tag body did not read as text.
        case CK::Tag:
            if (auto s = one(c, pending, a)) {
                return std::move(*s);
            }
            return Done{node::Tag{box(std::move(a)), c.star}};
        case CK::Sqrt:
            if (auto s = option_then_arg(c, p, pending, a, "expected ']' after \\sqrt index")) {
                return std::move(*s);
            }
            // c.first is the index read between brackets, and it is unset when there was none.
            return Done{node::Sqrt{box(std::move(a)), std::move(c.first)}};
        case CK::XArrow:
            if (auto s = option_then_arg(c, p, pending, a, "expected ']' after x-arrow optional argument")) {
                return std::move(*s);
            }
            return Done{node::OverUnder{box(node::Symbol{c.arrow}), box(std::move(a)), std::move(c.first),
                                        c.arrow_padding}};
        // Example: \left( a \middle| b \right). At phase 1, a becomes c.first and a middle entry
        // opens with '|'. At phase 2, b becomes that entry's body, and \right ends the node with
        // '(' and ')'.
        case CK::Left: {
            if (c.phase == 0) {
                c.phase = 1;
                Stop s;
                s.right = true;
                return push_list(s, true);
            }
            MathNode body;
            if (auto s = need_child(pending, body); std::holds_alternative<ParseError>(s)) {
                return s;
            }
            const Token* t = p.peek_past_spaces();
            const bool middle = t && t->is_command("middle");
            // Anything other than \middle or \right after the body, including the end of input, is
            // an unmatched delimiter.
            if (!t || !(middle || t->is_command("right"))) {
                return ParseError::unmatched_delimiter();
            }
            p.bump();
            auto r = p.parse_delimiter();
            if (!r) {
                return r.error();
            }
            // Each part goes where it belongs: the first is the body, later ones follow their \middle.
            if (c.phase == 1) {
                c.first = box(std::move(body));
            } else {
                c.middles.back().body = box(std::move(body));
            }
            if (middle) {
                c.phase = 2;
                c.middles.push_back({std::move(*r), nullptr});
                Stop s;
                s.right = true;
                return push_list(s, true);
            }
            return Done{
                node::Delimited{std::move(c.left), std::move(*r), std::move(c.first), std::move(c.middles)}};
        }
        case CK::Build:
            if (auto s = one(c, pending, a)) {
                return std::move(*s);
            }
            // \pod, \pmod and \mod carry a builder. The class commands carry only an atom kind.
            if (c.build) {
                return Done{c.build(std::move(a))};
            }
            return Done{node::Class{box(std::move(a)), c.cls}};
        case CK::Sideset:
            return step_sideset(c, p, pending);
        case CK::Substack:
            return step_substack(c, p, pending);
        case CK::Begin:
            return step_begin(c, p, pending);
    }
    // Reached only for a kind that is not handled above.
    return fail("internal: command");
}

// ---- readers ----

std::optional<ParseError> Parser::expect_end(std::string_view name) {
    // Requires \end and then a braced name equal to the one opened. The mismatch message names
    // both.
    const Token* t = peek_past_spaces();
    if (!t || !t->is_command("end")) {
        return malformed("expected \\end{" + std::string(name) + "}");
    }
    bump();
    auto closing = group_spelled(GroupSpelling::Name);
    if (!closing) {
        return closing.error();
    }
    if (*closing != name) {
        return malformed("\\begin{" + std::string(name) + "} closed by \\end{" + *closing + "}");
    }
    return std::nullopt;
}

std::expected<Color, ParseError> Parser::parse_color_from_cmd() {
    // Without brackets the model is "named".
    std::string model = "named";
    const Token* t = peek_past_spaces();
    if (t && t->is_char(U'[')) {
        bump();
        skip_spaces();
        model.clear();
        // Collects the model up to ']'. Leading spaces are skipped, and each later space token
        // adds one space. A command or group inside the brackets is malformed, and so is the end
        // of input.
        for (;;) {
            const Token* x = peek();
            if (!x) {
                return std::unexpected(malformed("expected ']'"));
            }
            if (x->is_char(U']')) {
                bump();
                break;
            }
            if (x->kind == K::Char) {
                append_utf8(model, x->ch);
            } else if (x->kind == K::Space) {
                model += ' ';
            } else {
                return std::unexpected(
                    malformed("unexpected token " + x->display() + " in optional argument"));
            }
            bump();
        }
    }
    auto value = group_spelled(GroupSpelling::Name);
    if (!value) {
        return std::unexpected(value.error());
    }
    // The value is read against the current colour table, and any failure is converted by
    // color_err.
    auto c = parse_color_spec(model, *value, colors());
    if (!c) {
        return std::unexpected(color_err(c.error()));
    }
    return *c;
}

std::optional<ParseError> Parser::parse_definecolor() {
    // Reads three groups: the new name, the model and the value. insert_or_assign replaces an
    // existing definition under the same name.
    std::array<std::string, 3> texts;
    for (auto& t : texts) {
        auto g = group_spelled(GroupSpelling::Name);
        if (!g) {
            return g.error();
        }
        t = std::move(*g);
    }
    auto c = parse_color_spec(texts[1], texts[2], colors());
    if (!c) {
        return color_err(c.error());
    }
    writable_colors().insert_or_assign(texts[0], *c);
    return std::nullopt;
}

std::expected<Delimiter, ParseError> Parser::parse_delimiter() {
    const Token* t = peek_past_spaces();
    if (!t) {
        return std::unexpected(malformed("expected delimiter"));
    }
    // The token is consumed before it is checked, so a bad delimiter is used up along with its
    // error.
    if (t->kind == K::Char) {
        char32_t c = t->ch;
        bump();
        if (is_delim_char(c)) {
            return Delimiter::of_char(c);
        }
        if (c == U'.') {
            return Delimiter::none();
        }
        return std::unexpected(malformed("expected delimiter, found char:" + utf8(c)));
    }
    if (t->kind == K::Command) {
        std::string name = t->text;
        bump();
        if (name == ".") {
            return Delimiter::none();
        }
        // \lbrace and \rbrace are renamed to "{" and "}" before the name check. parse_sized_delim
        // relies on "}" to classify a closing brace.
        if (auto alias = find(kDelimiterAliases, name)) {
            name = std::string(*alias);
        }
        if (name == "lbrack" || name == "rbrack") {
            return Delimiter::of_char(name == "lbrack" ? U'[' : U']');
        }
        if (is_delimiter_name(name)) {
            return Delimiter::command(std::move(name));
        }
        return std::unexpected(malformed("unknown delimiter \\" + name));
    }
    std::string shown = t->display();
    bump();
    return std::unexpected(malformed("expected delimiter, found " + shown));
}

// An unknown size command is an error. The delimiter that follows is read and given an atom kind
// for spacing.
std::expected<MathNode, ParseError> Parser::parse_sized_delim(std::string_view name) {
    auto size = delim_size_from_command(name);
    if (!size) {
        return std::unexpected(malformed("unknown delimiter size \\" + std::string(name)));
    }
    auto d = parse_delimiter();
    if (!d) {
        return std::unexpected(d.error());
    }
    AtomKind kind;
    // An explicit last letter wins: 'l' is Open, 'r' is Close and 'm' is Rel. Example: \bigl( is
    // Open by its letter, while \big) ends in 'g' and is classed by its delimiter as Close.
    char last = name.back();
    if (last == 'l') {
        kind = AtomKind::Open;
    } else if (last == 'r') {
        kind = AtomKind::Close;
    } else if (last == 'm') {
        kind = AtomKind::Rel;
    } else if (d->kind == Delimiter::Kind::None) {
        kind = AtomKind::Open;
    } else if (d->kind == Delimiter::Kind::Char) {
        switch (d->ch) {
            case U'(':
            case U'[':
                kind = AtomKind::Open;
                break;
            case U')':
            case U']':
                kind = AtomKind::Close;
                break;
            case U'<':
            case U'>':
                kind = AtomKind::Rel;
                break;
            default:
                kind = AtomKind::Ord;
                break;
        }
    } else {
        // A named delimiter is Close only when it is "}", for example \Big\rbrace after aliasing.
        // Every other name is Open.
        kind = d->name == "}" ? AtomKind::Close : AtomKind::Open;
    }
    return MathNode(node::Big{std::move(*d), *size, kind});
}

}  // namespace mathset::detail
