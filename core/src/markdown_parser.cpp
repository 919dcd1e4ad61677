#include "markdown_parser.h"

#include <cmark-gfm-core-extensions.h>
// The node layout of the same package, to read a leaf's text where it lies.
#include <cmark-gfm/node.h>

#include <csetjmp>
#include <cstring>

#include "emoji_extension.h"
#include "math_extension.h"

namespace tavi {

namespace {

struct Extensions {
    cmark_syntax_extension* table;
    cmark_syntax_extension* strikethrough;
    cmark_syntax_extension* tasklist;
    cmark_syntax_extension* autolink;
};

const Extensions& core_extensions() {
    // Registration writes a process-wide list without a lock; do it once.
    static const Extensions extensions = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return Extensions{cmark_find_syntax_extension("table"), cmark_find_syntax_extension("strikethrough"),
                          cmark_find_syntax_extension("tasklist"), cmark_find_syntax_extension("autolink")};
    }();
    return extensions;
}

// How often the parse looks at its budget, in allocations: even the slowest shapes allocate every few
// hundred microseconds, and a look costs a clock read and the caller's cancellation test.
constexpr unsigned kPollEvery = 8;

struct Watch {
    Budget* budget;
    std::jmp_buf exit;
    unsigned allocations = 0;
    Status status;
};

// Whether the budget is spent; its message is kept in the watch.
bool spent(Watch& watch) {
    watch.status = watch.budget->check();
    return !watch.status;
}

// Called by the arena before the parser's allocations. Nothing in this frame or the parser's frames it
// leaves needs unwinding: the parser's memory goes with the arena.
void poll(void* context) {
    auto& watch = *static_cast<Watch*>(context);
    if (++watch.allocations % kPollEvery == 0 && spent(watch)) {
        std::longjmp(watch.exit, 1);
    }
}

// The parse proper; false when the budget stopped it. Between setjmp and a jump only C frames and
// trivially destructible ones of ours run.
bool parse(cmark_parser* parser, std::string_view markdown, Watch* watch, cmark_node** root) {
    if (watch != nullptr && setjmp(watch->exit) != 0) {
        return false;
    }
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    *root = cmark_parser_finish(parser);
    return true;
}

}  // namespace

MarkdownDocument::MarkdownDocument(std::string_view markdown, Budget* budget) {
    const Extensions& ext = core_extensions();
    // The parser itself lives in the arena too: a stopped parse leaves nothing behind but the arena.
    cmark_parser* parser = cmark_parser_new_with_mem(CMARK_OPT_FOOTNOTES, ParseArena::allocator());
    math_ = make_math_extension();
    cmark_syntax_extension* const extensions[] = {ext.table,    ext.strikethrough, ext.tasklist,
                                                  ext.autolink, emoji_extension(), math_};
    inline_extensions_ = std::make_unique<InlineExtensions>(parser, extensions);
    std::unique_ptr<Watch> watch;
    if (budget != nullptr) {
        watch = std::make_unique<Watch>(Watch{.budget = budget, .exit = {}});
        arena_->set_poll(poll, watch.get());
    }
    cmark_node* root = nullptr;
    const bool finished = parse(parser, markdown, watch.get(), &root);
    arena_->set_poll(nullptr, nullptr);
    if (!finished) {
        status_ = std::move(watch->status);
        return;
    }
    root_ = root;
    cmark_parser_free(parser);
}

MarkdownDocument::~MarkdownDocument() {
    // The nodes go with the arena.
    cmark_syntax_extension_free(cmark_get_default_mem_allocator(), math_);
}

ExtensionNode extension_node(cmark_node* node) {
    if (cmark_node_get_syntax_extension(node) == nullptr) {
        return ExtensionNode::none;
    }
    const char* name = cmark_node_get_type_string(node);
    if (std::strcmp(name, "table") == 0)
        return ExtensionNode::table;
    if (std::strcmp(name, "table_header") == 0 || std::strcmp(name, "table_row") == 0) {
        return ExtensionNode::table_row;
    }
    if (std::strcmp(name, "table_cell") == 0)
        return ExtensionNode::table_cell;
    if (std::strcmp(name, "strikethrough") == 0)
        return ExtensionNode::strikethrough;
    return ExtensionNode::none;
}

std::string_view node_literal(cmark_node* node) {
    const cmark_chunk* chunk = nullptr;
    switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_FOOTNOTE_REFERENCE:
        case CMARK_NODE_FOOTNOTE_DEFINITION:
            chunk = &node->as.literal;
            break;
        case CMARK_NODE_CODE_BLOCK:
            chunk = &node->as.code.literal;
            break;
        default:
            return {};
    }
    if (chunk->data == nullptr || chunk->len <= 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(chunk->data), static_cast<std::size_t>(chunk->len)};
}

bool is_task_item(cmark_node* node) {
    return cmark_node_get_type(node) == CMARK_NODE_ITEM && cmark_node_get_syntax_extension(node) != nullptr &&
           std::strcmp(cmark_node_get_type_string(node), "tasklist") == 0;
}

}  // namespace tavi
