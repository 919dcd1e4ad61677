/*
 * Copies the text outside comments in one forward pass, each round dropping everything through the
 * next closing marker.
 */
#include "html_comment.h"

namespace tavi {

std::string strip_html_comments(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    for (;;) {
        const std::size_t open = html.find("<!--");
        if (open == std::string_view::npos) {
            // With no opener left, the remainder is kept whole.
            out += html;
            return out;
        }
        out += html.substr(0, open);
        // Searching from the opener's dashes lets "<!-->" and "<!--->" close themselves.
        const std::size_t close = html.find("-->", open + 2);
        if (close == std::string_view::npos) {
            return out;
        }
        html.remove_prefix(close + 3);
    }
}

}  // namespace tavi
