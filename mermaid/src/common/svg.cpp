// The SVG root element every diagram type opens its drawing with.
#include "diagram.h"

namespace mermaid {

std::string svg_open(double width, double height, std::string_view id_prefix,
                     std::string_view diagram_class) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"";
    append_escaped(svg, id_prefix);
    svg += "\" class=\"";
    svg += diagram_class;
    svg += "\" width=\"" + num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) +
           " " + num(height) + "\">";
    return svg;
}

}  // namespace mermaid
