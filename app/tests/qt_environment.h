// One offscreen QApplication for a whole test program.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QApplication>

#include "host/controller/render_queue.h"

namespace tavi::testing {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        // No job may post to the application once it is gone.
        sharedRenderQueue().shutdown();
        application_.reset();
    }

  private:
    std::unique_ptr<QApplication> application_;
};

}  // namespace tavi::testing
