// The preview document's layout: Qt's own, except that a picture's inline item gets the ascent and
// descent of its bounds, so that a formula hangs below the baseline by its depth. Qt's layout keeps
// every inline object standing on the baseline.
#pragma once

#include <private/qtextdocumentlayout_p.h>

namespace tavi::app {

class PreviewDocumentLayout : public QTextDocumentLayout {
  public:
    using QTextDocumentLayout::QTextDocumentLayout;

  protected:
    void resizeInlineObject(QTextInlineObject item, int posInDocument, const QTextFormat& format) override;
};

}  // namespace tavi::app
