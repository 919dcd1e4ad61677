// The event loop: every parser event becomes zero or more tokens, each through the budget.
#include <cmark-gfm-core-extensions.h>

#include <algorithm>
#include <span>

#include "decode.h"
#include "front_matter.h"
#include "html_comment.h"
#include "json_writer.h"
#include "markdown_parser.h"
#include "math_extension.h"
#include "quick_look_model.h"
#include "token_kinds.h"

namespace tavi {

namespace {

// Wraps a message as the error side of a Status or a token result, so each refusal fits in one
// return expression.
std::unexpected<std::string> fail(std::string_view message) {
    return std::unexpected(std::string(message));
}

// Only ASCII letters are folded. Any other byte, including those of UTF-8 sequences, must match
// exactly, and strings of different length never match: "Mermaid" equals "mermaid", but "mermaids"
// does not.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The kind of an alert marker line, "[!NOTE]" and its kin in any letter case with trailing spaces
// allowed: "note", "tip", "important", "warning" or "caution"; empty when the line is no marker.
std::string_view alert_kind(std::string_view line) {
    // Only trailing spaces and tabs are trimmed, so "[!TIP]  " is still a marker but a line with
    // leading white space is not.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    if (!line.starts_with("[!") || !line.ends_with("]")) {
        return {};
    }
    // Drops the leading "[!" and the closing "]": for "[!Warning]" (10 bytes) this is substr(2,
    // 7), giving "Warning". The shortest line that passes both tests, "[!]", leaves an empty name
    // that matches no kind.
    line = line.substr(2, line.size() - 3);
    static constexpr std::string_view kKinds[] = {"note", "tip", "important", "warning", "caution"};
    for (const std::string_view kind : kKinds) {
        if (equals_ignoring_ascii_case(line, kind)) {
            // Returns the entry from the static table rather than a view into `line`, so the kind
            // is always lower case and outlives the joined text it was read from.
            return kind;
        }
    }
    return {};
}

// A table's column alignments, one letter per column: l, c, r, or - for none.
std::string alignment_letters(cmark_node* table, int columns) {
    // Starts with '-' for every column and keeps only the letters l, c and r from the extension's
    // array; any other byte leaves '-'. A negative column count gives an empty string.
    const std::uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(table);
    std::string letters(static_cast<std::size_t>(std::max(columns, 0)), '-');
    for (std::size_t i = 0; alignments != nullptr && i < letters.size(); ++i) {
        const char a = static_cast<char>(alignments[i]);
        if (a == 'l' || a == 'c' || a == 'r') {
            letters[i] = a;
        }
    }
    return letters;
}

// Skips leading white space and ends the word at the next white space or at the end: "  mermaid
// title" gives "mermaid", and an info string of spaces alone gives an empty view.
std::string_view first_word(std::string_view info) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    const auto begin = std::ranges::find_if_not(info, is_space);
    const auto end = std::find_if(begin, info.end(), is_space);
    return std::string_view(begin, end);
}

// Walks the parser's tree once and turns each enter and exit event into tokens pushed through the
// budget. open and close keep depth_ and the budget's record of owed end tokens in step. Three
// pieces of side state steer later events: skipped_ holds nodes an alert marker swallowed,
// pending_task_ holds a task item whose checkbox waits for its first paragraph, and image_depth_
// counts nesting inside an image description.
class Converter {
  public:
    Converter(Budget& budget, std::string_view markdown) : budget_(budget), markdown_(markdown) {}

    // The budget is checked before every event, so a cancellation or an overrun stops the walk
    // between nodes. The first failing status ends the loop and is returned, and the iterator is
    // freed on both paths. It is kept in a member because wide_table moves it past a table's
    // contents.
    Status run(cmark_node* root) {
        root_ = root;
        iter_ = cmark_iter_new(root);
        Status status;
        for (auto event = cmark_iter_next(iter_); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter_)) {
            status = budget_.check();
            if (status) {
                status = handle(cmark_iter_get_node(iter_), event == CMARK_EVENT_ENTER);
            }
            if (!status) {
                break;
            }
        }
        cmark_iter_free(iter_);
        iter_ = nullptr;
        return status;
    }

  private:
    Status push(const char* kind, std::string_view text = {}, std::optional<double> value = std::nullopt) {
        return budget_.push(TokenView{.kind = kind, .text = text, .value = value});
    }

    // A start token, which owes the stream the end token `end`.
    Status open(const char* kind, const char* end, std::string_view text = {},
                std::optional<double> value = std::nullopt) {
        // The depth test comes before the push, so refused nesting adds no token. The owed end
        // token is recorded only after the start token has gone into the stream.
        if (depth_ + 1 > kMaxDepth) {
            return fail(kNestingMessage);
        }
        if (auto ok = push(kind, text, value); !ok) {
            return ok;
        }
        budget_.opened(end);
        ++depth_;
        return {};
    }

    // depth_ never drops below zero. This matters because an image's end passes through
    // budget_.closed without a matching ++depth_.
    Status close(const char* kind) {
        if (auto ok = push(kind); !ok) {
            return ok;
        }
        budget_.closed();
        if (depth_ > 0) {
            --depth_;
        }
        return {};
    }

    // A linear search, which is enough because the list only ever holds an alert's marker nodes.
    // Leaves are removed when they are met. A container is removed only on its exit, so both its
    // enter and its exit are swallowed.
    bool take_skipped(cmark_node* node, bool remove) {
        const auto it = std::ranges::find(skipped_, node);
        if (it == skipped_.end()) {
            return false;
        }
        if (remove) {
            skipped_.erase(it);
        }
        return true;
    }

    // A quote that opens with an alert marker line: that line and the break after it vanish, and the
    // alert's kind is returned (empty for a plain quote).
    std::string_view note_alert(cmark_node* quote) {
        // Only a paragraph that is the quote's first child can hold the marker. Text literals up
        // to the first line break are joined, because the marker may arrive as several text nodes.
        // Any other inline node before the break, such as emphasis or code, means there is no
        // alert.
        cmark_node* paragraph = cmark_node_first_child(quote);
        if (paragraph == nullptr || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH) {
            return {};
        }
        std::string line;
        std::vector<cmark_node*> marker_nodes;
        cmark_node* child = cmark_node_first_child(paragraph);
        for (; child != nullptr; child = cmark_node_next(child)) {
            const auto type = cmark_node_get_type(child);
            if (type == CMARK_NODE_TEXT) {
                line += node_literal(child);
                marker_nodes.push_back(child);
                // Keeps the scan short. Once the joined text passes 32 bytes it is taken as no
                // marker; the longest kind, "[!IMPORTANT]", is 12 bytes.
                if (line.size() > 32) {
                    return {};
                }
            } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
                marker_nodes.push_back(child);
                break;
            } else {
                return {};
            }
        }
        const std::string_view kind = alert_kind(line);
        if (kind.empty()) {
            return {};
        }
        // True when no break was found, or when the break is the paragraph's last child. Then
        // nothing else remains in the paragraph, so the paragraph itself is skipped and no empty
        // paragraph tokens are emitted. For "[!NOTE]\nBody", only the text and the soft break
        // vanish.
        const bool whole_paragraph = child == nullptr || cmark_node_next(child) == nullptr;
        if (whole_paragraph) {
            skipped_.push_back(paragraph);
        }
        skipped_.insert(skipped_.end(), marker_nodes.begin(), marker_nodes.end());
        return kind;
    }

    // A paragraph directly inside an item of a tight list emits no paragraph tokens, so its
    // inlines sit straight in the item. Both enter_container and exit_container ask this, which
    // keeps the pair balanced.
    static bool in_tight_item(cmark_node* paragraph) {
        cmark_node* item = cmark_node_parent(paragraph);
        if (item == nullptr || cmark_node_get_type(item) != CMARK_NODE_ITEM) {
            return false;
        }
        cmark_node* list = cmark_node_parent(item);
        return list != nullptr && cmark_node_get_list_tight(list);
    }

    // Pushes a ballot box, checked or empty according to the item's state, followed by a space, as
    // ordinary text.
    Status task_marker(cmark_node* item) {
        return push(kind::text, cmark_gfm_extensions_get_tasklist_item_checked(item) ? "\u2611 " : "\u2610 ");
    }

    // While inside an image, only text and non-math code leaves become image_alt tokens; formulas
    // and other leaves are dropped. Containers such as emphasis or a nested image only move
    // image_depth_, so they add no tokens. When the image's own exit brings the count to zero, the
    // image_end owed since the image token is pushed and closed.
    Status handle_image_description(cmark_node* node, bool enter) {
        const auto type = cmark_node_get_type(node);
        const bool leaf = cmark_node_first_child(node) == nullptr && !is_container(type);
        if (leaf) {
            if (type == CMARK_NODE_TEXT || (type == CMARK_NODE_CODE && math_kind(node) == MathKind::none)) {
                return push(kind::image_alt, node_literal(node));
            }
            return {};
        }
        if (enter) {
            ++image_depth_;
            return {};
        }
        if (--image_depth_ == 0) {
            if (auto ok = push(kind::image_end); !ok) {
                return ok;
            }
            budget_.closed();
        }
        return {};
    }

    // Lists the node types this converter handles as leaves. Every other type counts as a
    // container, including extension types this switch does not name, such as tables and
    // strikethrough.
    static bool is_container(cmark_node_type type) {
        switch (type) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
            case CMARK_NODE_CODE:
            case CMARK_NODE_HTML_INLINE:
            case CMARK_NODE_FOOTNOTE_REFERENCE:
            case CMARK_NODE_CODE_BLOCK:
            case CMARK_NODE_HTML_BLOCK:
            case CMARK_NODE_THEMATIC_BREAK:
                return false;
            default:
                return true;
        }
    }

    // When the picture is declined for any reason, the formula is shown as inline code between
    // single dollar signs: "x^2" becomes "$x^2$", for display formulas too. The decline message is
    // dropped; only a failed push stops the conversion.
    Status formula(cmark_node* node, bool display) {
        const std::string_view source = node_literal(node);
        if (auto picture = budget_.image(source, display, false, budget_.dark())) {
            return budget_.push(std::move(*picture));
        }
        std::string fallback;
        fallback.reserve(source.size() + 2);
        fallback += '$';
        fallback += source;
        fallback += '$';
        return push(kind::inline_code, fallback);
    }

    // Held to the same depth limit as an opened container. Only fenced blocks have a language,
    // taken as the first word of the info string, so an indented block is always plain code.
    Status code_block(cmark_node* node) {
        if (depth_ + 1 > kMaxDepth) {
            return fail(kNestingMessage);
        }
        int fence_length = 0;
        int fence_offset = 0;
        char fence_char = 0;
        const bool fenced = cmark_node_get_fenced(node, &fence_length, &fence_offset, &fence_char) != 0;
        const char* info = cmark_node_get_fence_info(node);
        const std::string_view language = fenced && info != nullptr ? first_word(info) : std::string_view();
        const std::string_view body = node_literal(node);
        // A diagram or a display formula, shown as its code block when the picture is declined.
        const bool diagram = equals_ignoring_ascii_case(language, "mermaid");
        // The match ignores letter case, so "```Mermaid title" counts as a diagram. A declined
        // picture falls through to the code block, which keeps its language.
        if (diagram || equals_ignoring_ascii_case(language, "math")) {
            if (auto picture = budget_.image(body, true, diagram, budget_.dark())) {
                return budget_.push(std::move(*picture));
            }
        }
        return budget_.code(body, language, budget_.dark());
    }

    // A table wider than the preview draws is shown as its source, in a plain code block, and the
    // conversion goes on after it.
    Status wide_table(cmark_node* table) {
        if (depth_ + 1 > kMaxDepth) {
            return fail(kNestingMessage);
        }
        // The table's start column minus one is how many bytes are cut from the front of each
        // line. A table inside "> " starting at column 3 loses two bytes per line, and a shorter
        // line becomes empty.
        const auto indent = static_cast<std::size_t>(std::max(cmark_node_get_start_column(table) - 1, 0));
        // Every row is one line and the delimiter row one more. The table's own start line is not used:
        // it is that of any paragraph lines the header row followed.
        int lines = 1;
        // One more line per row child: a header and two body rows give lines = 4, counting the
        // delimiter row.
        for (cmark_node* row = cmark_node_first_child(table); row != nullptr; row = cmark_node_next(row)) {
            ++lines;
        }
        const int last = cmark_node_get_end_line(table);
        std::string source;
        for (int line = std::max(last - lines + 1, 1); line <= last; ++line) {
            std::string_view text = line_text(line);
            // A CRLF document's carriage return is removed, so each copied line ends with a single
            // line feed.
            if (text.ends_with('\r')) {
                text.remove_suffix(1);
            }
            // The container markers in front of the table ("> ", list indentation) are not its source.
            source += text.substr(std::min(indent, text.size()));
            source += '\n';
        }
        // The iterator continues after the table's exit. Its rows, its cells and its own exit
        // never reach handle, which matters because no table token was opened to close.
        cmark_iter_reset(iter_, table, CMARK_EVENT_EXIT);  // its rows and cells are not visited
        return budget_.code(source, {}, budget_.dark());
    }

    // An HTML block without its comments; a block that held nothing else is dropped.
    Status html_block(cmark_node* node) {
        // Comments are stripped only when "<!--" occurs; otherwise the literal is shown unchanged.
        // A block left with only spaces, tabs or line breaks produces no tokens; anything else
        // becomes a group holding one literal.
        const std::string_view html = node_literal(node);
        std::string stripped;
        std::string_view shown = html;
        if (html.find("<!--") != std::string_view::npos) {
            stripped = strip_html_comments(html);
            shown = stripped;
            if (std::ranges::all_of(shown,
                                    [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; })) {
                return {};
            }
        }
        if (auto ok = open(kind::group, kind::group_end); !ok)
            return ok;
        if (auto ok = push(kind::literal, shown); !ok)
            return ok;
        return close(kind::group_end);
    }

    Status handle(cmark_node* node, bool enter) {
        if (image_depth_ > 0) {
            return handle_image_description(node, enter);
        }
        // The emptiness test avoids the search for nearly every node. The removal flag keeps a
        // skipped container's entry in the list until its exit.
        if (!skipped_.empty() && take_skipped(node, !enter || !is_container(cmark_node_get_type(node)))) {
            return {};
        }
        const auto type = cmark_node_get_type(node);
        if (!enter && !is_container(type)) {
            return {};  // some leaves (footnote references) are reported twice
        }
        switch (type) {
            case CMARK_NODE_DOCUMENT:
                return {};
            case CMARK_NODE_TEXT: {
                // Empty when an autolink took over the text in front of it.
                const std::string_view text = node_literal(node);
                return text.empty() ? Status{} : push(kind::text, text);
            }
            case CMARK_NODE_SOFTBREAK:
                return push(kind::text, " ");  // a wrapped line reads on
            case CMARK_NODE_LINEBREAK:
                return push(kind::text, "\n");
            case CMARK_NODE_CODE:
                // The math extension marks code spans written as formulas; inline and display
                // formulas are typeset, and other code stays inline code.
                switch (math_kind(node)) {
                    case MathKind::inline_math:
                        return formula(node, false);
                    case MathKind::display_math:
                        return formula(node, true);
                    case MathKind::none:
                        return push(kind::inline_code, node_literal(node));
                }
                return {};
            case CMARK_NODE_HTML_INLINE: {
                const std::string_view html = node_literal(node);
                // Inline HTML comments vanish; any other raw inline HTML is passed on as a
                // literal.
                return is_html_comment(html) ? Status{} : push(kind::literal, html);
            }
            case CMARK_NODE_FOOTNOTE_REFERENCE:
                return push(kind::footnote_ref, footnote_label(node));
            case CMARK_NODE_THEMATIC_BREAK:
                return push(kind::rule);
            case CMARK_NODE_CODE_BLOCK:
                return code_block(node);
            case CMARK_NODE_HTML_BLOCK:
                return html_block(node);
            default:
                break;
        }
        // Every type not handled above is a container and is routed by the direction of the event.
        return enter ? enter_container(node, type) : exit_container(node, type);
    }

    Status enter_container(cmark_node* node, cmark_node_type type) {
        switch (type) {
            case CMARK_NODE_BLOCK_QUOTE: {
                const std::string_view alert = note_alert(node);
                // The alert kind, or an empty text for a plain quote, travels as the quote token's
                // text.
                return open(kind::quote, kind::quote_end, alert);
            }
            case CMARK_NODE_LIST: {
                // Ordered lists carry their start number as the value, and bullet lists carry -1,
                // so a list starting at 0 stays distinct: "3." gives 3.0.
                const double start = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST
                                         ? static_cast<double>(cmark_node_get_list_start(node))
                                         : -1.0;
                return open(kind::list, kind::list_end, {}, start);
            }
            case CMARK_NODE_ITEM: {
                if (auto ok = open(kind::item, kind::item_end); !ok)
                    return ok;
                if (!is_task_item(node))
                    return {};
                cmark_node* first = cmark_node_first_child(node);
                // In a loose item whose first child is a paragraph, the checkbox waits so it lands
                // inside that paragraph's tokens. In a tight item the paragraph emits none, so the
                // marker follows the item token directly.
                if (first != nullptr && cmark_node_get_type(first) == CMARK_NODE_PARAGRAPH &&
                    !in_tight_item(first)) {
                    pending_task_ = node;  // the marker goes inside the item's first paragraph
                    return {};
                }
                return task_marker(node);
            }
            case CMARK_NODE_PARAGRAPH: {
                if (in_tight_item(node))
                    return {};
                if (auto ok = open(kind::paragraph, kind::paragraph_end); !ok)
                    return ok;
                // Consumed only by the paragraph that is the waiting item's direct child, and
                // cleared so no later paragraph repeats the checkbox.
                if (pending_task_ != nullptr && cmark_node_parent(node) == pending_task_) {
                    cmark_node* item = pending_task_;
                    pending_task_ = nullptr;
                    return task_marker(item);
                }
                return {};
            }
            case CMARK_NODE_HEADING:
                // The heading level, 1 to 6, is carried as the value.
                return open(kind::heading, kind::heading_end, {},
                            static_cast<double>(cmark_node_get_heading_level(node)));
            case CMARK_NODE_EMPH:
                return open(kind::emphasis, kind::emphasis_end);
            case CMARK_NODE_STRONG:
                return open(kind::strong, kind::strong_end);
            case CMARK_NODE_LINK:
                return open(kind::link, kind::link_end, cmark_node_get_url(node));
            case CMARK_NODE_IMAGE: {
                // Opened by hand, without ++depth_: from here, handle sends every event to
                // handle_image_description until the image's own exit, so exit_container never
                // sees it.
                if (depth_ + 1 > kMaxDepth)
                    return fail(kNestingMessage);
                if (auto ok = push(kind::image, cmark_node_get_url(node)); !ok)
                    return ok;
                budget_.opened(kind::image_end);
                image_depth_ = 1;
                return {};
            }
            case CMARK_NODE_FOOTNOTE_DEFINITION:
                return open(kind::footnote, kind::footnote_end, footnote_label(node));
            default:
                break;
        }
        // Extension containers come second, because the core switch above returns for every type
        // it names.
        switch (extension_node(node)) {
            case ExtensionNode::table: {
                if (depth_ + 1 > kMaxDepth)
                    return fail(kNestingMessage);
                const int columns = cmark_gfm_extensions_get_table_columns(node);
                // Tables wider than kMaxTableColumns become source text; the depth test above
                // covers that path too.
                if (columns > kMaxTableColumns)
                    return wide_table(node);
                return open(kind::table, kind::table_end, alignment_letters(node, columns),
                            static_cast<double>(columns));
            }
            case ExtensionNode::table_row: {
                const bool head = cmark_gfm_extensions_get_table_row_is_header(node) != 0;
                return head ? open(kind::table_head, kind::table_head_end) : open(kind::row, kind::row_end);
            }
            case ExtensionNode::table_cell:
                return open(kind::cell, kind::cell_end);
            case ExtensionNode::strikethrough:
                return open(kind::strike, kind::strike_end);
            // Any other container keeps its content inside a neutral group, so start and end
            // tokens still pair.
            case ExtensionNode::none:
                return open(kind::group, kind::group_end);
        }
        return {};
    }

    // Mirrors enter_container case by case, so every opened token gets its end token. A tight
    // item's paragraph closes nothing because it opened nothing.
    Status exit_container(cmark_node* node, cmark_node_type type) {
        switch (type) {
            case CMARK_NODE_BLOCK_QUOTE:
                return close(kind::quote_end);
            case CMARK_NODE_LIST:
                return close(kind::list_end);
            case CMARK_NODE_ITEM:
                return close(kind::item_end);
            case CMARK_NODE_PARAGRAPH:
                return in_tight_item(node) ? Status{} : close(kind::paragraph_end);
            case CMARK_NODE_HEADING:
                return close(kind::heading_end);
            case CMARK_NODE_EMPH:
                return close(kind::emphasis_end);
            case CMARK_NODE_STRONG:
                return close(kind::strong_end);
            case CMARK_NODE_LINK:
                return close(kind::link_end);
            case CMARK_NODE_FOOTNOTE_DEFINITION:
                return close(kind::footnote_end);
            default:
                break;
        }
        switch (extension_node(node)) {
            case ExtensionNode::table:
                return close(kind::table_end);
            case ExtensionNode::table_row:
                // The header row is asked again on exit, so the end token matches the start chosen
                // on enter.
                return close(cmark_gfm_extensions_get_table_row_is_header(node) ? kind::table_head_end
                                                                                : kind::row_end);
            case ExtensionNode::table_cell:
                return close(kind::cell_end);
            case ExtensionNode::strikethrough:
                return close(kind::strike_end);
            case ExtensionNode::none:
                return close(kind::group_end);
        }
        return {};
    }

    // The parser keeps labels to itself: a reference carries the number of its definition, and the
    // definitions follow the document in that order. A definition's label is read back from the source
    // line, where it stands before the definition's content.
    // Line `line` (counted from 1) of the parsed text, without its line feed.
    std::string_view line_text(int line) {
        if (line_starts_.empty()) {
            line_starts_.push_back(0);
            for (std::size_t i = 0; i < markdown_.size(); ++i) {
                if (markdown_[i] == '\n')
                    line_starts_.push_back(i + 1);
            }
        }
        if (line < 1 || static_cast<std::size_t>(line) > line_starts_.size())
            return {};
        const std::size_t from = line_starts_[static_cast<std::size_t>(line - 1)];
        const std::size_t to = markdown_.find('\n', from);
        return markdown_.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
    }

    // Built once. Only definitions that are direct children of the root are scanned, in document
    // order. For each, the text before the definition's start column is searched for the last "[^"
    // and cut at "]:". On "[^note]: Body" with content at column 10, `before` is "[^note]: " and
    // the label is "note".
    const std::vector<std::string>& footnote_labels() {
        if (labels_ready_) {
            return labels_;
        }
        labels_ready_ = true;
        for (cmark_node* child = cmark_node_first_child(root_); child != nullptr;
             child = cmark_node_next(child)) {
            if (cmark_node_get_type(child) != CMARK_NODE_FOOTNOTE_DEFINITION)
                continue;
            const int line = cmark_node_get_start_line(child);
            std::string_view text = line_text(line);
            const auto column = static_cast<std::size_t>(std::max(cmark_node_get_start_column(child), 1));
            std::string_view before = text.substr(0, std::min(column - 1, text.size()));
            std::size_t open = before.rfind("[^");
            // When no "[^" precedes the start column, the previous line is searched instead.
            if (open == std::string_view::npos) {  // content that starts on the next line
                before = line_text(line - 1);
                open = before.rfind("[^");
            }
            std::string_view label;
            if (open != std::string_view::npos) {
                label = before.substr(open + 2);
                label = label.substr(0, label.find("]:"));
            }
            // An empty label is still stored when none is found, so positions stay aligned with
            // reference numbers.
            labels_.emplace_back(label);
        }
        return labels_;
    }

    std::string footnote_label(cmark_node* node) {
        if (cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_DEFINITION) {
            std::size_t index = 0;
            // A definition's position is the number of definitions directly before it among its
            // siblings, so the third in a run takes labels[2].
            for (cmark_node* n = cmark_node_previous(node); n != nullptr; n = cmark_node_previous(n)) {
                if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION)
                    ++index;
                else
                    break;
            }
            const auto& labels = footnote_labels();
            return index < labels.size() ? labels[index] : std::string();
        }
        const std::string_view number = node_literal(node);
        std::size_t index = 0;
        for (char c : number) {
            // The reference's literal must be decimal digits. Any other byte returns the literal
            // unchanged. The bound is checked before each multiply, so the index cannot overflow.
            // An empty literal leaves index 0 and so returns empty.
            if (c < '0' || c > '9' || index > 1000000)
                return std::string(number);
            index = index * 10 + static_cast<std::size_t>(c - '0');
        }
        const auto& labels = footnote_labels();
        // Numbers count from 1, so "2" reads labels[1]; 0 and numbers past the last definition
        // fall back to the literal.
        return index >= 1 && index <= labels.size() ? labels[index - 1] : std::string(number);
    }

    Budget& budget_;
    std::string_view markdown_;
    cmark_node* root_ = nullptr;
    cmark_iter* iter_ = nullptr;
    std::vector<std::size_t> line_starts_;
    std::vector<std::string> labels_;
    bool labels_ready_ = false;
    // The count of tokens opened through open and not yet closed, compared against kMaxDepth;
    // images are not counted.
    int depth_ = 0;
    int image_depth_ = 0;
    cmark_node* pending_task_ = nullptr;
    // Nodes that note_alert marked for swallowing; each entry leaves the list when handle meets it
    // for the last time.
    std::vector<cmark_node*> skipped_;
};

}  // namespace

namespace {

Status convert_document(const std::uint8_t* bytes, std::size_t length, Budget& budget) {
    // Size is checked before any decoding. A null pointer with zero length is an empty document,
    // while a null pointer with bytes shares the too-large message.
    if (length > kMaxDocumentBytes || (bytes == nullptr && length != 0)) {
        return fail(kTooLargeMessage);
    }
    if (auto ok = budget.check(); !ok) {
        return ok;
    }
    auto text = decode_document(std::span<const std::uint8_t>(bytes, length));
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    std::string_view markdown = text->text();
    // Front matter comes first, as a yaml code block. The Converter then sees the same remainder
    // the parser parsed, so its line numbers match.
    if (const auto front = split_front_matter(markdown)) {
        if (auto ok = budget.code(front->yaml, "yaml", budget.dark()); !ok) {
            return ok;
        }
        markdown = front->markdown;
    }
    // About one token per twenty bytes of ordinary prose; growing a large list costs more than this guess.
    budget.reserve(markdown.size() / 20 + 16);
    // The parser receives the budget, and its failure status is returned before any event is
    // walked.
    const MarkdownDocument document(markdown, &budget);
    if (!document.status()) {
        return document.status();
    }
    Converter converter(budget, markdown);
    return converter.run(document.root());
}

// Running out of content or time keeps what was converted; every other message fails the preview.
Status convert(const std::uint8_t* bytes, std::size_t length, Budget& budget) {
    auto status = convert_document(bytes, length, budget);
    // budget.truncate() closes the stream and the call succeeds, so preview returns the tokens
    // made before the limit.
    if (!status && Budget::truncates(status.error())) {
        budget.truncate();
        return {};
    }
    return status;
}

}  // namespace

std::expected<std::vector<Token>, std::string> preview(const std::uint8_t* bytes, std::size_t length,
                                                       Budget& budget) {
    // On any failure that does not truncate, only the message is returned and the collected tokens
    // stay in the budget.
    if (auto ok = convert(bytes, length, budget); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return budget.take_tokens();
}

std::expected<std::vector<Token>, std::string> preview(const std::uint8_t* bytes, std::size_t length,
                                                       bool dark, tavi_preview_is_cancelled_fn is_cancelled,
                                                       void* context) {
    // A fresh budget per call, so caches, allowances and the colour scheme never carry over
    // between documents.
    Budget budget(is_cancelled, context, dark);
    return preview(bytes, length, budget);
}

char* preview_payload(const std::uint8_t* bytes, std::size_t length, bool dark,
                      tavi_preview_is_cancelled_fn is_cancelled, void* context) {
    Budget budget(is_cancelled, context, dark);
    // Text plus the tokens' framing comes to about a third more than the document.
    EventsWriter writer(std::min(length, kMaxDocumentBytes) / 3 * 4 + 256);
    // Set before convert, so every push goes straight into the writer instead of being collected.
    // Its capacity is the clamped length plus a third plus 256: 30,000 bytes reserve 40,256.
    budget.stream_to(&writer);
    if (auto ok = convert(bytes, length, budget); !ok) {
        // A failure returns an error payload in place of what the writer had already received.
        return malloc_error_payload(ok.error());
    }
    return writer.finish();
}

}  // namespace tavi
