// The preview window: the text view inside a 760 × 640 window, driven by the preview controller.
#pragma once

#include <memory>
#include <optional>

#include <QUrl>
#include <QWidget>

#include "host/controller/preview_view_controller.h"
#include "preview_text_view.h"
#include "qt_main_queue.h"

namespace tavi::app {

class PreviewWindow : public QWidget {
  public:
    explicit PreviewWindow(std::optional<bool> forcedDark, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    PreviewTextView& textView() { return *textView_; }
    PreviewViewController& controller() { return *controller_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void linkClicked(const QUrl& link);

    PreviewTextView* textView_;
    QtMainQueue mainQueue_;
    std::unique_ptr<PreviewViewController> controller_;
};

// Links the view does not handle itself open with the desktop's handler; only these schemes.
bool opensExternally(const QUrl& link);

}  // namespace tavi::app
