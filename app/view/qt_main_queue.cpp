/*
 * Hands tasks to Qt's event loop: post through a queued invocation on the context object,
 * postAfter through a single-shot timer.
 */
#include "qt_main_queue.h"

#include <utility>

#include <QMetaObject>
#include <QTimer>

namespace tavi::app {

void QtMainQueue::post(std::function<void()> task) {
    QMetaObject::invokeMethod(
        context_, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void QtMainQueue::postAfter(int milliseconds, std::function<void()> task) {
    QTimer::singleShot(milliseconds, context_, [task = std::move(task)] { task(); });
}

}  // namespace tavi::app
