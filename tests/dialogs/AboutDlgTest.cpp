/*
 * Checks the about box: its window flags, version labels and link markup, that the web-page link
 * opens externally, and that Close is the default button. Each scripted action is queued before
 * RunModal, which blocks: Escape must give Rejected and the Close button must give Accepted.
 */
#include "dialogs/AboutDlgUnit.h"

#include "DialogScript.h"
#include "platform/DialogRunner.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

TEST(AboutDlg, ABorderlessBoxOnTopWithTheVersionAndTwoLinksThatCloseOrEscapeEnds) {
  TAboutDlg about;
  EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
  QStringList texts;
  for (const QLabel *label : about.findChildren<QLabel *>())
    texts << label->text();
  EXPECT_TRUE(texts.contains("4.8"));
  EXPECT_TRUE(texts.contains("Version 4.8.7"));
  EXPECT_TRUE(about.LblWebPage()->text().contains("href=\"" + TAboutDlg::WebPageAddress() + "\""));
  EXPECT_TRUE(about.LblSupport()->text().contains("href=\"mailto:" + TAboutDlg::SupportAddress() + "\""));
  EXPECT_TRUE(about.LblWebPage()->openExternalLinks());
  EXPECT_TRUE(about.BtnClose()->isDefault());

  // The key press is queued first because RunModal does not return until the dialog closes.
  DialogScript::PressKey(Qt::Key_Escape);
  EXPECT_EQ(DialogRunner::RunModal(about), QDialog::Rejected);
  DialogScript::ClickButton("Close");
  EXPECT_EQ(DialogRunner::RunModal(about), QDialog::Accepted);
}
