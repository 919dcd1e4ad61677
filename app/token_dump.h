// `tavi-preview --tokens`: the library's payload for one file, exactly as returned.
#pragma once

namespace tavi::app {

// Exit status: 0 for a token stream, 1 for an error payload, 2 when the file cannot be read.
int dump_tokens(const char* path, bool dark);

}  // namespace tavi::app
