#include "web/VantrelThreads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaObject>

TVantrelThread::TVantrelThread(bool createSuspended) : busy_(!createSuspended) {}

TVantrelThread::~TVantrelThread() {
  Stop();
  wait();
}

void TVantrelThread::Resume() {
  {
    QMutexLocker locker(&lock_);
    if (started_)
      return;
    started_ = true;
  }
  start();
}

void TVantrelThread::Stop() {
  {
    QMutexLocker locker(&lock_);
    running_ = false;
  }
  // Outside the lock: the priority has a lock of its own.
  if (isRunning())
    setPriority(QThread::HighPriority);
}

bool TVantrelThread::IsRunning() const {
  QMutexLocker locker(&lock_);
  return running_;
}

bool TVantrelThread::IsBusy() const {
  QMutexLocker locker(&lock_);
  return busy_;
}

void TVantrelThread::SetBusy(bool busy) {
  QMutexLocker locker(&lock_);
  busy_ = busy;
}

bool TVantrelThread::IsPaused() const {
  QMutexLocker locker(&lock_);
  return paused_;
}

void TVantrelThread::SetPaused(bool paused) {
  QMutexLocker locker(&lock_);
  paused_ = paused;
}

void TVantrelThread::WaitWhilePaused() {
  while (IsPaused() && IsRunning())
    QThread::msleep(10);
}

bool TVantrelThread::Synchronize(const std::function<void()> &call) {
  if (!IsRunning())
    return false;
  if (QThread::currentThread() == thread()) {
    call();
    return true;
  }
  bool called = false;
  // Queued to this object, which lives on the GUI thread; FreeThread
  // delivers such calls while it waits, and they do nothing once stopped.
  QMetaObject::invokeMethod(
      this,
      [this, &call, &called] {
        if (IsRunning()) {
          call();
          called = true;
        }
      },
      Qt::BlockingQueuedConnection);
  return called;
}

void TVantrelThread::run() {
  SetBusy(true);
  try {
    Execute();
  } catch (...) {
    // A worker's failure ends its work; it must not end the program.
  }
  bool freeSelf = false;
  {
    QMutexLocker locker(&lock_);
    busy_ = false;
    bodyDone_ = true;
    freeSelf = freeOnTerminate_;
  }
  if (freeSelf) {
    // The owner has let go: delete on the thread that owns the object, once
    // this body has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
          wait();
          delete this;
        },
        Qt::QueuedConnection);
  }
}

bool TVantrelThread::FreeThread(TVantrelThread *thread, int timeoutMs) {
  if (!thread)
    return true;
  thread->Stop();
  const QDeadlineTimer deadline(timeoutMs);
  const auto hasEnded = [thread] {
    QMutexLocker locker(&thread->lock_);
    return !thread->started_ || thread->bodyDone_;
  };
  for (;;) {
    // A call the worker waits for is answered (with nothing), so that the
    // worker is not held up by this very wait.
    QCoreApplication::sendPostedEvents(thread, QEvent::MetaCall);
    if (hasEnded() || deadline.hasExpired())
      break;
    QThread::msleep(10);
  }
  thread->setParent(nullptr);
  {
    QMutexLocker locker(&thread->lock_);
    if (thread->started_ && !thread->bodyDone_) {
      thread->freeOnTerminate_ = true;
      return false;
    }
  }
  thread->wait();
  delete thread;
  return true;
}
