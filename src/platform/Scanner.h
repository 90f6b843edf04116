#pragma once

// Scanners and cameras through SANE. Every SANE call runs on a worker
// thread of the Scanner's own: listing the devices can take seconds (each
// backend probes its buses), and a scan takes as long as the device does.
// Results come back as queued signals on the thread that owns the Scanner.
//
// SANE is one library state per process; each listing and each scan opens
// it (sane_init) and closes it again, and a process-wide lock keeps two
// Scanner objects from overlapping.

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

struct ScannerDevice {
  QString name;   // what SANE opens the device by ("test:0")
  QString vendor; // "Noname"
  QString model;  // "frontend-tester"
  QString type;   // "virtual device"
  // What a menu shows: vendor and model, or the name when they are empty.
  QString Caption() const;
};
Q_DECLARE_METATYPE(ScannerDevice)

class ScannerWorker;

class Scanner : public QObject {
  Q_OBJECT
public:
  explicit Scanner(QObject *parent = nullptr);
  // Cancels a scan in progress and waits for the worker to finish.
  ~Scanner() override;

  // Lists the devices in the background; DevicesListed answers.
  void RefreshDevices();
  // Scans from the device in the background; Progress, then Acquired,
  // AcquireFailed or AcquireCancelled answer. A scan while another runs is
  // refused with AcquireFailed.
  void Acquire(const QString &deviceName);
  // Stops the scan in progress as soon as the device lets go.
  void Cancel();
  bool IsAcquiring() const { return acquiring_; }

  QList<ScannerDevice> Devices() const { return devices_; }

Q_SIGNALS:
  void DevicesListed(const QList<ScannerDevice> &devices, const QString &error);
  void Progress(int percent);
  void Acquired(const QImage &image);
  void AcquireFailed(const QString &message);
  void AcquireCancelled();

private:
  QThread thread_;
  // Shared with the worker, which checks it between reads.
  std::shared_ptr<std::atomic<bool>> cancel_;
  ScannerWorker *worker_; // lives on thread_, deleted when the thread finishes
  QList<ScannerDevice> devices_;
  bool acquiring_ = false;
};
