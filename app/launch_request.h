// What tavi-preview's command line asks for, as the launcher hands it to the window module. The launcher
// serves the modes that never draw itself and loads the module, with its widget toolkit, only for the
// others.
#pragma once

#include <optional>

namespace tavi::app {

enum class Mode { window, tokens, styled, snapshot, pdf };

// The largest --width and --height the command line accepts.
inline constexpr int largestSnapshotSide = 16384;

struct LaunchRequest {
    Mode mode = Mode::window;
    int argc = 0;
    char** argv = nullptr;
    const char* file = nullptr;
    const char* output = nullptr;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<bool> dark;
};

// The module's file name in the private module folder, and its one entry point:
//   extern "C" int tavi_preview_window_main(const tavi::app::LaunchRequest* request);
// which returns the program's exit status.
inline constexpr const char* windowModuleName = "tavi-preview-window.so";
inline constexpr const char* windowModuleEntry = "tavi_preview_window_main";
using WindowModuleEntry = int (*)(const LaunchRequest* request);

// Loads the window module and runs the request through it; exit status 2 with a message when the
// module cannot be loaded.
int run_window_module(const LaunchRequest& request);

}  // namespace tavi::app
