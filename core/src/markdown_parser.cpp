#include "markdown_parser.h"

#include <cmark-gfm-core-extensions.h>
// The node layout of the same package, to read a leaf's text where it lies.
#include <cmark-gfm/node.h>

#include <cstring>
#include <mutex>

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

}  // namespace

// cmark-gfm keeps the table of inline special characters in one process-wide array: attaching an
// extension adds its characters and finishing a parse removes them again, so two parses at once would
// see each other's changes. Parsing is the cheap part of a conversion; it runs under one lock.
static std::mutex& parse_lock() {
    static std::mutex lock;
    return lock;
}

MarkdownDocument::MarkdownDocument(std::string_view markdown) {
    const Extensions& ext = core_extensions();
    const std::lock_guard guard(parse_lock());
    parser_ = cmark_parser_new_with_mem(CMARK_OPT_FOOTNOTES, ParseArena::allocator());
    cmark_parser_attach_syntax_extension(parser_, ext.table);
    cmark_parser_attach_syntax_extension(parser_, ext.strikethrough);
    cmark_parser_attach_syntax_extension(parser_, ext.tasklist);
    cmark_parser_attach_syntax_extension(parser_, ext.autolink);
    cmark_parser_attach_syntax_extension(parser_, emoji_extension());
    math_ = make_math_extension();
    cmark_parser_attach_syntax_extension(parser_, math_);
    cmark_parser_feed(parser_, markdown.data(), markdown.size());
    root_ = cmark_parser_finish(parser_);
    cmark_parser_free(parser_);
    parser_ = nullptr;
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
