#pragma once

#include <QDialog>

#include <memory>

class SaveParameters;

namespace Ui {
class FormatOptionsDlg;
}

// "Advanced...": the format options of one save type, one page per type
// (JPEG quality and progressive; BMP colours and run-length; PNG compression
// and interlace; GIF interlace and transparency; PCX colours; JPEG 2000
// lossless or a compression ratio; TIFF compression; Targa run-length).
// Metafiles and portable pixmaps have nothing to choose.
class FormatOptionsDlg : public QDialog {
  Q_OBJECT
public:
  explicit FormatOptionsDlg(QWidget *parent = nullptr);
  ~FormatOptionsDlg() override;

  // Whether a save type (index into SaveTypes()) has options to choose.
  static bool HasOptions(int saveType);

  // Shows the page of saveType filled from parameters; on OK the choices
  // go back into parameters. True when closed with OK. Types without
  // options are refused (false, nothing shown).
  bool Execute(int saveType, SaveParameters &parameters);

  // The page on show, for tests.
  int CurrentPageIndex() const;

private:
  void Load(const SaveParameters &parameters);
  void Store(SaveParameters &parameters) const;
  void UpdateEnabled();

  std::unique_ptr<Ui::FormatOptionsDlg> ui_;
};
