#pragma once

#include "web/Credentials.h"
#include "web/WWWSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class FolderView;
class FolderViewHost;
class OpenWebDialog;
class TBasicAuthDlg;
class TFolderViewForm;
struct MainSettings;
class QWidget;

// The main window's side of web folders: turns an address into a ready
// profile (a saved one found or the one given, the web-login question, the
// basic-authentication check), opens the folder view that harvests it into
// its own download folder, and answers the harvesters' login requests.
// GUI thread only.
class WebFolders : public QObject {
  Q_OBJECT
public:
  // The mini web browser in login mode on an address: the cookies of the
  // window the user ended with "Done", or nothing when the user cancelled.
  using WebLogin = std::function<std::optional<QStringList>(const QString &address)>;
  using OpenWebDialogSource = std::function<OpenWebDialog *()>;

  WebFolders(FolderViewHost &host, const MainSettings &settings, OpenWebDialogSource openWebDialog,
             QWidget *window);
  ~WebFolders() override;

  void SetWebLogin(WebLogin login) { webLogin_ = std::move(login); }

  // The profile a web folder on address runs with: a copy of the given one,
  // or the saved profile of the address's site, or a fresh one starting
  // there; then, as the profile asks, the web login and the login prompt.
  TWWWSettings PrepareProfile(const QString &address, const std::optional<TWWWSettings> &given);
  // A docked-to-be web folder view on address, harvesting with profile at
  // the lower priority; nullptr (after telling the user) when no download
  // folder could be made.
  FolderView *OpenWebFolder(const QString &address, const TWWWSettings &profile, QWidget *parent);
  // A harvester met a 401: a cached login not tried yet, or the user's.
  bool GetCredentials(TAuthenticationInfo &auth);
  // The spider's login changed its profile: the open-web dialog follows
  // (only when it shows the same site, with sameSiteOnly).
  void ShowProfile(const TWWWSettings &profile, bool sameSiteOnly);

  TBasicAuthDlg &BasicAuthDlg() const { return *basicAuthDlg_; }
  const CredentialCache &Credentials() const { return credentials_; }

private:
  FolderViewHost &host_;
  const MainSettings &settings_;
  OpenWebDialogSource openWebDialog_;
  QPointer<QWidget> window_;
  TBasicAuthDlg *basicAuthDlg_ = nullptr; // owned by the window
  CredentialCache credentials_;
  WebLogin webLogin_;
};
