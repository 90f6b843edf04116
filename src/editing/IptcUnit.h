#pragma once

#include "platform/FileOperations.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QPushButton;
class QTableWidget;

namespace Ui {
class TIptcForm;
}

// Whether "IPTC Info..." applies to the shown picture: one with a JPEG or
// TIFF file of its own (not a new picture, not a web folder's), outside a
// slide show.
bool IptcInfoEnabled(bool slideShowActive, bool hasImage, bool isNewImage, bool fromWebFolder,
                     const QString &path);

// "IPTC Info": the 31 IPTC fields of a JPEG file, editable and saved into
// the file, or of a TIFF file, shown read-only. A save that fails says why
// and leaves the window open with everything typed in it.
class TIptcForm : public QDialog {
  Q_OBJECT
public:
  explicit TIptcForm(QWidget *parent = nullptr);
  ~TIptcForm() override;

  // Fills the grid from the file and sets the buttons for its type. Returns
  // why the file's fields cannot be shown, empty when they are.
  QString LoadFile(const QString &path);
  // LoadFile, then the window modally; a file that cannot be read gets a
  // message box instead. True when the fields were saved.
  bool ShowFor(const QString &path);

  QString FilePath() const { return path_; }
  bool IsEditable() const { return editable_; }
  // The value column, row by row.
  QStringList Values() const;

  // Test seam for the file replacement (see WriteIptcFields).
  void SetFaultInjector(FileOperations::FaultInjector injector) { faults_ = std::move(injector); }

  QTableWidget *StringGrid1() const;
  QPushButton *BtnSave() const;
  QPushButton *BtnCancel() const;

Q_SIGNALS:
  // The file was rewritten; a view showing it may refresh its details.
  void IptcSaved(const QString &path);

public Q_SLOTS:
  // "Save": writes every row into the file; stays open when that fails.
  void accept() override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void PlaceButtons();

  std::unique_ptr<Ui::TIptcForm> ui_;
  QString path_;
  bool editable_ = false;
  FileOperations::FaultInjector faults_;
};
