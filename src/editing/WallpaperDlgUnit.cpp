/*
 * Runs the wallpaper dialog: the picture's name in a label, the display style in a combo box, and
 * OK or Cancel. SetAsDesktopWallpaper drives the whole command. It fills the label, runs the
 * dialog modally, builds a WallpaperRequest from the image, the chosen style and the screen and
 * desktop, and hands it to SetDesktopWallpaper under a busy cursor. Any error is shown to the
 * user.
 */
#include "editing/WallpaperDlgUnit.h"

#include "editing/DesktopWallpaper.h"
#include "platform/BusyCursor.h"
#include "platform/DialogRunner.h"
#include "platform/WidgetUtils.h"
#include "ui_WallpaperDlgUnit.h"

#include <QGuiApplication>
#include <QScreen>

TWallPaperDlg::TWallPaperDlg(QWidget *parent) : QDialog(parent), ui_(std::make_unique<Ui::TWallPaperDlg>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  // The combo index and WallpaperStyle are converted directly in both directions, so the items
  // must be listed in the enum's order.
  ui_->CmbDisplay->setCurrentIndex(int(WallpaperStyle::Center));
  connect(ui_->BtnOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TWallPaperDlg::~TWallPaperDlg() = default;

void TWallPaperDlg::SetPictureName(const QString &name) {
  // A long name is cut off at the label's edge; the hint shows all of it.
  ui_->LblPictureName->setText(ui_->LblPictureName->fontMetrics().elidedText(
      name, Qt::ElideMiddle, ui_->LblPictureName->maximumWidth()));
  ui_->LblPictureName->setToolTip(PlainToolTip(name));
}

WallpaperStyle TWallPaperDlg::Style() const {
  // With no current item the index is -1, which maps to the first style.
  return WallpaperStyle(std::max(0, ui_->CmbDisplay->currentIndex()));
}

bool TWallPaperDlg::Execute() { return DialogRunner::RunModal(*this) == QDialog::Accepted; }

bool TWallPaperDlg::SetAsDesktopWallpaper(const QImage &image, const QString &imageName) {
  SetPictureName(imageName);
  // A null image returns false without opening the dialog.
  if (image.isNull() || !Execute())
    return false;
  WallpaperRequest request;
  request.image = image;
  request.imageName = imageName;
  request.style = Style();
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    request.desktopSize = screen->virtualSize();
  request.desktop = Wallpaper::CurrentDesktop();
  WallpaperResult result;
  {
    // Scoped so the normal cursor is back before any error box appears.
    const BusyCursor busy;
    result = SetDesktopWallpaper(request);
  }
  if (!result.Ok()) {
    ShowMessageDlg(result.error, MsgDlgType::Error, QMessageBox::Ok);
    return false;
  }
  return true;
}

QLabel *TWallPaperDlg::LblPictureName() const { return ui_->LblPictureName; }
QComboBox *TWallPaperDlg::CmbDisplay() const { return ui_->CmbDisplay; }
QPushButton *TWallPaperDlg::BtnOkay() const { return ui_->BtnOkay; }
QPushButton *TWallPaperDlg::BtnCancel() const { return ui_->BtnCancel; }
