/*
 * Loads the window module with open_private_module, looks up its entry point with dlsym and runs
 * it with the launch request; a failed load or lookup prints to stderr and returns 2.
 */
#include <dlfcn.h>

#include <cstdio>

#include "launch_request.h"
#include "private_module.h"

namespace tavi::app {

int run_window_module(const LaunchRequest& request) {
    const auto module =
        open_private_module(reinterpret_cast<const void*>(&run_window_module), windowModuleName);
    if (!module) {
        std::fprintf(stderr, "tavi-preview: cannot load the window module: %s\n", module.error().c_str());
        return 2;
    }
    auto* entry = reinterpret_cast<WindowModuleEntry>(::dlsym(*module, windowModuleEntry));
    if (entry == nullptr) {
        std::fprintf(stderr, "tavi-preview: the window module has no entry point %s\n", windowModuleEntry);
        return 2;
    }
    return entry(&request);
}

}  // namespace tavi::app
