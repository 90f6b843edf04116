/*
 * Turns an address into the profile a web folder runs with, and opens the folder view that
 * harvests it. PrepareProfile starts from the given profile, a saved site profile or a fresh one,
 * then may ask for a browser login and a basic-authentication login. OpenWebFolder gives that
 * profile to a HarvestSession whose signals feed the view. The session's login requests come back
 * to GetCredentials, which shares one dialog and one credential cache.
 */
#include "app/WebFolders.h"

#include "app/MainSettings.h"
#include "common/Utilities.h"
#include "folders/FolderViewHost.h"
#include "folders/FolderViewUnit.h"
#include "folders/WebFolderFeed.h"
#include "platform/DialogRunner.h"
#include "platform/WidgetUtils.h"
#include "web/BasicAuthUnit.h"
#include "web/BrowserHandOff.h"
#include "web/HarvestSession.h"
#include "web/SiteProfiles.h"

#include <QMessageBox>
#include <QWidget>

#include <memory>

namespace {

// A web folder view's downloads: the harvest session, owned by the view.
class HarvestFeed : public WebFolderFeed {
public:
  // Owns the session, which therefore lives as long as the feed that the view holds.
  explicit HarvestFeed(std::unique_ptr<HarvestSession> session) : session_(std::move(session)) {}
  void SetPaused(bool paused) override { session_->SetPaused(paused); }
  void Stop() override { session_->Stop(); }

private:
  std::unique_ptr<HarvestSession> session_;
};

} // namespace

WebFolders::WebFolders(FolderViewHost &host, const MainSettings &settings, OpenWebDialogSource openWebDialog,
                       QWidget *window)
    : QObject(window), host_(host), settings_(settings), openWebDialog_(std::move(openWebDialog)),
      window_(window), basicAuthDlg_(new TBasicAuthDlg(window)) {}

WebFolders::~WebFolders() = default;

TWWWSettings WebFolders::PrepareProfile(const QString &address, const std::optional<TWWWSettings> &given) {
  TWWWSettings profile;
  if (given) {
    profile = *given;
  } else {
    SiteProfileStore store;
    // When the address belongs to no saved site, the profile starts at the address itself, masked
    // to its start page if MaskStartPage is set.
    if (!store.FindSiteForURL(address, profile)) {
      profile.StartURL = address;
      if (settings_.MaskStartPage)
        profile.PageMask = StartPageMask(address);
    }
  }

  // Asked only for a profile that wants a web login and has no cookies yet; a cancelled login
  // leaves the cookies empty.
  if (profile.UseWebLogin && profile.Cookies.isEmpty() &&
      ShowMessageDlg(tr("Would you like to log in to %1 using the Mini Web Browser before attempting to load "
                        "its images?")
                         .arg(address),
                     MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes &&
      webLogin_) {
    // Only the cookies count; where the user ended up in the browser does not.
    if (const std::optional<QStringList> cookies = webLogin_(address))
      profile.Cookies = *cookies;
  }

  basicAuthDlg_->SetServer(FolderDisplayName(address));
  basicAuthDlg_->SetUserName(profile.UserName);
  basicAuthDlg_->SetPassword(QString());
  // Example: a user name with an empty password counts as missing when RememberPassword is off,
  // and not when it is on.
  const bool loginMissing =
      profile.UserName.isEmpty() || (profile.Password.isEmpty() && !profile.RememberPassword);
  // Cancelling the dialog keeps the profile's own user name and password.
  if (profile.UseBasicAuth && loginMissing && DialogRunner::RunModal(*basicAuthDlg_) == QDialog::Accepted) {
    profile.UserName = basicAuthDlg_->UserName();
    profile.Password = basicAuthDlg_->Password();
  }
  return profile;
}

FolderView *WebFolders::OpenWebFolder(const QString &address, const TWWWSettings &profile, QWidget *parent) {
  // Kept in a unique_ptr until the folder opens, so a view without a download folder is destroyed
  // on the nullptr return.
  auto view = std::make_unique<TFolderViewForm>(host_, parent);
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->OpenFolder(address);
  if (view->FolderPath().isEmpty()) {
    ShowMessageDlg(tr("Cannot open %1: no folder for its pictures could be made.\n%2")
                       .arg(address, view->DownloadFolderError()),
                   MsgDlgType::Error, QMessageBox::Ok);
    return nullptr;
  }

  // The crawl starts at the address the view was opened on, whatever start
  // page a saved profile of the same site names.
  TWWWSettings run = profile;
  run.StartURL = address;
  auto session = std::make_unique<HarvestSession>(run, settings_.Proxy, view->FolderPath());
  TFolderViewForm *raw = view.get();
  QPointer<WebFolders> self(this);
  // Through the QPointer, a request that comes after WebFolders is destroyed is answered false.
  session->SetCredentialPrompt(
      [self](TAuthenticationInfo &auth) { return self && self->GetCredentials(auth); });
  connect(session.get(), &HarvestSession::ImageArrived, raw, &TFolderViewForm::AddWebImage);
  connect(session.get(), &HarvestSession::DownloadFinished, raw, &TFolderViewForm::DownloadFinished);
  connect(session.get(), &HarvestSession::ActiveTransfersChanged, raw, &TFolderViewForm::SetActiveTransfers);
  connect(session.get(), &HarvestSession::ShowProfile, this, &WebFolders::ShowProfile);
  // Taken before the move empties the unique_ptr; the session starts only once the view holds its
  // feed.
  HarvestSession &started = *session;
  raw->AttachWebFeed(std::make_unique<HarvestFeed>(std::move(session)));
  started.Start();
  return view.release();
}

bool WebFolders::GetCredentials(TAuthenticationInfo &auth) {
  return ::GetCredentials(auth, credentials_, *basicAuthDlg_);
}

void WebFolders::ShowProfile(const TWWWSettings &profile, bool sameSiteOnly) {
  OpenWebDialog *dialog = openWebDialog_ ? openWebDialog_() : nullptr;
  if (!dialog)
    return;
  if (sameSiteOnly && !IsSameWebSite(dialog->StartAddressText(), profile.StartURL))
    return;
  dialog->ShowProfile(profile);
}
