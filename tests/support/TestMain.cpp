#include "DialogScript.h"
#include "Sandbox.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A fresh user for every test: no test sees what another one left behind.
class SandboxListener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &) override { sandbox_ = std::make_unique<Sandbox>(); }
  void OnTestEnd(const testing::TestInfo &) override {
    if (DialogRunner::PendingScripts() > 0)
      ADD_FAILURE() << DialogRunner::PendingScripts() << " queued dialog answer(s) were never used";
    DialogRunner::ClearScripts();
    sandbox_.reset();
  }
  std::unique_ptr<Sandbox> sandbox_;
};

} // namespace

int main(int argc, char **argv) {
  // Test discovery runs the binary without ctest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  DialogRunner::SetUnscriptedHandler([](QDialog &dialog) {
    ADD_FAILURE() << "unexpected modal dialog \"" << dialog.windowTitle().toStdString() << "\"";
    dialog.done(-1);
  });
  testing::UnitTest::GetInstance()->listeners().Append(new SandboxListener);
  return RUN_ALL_TESTS();
}
