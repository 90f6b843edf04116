#pragma once

#include <QMutex>
#include <QThread>

#include <functional>

// The base of the harvester's worker threads (the spider and the
// downloader). Besides the thread it carries three flags that the owner and
// the thread read and write from different threads: a run flag that asks
// the thread to finish, a busy flag that tells whether the body still runs,
// and a pause flag. Cancellation goes only through the run flag.
//
// The flags share one leaf lock: nothing else is ever acquired while it is
// held, and each accessor takes and releases it by itself.
class TVantrelThread : public QThread {
  Q_OBJECT
public:
  // Every thread starts suspended in the Qt sense (a C++ constructor cannot
  // run the body of a class not yet made); createSuspended only sets the
  // busy flag's first value. Resume() starts the body.
  explicit TVantrelThread(bool createSuspended);
  // Use FreeThread(): destroying a thread whose body still runs waits for it.
  ~TVantrelThread() override;

  void Resume();
  // Asks the thread to finish and gives it a higher priority, so that it
  // gets there soon.
  void Stop();
  bool IsRunning() const;
  bool IsBusy() const;
  bool IsPaused() const;
  void SetPaused(bool paused);

  // The owner's way to be rid of a thread: Stop, then wait for the body to
  // end for at most timeoutMs, polling every 10 ms. A thread whose body has
  // ended is freed at once (true). One still busy is left to free itself
  // when its body returns (false); it makes no GUI call any more, so the
  // owner may free its own data straight away.
  static bool FreeThread(TVantrelThread *thread, int timeoutMs = 2000);

  // Runs call on the GUI thread and waits for it, only while the thread is
  // running: false, without calling, once Stop has been asked (also when
  // the stop comes while the call waits for its turn). Called from the
  // worker thread.
  bool Synchronize(const std::function<void()> &call);
  // For an HTTP client's progress handler: false once the thread should
  // stop, which abandons the transfer at once.
  bool TransferMayGoOn() const { return IsRunning(); }

protected:
  // The thread's work. The busy flag is set around it by the base, on every
  // way out, exceptions included.
  virtual void Execute() = 0;
  void SetBusy(bool busy);
  // Between work items: sleeps in 10 ms steps while paused and running.
  void WaitWhilePaused();

private:
  void run() final;

  mutable QMutex lock_;
  bool running_ = true;
  bool busy_ = false;
  bool paused_ = false;
  bool started_ = false;
  bool bodyDone_ = false;
  bool freeOnTerminate_ = false;
};
