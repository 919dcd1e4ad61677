#include "html_stream.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

namespace tavi {
namespace {

// A comment after each piece makes the parser hand over text that ends the piece instead of
// waiting for more; comments themselves are not passed on.
constexpr std::string_view flush = "<!--.-->";

std::string lower(const xmlChar* text) {
    std::string result(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    std::ranges::transform(result, result.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

HtmlHandler& handlerOf(void* context) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    return *static_cast<HtmlHandler*>(parser->_private);
}

void onStart(void* context, const xmlChar* name, const xmlChar** attributes) {
    std::vector<HtmlAttribute> list;
    for (const xmlChar** at = attributes; at != nullptr && at[0] != nullptr; at += 2) {
        list.push_back(
            HtmlAttribute{lower(at[0]), at[1] != nullptr ? reinterpret_cast<const char*>(at[1]) : ""});
    }
    handlerOf(context).startElement(lower(name), list);
}

void onEnd(void* context, const xmlChar* name) {
    handlerOf(context).endElement(lower(name));
}

void onCharacters(void* context, const xmlChar* text, int length) {
    if (text != nullptr && length > 0) {
        handlerOf(context).characters(
            std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    }
}

// Parse errors are expected in hand-written HTML; the parser recovers and says nothing.
void quiet(void*, const char*, ...) {}

bool isDocumentEndTag(std::string_view html, std::size_t at) {
    for (std::string_view name : {std::string_view("</body"), std::string_view("</html")}) {
        if (html.size() - at <= name.size()) {
            continue;
        }
        const bool same = std::ranges::equal(html.substr(at, name.size()), name, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
        const char next = html[at + name.size()];
        if (same && (next == '>' || next == '/' || std::isspace(static_cast<unsigned char>(next)))) {
            return true;
        }
    }
    return false;
}

// The stream is one document: an end tag of the body or the whole page in one piece of HTML would
// end it, and every later piece would be lost. Such tags close nothing we show, so they are left out.
std::string_view withoutDocumentEnds(std::string_view html, std::string& kept) {
    std::size_t at = html.find("</");
    if (at == std::string_view::npos) {
        return html;
    }
    kept.clear();
    std::size_t from = 0;
    for (; at != std::string_view::npos; at = html.find("</", at + 2)) {
        if (at < from || !isDocumentEndTag(html, at)) {
            continue;
        }
        kept.append(html.substr(from, at - from));
        const std::size_t close = html.find('>', at);
        from = close == std::string_view::npos ? html.size() : close + 1;
    }
    kept.append(html.substr(from));
    return kept;
}

}  // namespace

struct HtmlStream::Parser {
    htmlSAXHandler sax{};
    htmlParserCtxtPtr context = nullptr;
};

HtmlStream::HtmlStream(HtmlHandler& handler) : parser_(std::make_unique<Parser>()) {
    htmlSAXHandler& sax = parser_->sax;
    sax.startElement = onStart;
    sax.endElement = onEnd;
    sax.characters = onCharacters;
    sax.cdataBlock = onCharacters;
    sax.ignorableWhitespace = onCharacters;
    sax.warning = quiet;
    sax.error = quiet;
    parser_->context = htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (parser_->context != nullptr) {
        // The parser's callbacks receive the context; the handler travels in its private field.
        parser_->context->userData = parser_->context;
        parser_->context->_private = &handler;
        // Not HTML_PARSE_NOIMPLIED: without the implied html and body elements this parser version
        // stops reading after the first element of a push stream. The handler skips them.
        htmlCtxtUseOptions(parser_->context,
                           HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        // A stream whose first piece starts with an end tag would stall; inside a body it does not.
        constexpr std::string_view body = "<body>";
        htmlParseChunk(parser_->context, body.data(), static_cast<int>(body.size()), 0);
    }
}

HtmlStream::~HtmlStream() {
    if (parser_->context != nullptr) {
        // The document ends here; what is still open closes without reaching the handler.
        parser_->context->sax->startElement = nullptr;
        parser_->context->sax->endElement = nullptr;
        parser_->context->sax->characters = nullptr;
        parser_->context->sax->cdataBlock = nullptr;
        parser_->context->sax->ignorableWhitespace = nullptr;
        htmlParseChunk(parser_->context, nullptr, 0, 1);
        htmlFreeParserCtxt(parser_->context);
    }
}

void HtmlStream::feed(std::string_view html) {
    if (parser_->context == nullptr) {
        return;
    }
    std::string kept;
    html = withoutDocumentEnds(html, kept);
    while (!html.empty()) {
        const std::size_t piece = std::min<std::size_t>(html.size(), INT_MAX / 2);
        htmlParseChunk(parser_->context, html.data(), static_cast<int>(piece), 0);
        html.remove_prefix(piece);
    }
    htmlParseChunk(parser_->context, flush.data(), static_cast<int>(flush.size()), 0);
}

std::string_view htmlAttribute(const std::vector<HtmlAttribute>& attributes, std::string_view name) {
    for (const HtmlAttribute& attribute : attributes) {
        if (attribute.name == name) {
            return attribute.value;
        }
    }
    return {};
}

bool hasHtmlAttribute(const std::vector<HtmlAttribute>& attributes, std::string_view name) {
    return std::ranges::any_of(attributes, [&](const HtmlAttribute& a) { return a.name == name; });
}

}  // namespace tavi
