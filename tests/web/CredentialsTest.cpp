/*
 * Tests HTTP Basic login handling: the credential cache's matching rules, the realm handler's
 * attempt count per server and realm, the login dialog's required fields, and a worker thread that
 * retries a page after each 401 from a local test server. On a 401 the worker calls
 * AskCredentials, which takes a cached login or prompts through a scripted dialog. The loop stops
 * on any other status or when no login is given.
 */
#include "web/Credentials.h"
#include "DialogScript.h"
#include "HttpTestServer.h"
#include "web/BasicAuthUnit.h"
#include "web/HttpClientSetup.h"
#include "web/VantrelThreads.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds a login record; Attempts keeps its default.
TAuthenticationInfo Info(const QString &server, const QString &realm, const QString &user,
                         const QString &password) {
  TAuthenticationInfo info;
  info.Server = server;
  info.Realm = realm;
  info.UserName = user;
  info.Password = password;
  return info;
}

TEST(CredentialCacheTest, FindsAnUntriedLoginOfTheSameServerAndRealm) {
  CredentialCache cache;
  cache.StoreCredentials(Info("Host.example", "Realm", "ann", "one"));
  // Same server apart from letter case, with the same realm and user, so this entry overwrites the
  // first.
  cache.StoreCredentials(Info("host.example", "Realm", "ann", "two")); // replaces
  cache.StoreCredentials(Info("host.example", "realm", "bob", "x"));   // realms are exact
  EXPECT_EQ(cache.Count(), 2);

  TAuthenticationInfo found;
  found.Attempts = 7;
  // The lookup's server differs only in case; a match fills the login fields of found.
  EXPECT_TRUE(cache.FindCachedCredentials(Info("HOST.EXAMPLE", "Realm", "", ""), found));
  EXPECT_EQ(found.UserName, "ann");
  EXPECT_EQ(found.Password, "two");
  EXPECT_EQ(found.Attempts, 7); // Assign leaves the count alone
  // The login just tried is not offered again.
  EXPECT_FALSE(cache.FindCachedCredentials(Info("host.example", "Realm", "ann", "two"), found));
  EXPECT_FALSE(cache.FindCachedCredentials(Info("other.example", "Realm", "", ""), found));
}

TEST(CredentialCacheTest, TheRealmHandlerCountsAnswersPerServerAndRealm) {
  TAuthenticationInfo auth;
  auth.Attempts = 2;
  // A Basic challenge from a new server or realm takes its realm and host and restarts the count
  // at 0.
  HandleRealm(auth, {"Basic", "Members", "h1", "http://h1/"});
  EXPECT_EQ(auth.Realm, "Members");
  EXPECT_EQ(auth.Server, "h1");
  EXPECT_EQ(auth.Attempts, 0);
  auth.Attempts = 2;
  HandleRealm(auth, {"basic", "Members", "h1", "http://h1/"});
  // The scheme name ignores case, and the same server and realm keep the count running.
  EXPECT_EQ(auth.Attempts, 2);
  HandleRealm(auth, {"Basic", "Members", "h2", "http://h2/"});
  EXPECT_EQ(auth.Attempts, 0);
  auth.Attempts = 1;
  HandleRealm(auth, {"Digest", "Members", "h2", "http://h2/"});
  // A scheme other than Basic clears the realm but leaves the count.
  EXPECT_TRUE(auth.Realm.isEmpty());
  EXPECT_EQ(auth.Attempts, 1);
}

TEST(BasicAuthDlgTest, OKNeedsBothFields) {
  TBasicAuthDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "Authentication Required");
  dialog.SetServer("<b>host</b>");
  DialogScript::Seen seenMessage;
  QWidget *focusAfterMessage = nullptr;
  // Queued before RunModal so that it runs once the dialog is showing.
  DialogRunner::QueueScript([&](QDialog &shown) {
    EXPECT_EQ(shown.focusWidget(), shown.findChild<QLineEdit *>("UserNameEdit"));
    EXPECT_TRUE(DialogScript::Describe(shown).texts.end() !=
                std::find(DialogScript::Describe(shown).texts.begin(),
                          DialogScript::Describe(shown).texts.end(), QString("<b>host</b>")));
    shown.findChild<QLineEdit *>("UserNameEdit")->setText("ann");
    // Prepares the answer to the message box the next click raises and collects its texts.
    DialogScript::ClickButton("OK", &seenMessage);
    DialogScript::FindButton(shown, "OK")->click();
    // With the password still empty, OK shows the message, keeps the dialog open and moves focus
    // to the empty field.
    focusAfterMessage = shown.focusWidget();
    EXPECT_TRUE(shown.isVisible());
    shown.findChild<QLineEdit *>("PasswordEdit")->setText("pw");
    DialogScript::FindButton(shown, "OK")->click();
  });
  EXPECT_EQ(DialogRunner::RunModal(dialog), QDialog::Accepted);
  EXPECT_NE(std::find(seenMessage.texts.begin(), seenMessage.texts.end(),
                      QString("Username and Password are both required")),
            seenMessage.texts.end());
  EXPECT_EQ(focusAfterMessage, dialog.findChild<QLineEdit *>("PasswordEdit"));
  EXPECT_EQ(dialog.UserName(), "ann");
  EXPECT_EQ(dialog.Password(), "pw");
}

// A worker that fetches one page as the spider and the downloader do:
// a 401 asks for credentials and tries again.
class LoginThread : public TVantrelThread {
public:
  LoginThread(const QString &url, const TWWWSettings &profile, CredentialCache &cache, TBasicAuthDlg &dialog)
      : TVantrelThread(true), url_(url), profile_(profile), cache_(cache), dialog_(dialog) {}
  int finalStatus = 0;

protected:
  // auth_ is a member, so the attempt count set by HandleRealm survives from one retry to the
  // next. The second callback lets a transfer go on only while TransferMayGoOn allows.
  void Execute() override {
    HttpClient client;
    ConfigureHttpClient(
        client, profile_, TProxySettings(),
        [this](const HttpChallenge &challenge) { HandleRealm(auth_, challenge); },
        [this](qint64, qint64) { return TransferMayGoOn(); });
    while (IsRunning()) {
      const HttpResult result = client.Get(url_);
      finalStatus = result.status;
      // Stops on any status but 401, or when no login can be had; otherwise the loop fetches again
      // with the new login.
      if (result.status != 401 ||
          !AskCredentials(*this, auth_,
                          [this](TAuthenticationInfo &auth) { return GetCredentials(auth, cache_, dialog_); },
                          {&client}))
        break;
    }
  }

private:
  QString url_;
  TWWWSettings profile_;
  CredentialCache &cache_;
  TBasicAuthDlg &dialog_;
  TAuthenticationInfo auth_;
};

class LoginTest : public testing::Test {
protected:
  void SetUp() override {
    server_.RequireBasicAuth("/private/", "Members", "ann", "secret", "127.0.0.2");
    server_.AddPage("/private/page.html", "inside");
    server_.AddPage("/public.html", "public");
  }
  int Run(const QString &url, const TWWWSettings &profile = TWWWSettings()) {
    LoginThread thread(url, profile, cache_, dialog_);
    // The spy exists before Resume, so an early finish is still counted; the count check covers a
    // thread that ended before the wait began.
    QSignalSpy finished(&thread, &QThread::finished);
    thread.Resume();
    EXPECT_TRUE(finished.count() > 0 || finished.wait(30000));
    return thread.finalStatus;
  }
  void Answer(const QString &user, const QString &password) {
    // Queues one reply for the next dialog shown: fill both fields, then press OK.
    DialogScript::WithDialog(
        [user, password](QDialog &dialog) {
          dialog.findChild<QLineEdit *>("UserNameEdit")->setText(user);
          dialog.findChild<QLineEdit *>("PasswordEdit")->setText(password);
        },
        "OK");
  }
  HttpTestServer server_;
  CredentialCache cache_;
  TBasicAuthDlg dialog_;
};

TEST_F(LoginTest, TheFourthChallengeOfARealmFailsWithoutAPrompt) {
  Answer("ann", "wrong1");
  Answer("ann", "wrong2");
  Answer("ann", "wrong3");
  // One plain request and three retries with wrong logins make four challenges, and the fourth
  // ends the loop with 401.
  EXPECT_EQ(Run(server_.OtherHostUrl("/private/page.html")), 401);
  EXPECT_EQ(server_.RequestsFor("/private/page.html").size(), 4);
  // All three queued answers were used and none is left over.
  EXPECT_EQ(DialogRunner::PendingScripts(), 0);
}

TEST_F(LoginTest, AnAnsweredLoginIsCachedAndGoesToTheChallengingHostOnly) {
  Answer("ann", "wrong");
  Answer("ann", "secret");
  EXPECT_EQ(Run(server_.OtherHostUrl("/private/page.html")), 200);
  EXPECT_EQ(cache_.Count(), 1);

  // The next worker gets the login from the cache, without a prompt.
  server_.ClearRequests();
  EXPECT_EQ(Run(server_.OtherHostUrl("/private/page.html")), 200);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2);
  // The first request still goes out without a login; the cached one is sent only after the server
  // challenges.
  EXPECT_FALSE(requests[0].HasHeader("authorization"));
  // Basic authorization carries the Base64 form of user:password.
  EXPECT_EQ(requests[1].Header("authorization"), "Basic " + QByteArray("ann:secret").toBase64());

  // A cancelled prompt ends the attempt.
  TBasicAuthDlg fresh;
  CredentialCache empty;
  LoginThread thread(server_.OtherHostUrl("/private/page.html"), TWWWSettings(), empty, fresh);
  // A fresh dialog and an empty cache force a prompt, which the queued Cancel answers.
  DialogScript::ClickButton("Cancel");
  QSignalSpy finished(&thread, &QThread::finished);
  thread.Resume();
  ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
  EXPECT_EQ(thread.finalStatus, 401);
}

} // namespace
