// Raw HTML of one document, fed piece by piece as the Markdown places it, read by libxml2's HTML
// parser. Elements stay open across pieces, so an inline `<b>` and a later `</b>` enclose the
// Markdown text between them; the parser's own rules close what HTML closes implicitly.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavi {

struct HtmlAttribute {
    std::string name;  // lower case
    std::string value;
};

class HtmlHandler {
  public:
    virtual ~HtmlHandler() = default;
    // Element names come in lower case.
    virtual void startElement(std::string_view name, const std::vector<HtmlAttribute>& attributes) = 0;
    virtual void endElement(std::string_view name) = 0;
    virtual void characters(std::string_view text) = 0;
};

class HtmlStream {
  public:
    explicit HtmlStream(HtmlHandler& handler);
    ~HtmlStream();
    HtmlStream(const HtmlStream&) = delete;
    HtmlStream& operator=(const HtmlStream&) = delete;

    // Reads one piece; everything complete in it reaches the handler before this returns.
    void feed(std::string_view html);

  private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

// The value of an attribute, or empty.
std::string_view htmlAttribute(const std::vector<HtmlAttribute>& attributes, std::string_view name);
bool hasHtmlAttribute(const std::vector<HtmlAttribute>& attributes, std::string_view name);

}  // namespace tavi
