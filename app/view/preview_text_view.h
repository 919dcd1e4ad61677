// The preview's text view: a read-only, selectable text browser that shows styled text and hands link
// clicks to its owner instead of following them.
#pragma once

#include <memory>
#include <optional>

#include <QPalette>
#include <QTextBrowser>

#include "host/controller/preview_platform.h"

namespace tavi::app {

class PreviewTextView : public QTextBrowser, public PreviewView {
  public:
    // `forcedDark` fixes the appearance; without it the system palette decides.
    explicit PreviewTextView(std::optional<bool> forcedDark, QWidget* parent = nullptr);

    void setStyledText(const StyledText& text) override;
    void setString(const QString& text) override;
    void scrollToBeginningOfDocument() override;
    void setToolTip(const QString& text) override;
    bool prefersDarkAppearance() const override;
    bool hasWindow() const override;
    std::shared_ptr<FolderPanel> makeFolderPanel(const FolderPanelRequest& request) override;

  private:
    void applyAppearance(bool dark);

    std::optional<bool> forcedDark_;
    bool shownDark_ = false;
};

}  // namespace tavi::app
