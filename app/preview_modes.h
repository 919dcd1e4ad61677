// The modes of tavi-preview beyond the library's payload: the window, the offscreen snapshot and the
// styled-text listing. Exit status: 0 on success, 1 when the preview fails, 2 when the file cannot
// be read (or the window cannot be opened).
#pragma once

#include <optional>

namespace tavi::app {

int open_window(int argc, char** argv, const char* path, std::optional<bool> dark);
int write_snapshot(int argc, char** argv, const char* path, const char* output, std::optional<int> width,
                   std::optional<int> height, std::optional<bool> dark);
int print_styled(const char* path, bool dark);

}  // namespace tavi::app
