// The words for a picture: what copying it puts on the clipboard and what a screen reader says.
#pragma once

#include <QString>

#include "host/attachment.h"

namespace tavi {

// A formula as its TeX between `$` (a display formula between `$$` lines), a diagram as a fenced
// `mermaid` block, an image as its alt text.
QString pictureCopyText(const PictureText& text);

// The formula's TeX ("Formula" without it), "Mermaid diagram" and the diagram's type, or the image's
// alt text ("Image" without one); never empty.
QString pictureAccessibleName(const PictureText& text);

}  // namespace tavi
