#include "preview_text_view.h"

#include <utility>

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QScrollBar>

#include "appearance.h"
#include "picture_object.h"
#include "styled_document.h"

namespace tavi::app {
namespace {

// A window-modal directory chooser standing in for the platform's sheet.
class QtFolderPanel : public FolderPanel {
  public:
    QtFolderPanel(QWidget* window, const FolderPanelRequest& request) : dialog_(new QFileDialog(window)) {
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setFileMode(QFileDialog::Directory);
        dialog_->setOption(QFileDialog::ShowDirsOnly, true);
        dialog_->setOption(QFileDialog::ReadOnly, true);  // no new folders
        dialog_->setAcceptMode(QFileDialog::AcceptOpen);
        dialog_->setDirectory(request.directory);
        dialog_->setLabelText(QFileDialog::Accept, request.prompt);
        dialog_->setWindowTitle(request.message);
        // The window title may be cut; the message also stands above the folder list.
        dialog_->setLabelText(QFileDialog::LookIn, request.message);
    }

    ~QtFolderPanel() override {
        if (dialog_ != nullptr) {
            dialog_->disconnect();
            dialog_->hide();
            dialog_->deleteLater();
        }
    }

    void beginSheet(std::function<void(int)> done) override {
        QFileDialog* dialog = dialog_;
        QObject::connect(
            dialog, &QDialog::finished, dialog, [this, dialog, done = std::move(done)](int result) {
                if (result == QDialog::Accepted) {
                    const QList<QUrl> urls = dialog->selectedUrls();
                    chosen_ = urls.isEmpty() ? std::nullopt : std::optional<QUrl>(urls.front());
                }
                dialog->deleteLater();
                // The controller may drop this panel inside `done`; nothing of it is used afterwards.
                done(result == QDialog::Accepted ? folderPanelOKResponse : folderPanelCancelResponse);
            });
        dialog->open();
    }

    void cancel() override {
        if (dialog_ != nullptr) {
            dialog_->reject();
        }
    }

    std::optional<QUrl> chosenUrl() const override { return chosen_; }

  private:
    QPointer<QFileDialog> dialog_;
    std::optional<QUrl> chosen_;
};

}  // namespace

PreviewTextView::PreviewTextView(std::optional<bool> forcedDark, QWidget* parent)
    : QTextBrowser(parent), forcedDark_(forcedDark) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    installPictureObjects(*document());
    // Selectable, not editable: no insertion point, though the keyboard can still select.
    setCursorWidth(0);
    applyTextInsets(*document());
    applyAppearance(prefersDarkAppearance());
}

bool PreviewTextView::prefersDarkAppearance() const {
    return forcedDark_.value_or(paletteIsDark(QApplication::palette()));
}

void PreviewTextView::applyAppearance(bool dark) {
    shownDark_ = dark;
    setPalette(appearancePalette(QApplication::palette(), dark));
}

void PreviewTextView::setStyledText(const StyledText& text) {
    // The appearance is the one the render was started with, decided by the same rule.
    applyAppearance(prefersDarkAppearance());
    fillDocument(*document(), text, palette());
}

void PreviewTextView::setString(const QString& text) {
    StyledText plain;
    TextAttributes attributes;
    attributes.font = TextFont{FontFamily::system, 15, false, false};
    attributes.foregroundColor = SystemColor::label;
    plain.append(text, attributes);
    fillDocument(*document(), plain, palette());
}

void PreviewTextView::scrollToBeginningOfDocument() {
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
    moveCursor(QTextCursor::Start);
}

void PreviewTextView::setToolTip(const QString& text) {
    QTextBrowser::setToolTip(text);
}

bool PreviewTextView::hasWindow() const {
    return window() != nullptr && window()->isVisible();
}

std::shared_ptr<FolderPanel> PreviewTextView::makeFolderPanel(const FolderPanelRequest& request) {
    return std::make_shared<QtFolderPanel>(window(), request);
}

}  // namespace tavi::app
