/*
 * Shows one image in a dialog that deletes itself when closed, inside a scroll area whose centred
 * label holds a scaled copy of the picture. The constructor builds the widgets, applies the
 * starting zoom through setZoom, then sizes the window from the label. The +, = and - keys, and
 * Ctrl with the wheel over the viewport, all go through setZoom. It clamps the factor and rescales
 * from the kept original image, so repeated steps never compound scaling loss.
 */
#include "picture_viewer.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace tavi::app {
namespace {

// setZoom clamps every request into this range, so repeated 1.25 steps stop at either end.
constexpr double minimumZoom = 0.1;
constexpr double maximumZoom = 8;

}  // namespace

PictureViewer::PictureViewer(const QImage& image, double zoom, QWidget* parent)
    : QDialog(parent), image_(image), area_(new QScrollArea(this)), label_(new QLabel) {
    setWindowTitle(tr("Picture"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_->setAlignment(Qt::AlignCenter);
    area_->setWidget(label_);
    area_->setAlignment(Qt::AlignCenter);
    area_->viewport()->installEventFilter(this);
    layout->addWidget(area_);
    // Must come before sizing: the label's size hint comes from the pixmap that setZoom puts on
    // it.
    setZoom(zoom);
    QSize size = label_->sizeHint() + QSize(4, 4);
    if (const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        // Example: a 3000 by 2000 picture at zoom 1 on a 1920 by 1080 available area is bounded to
        // 1728 by 972, then raised to at least 200 by 150.
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    }
    resize(size.expandedTo(QSize(200, 150)));
}

void PictureViewer::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, minimumZoom, maximumZoom);
    // Each side is rounded and kept at least 1 px: a 5 px wide picture at zoom 0.1 gives 0.5,
    // which lround takes to 1.
    const QSize size(std::max(1, static_cast<int>(std::lround(image_.width() * zoom_))),
                     std::max(1, static_cast<int>(std::lround(image_.height() * zoom_))));
    label_->setPixmap(QPixmap::fromImage(image_.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    label_->resize(size);
}

void PictureViewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
        setZoom(zoom_ * 1.25);
        return;
    }
    if (event->key() == Qt::Key_Minus) {
        setZoom(zoom_ / 1.25);
        return;
    }
    QDialog::keyPressEvent(event);  // Esc closes
}

bool PictureViewer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Any upward turn zooms in one step; any other turn, down or with no vertical part,
            // zooms out. The event is consumed so the area does not also scroll.
            setZoom(wheel->angleDelta().y() > 0 ? zoom_ * 1.25 : zoom_ / 1.25);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tavi::app
