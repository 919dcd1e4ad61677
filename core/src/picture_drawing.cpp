/*
 * Opens the picture module that sits beside this library, looks up its entry function and accepts
 * the table that function returns only when the layout version matches and every function slot is
 * filled. picture_drawing runs that load inside a function-local static, so the first caller on
 * any thread does the work and prints the one error line. Every later call returns the same table
 * or the same message without trying again.
 */
#include "picture_drawing.h"

#include <dlfcn.h>

#include <cstdio>

#include "private_module.h"

namespace tavi {
namespace {

std::expected<const PictureDrawing*, std::string> load() {
    const auto module =
        open_private_module(reinterpret_cast<const void*>(&picture_drawing), kPictureModuleName);
    if (!module) {
        return std::unexpected(module.error());
    }
    using Entry = const PictureDrawing* (*)();
    auto* entry = reinterpret_cast<Entry>(::dlsym(*module, kPictureModuleEntry));
    const PictureDrawing* table = entry != nullptr ? entry() : nullptr;
    // A module with a different table layout, or one that leaves any slot empty, is refused here
    // instead of being called through a null pointer later.
    if (table == nullptr || table->version != kPictureDrawingVersion || table->math_svg == nullptr ||
        table->mermaid_svg == nullptr || table->load_diagram_fonts == nullptr ||
        table->mermaid_type == nullptr || table->svg_to_png == nullptr) {
        return std::unexpected(std::string(kPictureModuleName) + " is not this library's picture module");
    }
    return table;
}

}  // namespace

std::expected<const PictureDrawing*, std::string> picture_drawing() {
    static const auto loaded = [] {
        auto table = load();
        if (!table) {
            std::fprintf(stderr, "tavi preview: formulas and diagrams are shown as source: %s\n",
                         table.error().c_str());
        }
        return table;
    }();
    return loaded;
}

}  // namespace tavi
