// The parsed formula: a tree of exclusively owned nodes. Copy, destruction and the canonical text
// ("gold") form walk the tree with heap work lists, so the deepest trees cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mathset/color.h"
#include "mathset/dim.h"

namespace mathset {

enum class AtomKind : std::uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };
// Atop: a fraction without a bar, in the sizes of Frac (\atop, binomials).
enum class FracStyle : std::uint8_t { Frac, DFrac, TFrac, CFrac, Atop };
enum class IntegralKind : std::uint8_t { Int, Iint, Iiint, Oint, Oiint, Iiiint };
// Smash draws its body but gives it no height and depth.
enum class PhantomKind : std::uint8_t { Phantom, VPhantom, HPhantom, Smash };
// The four styles a formula can switch to (\displaystyle ... \scriptscriptstyle).
enum class StyleLevel : std::uint8_t { Display, Text, Script, ScriptScript };
enum class SpaceKind : std::uint8_t { Thin, Medium, Thick, NegThin, Quad, QQuad, Control, HSpace };
enum class AccentKind : std::uint8_t {
    Hat,
    Check,
    Breve,
    Acute,
    Grave,
    Tilde,
    Bar,
    Vec,
    Dot,
    DDot,
    DDDot,
    DDDDot,
    WideHat,
    WideTilde,
    Overline,
    Underline,
    Overbrace,
    Underbrace,
    OverLeftArrow,
    OverRightArrow,
    OverLeftRightArrow,
    UnderLeftArrow,
    UnderRightArrow,
    UnderLeftRightArrow,
    Cancel,
    BCancel,
    XCancel,
    Boxed,
    Mathring,
    Not,
};
enum class EnvKind : std::uint8_t {
    Matrix,
    PMatrix,
    BMatrix,
    VMatrix,
    VVMatrix,  // Vmatrix
    BBMatrix,  // Bmatrix
    Cases,
    Array,
    Aligned,
    Align,
    Gather,
    Multline,
    Equation,
    Split,
    SmallMatrix,
};
// The four sizes of \big, \Big, \bigg and \Bigg.
enum class DelimSize : std::uint8_t { Big1, Big2, Big3, Big4 };
enum class TextStyle : std::uint8_t { Rm, Bf, It, Sf, Tt, Bb, Cal, Frak, Scr, BoldSymbol, Pmb, Text };
enum class ColSpec : std::uint8_t { Left, Center, Right, Rule };
// \limits and \nolimits after an operator: Auto leaves the choice to the operator and the style.
enum class LimitsMode : std::uint8_t { Auto, Limits, NoLimits };

// The names used in the gold form and by the command table.
std::string_view name_of(AtomKind k);
std::string_view name_of(FracStyle s);
std::string_view name_of(IntegralKind k);
std::string_view name_of(PhantomKind k);
std::string_view name_of(StyleLevel s);
std::string_view name_of(SpaceKind k);
std::string_view name_of(AccentKind k);
std::string_view name_of(EnvKind k);
std::string_view name_of(DelimSize s);
std::string_view name_of(TextStyle s);
char letter_of(ColSpec c);

// The size of a sized-delimiter command (big, Bigl, biggr, Biggm, ...), if it is one.
std::optional<DelimSize> delim_size_from_command(std::string_view name);

struct Delimiter {
    enum class Kind : std::uint8_t { None, Char, Command };
    Kind kind = Kind::None;
    char32_t ch = 0;   // for Char
    std::string name;  // for Command, without the backslash

    static Delimiter none() { return {}; }
    static Delimiter of_char(char32_t c) { return {Kind::Char, c, {}}; }
    static Delimiter command(std::string n) { return {Kind::Command, 0, std::move(n)}; }
    std::string gold() const;
    friend bool operator==(const Delimiter&, const Delimiter&) = default;
};

struct MathNode;
using Box = std::unique_ptr<MathNode>;

struct TextRun;
namespace item {
struct Text {
    std::string text;
};
struct Space {};
struct CtrlSpace {};
struct Nbsp {};
struct Symbol {
    std::string name;  // "ldots", "quad" or "qquad"
};
struct Math {
    Box node;
};
}  // namespace item

struct TextItem;

// An ordered list of text items; push keeps adjacent texts merged, no empty texts and no double spaces.
struct TextRun {
    std::vector<TextItem> items;

    void push(TextItem item);
    void push_char(char32_t ch);
    void append(TextRun other);
    static TextRun plain(std::string_view text);
    std::string to_plain_string() const;
};

struct TextItem {
    struct Nested {
        TextRun run;
        TextStyle style = TextStyle::Text;
    };
    std::variant<item::Text, item::Space, item::CtrlSpace, item::Nbsp, item::Symbol, Nested, item::Math> v;
};

namespace node {
struct Atom {
    char32_t ch = 0;
    AtomKind kind = AtomKind::Ord;
};
struct Frac {
    Box num, den;
    FracStyle style = FracStyle::Frac;
};
struct Sqrt {
    Box body, index;  // index may be null
};
struct Sup {
    Box base, sup;
};
struct Sub {
    Box base, sub;
};
struct SubSup {
    Box base, sub, sup;
};
// A \middle delimiter and what follows it, up to the next \middle or the \right.
struct MiddlePart {
    Delimiter delim;
    Box body;
};
struct Delimited {
    Delimiter left, right;
    Box body;
    std::vector<MiddlePart> middles;
};
struct Big {
    Delimiter delim;
    DelimSize size = DelimSize::Big1;
    AtomKind kind = AtomKind::Ord;
};
struct Row {
    std::vector<MathNode> items;
};
struct EnvRow;
struct Environment {
    std::vector<ColSpec> cols;
    std::vector<EnvRow> rows;
    EnvKind env = EnvKind::Matrix;
};
struct Substack {
    std::vector<MathNode> lines;
};
struct Ref {
    std::string text;
    bool parens = false;  // \eqref: the number in parentheses
};
struct Tag {
    Box body;
    bool star = false;
};
struct Label {
    std::string text;
};
struct NoNumber {};
struct HLine {};
struct Intertext {
    Box body;  // a Text node
};
struct Sum {
    Box lower, upper;
    LimitsMode mode = LimitsMode::Auto;
};
struct Integral {
    Box lower, upper;
    IntegralKind kind = IntegralKind::Int;
    LimitsMode mode = LimitsMode::Auto;
};
struct Prod {
    Box lower, upper;
    LimitsMode mode = LimitsMode::Auto;
};
struct Lim {
    Box lower;
    LimitsMode mode = LimitsMode::Auto;
};
// The room an extensible arrow leaves around its labels, in mu of the labels' style: a kern before and
// after each label, and how much longer than the widest label the arrow is.
struct ArrowPadding {
    std::uint8_t before = 0, after = 0, reach = 0;
    friend bool operator==(const ArrowPadding&, const ArrowPadding&) = default;
};
struct OverUnder {
    Box base, over, under;
    std::optional<ArrowPadding> arrow;  // set for \xrightarrow and friends: the base stretches
};
struct Accent {
    Box body;
    AccentKind kind = AccentKind::Hat;
};
struct CancelTo {
    Box to, body;
};
struct Text {
    TextRun run;
    TextStyle style = TextStyle::Text;
};
struct Space {
    SpaceKind kind = SpaceKind::Thin;
    Dim width;  // for SpaceKind::HSpace, in em
};
struct Op {
    std::string name;
    bool limits = false;  // limits above and below in display style
    LimitsMode mode = LimitsMode::Auto;
};
struct Symbol {
    std::string name;  // a command name without the backslash
};
struct Color {
    Box body;
    ::mathset::Color color;
};
struct TextColor {
    Box body;
    ::mathset::Color color;
};
struct ColorBox {
    Box body;
    ::mathset::Color color;  // background
};
struct FColorBox {
    Box body;
    ::mathset::Color frame, back;
};
struct Strut {
    Dim height, depth;
};
struct Phantom {
    Box body;
    PhantomKind kind = PhantomKind::Phantom;
};
// A body spaced as one atom of the given class (\mathbin, \mathrel, ...).
struct Class {
    Box body;
    AtomKind kind = AtomKind::Ord;
    LimitsMode mode = LimitsMode::Auto;  // \limits or \nolimits after an operator class (\mathop)
};
// A body set in a fixed style, whatever the surrounding style.
struct Style {
    Box body;
    StyleLevel level = StyleLevel::Text;
};
}  // namespace node

using NodeVariant =
    std::variant<node::Atom, node::Frac, node::Sqrt, node::Sup, node::Sub, node::SubSup, node::Delimited,
                 node::Big, node::Row, node::Environment, node::Substack, node::Ref, node::Tag, node::Label,
                 node::NoNumber, node::HLine, node::Intertext, node::Sum, node::Integral, node::Prod,
                 node::Lim, node::OverUnder, node::Accent, node::CancelTo, node::Text, node::Space, node::Op,
                 node::Symbol, node::Color, node::TextColor, node::ColorBox, node::FColorBox, node::Strut,
                 node::Phantom, node::Class, node::Style>;

struct MathNode {
    NodeVariant v;

    MathNode() = default;
    template <typename T>
    requires std::is_constructible_v<NodeVariant, T&&> &&
        (!std::is_same_v<std::decay_t<T>, MathNode>)MathNode(T&& value)
        : v(std::forward<T>(value)) {}
    MathNode(MathNode&&) noexcept = default;
    MathNode& operator=(MathNode&&) noexcept = default;
    MathNode(const MathNode&) = delete;
    MathNode& operator=(const MathNode&) = delete;
    // Tears the subtree down with a work list instead of recursing per level.
    ~MathNode();

    template <typename T>
    T* get() {
        return std::get_if<T>(&v);
    }
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&v);
    }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(v);
    }

    std::string gold() const;
};

// Equation number of an environment row.
struct EqNumber {
    enum class Kind : std::uint8_t { Auto, NoNumber, Tag };
    Kind kind = Kind::Auto;
    bool star = false;
    Box body;  // for Tag
};

namespace node {
struct EnvRow {
    enum class Kind : std::uint8_t { HLine, Intertext, Cells };
    Kind kind = Kind::Cells;
    Box intertext;  // for Intertext: a Text node
    std::vector<MathNode> cells;
    std::vector<std::string> labels;
    EqNumber number;
};
}  // namespace node
using EnvRow = node::EnvRow;

template <typename T>
Box box(T&& value) {
    return std::make_unique<MathNode>(std::forward<T>(value));
}

// Deep copy without recursion.
MathNode clone_node(const MathNode& node);
TextRun clone_run(const TextRun& run);

// Quoting used by the gold form.
std::string gold_quote_char(char32_t ch);
std::string gold_quote_text(std::string_view text);
std::string gold_dim(const Dim& d);

}  // namespace mathset
