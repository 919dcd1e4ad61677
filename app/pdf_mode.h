// tavi-preview --pdf: the whole document as a PDF file, without a window.
#pragma once

namespace tavi::app {

// Exit status: 0 written, 1 the preview failed or the PDF could not be written, 2 FILE unreadable.
int write_pdf(int argc, char** argv, const char* path, const char* output, bool dark);

}  // namespace tavi::app
