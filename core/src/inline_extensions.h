// cmark-gfm keeps its table of inline special characters in one process-wide array: a parse switches
// on the characters of its parser's extensions when it starts on inlines and switches them off when it
// is done, so two parses at once would turn each other's characters off. Here the characters of our
// extensions are switched on once for the process, and each parser gets copies of its inline
// extensions that leave the table alone, so that parses run side by side without a lock.
#pragma once

#include <cmark-gfm.h>

#include <memory>
#include <span>

namespace tavi {

class InlineExtensions {
  public:
    // Attaches `extensions` to `parser`; every parser of the process must be given the same set.
    InlineExtensions(cmark_parser* parser, std::span<cmark_syntax_extension* const> extensions);
    ~InlineExtensions();
    InlineExtensions(const InlineExtensions&) = delete;
    InlineExtensions& operator=(const InlineExtensions&) = delete;

  private:
    struct Copies;
    std::unique_ptr<Copies> copies_;  // must outlive the parse and the tree
};

}  // namespace tavi
