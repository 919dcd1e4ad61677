/*
 * Turns parse events from the HTML stream into changes on the renderer: each element either raises
 * or lowers one of the renderer's style counters, or sends it tokens through `token`, which the
 * renderer applies at once. Every shown element pushes an `Open` record onto `open_`, and its end
 * tag, or `closeInline`, pops it and undoes exactly what it started. Text is collapsed to single
 * spaces, and a trailing space waits in `pendingSpace_` until the next element or text decides
 * whether it is written. Inside a dropped element `dropped_` counts the nesting, and no text is
 * shown until it falls back to zero.
 */
#include "renderer_html.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace tavi {
namespace {

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::ranges::find(names, name) != names.end();
}

// HTML's white space characters; a vertical tab is not one of them, unlike with std::isspace.
bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
}

// A size in CSS pixels from an attribute such as width="200" or "200px"; 0 when absent or odd.
double pixels(std::string_view text) {
    // from_chars takes no leading '+' or blanks, so " 200" gives 0; "200px" gives 200, "50%"
    // leaves "%" and gives 0, and a NaN fails the `> 0` test.
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || !(value > 0) || value > 10000) {
        return 0;
    }
    const std::string_view rest(end, static_cast<std::size_t>(text.data() + text.size() - end));
    return rest.empty() || rest == "px" ? value : 0;
}

TextAlignment alignmentOf(std::string_view align, TextAlignment otherwise) {
    // Case does not matter: "CENTER" and "Middle" both centre; any other word keeps `otherwise`.
    std::string lower(align);
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "center" || lower == "middle") {
        return TextAlignment::center;
    }
    if (lower == "right") {
        return TextAlignment::right;
    }
    if (lower == "left") {
        return TextAlignment::left;
    }
    return otherwise;
}

}  // namespace

// The stream reports its events back to this object; `renderer_` is declared first, so it is bound
// before the stream is built.
RendererHtml::RendererHtml(NativeMarkdownRenderer& renderer) : renderer_(renderer), stream_(*this) {}

void RendererHtml::feed(std::string_view html) {
    stream_.feed(html);
    // A space left over at the end of one fragment is never carried into the next.
    pendingSpace_ = false;
}

void RendererHtml::flushSpace() {
    if (pendingSpace_) {
        pendingSpace_ = false;
        const QString& written = renderer_.output_.string();
        // The space is written only after visible text: not at the very start, after a line break
        // or a space, or while a list item's prefix is still to come.
        if (!written.isEmpty() && written.back() != QChar(u'\n') && written.back() != QChar(u' ') &&
            written.back() != QChar(QChar::LineSeparator) && !renderer_.prefixPending_) {
            token("text", " ");
        }
    }
}

void RendererHtml::token(const char* kind, std::optional<std::string> text, std::optional<double> value) {
    PreviewToken token;
    token.kind = kind;
    token.text = std::move(text);
    token.value = value;
    renderer_.apply(token);
}

void RendererHtml::startElement(std::string_view name, const std::vector<HtmlAttribute>& attributes) {
    // No record is pushed, so their end tags find no match and are ignored.
    if (oneOf(name, {"html", "body", "head"})) {
        return;  // implied by the parser, or a stray wrapper: nothing to show
    }
    // The alignment in force now is kept so that closing a block or heading can bring it back.
    Open open{std::string(name), Undo::nothing, renderer_.alignment_};
    // Once inside a dropped element, every element, known or not, is dropped too and only counted.
    if (dropped_ > 0 || oneOf(name, {"script", "style", "iframe", "object", "form"})) {
        ++dropped_;
        open.undo = Undo::dropped;
        open_.push_back(std::move(open));
        return;
    }
    NativeMarkdownRenderer& r = renderer_;
    if (oneOf(name,
              {"p",  "div",        "center", "h1",    "h2", "h3", "h4", "h5",      "h6",      "ul", "ol",
               "li", "blockquote", "pre",    "table", "tr", "td", "th", "details", "summary", "hr", "br"})) {
        // Block elements discard the waiting space; inline and unknown ones write it first, so in
        // "a <b>b</b>" the space stays before the bold word.
        pendingSpace_ = false;
    } else {
        flushSpace();
    }
    // Anchors that `#name` links lead to.
    if (name == "a" || oneOf(name, {"h1", "h2", "h3", "h4", "h5", "h6"})) {
        // Both `id` and `name` add an anchor at the current output position, so one element may
        // add two.
        for (const std::string_view key : {"id", "name"}) {
            if (const std::string_view anchor = htmlAttribute(attributes, key); !anchor.empty()) {
                r.output_.addAnchor(QString::fromUtf8(anchor.data(), static_cast<qsizetype>(anchor.size())),
                                    r.output_.length());
            }
        }
    }
    if (oneOf(name, {"b", "strong"})) {
        ++r.bold_;
        open.undo = Undo::bold;
    } else if (oneOf(name, {"i", "em"})) {
        ++r.italic_;
        open.undo = Undo::italic;
    } else if (oneOf(name, {"s", "del"})) {
        ++r.strike_;
        open.undo = Undo::strike;
    } else if (oneOf(name, {"u", "ins"})) {
        ++r.underline_;
        open.undo = Undo::underline;
    } else if (name == "sup") {
        ++r.superscript_;
        open.undo = Undo::superscript;
    } else if (name == "sub") {
        // `superscript_` is a signed level: `sub` lowers it, so a `sup` inside a `sub` brings it
        // back to 0.
        --r.superscript_;
        open.undo = Undo::subscript;
    } else if (name == "small") {
        ++r.small_;
        open.undo = Undo::small;
    } else if (name == "mark") {
        ++r.mark_;
        open.undo = Undo::mark;
    } else if (oneOf(name, {"code", "kbd", "tt", "samp"})) {
        ++r.inlineCode_;
        open.undo = Undo::code;
    } else if (name == "a") {
        const std::string_view href = htmlAttribute(attributes, "href");
        auto url = NativeMarkdownRenderer::safeLink(href);
        // An absolute http, https or mailto link wins, else a document-relative one; a refused
        // href still pushes an empty entry, which leaves the text unlinked.
        r.links_.push_back(url ? url : NativeMarkdownRenderer::documentLink(href));
        open.undo = Undo::link;
    } else if (name == "br") {
        // A break has no undo of its own; its record closes as `nothing`.
        token("text", "\n");
    } else if (name == "img") {
        image(attributes);
    } else if (name == "hr") {
        token("rule");
    } else if (oneOf(name, {"p", "div", "center"})) {
        r.breakLine();
        // `center` always centres; `p` and `div` take their `align` attribute, else keep the
        // current alignment.
        r.alignment_ = name == "center" ? TextAlignment::center
                                        : alignmentOf(htmlAttribute(attributes, "align"), r.alignment_);
        open.undo = Undo::block;
        // Only `p` marks a paragraph open; `div` and `center` clear the mark.
        r.paragraphOpen_ = name == "p";
    } else if (oneOf(name, {"h1", "h2", "h3", "h4", "h5", "h6"})) {
        r.alignment_ = alignmentOf(htmlAttribute(attributes, "align"), r.alignment_);
        // The level is the digit in the name: "h3" gives 3.
        token("heading", std::nullopt, name[1] - '0');
        open.undo = Undo::heading;
    } else if (oneOf(name, {"ul", "ol"})) {
        double start = 1;
        if (const std::string_view from = htmlAttribute(attributes, "start"); !from.empty()) {
            // If parsing fails, `start` stays 1; "3x" reads as 3, and the result is held within 0
            // to 1e9. An unordered list sends -1 instead.
            std::from_chars(from.data(), from.data() + from.size(), start);
            start = std::clamp(start, 0.0, 1e9);
        }
        token("list", std::nullopt, name == "ol" ? start : -1.0);
        open.undo = Undo::list;
    } else if (name == "li") {
        token("item");
        open.undo = Undo::item;
    } else if (name == "blockquote") {
        token("quote");
        open.undo = Undo::quote;
    } else if (name == "pre") {
        token("code_start");
        open.undo = Undo::pre;
    } else if (name == "table") {
        // Columns are counted by the view from the cells themselves.
        token("table", std::nullopt, NativeMarkdownRenderer::maximumTableColumns);
        open.undo = Undo::table;
    } else if (name == "tr") {
        token("row");
        open.undo = Undo::row;
    } else if (oneOf(name, {"td", "th"})) {
        if (name == "th") {
            r.tableHeader_ = true;
        }
        // The table grows to cover the current column; each cell's `align` overwrites that
        // column's entry, and a cell without one clears it.
        r.columnAlignments_.resize(std::max<std::size_t>(r.columnAlignments_.size(), r.column_ + 1));
        const std::string_view align = htmlAttribute(attributes, "align");
        r.columnAlignments_[static_cast<std::size_t>(r.column_)] =
            align.empty() ? std::nullopt : std::optional(alignmentOf(align, TextAlignment::left));
        token("cell");
        open.undo = name == "th" ? Undo::headerCell : Undo::cell;
    } else if (name == "details") {
        r.breakLine();
        // A section holding another before any text of its own still gets its summary line, or
        // nothing would open it.
        r.writePendingSummary();
        // Each section gets a new number from `detailsCount_`; those with `open` are also listed
        // in `openDetails_`.
        r.details_.push_back(++r.detailsCount_);
        if (hasHtmlAttribute(attributes, "open")) {
            r.openDetails_.push_back(r.detailsCount_);
        }
        // Only the first `summary` after a `details` becomes its summary line; a later one has no
        // effect beyond its text.
        r.summaryPending_ = true;
        open.undo = Undo::details;
    } else if (name == "summary" && r.summaryPending_) {
        r.summaryPending_ = false;
        r.breakLine();
        r.summaryOpen_ = true;
        // The summary line links to its innermost section's number, e.g. "tavi-details:3".
        r.links_.push_back(QUrl(QStringLiteral("tavi-details:%1").arg(r.details_.back())));
        r.appendDisclosureTriangle();
        open.undo = Undo::summary;
    }
    open_.push_back(std::move(open));
}

void RendererHtml::close(const Open& open) {
    NativeMarkdownRenderer& r = renderer_;
    // The undo values from `bold` to `link` lie before `block` in the enum, so this test picks the
    // inline ones: they write the waiting space while their style still holds. Block ones and all
    // later values drop it.
    if (open.undo != Undo::nothing && open.undo != Undo::dropped && open.undo < Undo::block) {
        flushSpace();
    } else if (open.undo >= Undo::block && open.undo != Undo::dropped) {
        pendingSpace_ = false;
    }
    switch (open.undo) {
        case Undo::nothing:
            break;
        case Undo::bold:
            // Each counter is kept from going below zero.
            r.bold_ = std::max(r.bold_ - 1, 0);
            break;
        case Undo::italic:
            r.italic_ = std::max(r.italic_ - 1, 0);
            break;
        case Undo::strike:
            r.strike_ = std::max(r.strike_ - 1, 0);
            break;
        case Undo::underline:
            r.underline_ = std::max(r.underline_ - 1, 0);
            break;
        case Undo::superscript:
            // Not clamped, since the level may be negative; this restores it exactly.
            --r.superscript_;
            break;
        case Undo::subscript:
            ++r.superscript_;
            break;
        case Undo::small:
            r.small_ = std::max(r.small_ - 1, 0);
            break;
        case Undo::mark:
            r.mark_ = std::max(r.mark_ - 1, 0);
            break;
        case Undo::code:
            r.inlineCode_ = std::max(r.inlineCode_ - 1, 0);
            break;
        case Undo::link:
            token("link_end");
            break;
        case Undo::block:
            r.breakLine();
            r.alignment_ = open.alignment;
            r.paragraphOpen_ = false;
            break;
        case Undo::heading:
            token("heading_end");
            r.alignment_ = open.alignment;
            break;
        case Undo::list:
            token("list_end");
            break;
        case Undo::item:
            token("item_end");
            break;
        case Undo::quote:
            token("quote_end");
            break;
        case Undo::pre:
            token("code_end");
            break;
        case Undo::table:
            token("table_end");
            break;
        case Undo::row:
            token("row_end");
            break;
        case Undo::cell:
        case Undo::headerCell:
            token("cell_end");
            // The header mark is cleared at the end of every cell, header or not.
            r.tableHeader_ = false;
            break;
        case Undo::details:
            r.writePendingSummary();
            r.breakLine();
            // The section ends 16 points above what follows, open or closed.
            r.spacingBefore_ = std::max(r.spacingBefore_, 16.0);
            if (!r.details_.empty()) {
                r.details_.pop_back();
            }
            r.summaryPending_ = false;
            break;
        case Undo::summary:
            token("link_end");
            r.summaryOpen_ = false;
            r.breakLine();
            break;
        case Undo::dropped:
            --dropped_;
            break;
    }
}

void RendererHtml::closeInline() {
    // Only inline and `nothing` records are closed, top first; the first block record stops the
    // loop and stays open with everything below it.
    while (!open_.empty()) {
        switch (open_.back().undo) {
            case Undo::bold:
            case Undo::italic:
            case Undo::strike:
            case Undo::underline:
            case Undo::superscript:
            case Undo::subscript:
            case Undo::small:
            case Undo::mark:
            case Undo::code:
            case Undo::link:
            case Undo::nothing: {
                const Open open = std::move(open_.back());
                open_.pop_back();
                close(open);
                break;
            }
            default:
                return;
        }
    }
}

void RendererHtml::endElement(std::string_view name) {
    // The parser balances its events; match by name anyway, closing what lies above.
    const auto found =
        std::find_if(open_.rbegin(), open_.rend(), [&](const Open& o) { return o.name == name; });
    if (found == open_.rend()) {
        return;
    }
    // `keep` is the found element's index; it and everything above it are closed, top first. With
    // [div, b, i] and "b" ended, keep is 1, so `i` closes, then `b`.
    const auto keep = static_cast<std::size_t>(open_.rend() - found) - 1;
    while (open_.size() > keep) {
        const Open open = std::move(open_.back());
        open_.pop_back();
        close(open);
    }
}

void RendererHtml::characters(std::string_view text) {
    if (dropped_ > 0 || text.empty()) {
        return;
    }
    NativeMarkdownRenderer& r = renderer_;
    // In a code block text passes unchanged, white space included.
    if (r.code_) {
        token("text", std::string(text));
        return;
    }
    // Runs of white space are one space, and none at the start of a line.
    std::string collapsed;
    collapsed.reserve(text.size() + 1);
    // Starting from the waiting space makes white space split across two text events one space.
    bool space = pendingSpace_;
    pendingSpace_ = false;
    for (const char c : text) {
        if (isSpace(c)) {
            space = true;
            continue;
        }
        if (space) {
            collapsed.push_back(' ');
            space = false;
        }
        collapsed.push_back(c);
    }
    // Trailing white space is held back, not written.
    pendingSpace_ = space;
    const QString& written = r.output_.string();
    // A line start here also covers output already ending in a space, so no second space is
    // written.
    const bool lineStart = written.isEmpty() || written.back() == QChar(u'\n') ||
                           written.back() == QChar(QChar::LineSeparator) || r.prefixPending_ ||
                           written.endsWith(QChar(u' '));
    if (lineStart && !collapsed.empty() && collapsed.front() == ' ') {
        collapsed.erase(0, 1);
    }
    if (!collapsed.empty()) {
        token("text", std::move(collapsed));
    }
}

void RendererHtml::image(const std::vector<HtmlAttribute>& attributes) {
    NativeMarkdownRenderer& r = renderer_;
    // The sizes live on the renderer only while the image tokens are applied, then go back to 0 so
    // the next picture does not inherit them.
    r.imageWidth_ = pixels(htmlAttribute(attributes, "width"));
    r.imageHeight_ = pixels(htmlAttribute(attributes, "height"));
    token("image", std::string(htmlAttribute(attributes, "src")));
    // An empty `alt` sends no alt token.
    if (const std::string_view alt = htmlAttribute(attributes, "alt"); !alt.empty()) {
        token("image_alt", std::string(alt));
    }
    token("image_end");
    r.imageWidth_ = 0;
    r.imageHeight_ = 0;
}

}  // namespace tavi
