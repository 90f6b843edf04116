/*
 * Tests web folders end to end against a local HttpTestServer. A window is started with no files,
 * a web address is handed to it, and the resulting folder view crawls the served pages and
 * downloads their pictures into a temporary folder. The downloads call back into the GUI thread,
 * so every wait goes through ServeUntil, which pumps the event loop until a condition holds. A
 * route guarded by two semaphores holds one answer in flight, so a test can pause and continue
 * around it. WebProfileTest checks profile preparation, login prompts and saved site profiles
 * separately from any view.
 */
#include "app/MainUnit.h"
#include "app/WebFolders.h"

#include "DialogScript.h"
#include "HttpTestServer.h"
#include "Sandbox.h"
#include "common/Utilities.h"
#include "folders/FolderViewParts.h"
#include "folders/FolderViewUnit.h"
#include "web/BasicAuthUnit.h"
#include "web/SiteProfiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Serves the harvesters' calls to the GUI thread until done() holds; false
// when it still does not after a generous bound (a hang, not a timing).
bool ServeUntil(const std::function<bool()> &done) {
  // The bound is 30000 ms.
  const QDeadlineTimer deadline(30000);
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    // Events are processed in slices of at most 5 ms between checks of done().
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // processEvents does not run deferred deletions, so they are sent here; without this, a
    // QPointer to a closed view would never become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::yieldCurrentThread();
  }
  return true;
}

// Encodes a flat 24x16 picture in the given colour as PNG bytes for the server to hand out.
QByteArray Png(QColor colour) {
  QImage image(24, 16, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Stands in for the desktop's web browser: notes what it was asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
public Q_SLOTS:
  // QDesktopServices calls this by name through setUrlHandler, so it must stay a slot called Open.
  void Open(const QUrl &url) { urls << url; }
};

class WebFolderWindowTest : public testing::Test {
protected:
  // The server must already be listening. The window gets no arguments, so no folder opens until a
  // test hands one over.
  void SetUp() override {
    ASSERT_TRUE(server_.IsListening());
    form_ = std::make_unique<TMainIBForm>(QStringList());
    form_->CreateDialogs();
    form_->StartUpTimerTimer();
    form_->show();
  }

  // Returns the window's current folder view after the handover, or null when it is not a
  // TFolderViewForm.
  TFolderViewForm *OpenWeb(const QString &path) {
    // As a second start hands it over.
    form_->Zeph_MainExecuteMacro({"IE\t" + server_.Url(path)});
    return dynamic_cast<TFolderViewForm *>(form_->CurrentFolderView());
  }

  // Nothing waits on a held-back answer once the test is over.
  void TearDown() override { bGo_.release(100); }

  // A held-back answer: asked for, and let go.
  QSemaphore bAsked_;
  // The route releases bAsked_ on each GET and blocks on bGo_. TearDown releases 100 permits so no
  // server handler stays blocked after a test.
  QSemaphore bGo_;
  HttpTestServer server_;
  std::unique_ptr<TMainIBForm> form_;
};

TEST_F(WebFolderWindowTest, AWebFolderFillsPausesContinuesAndFinishes) {
  const QByteArray red = Png(Qt::red);
  // The index links to more.html and shows a.png and b.png. more.html shows a.png again, plus
  // c.png inside a link to big.html.
  server_.AddPage("/index.html", R"(<a href="more.html">more</a><img src="a.png"><img src="b.png">)");
  server_.AddPage("/more.html", R"(<a href="big.html"><img src="c.png"></a><img src="a.png">)");
  server_.AddFile("/a.png", red, "image/png");
  server_.AddFile("/c.png", Png(Qt::blue), "image/png");
  // b.png is held back until the test lets it go: the pause comes while it
  // is on its way.
  server_.Route("/b.png", [&](const TestHttpRequest &request, TestHttpResponder &responder) {
    // Only GET requests wait; any other method is answered at once.
    if (request.method == "GET") {
      bAsked_.release();
      bGo_.acquire();
    }
    responder.Send(200, Png(Qt::green), "image/png");
  });

  TFolderViewForm *view = OpenWeb("/index.html");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->IsWebFolder());
  EXPECT_EQ(view->Location(), server_.Url("/index.html"));
  const QString folder = view->FolderPath();
  // Downloads go to a fresh folder under the temporary folder, which the close at the end must
  // remove.
  EXPECT_TRUE(folder.startsWith(GetTempFolder() + "/")) << folder.toStdString();
  QToolButton *pause = view->Button("BtnDownload");
  ASSERT_TRUE(pause->isVisible());
  EXPECT_TRUE(pause->isEnabled());
  EXPECT_EQ(pause->toolTip(), "Pause Download");

  // The first picture is selected (and so shown) as soon as it arrives.
  // The transfer counts come posted, a moment after the request.
  ASSERT_TRUE(ServeUntil(
      [&] { return view->ImageCount() == 1 && bAsked_.available() == 1 && view->ActiveTransfers() >= 1; }));
  // a.png, the first arrival, is selected, and at most two transfers run at once at this point.
  EXPECT_EQ(view->SelectedNames(), QStringList({"a.png"}));
  EXPECT_LE(view->ActiveTransfers(), 2);
  EXPECT_TRUE(view->AniDownload()->IsRunning());

  // The pointer is moved onto the button before the click so that its hint shows in the status bar
  // afterwards.
  QTest::mouseMove(pause);
  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_TRUE(pause->isChecked());
  EXPECT_EQ(pause->toolTip(), "Continue Download");
  EXPECT_EQ(form_->statusBar()->currentMessage().toStdString(), "Continue Download")
      << "the hint follows under the pointer";
  // The transfer under way ends; nothing further is fetched while paused.
  bGo_.release();
  // With b.png let go, the count reaches 2 and nothing stays active. c.png was never requested
  // while paused.
  ASSERT_TRUE(ServeUntil([&] { return view->ImageCount() == 2 && view->ActiveTransfers() == 0; }));
  EXPECT_TRUE(server_.RequestsFor("/c.png").isEmpty());
  EXPECT_EQ(view->SelectedNames(), QStringList({"a.png"})) << "a later picture leaves the selection alone";

  // Continuing resumes the crawl, and the button is disabled once every download has finished.
  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_FALSE(pause->isChecked());
  EXPECT_EQ(pause->toolTip(), "Pause Download");
  ASSERT_TRUE(ServeUntil([&] { return !pause->isEnabled(); })) << "the end of the downloads disables pausing";
  EXPECT_EQ(view->ImageCount(), 3);
  // c.png is item 2. It keeps its own address, the page it was found on, and the link that wraps
  // it.
  EXPECT_EQ(view->Model().IndexOfName("c.png"), 2);
  const FolderItem &c = view->Model().Item(2);
  EXPECT_EQ(c.WebAddress, server_.Url("/c.png"));
  EXPECT_EQ(c.Referrer, server_.Url("/more.html"));
  EXPECT_EQ(c.TargetLink, server_.Url("/big.html"));
  EXPECT_EQ(view->ItemSourceByName("c.png"), server_.Url("/c.png"));
  EXPECT_EQ(server_.RequestsFor("/a.png").size(), 1) << "a picture found twice is fetched once";
  // Hidden files are listed too, so nothing but the three pictures may lie in the download folder.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"a.png", "b.png", "c.png"}));
  EXPECT_EQ(view->ActiveTransfers(), 0);
  ASSERT_TRUE(ServeUntil([&] { return !view->AniDownload()->IsRunning(); }))
      << "the animation ends its cycle once nothing is on its way";

  // The pages around a picture open in the web browser.
  UrlRecorder browser;
  // http addresses go to the recorder's Open slot. The scope guard unregisters the handler even
  // when an assert ends the test early.
  QDesktopServices::setUrlHandler("http", &browser, "Open");
  const auto noBrowser = qScopeGuard([] { QDesktopServices::unsetUrlHandler("http"); });
  view->SelectOnly("c.png");
  ASSERT_TRUE(view->Button("BtnReferrerLink")->isEnabled());
  ASSERT_TRUE(view->Button("BtnTargetLink")->isEnabled());
  // The referrer button and the OpenTarget2 action open more.html and big.html, in that order.
  QTest::mouseClick(view->Button("BtnReferrerLink"), Qt::LeftButton);
  view->Action("OpenTarget2")->trigger();
  EXPECT_EQ(browser.urls, QList<QUrl>({QUrl(server_.Url("/more.html")), QUrl(server_.Url("/big.html"))}));
  view->SelectOnly("b.png");
  EXPECT_FALSE(view->Button("BtnTargetLink")->isEnabled()) << "b.png has no link around it";

  // Closing the finished folder removes its downloads.
  QPointer<TFolderViewForm> closing(view);
  // The QPointer turns null only once the view is really deleted. Only then is the download folder
  // checked to be gone.
  view->CloseWithoutPrompt();
  ASSERT_TRUE(ServeUntil([&] { return closing.isNull(); }));
  EXPECT_TRUE(form_->OpenFolderViews().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(WebFolderWindowTest, ClosingInMidCrawlStopsBothTransfersAndLeavesNothing) {
  server_.AddPage("/index.html", R"(<a href="slow.html">slow</a><img src="drip.jpg">)");
  // The page and the picture are both served as slow drips, so the crawl and the download each
  // stay in the middle of a transfer.
  server_.AddSlowDrip("/slow.html", 20);
  server_.AddSlowDrip("/drip.jpg", 20);

  // A QPointer is used because the close below deletes the view, and the wait needs to see that.
  QPointer<TFolderViewForm> view = OpenWeb("/index.html");
  ASSERT_FALSE(view.isNull());
  const QString folder = view->FolderPath();
  // Both threads are in the middle of a transfer that never ends by itself.
  ASSERT_TRUE(ServeUntil([&] {
    return !server_.RequestsFor("/slow.html").isEmpty() && !server_.RequestsFor("/drip.jpg").isEmpty() &&
           view->ActiveTransfers() == 2;
  }));
  EXPECT_TRUE(QFileInfo::exists(folder));

  view->CloseWithoutPrompt();
  ASSERT_TRUE(ServeUntil([&] { return view.isNull(); }));
  EXPECT_TRUE(form_->OpenFolderViews().isEmpty());
  EXPECT_EQ(form_->CurrentFolderView(), nullptr);
  // No partial file or folder may remain after stopping both transfers part way.
  EXPECT_FALSE(QFileInfo::exists(folder)) << "no half picture is left behind";
  // The window goes on working: another web folder opens and fills.
  server_.AddPage("/other.html", R"(<img src="one.png">)");
  server_.AddFile("/one.png", Png(Qt::yellow), "image/png");
  // A new web folder after the close must fill and finish normally.
  TFolderViewForm *other = OpenWeb("/other.html");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(ServeUntil([&] { return !other->Button("BtnDownload")->isEnabled(); }));
  EXPECT_EQ(other->ImageCount(), 1);

  // Closing the window in the middle of a crawl ends it as cleanly.
  TFolderViewForm *third = OpenWeb("/index.html");
  ASSERT_NE(third, nullptr);
  const QString thirdFolder = third->FolderPath();
  ASSERT_TRUE(ServeUntil([&] { return third->ActiveTransfers() == 2; }));
  // Closing and destroying the whole window while two transfers run must still remove the third
  // folder's downloads.
  form_->close();
  form_.reset();
  EXPECT_FALSE(QFileInfo::exists(thirdFolder));
}

// The profile a web folder runs with, before any view opens.
class WebProfileTest : public WebFolderWindowTest {
protected:
  // Fills the login prompt and presses OK, noting what it showed.
  void AnswerLogin(const QString &userName, const QString &password) {
    // Queues a script before the call that shows the login prompt. It records the server label and
    // the pre-filled user name, enters the given login and presses OK.
    DialogScript::WithDialog(
        [=, this](QDialog &dialog) {
          shownServer_ = dialog.findChild<QLabel *>("ServerLabel")->text();
          shownUser_ = dialog.findChild<QLineEdit *>("UserNameEdit")->text();
          dialog.findChild<QLineEdit *>("UserNameEdit")->setText(userName);
          dialog.findChild<QLineEdit *>("PasswordEdit")->setText(password);
        },
        "OK");
  }
  QString shownServer_;
  QString shownUser_;
};

TEST_F(WebProfileTest, TheLoginPromptComesOnlyWhenTheProfileLacksALogin) {
  const QString address = "http://127.0.0.1/club/members/";
  struct Case {
    bool useBasicAuth;
    const char *userName;
    const char *password;
    bool rememberPassword;
    bool prompts;
  };
  // Each row gives basic auth, user name, password, remember password, and whether a prompt is
  // expected. A prompt is expected with basic auth on when the user name is empty, or when the
  // password is empty and not remembered; for example, ann with no password but remember set
  // expects none.
  const Case cases[] = {
      {false, "", "", false, false},  {true, "", "", false, true},       {true, "ann", "", false, true},
      {true, "ann", "", true, false}, {true, "ann", "pw", false, false}, {true, "", "pw", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.useBasicAuth << " '" << c.userName << "' '" << c.password << "' "
                                    << c.rememberPassword);
    TWWWSettings given;
    given.StartURL = address;
    given.UseBasicAuth = c.useBasicAuth;
    given.UserName = c.userName;
    given.Password = c.password;
    given.RememberPassword = c.rememberPassword;
    // Cleared so a label shown for an earlier row cannot satisfy this row's check.
    shownServer_.clear();
    if (c.prompts)
      AnswerLogin("bob", "secret");
    const TWWWSettings ready = form_->Web().PrepareProfile(address, given);
    // Zero pending scripts means a queued answer was used by a prompt, and that no prompt appeared
    // where none was queued.
    EXPECT_EQ(DialogRunner::PendingScripts(), 0);
    if (c.prompts) {
      EXPECT_EQ(shownServer_, FolderDisplayName(address));
      EXPECT_EQ(shownUser_, c.userName);
      EXPECT_EQ(ready.UserName, "bob");
      EXPECT_EQ(ready.Password, "secret");
    } else {
      // Without a prompt the profile comes back equal to the one given.
      EXPECT_EQ(ready, given);
    }
  }
  // Cancel keeps the profile as it was.
  TWWWSettings given;
  given.UseBasicAuth = true;
  given.UserName = "ann";
  // Cancel on the prompt must return the given profile unchanged.
  DialogScript::ClickButton("Cancel");
  EXPECT_EQ(form_->Web().PrepareProfile(address, given), given);
}

TEST_F(WebProfileTest, TheWebLoginQuestionAndTheSavedProfileOfTheSite) {
  const QString address = "http://127.0.0.1/shop/index.html";
  QStringList loginsAskedFor;
  // Replaces the web login with a callback that records each address and answers a session cookie,
  // or nothing when the address contains cancel.
  form_->Web().SetWebLogin([&](const QString &at) -> std::optional<QStringList> {
    loginsAskedFor << at;
    if (at.contains("cancel"))
      return std::nullopt;
    return QStringList({"session=42"});
  });
  TWWWSettings given;
  given.UseWebLogin = true;

  DialogScript::Seen seen;
  DialogScript::ClickButton("Yes", &seen);
  EXPECT_EQ(form_->Web().PrepareProfile(address, given).Cookies, QStringList({"session=42"}));
  EXPECT_TRUE(std::count(seen.texts.begin(), seen.texts.end(),
                         "Would you like to log in to " + address +
                             " using the Mini Web Browser before attempting to load its images?"));

  // No skips the login, and Yes followed by a cancelled login also yields no cookies. Only the two
  // Yes answers reached the callback.
  DialogScript::ClickButton("No");
  EXPECT_TRUE(form_->Web().PrepareProfile(address, given).Cookies.isEmpty());
  DialogScript::ClickButton("Yes");
  EXPECT_TRUE(form_->Web().PrepareProfile(address + "?cancel", given).Cookies.isEmpty());
  EXPECT_EQ(loginsAskedFor, QStringList({address, address + "?cancel"}));

  given.Cookies = QStringList({"kept=1"});
  EXPECT_EQ(form_->Web().PrepareProfile(address, given).Cookies, QStringList({"kept=1"}))
      << "a profile with cookies is not asked about";
  EXPECT_EQ(DialogRunner::PendingScripts(), 0);

  // Without a given profile, the site's saved one is used.
  TWWWSettings saved;
  saved.Name = "Shop";
  saved.StartURL = "http://127.0.0.1/shop/";
  saved.MinImgSize = 7;
  SiteProfileStore store;
  // The site's profile is stored first, so PrepareProfile without a given profile finds it for an
  // address under its start URL.
  ASSERT_TRUE(store.AddSiteName(saved.Name) && store.SaveSite(saved)) << store.LastError().toStdString();
  const TWWWSettings found = form_->Web().PrepareProfile(address, std::nullopt);
  EXPECT_EQ(found.Name, "Shop");
  EXPECT_EQ(found.MinImgSize, 7);
  // And a site without one starts a fresh profile at the address.
  const TWWWSettings fresh = form_->Web().PrepareProfile("http://127.0.0.2/elsewhere/", std::nullopt);
  EXPECT_EQ(fresh.StartURL, "http://127.0.0.2/elsewhere/");
  // A fresh profile starts at the given address with a page mask of "*".
  EXPECT_EQ(fresh.PageMask, "*");
}

} // namespace

#include "WebFolderWindowTest.moc"
