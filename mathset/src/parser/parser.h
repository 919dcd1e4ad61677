// The parser's state and its frame stack, shared by the driver and the command table.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mathset/color.h"
#include "mathset/error.h"
#include "mathset/parser/ast.h"
#include "mathset/parser/parse.h"
#include "mathset/parser/token.h"

namespace mathset::detail {

// The tokens at which a List frame ends (it never consumes them).
struct Stop {
    bool brace = false;
    bool amp = false;
    bool row = false;
    bool right = false;
    bool end = false;
    bool bracket = false;

    bool hits(const Token& t) const;
    std::uint8_t bits() const {
        return static_cast<std::uint8_t>(brace | amp << 1 | row << 2 | right << 3 | end << 4 | bracket << 5);
    }
};

// What the parenthesis look-ahead learnt about one `(`: where its `)` is, or that there is none.
struct ParenMemo {
    bool valid = false;
    bool matched = false;
    std::uint8_t stop = 0;
    std::size_t at = 0;
};

struct BeginState {
    std::string name;
    std::vector<ColSpec> cols;
    std::vector<EnvRow> rows;
    std::vector<MathNode> cells;
    std::vector<std::string> labels;
    EqNumber number;
    bool waiting = false;
    EnvKind env = EnvKind::Matrix;
};

// One command or environment in progress.
struct Cmd {
    enum class Kind : std::uint8_t {
        Frac,
        Binom,
        Genfrac,
        Accent,
        CancelTo,
        Not,
        OverUnderSet,
        FontStyle,
        Phantom,
        ColorBox,
        Tag,
        Sqrt,
        XArrow,
        Left,
        PassThrough,
        Substack,
        Begin,
        Build,    // one argument turned into a node by `build`
        Sideset,  // two script groups, then the operator they go around
    };
    enum class BoxKind : std::uint8_t { TextColor, ColorBox, FColorBox };

    Kind kind = Kind::PassThrough;
    int phase = 0;
    FracStyle frac = FracStyle::Frac;
    AccentKind accent = AccentKind::Hat;
    bool over = false;  // \overset, \stackrel: the first argument goes over
    TextStyle style = TextStyle::Rm;
    PhantomKind phantom = PhantomKind::Phantom;
    BoxKind box = BoxKind::TextColor;
    Color c1, c2;
    bool star = false;
    bool has_option = false;   // \sqrt index or x-arrow text below in brackets
    Box first;                 // first argument (or the \sqrt index, the x-arrow text below)
    std::string ltext, rtext;  // \genfrac delimiters
    std::string arrow;         // x-arrow base symbol
    node::ArrowPadding arrow_padding;
    Delimiter left;
    std::vector<MathNode> lines;  // \substack rows
    BeginState begin;
    MathNode (*build)(MathNode arg) = nullptr;
    AtomKind cls = AtomKind::Ord;           // \mathbin and friends, when `build` is null
    Box second;                             // \sideset's right scripts
    std::vector<node::MiddlePart> middles;  // \left ... \middle ... \right: the parts after the first

    static std::unique_ptr<Cmd> make(Kind k) {
        auto c = std::make_unique<Cmd>();
        c->kind = k;
        return c;
    }
};

enum class FrameKind : std::uint8_t { List, Group, Arg, Atom, Nucleus, Paren, Scripts, Cmd };

struct Frame {
    FrameKind kind = FrameKind::List;
    bool counts = false;
    int phase = 0;
    // List
    std::vector<MathNode> items;
    std::optional<Color> pending_color;
    std::optional<StyleLevel> pending_style;
    Stop stop;
    // Group
    bool from_arg = false;
    // Paren
    int open = 0;
    // Scripts
    Box base, sub, sup;
    bool primes = false;
    // Cmd
    std::unique_ptr<Cmd> cmd;

    static Frame of(FrameKind k) {
        Frame f;
        f.kind = k;
        return f;
    }
};

// What one step of a frame yields.
struct Push {
    Frame frame;
    bool counts = false;
};
struct Continue {};
struct Done {
    MathNode node;
};
using Step = std::variant<Push, Continue, Done, ParseError>;

// How group_spelled writes a braced group back: as source for the text reader (control words
// ended by a space, every token kept), or as a name or value (an escaped character as itself,
// scripts, tabs and math shifts refused).
enum class GroupSpelling : std::uint8_t { Source, Name };

struct Parser {
    Tokens tokens;
    std::size_t pos = 0;
    // Colours: the built-in table until the formula defines one, then a private copy.
    std::optional<ColorTable> own_colors;
    const ColorTable* colors_in = nullptr;  // an outer parse's table, for math inside \text
    std::uint64_t depth = 0;
    std::uint64_t max_depth = 32;
    std::uint64_t cases_depth = 0;
    std::size_t ident_mark = 0;
    std::uint64_t text_limit = 32;
    Stop stop;
    ParseOptions options;
    // Look-ahead results per token, so that long runs of `(` are not rescanned for every one.
    std::vector<ParenMemo> paren_memo;

    const Token* peek() const { return pos < tokens.size() ? &tokens[pos] : nullptr; }
    const Token* bump() { return pos < tokens.size() ? &tokens[pos++] : nullptr; }
    void skip_spaces() {
        while (pos < tokens.size() && tokens[pos].kind == Token::Kind::Space) {
            ++pos;
        }
    }
    const Token* peek_past_spaces() {
        skip_spaces();
        return peek();
    }

    const ColorTable& colors() const;
    ColorTable& writable_colors();

    std::expected<MathNode, ParseError> parse_top();
    std::expected<MathNode, ParseError> drive(std::vector<Frame>& stack);
    std::optional<ParseError> push(std::vector<Frame>& stack, Frame frame, bool counts);
    Step step(Frame& frame, std::optional<MathNode>& pending);

    // The next braced group written back as text.
    std::expected<std::string, ParseError> group_spelled(GroupSpelling spelling);
    std::expected<TextRun, ParseError> text_run();
    std::expected<Delimiter, ParseError> parse_delimiter();
    std::expected<MathNode, ParseError> parse_sized_delim(std::string_view name);
    std::optional<ParseError> expect_end(std::string_view name);
    std::expected<Color, ParseError> parse_color_from_cmd();
    std::optional<ParseError> parse_definecolor();
};

// Command table.
using Classified = std::variant<MathNode, std::unique_ptr<Cmd>, ParseError>;
Classified classify(Parser& p, std::string_view name);
Step step_cmd(Cmd& cmd, Parser& p, std::optional<MathNode>& pending);
// The \sqrt frame without an index, for the character √.
std::unique_ptr<Cmd> sqrt_without_index();
ParseError color_err(const Error& e);

// Shared pieces of the driver.
MathNode apply_scripts(Box base, Box sub, Box sup);
bool takes_option(const Token& t);

inline Step fail(std::string text) {
    return ParseError::malformed(std::move(text));
}
inline Push push_frame(FrameKind k, bool counts) {
    return Push{Frame::of(k), counts};
}
inline Push push_list(Stop stop, bool counts) {
    Frame f = Frame::of(FrameKind::List);
    f.stop = stop;
    return Push{std::move(f), counts};
}

}  // namespace mathset::detail
