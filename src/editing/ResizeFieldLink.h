#pragma once

#include "editing/ResizeSizing.h"

#include <QObject>

#include <array>
#include <functional>

class QLineEdit;
class QRegularExpressionValidator;
class QWidget;

// Joins the size fields of a resize window to its ResizeSizing: what the
// user types goes to the rules, what the rules write comes back into the
// fields (numbers in the user's locale, with the field's decimals), and a
// refused value is reported in the window.
class ResizeFieldLink : public QObject, public ResizeSizing::Sink {
  Q_OBJECT
public:
  ResizeFieldLink(QWidget &window, bool withPrintSize);

  // Binds a field; recheckOnLeave: the quick tools check a field again when
  // it loses the focus.
  void Bind(ResizeSizing::Field field, QLineEdit *edit, bool recheckOnLeave = false);
  ResizeSizing &Sizing() { return sizing_; }
  const ResizeSizing &Sizing() const { return sizing_; }

  // Called with whether the fields hold a new size.
  void SetSizeChangedHandler(std::function<void(bool)> handler) { sizeChanged_ = std::move(handler); }

  // The number a field's text stands for; 0 for an empty field.
  static double ValueOf(const QString &text);
  static QString TextOf(double value, int decimals);

  void WriteField(ResizeSizing::Field field, double value, int decimals) override;
  void ShowRangeError() override;
  void SelectField(ResizeSizing::Field field) override;
  void SizeChanged(bool isNewSize) override;

private:
  QLineEdit *EditOf(ResizeSizing::Field field) const { return edits_.at(size_t(field)); }
  void SetDecimals(ResizeSizing::Field field, int decimals);

  QWidget &window_;
  ResizeSizing sizing_;
  std::array<QLineEdit *, 5> edits_{};
  std::array<QRegularExpressionValidator *, 5> validators_{};
  std::function<void(bool)> sizeChanged_;
  // Set while a value is written into a field, so that it is not taken for
  // typing.
  bool writing_ = false;
};
