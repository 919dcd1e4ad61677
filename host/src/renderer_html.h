// The safe subset of raw HTML, as GitHub's sanitizer allows it, turned into the renderer's own
// actions. Unknown elements are dropped and their text kept; script, style, iframe, object and form
// are dropped with everything inside them; no attribute is read beyond the few each element allows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/renderer.h"
#include "html_stream.h"

namespace tavi {

class RendererHtml : public HtmlHandler {
  public:
    explicit RendererHtml(NativeMarkdownRenderer& renderer);

    void feed(std::string_view html);

    // Ends the inline elements still open when the Markdown paragraph, heading or cell that holds
    // them ends, so an unclosed tag does not style the rest of the document.
    void closeInline();

    void startElement(std::string_view name, const std::vector<HtmlAttribute>& attributes) override;
    void endElement(std::string_view name) override;
    void characters(std::string_view text) override;

  private:
    enum class Undo {
        nothing,
        bold,
        italic,
        strike,
        underline,
        superscript,
        subscript,
        small,
        mark,
        code,
        link,
        block,  // a paragraph or division, with the alignment it replaced
        heading,
        list,
        item,
        quote,
        pre,
        table,
        row,
        cell,
        headerCell,
        details,
        summary,
        dropped,
    };
    struct Open {
        std::string name;
        Undo undo = Undo::nothing;
        TextAlignment alignment = TextAlignment::left;
    };

    void token(const char* kind, std::optional<std::string> text = std::nullopt,
               std::optional<double> value = std::nullopt);
    void close(const Open& open);
    void image(const std::vector<HtmlAttribute>& attributes);

    NativeMarkdownRenderer& renderer_;
    HtmlStream stream_;
    std::vector<Open> open_;
    int dropped_ = 0;  // depth inside elements whose content is never shown
    // White space at the end of text waits for more text: a block's last space is never written.
    bool pendingSpace_ = false;
    void flushSpace();
};

}  // namespace tavi
