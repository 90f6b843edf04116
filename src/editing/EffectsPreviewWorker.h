#pragma once

// Computes the effects dialog's previews on a thread of its own, so that
// dragging a slider never waits for them. Only the newest request counts:
// one still waiting is replaced by a newer one, and a result that a newer
// request has overtaken is never delivered. Results come back to the GUI
// thread by queued calls tied to this object's lifetime; the destructor
// waits for the computation under way.

#include "editing/EffectsPages.h"

#include <QImage>
#include <QObject>
#include <QThreadPool>

#include <memory>

class EffectsPreviewWorker : public QObject {
  Q_OBJECT
public:
  explicit EffectsPreviewWorker(EffectsPreview preview, QObject *parent = nullptr);
  ~EffectsPreviewWorker() override;

  const EffectsPreview &Preview() const;
  // Asks for the page's preview with these values; returns the request's
  // number, which PreviewReady carries.
  quint64 Request(const EffectsPage &page, const ParameterValues &values);
  // The number of the newest request.
  quint64 Newest() const { return newest_; }

Q_SIGNALS:
  // The preview of request `number` (never one older than the newest);
  // message is set when the operation failed.
  void PreviewReady(quint64 number, const QImage &image, const QString &message);

private:
  struct Shared;
  void Deliver(quint64 number, const QImage &image, const QString &message);

  std::shared_ptr<Shared> shared_;
  quint64 newest_ = 0;
  QThreadPool pool_;
};
