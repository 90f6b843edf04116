#pragma once

#include "editing/ClipboardImage.h"
#include "editing/IptcUnit.h"
#include "editing/WallpaperDlgUnit.h"
#include "platform/Scanner.h"

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

class ImagePrinter;
class TMainIBForm;
struct PrintRequest;

// The commands that take the shown picture out of the program or bring a
// new one in without a file: printing, the clipboard's pictures, the
// wallpaper, scanning and the IPTC fields. The window binds them to its
// command table; the state they keep for the run (the printer and its page
// layout, the new-picture counter, the chosen scanner) lives here.
class ToolCommands : public QObject {
  Q_OBJECT
public:
  explicit ToolCommands(TMainIBForm &window);
  ~ToolCommands() override;

  // The wallpaper and IPTC dialogs, made once, and the "Import Image" menu,
  // once the window's menus exist.
  void CreateDialogs();

  void Print();
  void PrintPreview();
  void PrinterSetup();
  void NewImageFromClipboard();
  void SetAsDesktopWallpaper();
  void IptcInfo();
  // Ctrl+I: scans from the chosen device into a new picture.
  void Acquire();
  // "Refresh List": lists the devices again, in the background.
  void RefreshDevices();
  // A device's item: it becomes the chosen one, then it is scanned from.
  void ChooseDevice(const QString &deviceName);

  bool ClipboardHasImage() const;
  // Whether "IPTC Info..." applies to what the window shows.
  bool IptcApplies() const;

  ImagePrinter &Printer() const { return *printer_; }
  Scanner &Scanners() const { return *scanner_; }
  TWallPaperDlg *WallpaperDlg() const { return wallpaperDlg_; }
  TIptcForm *IptcForm() const { return iptcForm_; }
  QMenu *ImportMenu() const { return importMenu_; }
  QString ChosenDevice() const { return chosenDevice_; }
  int NewImageCounter() const { return newImageNames_.Counter(); }

Q_SIGNALS:
  // The device list of the "Import Image" menu was rebuilt.
  void DevicesListed();

private:
  PrintRequest WholePicture() const;
  bool CanPrint() const;
  void RebuildImportMenu();
  // A device's item: its name, and " [Ctrl+I]" for the chosen one.
  QString DeviceCaption(const QString &deviceName) const;
  void DevicesArrived(const QList<ScannerDevice> &devices, const QString &error);

  TMainIBForm &window_;
  ImagePrinter *printer_;
  ClipboardImageWatcher *clipboard_;
  Scanner *scanner_;
  NewImageNames newImageNames_;
  QPointer<TWallPaperDlg> wallpaperDlg_;
  QPointer<TIptcForm> iptcForm_;
  QPointer<QMenu> importMenu_;
  QList<ScannerDevice> devices_;
  QString chosenDevice_;
  bool listing_ = false;
  bool listedOnce_ = false;
};
