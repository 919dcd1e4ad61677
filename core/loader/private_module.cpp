/*
 * Opens a private shared module found relative to the file that holds the calling code. caller_of
 * asks the dynamic loader which object contains an anchor address, folder_part keeps that object's
 * folder, private_module_path adds the way to the module folder, and dlopen loads the result. A
 * library looks in its own folder, while a program first steps through TAVI_PROGRAM_TO_LIBRARY. A
 * failure at any step comes back as a message instead of a handle.
 */
#include "private_module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#ifndef TAVI_PROGRAM_TO_LIBRARY
// The relative path from a program's folder to the library folder, used when the build does not
// define one.
#define TAVI_PROGRAM_TO_LIBRARY "../lib"
#endif

namespace tavi {
namespace {

struct Caller {
    std::string file;
    bool is_library = false;
};

// With RTLD_DL_LINKMAP, dladdr1 yields the link_map entry of the object holding anchor; a
// non-empty l_name is a shared library's path, while an empty one marks the main program.
std::expected<Caller, std::string> caller_of(const void* anchor) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) {
        return std::unexpected(std::string("the loader does not know this code's file"));
    }
    // The program itself has an empty name in the loader's list; its file is /proc/self/exe.
    if (map->l_name != nullptr && map->l_name[0] != '\0') {
        return Caller{map->l_name, true};
    }
    std::array<char, 4096> path{};
    // readlink writes no terminating NUL, so the returned length bounds the copy; a result that
    // fills the whole buffer may be cut short and is refused.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return std::unexpected(std::string("cannot read /proc/self/exe: ") + std::strerror(errno));
    }
    return Caller{std::string(path.data(), static_cast<std::size_t>(length)), false};
}

// Keeps everything before the last slash, e.g. "/usr/lib/libx.so" gives "/usr/lib", "/x" gives "/"
// and "x" gives ".".
std::string folder_part(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

}  // namespace

// E.g. a program in "/opt/p/bin" gets "/opt/p/bin/../lib/tavi-preview/name", and a library in
// "/opt/p/lib" gets "/opt/p/lib/tavi-preview/name".
std::string private_module_path(std::string_view folder, std::string_view name, bool caller_is_library) {
    std::string path(folder);
    if (!caller_is_library) {
        path += '/';
        path += TAVI_PROGRAM_TO_LIBRARY;
    }
    path += '/';
    path += kPrivateModuleFolder;
    path += '/';
    path += name;
    return path;
}

std::expected<void*, std::string> open_private_module(const void* anchor, std::string_view name) {
    auto caller = caller_of(anchor);
    if (!caller) {
        return std::unexpected(std::move(caller.error()));
    }
    const std::string path = private_module_path(folder_part(caller->file), name, caller->is_library);
    // RTLD_NOW resolves every symbol while opening, so a missing one fails here and not at a later
    // call; RTLD_LOCAL keeps the module's symbols out of later symbol lookups.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        return std::unexpected(reason != nullptr ? std::string(reason) : "cannot load " + path);
    }
    return handle;
}

}  // namespace tavi
