// Formula recognition, seen as the parser's inline nodes: "$x$" is inline math, "$$x$$" display math.
#include <gtest/gtest.h>

#include <span>

#include "markdown_parser.h"
#include "math_extension.h"

namespace tavi {
namespace {

// Inline nodes of every leaf block, in order: text as written, `code`, $inline$, $$display$$;
// paragraphs and cells separated by " / ".
std::string inlines(std::string_view markdown) {
    // The document owns the parsed tree, and the iterator walks it depth first. Container nodes
    // raise an ENTER and an EXIT event, while leaves such as text and code raise only ENTER.
    const MarkdownDocument document(markdown);
    std::string out;
    cmark_iter* iter = cmark_iter_new(document.root());
    for (auto event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        cmark_node* node = cmark_iter_get_node(iter);
        const auto type = cmark_node_get_type(node);
        // Containers have no literal, so the literal is read only in the text, code and
        // inline-HTML cases.
        const char* literal = cmark_node_get_literal(node);
        if (event == CMARK_EVENT_EXIT) {
            // Only a paragraph or a table cell writes a separator, on exit. "foo" gives "foo / ",
            // and a one-column table gives one " / " per cell.
            if (type == CMARK_NODE_PARAGRAPH || extension_node(node) == ExtensionNode::table_cell)
                out += " / ";
            continue;
        }
        switch (type) {
            case CMARK_NODE_TEXT:
                out += literal;
                break;
            case CMARK_NODE_SOFTBREAK:
                out += "\n";
                break;
            case CMARK_NODE_CODE:
                // Formulas come through as code nodes marked by math_kind. The brackets show node
                // boundaries, so "$a$$b$" reads "[$a$][$b$]": two formulas, not one text.
                switch (math_kind(node)) {
                    case MathKind::inline_math:
                        out += "[$" + std::string(literal) + "$]";
                        break;
                    case MathKind::display_math:
                        out += "[$$" + std::string(literal) + "$$]";
                        break;
                    case MathKind::none:
                        out += "[`" + std::string(literal) + "`]";
                        break;
                }
                break;
            // If HTML were recognised inside a formula it would show here. "$a<b>c</b>$" instead
            // gives a single inline-math node.
            case CMARK_NODE_HTML_INLINE:
                out += "[<" + std::string(literal) + ">]";
                break;
            // Containers print only a marker; their children follow. "*$a$ equals $b$*" gives
            // "[em][$a$] equals [$b$] / ".
            case CMARK_NODE_EMPH:
                out += "[em]";
                break;
            case CMARK_NODE_LINK:
                out += "[link]";
                break;
            case CMARK_NODE_ITEM:
                out += "[item]";
                break;
            // Headings, strong emphasis, hard breaks, table rows and the like add nothing, so only
            // their inline children show.
            default:
                break;
        }
    }
    // Only the iterator is freed here; the tree goes with the document when the function returns.
    cmark_iter_free(iter);
    return out;
}

// One input and its expected rendering in the format of inlines.
struct Case {
    std::string_view markdown;
    std::string_view nodes;
};

void expect_inlines(std::span<const Case> cases) {
    for (const auto& c : cases) {
        // The cases sit in arrays, so the markdown is streamed with each failure to name the
        // failing case.
        EXPECT_EQ(inlines(c.markdown), c.nodes) << "markdown: " << c.markdown;
    }
}

TEST(Math, Recognition) {
    // In "$a$1 $b$x", the first pair stays text because its closing dollar is followed by a digit,
    // while "x" after the second is allowed. A space just inside either dollar also rules a
    // formula out, and no formula spans a blank line.
    const Case cases[] = {
        {"foo$y=x$bar", "foo[$y=x$]bar / "},
        {"$ y=x$ and $y=x $", "$ y=x$ and $y=x $ / "},
        {"$\ny=x$", "$\ny=x$ / "},
        {"$$$$", "[$$$$] / "},
        {"Oops empty $$ expression.", "Oops empty $$ expression. / "},
        {"$a$$b$", "[$a$][$b$] / "},
        {"$a$$$b$$", "[$a$][$$b$$] / "},
        {"$$a$$$b$", "[$$a$$][$b$] / "},
        {"$x$$$$$$$y$$", "[$x$][$$$$][$$y$$] / "},
        {"$x$$$$$$y$$", "[$x$][$$$$][$y$]$ / "},
        {"$$x$$$$$$y$$", "[$$x$$][$$$$]y$$ / "},
        {"$1$2$3", "$1$2$3 / "},
        {"$a$1 $b$x", "$a$1 [$b$]x / "},
        {"Hello $world.", "Hello $world. / "},
        {"$x $ x$", "$x $ x$ / "},
        {"$$ $ $$", "$$ $ $$ / "},
        {"alpha$$beta$gamma$$delta", "alpha$[$beta$]gamma$$delta / "},
        {"$a<b>c</b>$", "[$a<b>c</b>$] / "},
        {"$${a*b*c} _c_ d$$", "[$${a*b*c} _c_ d$$] / "},
        {"$not `code`$", "[$not `code`$] / "},
        {"$&alpha;$ $<https://x.y/>$", "[$&alpha;$] [$<https://x.y/>$] / "},
        {"$\\$$ and $$y = \\$ x$$", "[$\\$$] and [$$y = \\$ x$$] / "},
        {"\\$x$", "$x$ / "},
        {"$5x + 2 =\n17$", "[$5x + 2 =\n17$] / "},
        {"$not a\\\nhard break  \neither$", "[$not a\\\nhard break  \neither$] / "},
        {"$Inline `first$ then` code", "[$Inline `first$] then` code / "},
        {"`Code $first` then$ inline", "[`Code $first`] then$ inline / "},
        {"$$ Display `first $$ then` code", "[$$ Display `first $$] then` code / "},
        {"$\\text{Hello $x$ there!}$", "[$\\text{Hello $x$ there!}$] / "},
        {"$}{$", "$}{$ / "},
        {"$\\}\\{$", "[$\\}\\{$] / "},
        {"$}$2+2$", "$}[$2+2$] / "},
        {"$$\\text{first $$ second}$", "$[$\\text{first $$ second}$] / "},
        {"$$$\\text{first $$ second}$$", "$[$$\\text{first $$ second}$$] / "},
        {"$$$$\\text{first $$ second}$$", "[$$$$]\\text{first $$ second}$$ / "},
        {"${$^$$", "${[$^$]$ / "},
        {"$$x$x$$", "$[$x$]x$$ / "},
        {"*$a$ equals $b$*", "[em][$a$] equals [$b$] / "},
        {"[$a$](x)", "[link][$a$] / "},
        {"- $x$", "[item][$x$] / "},
        {"$not\n\nmath$", "$not / math$ / "},
        {"$x + y\n- z$", "$x + y / [item]z$ / "},
    };
    expect_inlines(cases);
}

TEST(Math, GitHubsDollarBacktickForm) {
    // In "$`...`$" the backticks and the dollars are stripped and the contents become inline math.
    // Any backtick run shorter or longer than the opening one stays in the formula.
    const Case cases[] = {
        {"$`\\sqrt2`$", "[$\\sqrt2$] / "},
        {"a $`x^2`$ b $y$", "a [$x^2$] b [$y$] / "},
        {"$`a$b`$", "[$a$b$] / "},
        {"$``a`b``$", "[$a`b$] / "},
        {"$`a``b`$", "[$a``b$] / "},
        {"$`x`$5", "[$x$]5 / "},
        // Without a closing run followed by a dollar, the dollar is text and the backticks a code span.
        {"$`a` b$", "$[`a`] b$ / "},
        {"$`unclosed", "$`unclosed / "},
        {"`$`x`$`", "[`$`]x[`$`] / "},
        {"| f |\n|---|\n| $`a`$ |", "f / [$a$] / "},
    };
    expect_inlines(cases);
}

TEST(Math, TableCellsAreSplitBeforeFormulas) {
    // Cells are split on unescaped pipes before formulas are found, so "$|$" splits into two
    // cells. Inside a cell, "\|" reaches the formula as "|".
    const Case cases[] = {
        {"| first $|$ second |\n|---|---|\n| a ${ | }$ b |", "first $ / $ second / a ${ / }$ b / "},
        {"| first $\\|$ second |\n|---|\n| a ${ \\| }$ b |", "first [$|$] second / a [${ | }$] b / "},
        {"| t |\n|---|\n| $\\\\$ |", "t / [$\\\\$] / "},
        {"| t |\n|---|\n| $\\\\|$ |", "t / [$\\|$] / "},
        {"| t |\n|---|\n| $\\|\\|\\$ |", "t / $||$ / "},
        {"| t |\n|---|\n| *$x$* [$y$](z) |", "t / [em][$x$] [link][$y$] / "},
    };
    expect_inlines(cases);
}

TEST(Math, AnUnclosedBraceIsNoFormula) {
    // Braces inside a formula must balance; "{1" leaves the whole display formula as text.
    EXPECT_EQ(inlines("$$\\frac{1$$"), "$$\\frac{1$$ / ");
}

}  // namespace
}  // namespace tavi
