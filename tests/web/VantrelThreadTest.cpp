#include "web/VantrelThreads.h"

#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

class FunctionThread : public TVantrelThread {
public:
  FunctionThread(bool createSuspended, std::function<void(FunctionThread &)> body)
      : TVantrelThread(createSuspended), body_(std::move(body)) {}
  using TVantrelThread::WaitWhilePaused;

protected:
  void Execute() override { body_(*this); }

private:
  std::function<void(FunctionThread &)> body_;
};

TEST(VantrelThreadTest, FlagsFollowTheBodyFromSuspendedToFinished) {
  QSemaphore entered;
  QSemaphore release;
  auto thread = std::make_unique<FunctionThread>(true, [&](FunctionThread &) {
    entered.release();
    release.acquire();
  });
  EXPECT_FALSE(thread->IsBusy());
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_FALSE(thread->IsPaused());

  thread->Resume();
  ASSERT_TRUE(entered.tryAcquire(1, 10000));
  EXPECT_TRUE(thread->IsBusy());
  release.release();
  ASSERT_TRUE(thread->wait(10000));
  EXPECT_FALSE(thread->IsBusy());
  EXPECT_TRUE(thread->IsRunning()); // ended by itself: nobody asked it to stop

  // Stopping a finished thread changes nothing visible but the run flag.
  thread->Stop();
  EXPECT_FALSE(thread->IsBusy());
  EXPECT_FALSE(thread->IsRunning());

  // Not suspended: busy from the start.
  FunctionThread eager(false, [](FunctionThread &) {});
  EXPECT_TRUE(eager.IsBusy());
}

TEST(VantrelThreadTest, AFailingBodyStillClearsBusy) {
  FunctionThread thread(true, [](FunctionThread &) { throw std::runtime_error("broken page"); });
  thread.Resume();
  ASSERT_TRUE(thread.wait(10000));
  EXPECT_FALSE(thread.IsBusy());
}

TEST(VantrelThreadTest, APausedThreadStopsWithoutDoingMoreWork) {
  std::atomic<int> workDone{0};
  QSemaphore waiting;
  FunctionThread thread(true, [&](FunctionThread &self) {
    while (self.IsRunning()) {
      waiting.release();
      self.WaitWhilePaused();
      if (!self.IsRunning())
        break;
      ++workDone;
    }
  });
  thread.SetPaused(true);
  thread.Resume();
  ASSERT_TRUE(waiting.tryAcquire(1, 10000));
  EXPECT_TRUE(thread.IsBusy());
  thread.Stop();
  ASSERT_TRUE(thread.wait(10000));
  EXPECT_EQ(workDone.load(), 0);
  EXPECT_FALSE(thread.IsBusy());
}

TEST(VantrelThreadTest, GuiCallsRunOnTheGuiThreadOnlyWhileRunning) {
  QThread *calledOn = nullptr;
  bool firstCall = false;
  bool callAfterStop = true;
  QSemaphore stopped;
  FunctionThread thread(true, [&](FunctionThread &self) {
    firstCall = self.Synchronize([&] { calledOn = QThread::currentThread(); });
    stopped.acquire();
    callAfterStop = self.Synchronize([&] { calledOn = nullptr; });
  });
  QSignalSpy finished(&thread, &QThread::finished);
  thread.Resume();
  QTRY_VERIFY_WITH_TIMEOUT(calledOn != nullptr, 10000);
  EXPECT_EQ(calledOn, QThread::currentThread());
  thread.Stop();
  stopped.release();
  // The thread may have finished before the wait begins.
  ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
  EXPECT_TRUE(firstCall);
  EXPECT_FALSE(callAfterStop);
  EXPECT_EQ(calledOn, QThread::currentThread());
}

// The owner gives a busy thread 2 seconds; then it forgets the thread, which
// frees itself when its body returns and makes no GUI call after the stop.
TEST(VantrelThreadTest, AThreadStillBusyAfterTwoSecondsFreesItself) {
  QSemaphore entered;
  QSemaphore release;
  std::atomic<bool> guiCalled{false};
  auto owned = std::make_unique<FunctionThread>(true, [&](FunctionThread &self) {
    entered.release();
    release.acquire(); // a transfer that does not listen
    self.Synchronize([&] { guiCalled = true; });
  });
  QPointer<FunctionThread> watch(owned.get());
  owned->Resume();
  ASSERT_TRUE(entered.tryAcquire(1, 10000));

  EXPECT_FALSE(TVantrelThread::FreeThread(owned.release()));
  ASSERT_FALSE(watch.isNull());
  release.release();
  QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
  EXPECT_FALSE(guiCalled.load());
}

// A worker waiting for its GUI call while the owner waits for the worker:
// the owner answers the call (with nothing) and frees the thread at once.
TEST(VantrelThreadTest, FreeingDoesNotDeadlockWithAWaitingGuiCall) {
  std::atomic<int> calls{0};
  QSemaphore entered;
  auto owned = std::make_unique<FunctionThread>(true, [&](FunctionThread &self) {
    entered.release();
    while (self.Synchronize([&] { ++calls; })) {
    }
  });
  owned->Resume();
  ASSERT_TRUE(entered.tryAcquire(1, 10000));
  EXPECT_TRUE(TVantrelThread::FreeThread(owned.release()));
  EXPECT_EQ(calls.load(), 0); // no event loop ran, and none ran after the stop

  // Never resumed: freed at once.
  EXPECT_TRUE(
      TVantrelThread::FreeThread(std::make_unique<FunctionThread>(true, [](FunctionThread &) {}).release()));
}

} // namespace
