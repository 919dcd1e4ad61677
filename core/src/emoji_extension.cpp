#include "emoji_extension.h"

#include <cmark-gfm-extension_api.h>
// The node layout of the same package: a new node takes its allocator from its parent.
#include <cmark-gfm/node.h>

#include <cstdint>
#include <string>

#include "emoji.h"
#include "parse_arena.h"

namespace tavi {

namespace {

// The longest name on the list has 40 characters; a longer run is never a shortcode.
constexpr int kMaxNameLength = 64;

cmark_node* match_shortcode(cmark_syntax_extension* /*extension*/, cmark_parser* /*parser*/,
                            cmark_node* parent, unsigned char character, cmark_inline_parser* inline_parser) {
    if (character != ':') {
        return nullptr;
    }
    const PollPause pause;  // this frame owns a string
    const int start = cmark_inline_parser_get_offset(inline_parser);
    char name[kMaxNameLength];
    int length = 0;
    for (;;) {
        const auto c = static_cast<char>(cmark_inline_parser_peek_at(inline_parser, start + 1 + length));
        if (c == ':') {
            break;
        }
        if (!is_shortcode_char(c) || length == kMaxNameLength) {
            return nullptr;
        }
        name[length++] = c;
    }
    const auto emoji = emoji_for(std::string_view(name, static_cast<std::size_t>(length)));
    if (length == 0 || !emoji) {
        return nullptr;
    }
    cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_TEXT, cmark_node_mem(parent));
    cmark_node_set_literal(node, std::string(*emoji).c_str());
    cmark_inline_parser_set_offset(inline_parser, start + length + 2);
    return node;
}

}  // namespace

cmark_syntax_extension* emoji_extension() {
    static cmark_syntax_extension* const extension = [] {
        cmark_syntax_extension* ext = cmark_syntax_extension_new("tavi_emoji");
        cmark_syntax_extension_set_match_inline_func(ext, match_shortcode);
        cmark_llist* chars = cmark_llist_append(cmark_get_default_mem_allocator(), nullptr,
                                                reinterpret_cast<void*>(static_cast<std::uintptr_t>(':')));
        cmark_syntax_extension_set_special_inline_chars(ext, chars);
        return ext;
    }();
    return extension;
}

}  // namespace tavi
