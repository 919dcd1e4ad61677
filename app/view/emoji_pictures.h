// Colour emoji drawn as pictures. A PDF cannot carry the colour bitmap font they come from (the
// writer embeds outlines, and that font has none), so before a document is painted on paper each
// emoji the layout would draw from such a font becomes a picture of itself at four times its size.
#pragma once

class QTextDocument;

namespace tavi::app {

// Replaces, in a laid-out document, every character cluster drawn from a colour emoji font by a
// picture object of the same size on the same baseline; links and other formats stay.
void drawEmojiAsPictures(QTextDocument& document);

}  // namespace tavi::app
