#pragma once

#include "editing/SaveParameters.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

class FormatOptionsDlg;
class QAbstractItemView;
class QActionGroup;
class QModelIndex;
class SaveFolderModel;
class ThumbnailLoader;
struct ThumbnailTag;

namespace Ui {
class TSaveAsForm;
}

// What "Save As..." proposes when it opens the dialog.
struct SaveAsProposal {
  // The picture's file (or, for a web picture, any path whose name part is
  // the picture's name).
  QString path;
  // Propose "name copy.ext" in place of the name itself.
  bool copyName = false;
  // A web picture: its name in the folder the dialog started in, not its
  // download folder.
  bool nameOnly = false;
  // A new picture stays in the folder the dialog shows.
  bool isNewImage = false;
  // "Save Current Page Only" is offered for two or more pages.
  int pageCount = 1;
};

// What the user chose; the format options went into the SaveParameters
// given to Execute.
struct SaveAsChoice {
  QString path;
  int saveType = 0; // index into SaveTypes()
  bool currentPageOnly = false;
  bool openSavedImage = true;
};

// "Save Image As...": the folder and file name to save the picture on
// screen under, its type and format options, whether to show the saved file
// and whether to write the shown page only. Made on first use and kept for
// the whole run, so that its folder, type, view style and check boxes stay
// as the user left them.
class TSaveAsForm : public QDialog {
  Q_OBJECT
public:
  enum class ViewStyle { Thumbnails, Icons, List, Details };

  explicit TSaveAsForm(QWidget *parent = nullptr);
  ~TSaveAsForm() override;

  // Presets the dialog from the proposal, shows it modally and, on Save,
  // answers what was chosen (the name checked, a replaced file agreed to).
  // parameters are the picture's format options, edited by "Advanced...";
  // defaultJpegQuality is the program's setting.
  std::optional<SaveAsChoice> Execute(const SaveAsProposal &proposal, SaveParameters &parameters,
                                      int defaultJpegQuality);

  // The folder of path (unless it is missing or the picture is new) and its
  // name with a read-only type's extension turned writable; the type the
  // name belongs to is selected, and the file's item when the folder has it.
  void SetSaveFile(const QString &path);
  // name in the folder the dialog started in.
  void SetSaveName(const QString &name);
  // The folder shown joined with the name typed.
  QString GetSaveFileName() const;

  QString StartFolder() const { return startFolder_; }
  QString Folder() const;
  // False when folder is not a folder (nothing changes).
  bool SetFolder(const QString &folder);
  int SaveType() const;
  void SetViewStyle(ViewStyle style);
  ViewStyle GetViewStyle() const { return viewStyle_; }
  // The view that shows the list in the current style.
  QAbstractItemView *ListView() const;
  SaveFolderModel &Model() const { return *model_; }
  // The file shown in the preview; empty when none.
  QString PreviewedFile() const { return previewed_; }

  // The list and preview read again (F5).
  void Refresh();

Q_SIGNALS:
  // The preview finished loading (or failed), for whoever waits on it.
  void PreviewReady();

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BtnSaveClick();
  void BtnAdvancedClick();
  void BtnBackFolderClick();
  void BtnNewFolderClick();
  void CmbFilterChange(int index);
  void StShellComboActivated(int index);
  void ListDoubleClick(const QModelIndex &index);
  void DeleteSelected();
  void SelectName(const QString &name);
  void SelectType(int index);
  void ListFilled();
  void FillFolderCombo();
  void RefreshPreview();
  void ClearPreview();
  void PreviewArrived(ThumbnailTag tag, const QString &path, const QImage &thumbnail, QSize originalSize);
  void PreviewFailed(ThumbnailTag tag);
  void UpdateAdvanced();
  QList<int> SelectedRows() const;
  int CurrentRow() const;

  std::unique_ptr<Ui::TSaveAsForm> ui_;
  SaveFolderModel *model_;
  ThumbnailLoader *previewLoader_;
  FormatOptionsDlg *formatOptions_ = nullptr;
  QActionGroup *viewStyles_;
  ViewStyle viewStyle_ = ViewStyle::List;
  QString startFolder_;
  QString masks_;
  QString previewed_;
  quint64 previewSerial_ = 0;
  bool isNewImage_ = false;
  // The picture's options while the dialog is up; our own otherwise.
  SaveParameters ownParameters_;
  SaveParameters *parameters_ = &ownParameters_;
  int defaultJpegQuality_ = 80;
};
