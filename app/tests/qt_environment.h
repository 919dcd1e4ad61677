// One offscreen application object (QApplication, or QGuiApplication where no widgets are used) for a
// whole test program.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "host/controller/render_queue.h"

namespace tavi::testing {

template <class Application>
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<Application>(argc, argv);
    }
    void TearDown() override {
        // No job may post to the application once it is gone.
        sharedRenderQueue().shutdown();
        application_.reset();
    }

  private:
    std::unique_ptr<Application> application_;
};

}  // namespace tavi::testing
