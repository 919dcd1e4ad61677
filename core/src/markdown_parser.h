// cmark-gfm set up the way the preview reads Markdown: tables, strikethrough, task lists, footnotes,
// bare URLs and "www." links, emoji shortcodes and our formulas; tag filtering and smart punctuation
// stay off.
#pragma once

#include <cmark-gfm.h>

#include <memory>
#include <string_view>

#include "budget.h"
#include "inline_extensions.h"
#include "parse_arena.h"

struct cmark_syntax_extension;

namespace tavi {

class MarkdownDocument {
  public:
    // With a budget, the parse is checked against it as it goes and stops with its message.
    explicit MarkdownDocument(std::string_view markdown, Budget* budget = nullptr);
    ~MarkdownDocument();
    MarkdownDocument(const MarkdownDocument&) = delete;
    MarkdownDocument& operator=(const MarkdownDocument&) = delete;

    // The tree, or nullptr when the budget stopped the parse.
    cmark_node* root() const { return root_; }
    // Why the parse stopped, when it did.
    const Status& status() const { return status_; }

  private:
    // The tree lives in its own arena, current on this thread while the document lives.
    std::unique_ptr<ParseArena> arena_ = std::make_unique<ParseArena>();
    CurrentArena current_{arena_.get()};
    cmark_syntax_extension* math_ = nullptr;
    std::unique_ptr<InlineExtensions> inline_extensions_;
    cmark_node* root_ = nullptr;
    Status status_;
};

// Names of the node kinds that live in extensions rather than in cmark itself.
enum class ExtensionNode { none, table, table_row, table_cell, strikethrough };
ExtensionNode extension_node(cmark_node* node);
bool is_task_item(cmark_node* node);
// A leaf's text (text, code, HTML, footnote reference, code block) without copying it; empty for others.
std::string_view node_literal(cmark_node* node);

}  // namespace tavi
