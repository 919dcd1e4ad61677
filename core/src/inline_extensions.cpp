#include "inline_extensions.h"

#include <cmark-gfm-extension_api.h>
// The extension layout of the same package, to copy an extension and set its character list.
#include <cmark-gfm/syntax_extension.h>

#include <cstdlib>
#include <mutex>
#include <type_traits>
#include <vector>

#include "parse_arena.h"

namespace tavi {

namespace {

// An extension that pairs delimiters (strikethrough's tildes) is found at pairing time by the character
// its delimiters carry, through its character list. Its copies relabel their delimiters with a key of
// their own instead, the NUL byte, which never reaches inline text (the parser replaces it), and list the
// key only while such delimiters exist. The parser writes the characters its extensions list into its
// process-wide table when it starts on a document's inlines and again when it is done with them; every
// delimiter is gone by then, the list is empty, and a parse writes nothing there. The tilde itself stays
// on for good.
constexpr unsigned char kDelimiterKey = 0;
cmark_llist delimiter_key_list{nullptr, reinterpret_cast<void*>(static_cast<std::uintptr_t>(kDelimiterKey))};

cmark_match_inline_func delimiter_match = nullptr;

// The copy of a pairing extension, with the count of its delimiters alive. The parser knows only the
// extension, its first member.
struct PairingCopy {
    cmark_syntax_extension extension;
    std::size_t delimiters = 0;
};
static_assert(std::is_standard_layout_v<PairingCopy>);

// The parser frees a delimiter once it is paired or dropped, at the latest when the paragraph (or
// heading or cell) it was found in is done: the arena tells.
void delimiter_released(void* context) {
    auto& copy = *static_cast<PairingCopy*>(context);
    if (--copy.delimiters == 0) {
        copy.extension.special_inline_chars = nullptr;
    }
}

cmark_node* match_and_relabel(cmark_syntax_extension* extension, cmark_parser* parser, cmark_node* parent,
                              unsigned char character, cmark_inline_parser* inline_parser) {
    const delimiter* before = cmark_inline_parser_get_last_delimiter(inline_parser);
    cmark_node* node = delimiter_match(extension, parser, parent, character, inline_parser);
    if (delimiter* pushed = cmark_inline_parser_get_last_delimiter(inline_parser);
        pushed != nullptr && pushed != before) {
        pushed->delim_char = kDelimiterKey;
        auto* copy = reinterpret_cast<PairingCopy*>(extension);
        ParseArena* arena = ParseArena::current();
        arena->set_release_watch(delimiter_released, copy);
        arena->watch(pushed);
        ++copy->delimiters;
        extension->special_inline_chars = &delimiter_key_list;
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
    std::unique_ptr<PairingCopy> pairing;
};

InlineExtensions::InlineExtensions(cmark_parser* parser, std::span<cmark_syntax_extension* const> extensions)
    : copies_(std::make_unique<Copies>()) {
    static std::once_flag once;
    std::call_once(once, switch_characters_on, extensions);
    copies_->extensions.reserve(extensions.size());
    for (cmark_syntax_extension* extension : extensions) {
        if (extension->special_inline_chars == nullptr) {
            cmark_parser_attach_syntax_extension(parser, extension);
        } else if (extension->emphasis) {
            copies_->pairing = std::make_unique<PairingCopy>(PairingCopy{.extension = *extension});
            cmark_syntax_extension& copy = copies_->pairing->extension;
            copy.special_inline_chars = nullptr;
            copy.emphasis = false;
            copy.match_inline = match_and_relabel;
            cmark_parser_attach_syntax_extension(parser, &copy);
        } else {
            cmark_syntax_extension& copy = copies_->extensions.emplace_back(*extension);
            copy.special_inline_chars = nullptr;
            cmark_parser_attach_syntax_extension(parser, &copy);
        }
    }
}

InlineExtensions::~InlineExtensions() = default;

}  // namespace tavi
