// A picture at full size in a window of its own: scrollable, zoomable with Ctrl and the wheel or
// with + and -, closed with Esc.
#pragma once

#include <QDialog>
#include <QImage>

class QLabel;
class QScrollArea;

namespace tavi::app {

class PictureViewer : public QDialog {
  public:
    // `zoom` is the picture's full display size over its pixel size.
    PictureViewer(const QImage& image, double zoom, QWidget* parent);

    double zoom() const { return zoom_; }
    void setZoom(double zoom);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QImage image_;
    double zoom_ = 1;
    QScrollArea* area_;
    QLabel* label_;
};

}  // namespace tavi::app
