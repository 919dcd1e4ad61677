/*
 * Defines a render_sequence that answers every input with an unknown-diagram error.
 */
#include "diagram.h"
namespace mermaid {
std::expected<std::string, Error> render_sequence(const DiagramSource&, const RenderContext&) {
    return std::unexpected(Error{ErrorKind::UnknownDiagram, "unknown diagram type", 0});
}
}  // namespace mermaid
