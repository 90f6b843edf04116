/*
 * Carries values between the line edits of a resize window and its ResizeSizing. Bind stores each
 * edit and a regular-expression validator by field index, and forwards typed text (and, if asked,
 * the text on leaving the field) to FieldChanged. The Sink overrides write numbers back, show the
 * range error, focus a field and pass the size-changed state to the handler. The writing_ flag is
 * set around each programmatic setText, so those writes are not forwarded as edits.
 */
#include "editing/ResizeFieldLink.h"

#include "platform/WidgetUtils.h"

#include <QLineEdit>
#include <QLocale>
#include <QRegularExpressionValidator>

namespace {

// Shared by parsing, formatting and the validator's decimal point: the user's locale without group
// separators. So 1234.5 is written without a thousands mark, and the validator, which admits only
// digits and one decimal point, accepts what TextOf writes.
QLocale NumberLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

} // namespace

ResizeFieldLink::ResizeFieldLink(QWidget &window, bool withPrintSize)
    : QObject(&window), window_(window), sizing_(*this, withPrintSize) {}

void ResizeFieldLink::Bind(ResizeSizing::Field field, QLineEdit *edit, bool recheckOnLeave) {
  // edits_.at throws for an index outside 0..4, so Field::None cannot be bound.
  edits_.at(size_t(field)) = edit;
  // Owned by the field.
  validators_.at(size_t(field)) = new QRegularExpressionValidator(edit);
  edit->setValidator(validators_.at(size_t(field)));
  // The pattern starts from the field's current decimals; WriteField sets it again on every write,
  // since a unit change can change the decimals.
  SetDecimals(field, sizing_.Decimals(field));
  connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) {
    // Ignored while WriteField is filling the field, so a written value never reruns the rules.
    if (!writing_)
      sizing_.FieldChanged(field, ValueOf(text));
  });
  if (recheckOnLeave) {
    connect(edit, &QLineEdit::editingFinished, this, [this, field, edit] {
      if (!writing_)
        sizing_.FieldChanged(field, ValueOf(edit->text()));
    });
  }
}

double ResizeFieldLink::ValueOf(const QString &text) {
  bool ok = false;
  // Text the locale cannot read, including an empty field, counts as 0, which the rules treat as
  // no value.
  const double value = NumberLocale().toDouble(text.trimmed(), &ok);
  return ok ? value : 0;
}

QString ResizeFieldLink::TextOf(double value, int decimals) {
  return NumberLocale().toString(value, 'f', decimals);
}

void ResizeFieldLink::SetDecimals(ResizeSizing::Field field, int decimals) {
  const QString point = QRegularExpression::escape(NumberLocale().decimalPoint());
  // With 4 decimals and a point of '.', 12.3456 passes while 12.34567 or a minus sign is refused;
  // with 0 decimals only digits pass.
  const QString pattern = decimals == 0 ? QStringLiteral("[0-9]*")
                                        : QStringLiteral("[0-9]*(%1[0-9]{0,%2})?").arg(point).arg(decimals);
  if (QRegularExpressionValidator *validator = validators_.at(size_t(field)))
    validator->setRegularExpression(QRegularExpression(pattern));
}

void ResizeFieldLink::WriteField(ResizeSizing::Field field, double value, int decimals) {
  QLineEdit *edit = EditOf(field);
  if (!edit)
    return;
  // The previous flag is restored rather than cleared, so a nested write leaves it set for the
  // outer one.
  const bool wasWriting = std::exchange(writing_, true);
  SetDecimals(field, decimals);
  edit->setText(TextOf(value, decimals));
  writing_ = wasWriting;
}

void ResizeFieldLink::ShowRangeError() {
  ShowMessageDlg(ResizeSizing::RangeErrorText(), MsgDlgType::Error, QMessageBox::Ok);
}

void ResizeFieldLink::SelectField(ResizeSizing::Field field) {
  if (QLineEdit *edit = EditOf(field)) {
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
  }
}

void ResizeFieldLink::SizeChanged(bool isNewSize) {
  if (sizeChanged_)
    sizeChanged_(isNewSize);
}
