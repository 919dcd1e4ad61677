// The elements of our SVG output, read back for tests that check what was drawn and where.
#pragma once

#include <charconv>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mermaid/render.h"

namespace mermaid::test {

// One element of our SVG output: its tag, attributes and, for text, its content.
struct Element {
    std::string tag;
    std::map<std::string, std::string> attributes;
    std::string text;

    double number(const std::string& name) const {
        auto it = attributes.find(name);
        double v = 0;
        if (it != attributes.end())
            std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
        return v;
    }
};

inline std::vector<Element> elements(const std::string& svg) {
    std::vector<Element> out;
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        if (svg[at + 1] == '/')
            continue;
        std::size_t end = svg.find('>', at);
        Element e;
        std::size_t name_end = svg.find_first_of(" />", at + 1);
        e.tag = svg.substr(at + 1, name_end - at - 1);
        for (std::size_t eq = svg.find("=\"", name_end); eq < end; eq = svg.find("=\"", eq + 2)) {
            std::size_t name_start = svg.rfind(' ', eq) + 1;
            std::size_t close = svg.find('"', eq + 2);
            e.attributes[svg.substr(name_start, eq - name_start)] = svg.substr(eq + 2, close - eq - 2);
            eq = close;
        }
        if (e.tag == "text") {
            // The characters of the label, without the spans that style its runs.
            std::size_t close = svg.find("</text>", end);
            bool in_tag = false;
            for (std::size_t i = end + 1; i < close; ++i) {
                if (svg[i] == '<' || svg[i] == '>')
                    in_tag = svg[i] == '<';
                else if (!in_tag)
                    e.text += svg[i];
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

inline std::vector<const Element*> texts(const std::vector<Element>& all, std::string_view content) {
    std::vector<const Element*> out;
    for (const Element& e : all)
        if (e.tag == "text" && e.text == content)
            out.push_back(&e);
    return out;
}

// Draws the diagram with the default configuration and reads back its elements.
inline std::vector<Element> draw_elements(std::string_view text) {
    Request r;
    r.text = text;
    auto svg = render(r);
    EXPECT_TRUE(svg.has_value()) << (svg ? "" : describe(svg.error()));
    return svg ? elements(*svg) : std::vector<Element>{};
}

}  // namespace mermaid::test
