#include "inline_extensions.h"

#include <cmark-gfm-extension_api.h>
// The extension layout of the same package, to copy an extension and set its character list.
#include <cmark-gfm/syntax_extension.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace tavi {

namespace {

// An extension that pairs delimiters (strikethrough's tildes) is found at pairing time by the character
// its delimiters carry, through its character list. Its copies list only this key instead, and its
// delimiters are relabelled with it: the parse then switches the key on and off rather than the tilde.
// The key is the NUL byte, which never reaches inline text (the parser replaces it), so the table entry
// that parses write is one that no parse ever reads; the tilde itself stays on.
constexpr unsigned char kDelimiterKey = 0;
cmark_llist delimiter_key_list{nullptr, reinterpret_cast<void*>(static_cast<std::uintptr_t>(kDelimiterKey))};

cmark_match_inline_func delimiter_match = nullptr;

cmark_node* match_and_relabel(cmark_syntax_extension* extension, cmark_parser* parser, cmark_node* parent,
                              unsigned char character, cmark_inline_parser* inline_parser) {
    const delimiter* before = cmark_inline_parser_get_last_delimiter(inline_parser);
    cmark_node* node = delimiter_match(extension, parser, parent, character, inline_parser);
    if (delimiter* pushed = cmark_inline_parser_get_last_delimiter(inline_parser);
        pushed != nullptr && pushed != before) {
        pushed->delim_char = kDelimiterKey;
    }
    return node;
}

// Switches the extensions' characters on for good, from a parser that never parses.
void switch_characters_on(std::span<cmark_syntax_extension* const> extensions) {
    cmark_mem* mem = cmark_get_default_mem_allocator();
    cmark_parser* holder = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, mem);
    for (cmark_syntax_extension* extension : extensions) {
        if (extension->emphasis) {
            if (delimiter_match != nullptr) {
                std::abort();  // one pairing extension is all the key can tell apart
            }
            delimiter_match = extension->match_inline;
        }
        cmark_parser_attach_syntax_extension(holder, extension);
    }
    cmark_manage_extensions_special_characters(holder, 1);
    cmark_parser_free(holder);
}

}  // namespace

struct InlineExtensions::Copies {
    std::vector<cmark_syntax_extension> extensions;
};

InlineExtensions::InlineExtensions(cmark_parser* parser, std::span<cmark_syntax_extension* const> extensions)
    : copies_(std::make_unique<Copies>()) {
    static std::once_flag once;
    std::call_once(once, switch_characters_on, extensions);
    copies_->extensions.reserve(extensions.size());
    for (cmark_syntax_extension* extension : extensions) {
        if (extension->special_inline_chars == nullptr) {
            cmark_parser_attach_syntax_extension(parser, extension);
            continue;
        }
        cmark_syntax_extension& copy = copies_->extensions.emplace_back(*extension);
        copy.special_inline_chars = nullptr;
        if (extension->emphasis) {
            copy.special_inline_chars = &delimiter_key_list;
            copy.emphasis = false;
            copy.match_inline = match_and_relabel;
        }
        cmark_parser_attach_syntax_extension(parser, &copy);
    }
}

InlineExtensions::~InlineExtensions() = default;

}  // namespace tavi
