#include "qt_main_queue.h"

#include <utility>

#include <QMetaObject>

namespace tavi::app {

void QtMainQueue::post(std::function<void()> task) {
    QMetaObject::invokeMethod(
        context_, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

}  // namespace tavi::app
