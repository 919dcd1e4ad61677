// HTML comments, which a rendered page never shows.
#pragma once

#include <string>
#include <string_view>

namespace tavi {

// Inline HTML that is a comment as a whole ("<!-- ... -->").
inline bool is_html_comment(std::string_view html) {
    return html.starts_with("<!--");
}

// The HTML with every comment taken out. A comment runs from "<!--" to the next "-->", where "<!-->"
// and "<!--->" are empty comments as browsers read them; one that is never closed runs to the end.
std::string strip_html_comments(std::string_view html);

}  // namespace tavi
