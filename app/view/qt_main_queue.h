// The main queue of a Qt program: tasks run on the thread of the application object, in order.
#pragma once

#include <QObject>

#include "host/controller/preview_platform.h"

namespace tavi::app {

class QtMainQueue : public MainQueue {
  public:
    // `context` lives on the main thread and outlives every job (the render queue is shut down before
    // it goes).
    explicit QtMainQueue(QObject* context) : context_(context) {}
    void post(std::function<void()> task) override;
    void postAfter(int milliseconds, std::function<void()> task) override;

  private:
    QObject* context_;
};

}  // namespace tavi::app
