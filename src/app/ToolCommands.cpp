#include "app/ToolCommands.h"

#include "app/MainUnit.h"
#include "editing/ImagePrinter.h"
#include "editing/IptcUnit.h"
#include "editing/ScanAcquire.h"
#include "editing/WallpaperDlgUnit.h"
#include "platform/BusyCursor.h"
#include "platform/WidgetUtils.h"
#include "viewer/PictureDisplay.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <algorithm>

ToolCommands::ToolCommands(TMainIBForm &window)
    : QObject(&window), window_(window), printer_(new ImagePrinter(this)),
      clipboard_(new ClipboardImageWatcher(this)), scanner_(new Scanner(this)) {
  // Any program's copy changes whether a picture can be pasted, not only
  // our own, and not only when the window is activated.
  connect(clipboard_, &ClipboardImageWatcher::ImageAvailabilityChanged, &window_,
          &TMainIBForm::UpdateControlStates);
  connect(scanner_, &Scanner::DevicesListed, this, &ToolCommands::DevicesArrived);
  // Devices come and go while the program runs; once listed, the list is
  // renewed whenever the user comes back to the program.
  connect(qApp, &QApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && listedOnce_)
      RefreshDevices();
  });
}

ToolCommands::~ToolCommands() = default;

void ToolCommands::CreateDialogs() {
  if (!wallpaperDlg_)
    wallpaperDlg_ = new TWallPaperDlg(&window_);
  if (!iptcForm_)
    iptcForm_ = new TIptcForm(&window_);
  if (!importMenu_) {
    importMenu_ = window_.findChild<QMenu *>(QStringLiteral("ImportImage1"));
    if (importMenu_) {
      // Listing probes every backend, which can take seconds: it starts the
      // first time the menu opens, and never holds the menu up.
      connect(importMenu_, &QMenu::aboutToShow, this, [this] {
        if (!listedOnce_ && !listing_)
          RefreshDevices();
        const bool enabled = !window_.IsSlideShowActive();
        for (QAction *item : importMenu_->actions()) {
          if (item->property("device").isValid())
            item->setEnabled(enabled);
        }
      });
    }
  }
}

PrintRequest ToolCommands::WholePicture() const {
  const ImageDocument &document = window_.Document();
  PrintRequest request;
  request.image = document.Image();
  request.dotsPerInchX = document.Params().dpiX;
  request.dotsPerInchY = document.Params().dpiY;
  request.imageName = window_.CurrentImageName();
  return request;
}

bool ToolCommands::CanPrint() const { return !window_.Show().IsRunning() && window_.Document().HasImage(); }

void ToolCommands::Print() {
  if (CanPrint())
    printer_->Print(&window_, WholePicture());
}

void ToolCommands::PrintPreview() {
  if (CanPrint())
    printer_->PrintPreview(&window_, WholePicture());
}

void ToolCommands::PrinterSetup() {
  if (!window_.Show().IsRunning())
    printer_->PrinterSetup(&window_);
}

bool ToolCommands::ClipboardHasImage() const { return clipboard_->HasImage(); }

bool ToolCommands::IptcApplies() const {
  const ImageDocument &document = window_.Document();
  const FolderView *view = window_.CurrentFolderView();
  return IptcInfoEnabled(window_.IsSlideShowActive(), document.HasImage(), document.IsNewImage(),
                         view && view->IsWebFolder(), window_.CurrentImagePath());
}

void ToolCommands::NewImageFromClipboard() {
  if (window_.IsSlideShowActive())
    return;
  // Looked at before anything is closed: a clipboard without a picture
  // must not cost the user the picture on screen.
  const QImage image = ImageFromClipboard();
  if (image.isNull()) {
    window_.UpdateControlStates();
    return;
  }
  if (window_.CheckSaveBeforeLeaving() == LeaveDecision::Abandon)
    return;
  window_.ShowNewImage(image, newImageNames_.Next(NewImageNames::Source::Clipboard));
}

void ToolCommands::SetAsDesktopWallpaper() {
  if (!wallpaperDlg_)
    CreateDialogs();
  const ImageDocument &document = window_.Document();
  wallpaperDlg_->SetPictureName(window_.CurrentImageName());
  if (!document.HasImage() || window_.Show().IsRunning())
    return;
  wallpaperDlg_->SetAsDesktopWallpaper(document.Image(), window_.CurrentImageName());
}

void ToolCommands::IptcInfo() {
  if (!IptcApplies())
    return;
  if (!iptcForm_)
    CreateDialogs();
  iptcForm_->ShowFor(window_.CurrentImagePath());
}

void ToolCommands::RefreshDevices() {
  if (listing_)
    return;
  listing_ = true;
  scanner_->RefreshDevices();
}

void ToolCommands::DevicesArrived(const QList<ScannerDevice> &devices, const QString &error) {
  listing_ = false;
  listedOnce_ = true;
  // A listing that failed keeps what was known; the menu is not emptied by
  // a backend that did not answer this time.
  if (error.isEmpty() || !devices.isEmpty())
    devices_ = devices;
  else
    window_.SetMainStatusText(error);
  bool chosenPresent = false;
  for (const ScannerDevice &device : std::as_const(devices_))
    chosenPresent = chosenPresent || device.name == chosenDevice_;
  // Without a choice of the user's, Ctrl+I scans from the first device.
  if (!chosenPresent)
    chosenDevice_ = devices_.isEmpty() ? QString() : devices_.first().name;
  RebuildImportMenu();
  Q_EMIT DevicesListed();
}

QString ToolCommands::DeviceCaption(const QString &deviceName) const {
  QString caption = deviceName;
  for (const ScannerDevice &device : std::as_const(devices_))
    if (device.name == deviceName)
      caption = device.Caption();
  // Two devices of one model are told apart by the name SANE opens them by.
  const auto sameCaption = [&](const ScannerDevice &device) {
    return device.name != deviceName && device.Caption() == caption;
  };
  if (std::any_of(devices_.cbegin(), devices_.cend(), sameCaption))
    caption += QStringLiteral(" (%1)").arg(deviceName);
  caption.replace(QLatin1Char('&'), QLatin1String("&&"));
  if (deviceName == chosenDevice_)
    caption += tr(" [Ctrl+I]");
  return caption;
}

void ToolCommands::RebuildImportMenu() {
  if (!importMenu_)
    return;
  QAction *refresh = window_.Item(QStringLiteral("RefreshScanners1"));
  importMenu_->clear();
  const bool enabled = !window_.IsSlideShowActive();
  int index = 0;
  for (const ScannerDevice &device : std::as_const(devices_)) {
    QAction *item = importMenu_->addAction(DeviceCaption(device.name));
    item->setObjectName(QStringLiteral("AcquireSource%1").arg(index++));
    item->setProperty("device", device.name);
    item->setEnabled(enabled);
    const QString name = device.name;
    connect(item, &QAction::triggered, this, [this, name] { ChooseDevice(name); });
  }
  importMenu_->addSeparator();
  if (refresh)
    importMenu_->addAction(refresh);
}

void ToolCommands::ChooseDevice(const QString &deviceName) {
  if (deviceName != chosenDevice_) {
    chosenDevice_ = deviceName;
    // The items are captioned anew, not rebuilt: the chosen one is still
    // delivering its click.
    if (importMenu_) {
      for (QAction *item : importMenu_->actions()) {
        const QVariant device = item->property("device");
        if (device.isValid())
          item->setText(DeviceCaption(device.toString()));
      }
    }
  }
  Acquire();
}

void ToolCommands::Acquire() {
  if (window_.IsSlideShowActive() || chosenDevice_.isEmpty() || scanner_->IsAcquiring())
    return;
  if (window_.CheckSaveBeforeLeaving() == LeaveDecision::Abandon)
    return;
  // The scan goes into a picture of its own: the one on screen stays until
  // a picture has come, and stays when none does.
  const AcquireResult result = AcquireWithProgress(&window_, *scanner_, chosenDevice_);
  if (result.Ok()) {
    window_.ShowNewImage(result.image, newImageNames_.Next(NewImageNames::Source::Scanner));
    return;
  }
  if (!result.cancelled && !result.error.isEmpty())
    ShowMessageDlg(result.error, MsgDlgType::Error, QMessageBox::Ok);
}

void TMainIBForm::BindToolCommands() {
  using C = MainCommand;
  toolCommands_ = new ToolCommands(*this);
  ToolCommands *tools = toolCommands_;
  commands_->Bind(C::Print, [tools] { tools->Print(); });
  commands_->Bind(C::PrintPreview, [tools] { tools->PrintPreview(); });
  commands_->Bind(C::PrinterSetup, [tools] { tools->PrinterSetup(); });
  commands_->Bind(C::NewImageFromClipboard, [tools] { tools->NewImageFromClipboard(); });
  commands_->Bind(C::SetAsWallpaper, [tools] { tools->SetAsDesktopWallpaper(); });
  commands_->Bind(C::IptcInfo, [tools] { tools->IptcInfo(); });
  commands_->Bind(C::Acquire, [tools] { tools->Acquire(); });
  commands_->Bind(C::RefreshScanners, [tools] { tools->RefreshDevices(); });
}

void TMainIBForm::ShowNewImage(const QImage &image, const QString &name) {
  StopSlideShow();
  session_->Clear();
  // A picture without a file: its name is its path, it belongs to no
  // folder's list and it counts as modified until it is saved.
  session_->Document().AdoptNewImage(image, name);
  session_->SetCurrentImage(name, name);
  display_->ShowNewPicture(true);
  UpdateCaptionAndStatus();
  UpdateControlStates();
}
