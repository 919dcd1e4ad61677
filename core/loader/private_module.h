// The program's private modules: shared objects that only our own programs and library load, at run
// time and only when they first need them, from a folder of their own beside the library
// (<libdir>/tavi-preview/). The build tree has the same layout as an installation, so the same lookup
// works in both.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tavi {

// The folder the private modules are installed in, under the library folder.
inline constexpr std::string_view kPrivateModuleFolder = "tavi-preview";

// Where module `name` would be for a caller in `folder`: a shared library sits in the library folder
// itself, a program in a sibling of it (bin/, and tests/ in the build tree).
std::string private_module_path(std::string_view folder, std::string_view name, bool caller_is_library);

// Opens module `name` for the caller that holds `anchor`, with its symbols kept to itself: the handle,
// or the message why not (the path tried and the loader's reason). The handle is never closed.
std::expected<void*, std::string> open_private_module(const void* anchor, std::string_view name);

}  // namespace tavi
