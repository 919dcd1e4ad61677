// Emoji shortcodes as a cmark-gfm inline syntax extension: ":name:" with a name from GitHub's list
// becomes a text node holding the emoji. Code spans, code blocks, link destinations, raw HTML and
// formulas are consumed by their own rules first, so shortcodes inside them stay as written.
#pragma once

struct cmark_syntax_extension;

namespace tavi {

// The extension is stateless; one instance serves every parser of the process.
cmark_syntax_extension* emoji_extension();

}  // namespace tavi
