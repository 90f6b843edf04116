/*
 * Tests the folder tree model and the open-folder dialog built on it. The model test drives
 * FolderTreeModel through a QTreeView: it reads folders lazily, looks up paths, refreshes and
 * renames. The dialog tests show TOpenFolderForm without a modal loop through Form, find widgets
 * by object name, and act through clicks, typing and keys. Message boxes and the create-folder
 * dialog still run through DialogScript, so answers are queued in the order the dialogs appear,
 * before the click that raises them. Results are checked through the dialog's labels, combo
 * history, TreeFolder, SelectedOpenPath and signals, and through the folders on disk.
 */
#include "folders/OpenFolderDlgUnit.h"

#include "DialogScript.h"
#include "FolderTestSupport.h"
#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "folders/FolderTreeModel.h"
#include "platform/DialogRunner.h"
#include "platform/FileOperations.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace FolderFixtures;

// Lets googletest print QString and QStringList as quoted text in failure messages; maybe_unused
// because they are called only when a value is printed.
[[maybe_unused]] static void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}
[[maybe_unused]] static void PrintTo(const QStringList &list, std::ostream *os) {
  *os << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace {

// Collects the display text of column 0 for each current child row of parent, in model order.
QStringList ChildNames(const QAbstractItemModel &model, const QModelIndex &parent) {
  QStringList names;
  for (int row = 0; row < model.rowCount(parent); ++row)
    names << model.index(row, 0, parent).data().toString();
  return names;
}

// Lists everything in a folder, hidden entries included and . and .. left out, sorted by name.
// Comparing two calls shows whether an action touched the disk.
QStringList EntriesOf(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

bool Shows(const DialogScript::Seen &seen, const QString &text) {
  return std::find(seen.texts.begin(), seen.texts.end(), text) != seen.texts.end();
}

QImage Flat(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// The dialog shown without a modal loop of its own, so that the test drives
// it directly; message boxes it raises still run through the dialog seam.
class Form {
public:
  // Waits until the dialog is exposed, so simulated clicks land on widgets that are mapped and
  // laid out.
  explicit Form(const QStringList &recent = {}) : dialog(std::make_unique<TOpenFolderForm>(recent)) {
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }

  // Uses EXPECT rather than ASSERT so it can return a value; a missing child fails the test with
  // its name and returns nullptr.
  template <typename T> T *Child(const char *name) const {
    auto *found = dialog->findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QTreeView *Tree() const { return Child<QTreeView>("StShellTree"); }
  QListWidget *List() const { return Child<QListWidget>("ImageListBox"); }
  QComboBox *Combo() const { return Child<QComboBox>("CmbFileName"); }
  QString Label(const char *name) const { return Child<QLabel>(name)->text(); }

  QStringList Listed() const {
    QStringList names;
    for (int row = 0; row < List()->count(); ++row)
      names << List()->item(row)->text();
    return names;
  }
  QStringList ComboItems() const {
    QStringList items;
    for (int i = 0; i < Combo()->count(); ++i)
      items << Combo()->itemText(i);
    return items;
  }
  // Clears the edit and then types key by key, so the combo gets the same edit events as from a
  // user.
  void Type(const QString &text) const {
    Combo()->lineEdit()->clear();
    QTest::keyClicks(Combo()->lineEdit(), text);
  }
  void Click(const char *button) const { QTest::mouseClick(Child<QAbstractButton>(button), Qt::LeftButton); }
  // Scrolls first so the item's rectangle lies inside the viewport before it is clicked.
  void ClickListRow(int row) const {
    QListWidget *view = List();
    view->scrollToItem(view->item(row));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(row)).center());
  }
  void DoubleClickTreeFolder() const {
    QTreeView *view = Tree();
    const QPoint at = view->visualRect(view->currentIndex()).center();
    // A widget double click arrives as press, release, double click, release.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
  }

  std::unique_ptr<TOpenFolderForm> dialog;
};

} // namespace

TEST(FolderTreeModel, ShowsOnlyVisibleFoldersAndReadsEachWhenOpened) {
  const QString root = MakeFolder(QStringLiteral("tree"));
  for (const char *name : {"Beta", "alpha", "gamma/inner", ".hidden/deep"})
    ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(name)));
  WriteBytes(root, QStringLiteral("picture.png"), "not a folder");

  FolderTreeModel model;
  model.SetPlaces({{root, QStringLiteral("Tree"), FolderTreeModel::Place::Folder}});
  QTreeView view;
  view.setModel(&model);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QModelIndex place = model.index(0, 0);

  // Nothing is read before the node is opened; it offers to open meanwhile.
  EXPECT_FALSE(model.IsPopulated(place));
  EXPECT_TRUE(model.hasChildren(place));
  EXPECT_EQ(model.rowCount(place), 0);

  view.expand(place);
  EXPECT_TRUE(model.IsPopulated(place));
  // Only folders are listed, sorted without regard to case; ".hidden" and the file picture.png are
  // not among them.
  EXPECT_EQ(ChildNames(model, place), QStringList({"alpha", "Beta", "gamma"}));
  const QModelIndex alpha = model.index(0, 0, place);
  const QPersistentModelIndex gamma = model.index(2, 0, place);
  EXPECT_FALSE(model.IsPopulated(gamma));
  EXPECT_EQ(model.PathOf(gamma), root + QStringLiteral("/gamma"));

  // Opening an empty folder reads it and takes its offer back.
  view.expand(alpha);
  EXPECT_TRUE(model.IsPopulated(alpha));
  EXPECT_FALSE(model.hasChildren(alpha));

  // A path asked for is reached, hidden folders on the way included; files
  // and missing folders are not folders.
  const QModelIndex deep = model.IndexForPath(root + QStringLiteral("/.hidden/deep/"));
  ASSERT_TRUE(deep.isValid());
  EXPECT_EQ(model.PathOf(deep), root + QStringLiteral("/.hidden/deep"));
  EXPECT_FALSE(model.IsPopulated(gamma)) << "reading one way down reads nothing beside it";
  EXPECT_FALSE(model.IndexForPath(root + QStringLiteral("/picture.png")).isValid());
  EXPECT_FALSE(model.IndexForPath(root + QStringLiteral("/missing")).isValid());
  EXPECT_FALSE(model.IndexForPath(QStringLiteral("gamma")).isValid());

  // A refresh shows the disk as it is now and keeps the open nodes open.
  view.expand(gamma);
  QCoreApplication::processEvents();
  ASSERT_TRUE(model.IsPopulated(gamma));
  ASSERT_TRUE(QDir(root).rmdir(QStringLiteral("Beta")));
  ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("delta")));
  ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("gamma/Second")));
  // Refresh rereads the disk and reopens the nodes the predicate reports as expanded. ".hidden",
  // reached above through IndexForPath, is now listed, Beta is gone and delta is new. gamma keeps
  // its persistent index, stays open and shows its new child.
  model.Refresh([&view](const QModelIndex &index) { return view.isExpanded(index); });
  EXPECT_EQ(ChildNames(model, place), QStringList({".hidden", "alpha", "delta", "gamma"}));
  ASSERT_TRUE(gamma.isValid());
  EXPECT_TRUE(view.isExpanded(gamma));
  EXPECT_EQ(ChildNames(model, gamma), QStringList({"inner", "Second"}));

  // Renaming through the tree renames on disk and keeps the order.
  QSignalSpy renamed(&model, &FolderTreeModel::FolderRenamed);
  // Renaming row 1, alpha, to zeta renames it on disk, moves it to its sorted place at the end and
  // emits FolderRenamed once.
  ASSERT_TRUE(model.setData(model.index(1, 0, place), QStringLiteral("zeta")));
  EXPECT_TRUE(QFileInfo(root + QStringLiteral("/zeta")).isDir());
  EXPECT_EQ(ChildNames(model, place), QStringList({".hidden", "delta", "gamma", "zeta"}));
  EXPECT_EQ(renamed.count(), 1);
  QSignalSpy failed(&model, &FolderTreeModel::RenameFailed);
  // A name holding a slash is refused with RenameFailed, and delta, now at row 1, stays on disk as
  // it was.
  EXPECT_FALSE(model.setData(model.index(1, 0, place), QStringLiteral("a/b")));
  EXPECT_EQ(failed.count(), 1);
  EXPECT_TRUE(QFileInfo(root + QStringLiteral("/delta")).isDir());
}

TEST(OpenFolderDlg, ListsTheFolderImagesAndPreviewsTheChosenOne) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  ASSERT_TRUE(Flat(400, 300, Qt::red).save(pics + QStringLiteral("/b.png")));
  ASSERT_TRUE(Flat(20, 10, Qt::blue).save(pics + QStringLiteral("/A.PNG"), "PNG"));
  ASSERT_TRUE(Flat(8, 8, Qt::green).save(pics + QStringLiteral("/c.Png"), "PNG"));
  ASSERT_TRUE(Flat(16, 16, Qt::yellow).save(pics + QStringLiteral("/one.ico"), "ICO"));
  ASSERT_TRUE(Flat(16, 16, Qt::cyan).save(pics + QStringLiteral("/two.ico"), "ICO"));
  WriteImage(pics, QStringLiteral(".hidden.png"));
  WriteBytes(pics, QStringLiteral("notes.txt"), "text");
  ASSERT_TRUE(QDir(pics).mkdir(QStringLiteral("folder.png")));

  Form form({pics});
  EXPECT_EQ(form.dialog->TreeFolder(), pics);
  EXPECT_EQ(form.Combo()->currentText(), pics);
  // Image extensions match in any case. The hidden PNG, the text file and the folder named
  // folder.png are not listed, and sorting ignores case, so A.PNG comes first and is chosen.
  ASSERT_EQ(form.Listed(), QStringList({"A.PNG", "b.png", "c.Png", "one.ico", "two.ico"}));
  EXPECT_EQ(form.List()->currentRow(), 0);

  // One icon per extension, whatever its case; icons stand for themselves.
  const auto iconKey = [&form](int row) { return form.List()->item(row)->icon().cacheKey(); };
  EXPECT_EQ(iconKey(0), iconKey(1));
  EXPECT_EQ(iconKey(1), iconKey(2));
  EXPECT_NE(iconKey(3), iconKey(4));
  EXPECT_NE(iconKey(3), iconKey(0));
  EXPECT_EQ(form.List()->item(3)->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::yellow));

  EXPECT_EQ(form.Label("LblImageNOf"), "Image #: 1 of 5");
  EXPECT_EQ(form.Label("LblImageType"), "Type: PNG");
  EXPECT_EQ(form.Label("LblDimensions"), "Dimensions: 20 x 10");

  // The large picture is decoded small and shrunk into the box.
  form.ClickListRow(1);
  EXPECT_EQ(form.Label("LblImageNOf"), "Image #: 2 of 5");
  EXPECT_EQ(form.Label("LblDimensions"), "Dimensions: 400 x 300");
  EXPECT_EQ(form.Label("LblSize"), "Size: " + FormatFileSize(QFileInfo(pics + "/b.png").size()));
  EXPECT_TRUE(form.Label("LblModified").startsWith("Modified Date: "));
  auto *preview = form.Child<QLabel>("ImagePreview");
  const QImage shown = preview->pixmap().toImage();
  ASSERT_FALSE(shown.isNull());
  EXPECT_LE(shown.width(), preview->width() * preview->devicePixelRatioF());
  EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));

  // A file that cannot be read leaves the labels reset.
  WriteBytes(pics, QStringLiteral("broken.png"), "not a picture");
  // F5 relists the folder so broken.png appears, and the current item stays b.png.
  QTest::keyClick(form.dialog.get(), Qt::Key_F5);
  ASSERT_TRUE(form.Listed().contains("broken.png"));
  ASSERT_EQ(form.List()->currentItem()->text(), "b.png") << "a refresh keeps the choice";
  form.ClickListRow(form.Listed().indexOf("broken.png"));
  // An unreadable file resets the labels to their bare captions and puts text in the preview.
  EXPECT_EQ(form.Label("LblImageNOf"), "Image #:");
  EXPECT_EQ(form.Label("LblDimensions"), "Dimensions:");
  EXPECT_FALSE(preview->text().isEmpty());

  // A refresh after the folder went away leaves nothing to choose.
  ASSERT_TRUE(QDir(pics).removeRecursively());
  QTest::keyClick(form.dialog.get(), Qt::Key_F5);
  // After the folder is removed, a refresh leaves no tree folder, an empty list and reset labels.
  EXPECT_TRUE(form.dialog->TreeFolder().isEmpty());
  EXPECT_EQ(form.List()->count(), 0);
  EXPECT_EQ(form.Label("LblImageNOf"), "Image #:");
}

TEST(OpenFolderDlg, StartsAtTheFirstExistingRecentFolderElsePicturesElseHome) {
  const QString first = MakeFolder(QStringLiteral("first"));
  const QString second = MakeFolder(QStringLiteral("second"));
  const QString gone = Sandbox::Current()->Work() + QStringLiteral("/gone/");
  const QString home = QDir::homePath();
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  ASSERT_TRUE(pictures.startsWith(Sandbox::Current()->Home()));

  {
    SCOPED_TRACE("recent folders");
    // gone does not exist and the web address is skipped, so first is chosen and shown without its
    // trailing slash. The combo keeps gone but never offers the web address.
    Form form({gone, QStringLiteral("http://example.org/photos/"), first + QLatin1Char('/'), second});
    EXPECT_EQ(form.dialog->TreeFolder(), first);
    EXPECT_EQ(form.ComboItems(), QStringList({gone, first + QLatin1Char('/'), second}))
        << "web addresses are never offered";
  }
  {
    SCOPED_TRACE("no pictures folder");
    // With no existing recent folder and no pictures folder yet, the dialog starts at home; the
    // next block creates the pictures folder and checks that it is chosen.
    Form form({gone});
    EXPECT_EQ(form.dialog->TreeFolder(), home);
  }
  ASSERT_TRUE(QDir().mkpath(pictures));
  {
    SCOPED_TRACE("pictures folder");
    Form form;
    EXPECT_EQ(form.dialog->TreeFolder(), pictures);
    EXPECT_EQ(form.Combo()->currentText(), pictures);

    // A file path whose file is missing still starts the tree at that file's folder.
    form.dialog->SelectStartFolder(second + QStringLiteral("/missing.jpg"));
    EXPECT_EQ(form.dialog->TreeFolder(), second);
  }
}

TEST(OpenFolderDlg, ResultIsTheChosenImageOrFolder) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  const QString other = MakeFolder(QStringLiteral("other"));
  WriteImage(pics, QStringLiteral("a.png"));
  WriteImage(pics, QStringLiteral("b.png"));
  WriteImage(other, QStringLiteral("x.png"));

  {
    SCOPED_TRACE("an image, then Open");
    Form form({pics});
    form.ClickListRow(1);
    form.Click("BtnOpen");
    EXPECT_EQ(form.dialog->result(), QDialog::Accepted);
    // Open after choosing a list row returns that image's path; the labels are reset once the
    // dialog closes.
    EXPECT_EQ(form.dialog->SelectedOpenPath(), pics + QStringLiteral("/b.png"));
    EXPECT_EQ(form.Label("LblImageNOf"), "Image #:") << "closing resets the preview";
  }
  {
    SCOPED_TRACE("double-click on the tree folder");
    Form form({pics});
    form.DoubleClickTreeFolder();
    EXPECT_EQ(form.dialog->result(), QDialog::Accepted);
    // Double-clicking the current tree folder accepts that folder, returned with a trailing slash.
    EXPECT_EQ(form.dialog->SelectedOpenPath(), pics + QLatin1Char('/'));
  }
  {
    SCOPED_TRACE("another folder typed, then Enter");
    Form form({pics});
    // Hidden first so RunModal can show it again modally; the queued script types the other folder
    // and presses Return inside that modal loop.
    form.dialog->hide();
    DialogRunner::QueueScript([&](QDialog &) {
      form.Type(other);
      QTest::keyClick(form.Combo()->lineEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(DialogRunner::RunModal(*form.dialog), QDialog::Accepted);
    EXPECT_TRUE(form.dialog->SelectedOpenPath().startsWith(other + QLatin1Char('/')));
    EXPECT_EQ(form.dialog->TreeFolder(), other);
    // The accepted folder moves the tree there and is added to the combo history.
    EXPECT_TRUE(form.ComboItems().contains(other)) << "an accepted folder joins the history";
  }
}

TEST(OpenFolderDlg, AWebAddressIsAcceptedButNeverMadeIntoAFolder) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  const QString before = QDir::currentPath();
  const auto restore = qScopeGuard([&before] { QDir::setCurrent(before); });
  // Makes the work folder current, so a folder wrongly created from the address as a relative path
  // would show up in its listing.
  ASSERT_TRUE(QDir::setCurrent(Sandbox::Current()->Work()));
  const QStringList workBefore = EntriesOf(Sandbox::Current()->Work());

  Form form({pics});
  QSignalSpy removed(form.dialog.get(), &TOpenFolderForm::RecentFolderRemoved);
  form.Type(QStringLiteral("http://example.org/gallery"));

  DialogScript::Seen seen;
  DialogScript::ClickButton(QStringLiteral("OK"), &seen);
  // New Folder refuses a web address with a message, while Open accepts it with a slash added. It
  // is not added to the history, RecentFolderRemoved is not emitted and nothing is created.
  form.Click("BtnNewFolder");
  EXPECT_TRUE(Shows(seen, "Please choose a valid Folder"));

  form.Click("BtnOpen");
  EXPECT_EQ(form.dialog->result(), QDialog::Accepted);
  EXPECT_EQ(form.dialog->SelectedOpenPath(), QStringLiteral("http://example.org/gallery/"));
  EXPECT_FALSE(form.ComboItems().contains(QStringLiteral("http://example.org/gallery")));
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(EntriesOf(Sandbox::Current()->Work()), workBefore);
}

TEST(OpenFolderDlg, AnInvalidFolderIsReportedDroppedFromTheHistoryAndKeepsTheDialogOpen) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  const QString gone = Sandbox::Current()->Work() + QStringLiteral("/gone");
  Form form({gone, pics});
  ASSERT_EQ(form.dialog->TreeFolder(), pics);
  QSignalSpy removed(form.dialog.get(), &TOpenFolderForm::RecentFolderRemoved);

  // setCurrentIndex does not emit activated, so the signal is emitted by hand to act like a user
  // picking the entry.
  form.Combo()->setCurrentIndex(0);
  Q_EMIT form.Combo()->activated(0);
  DialogScript::Seen seen;
  DialogScript::ClickButton(QStringLiteral("OK"), &seen);
  // Opening the missing folder shows the message, emits RecentFolderRemoved with its path and
  // drops it from the list. The dialog stays open and the typed text is kept.
  form.Click("BtnOpen");

  EXPECT_TRUE(Shows(seen, "Please choose a valid Folder"));
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.first().first().toString(), gone);
  EXPECT_EQ(form.ComboItems(), QStringList({pics}));
  EXPECT_TRUE(form.dialog->isVisible());
  EXPECT_EQ(form.Combo()->currentText(), gone) << "the user can mend what was typed";

  // A relative path is no folder either, whatever the working folder holds.
  const QString before = QDir::currentPath();
  const auto restore = qScopeGuard([&before] { QDir::setCurrent(before); });
  // Even with a pics folder in the working folder, a relative "pics" is refused and the tree stays
  // where it was.
  ASSERT_TRUE(QDir::setCurrent(Sandbox::Current()->Work()));
  DialogScript::ClickButton(QStringLiteral("OK"), &seen);
  form.Type(QStringLiteral("pics"));
  form.Click("BtnAssignFolder");
  EXPECT_TRUE(Shows(seen, "Please choose a valid Folder"));
  EXPECT_EQ(form.dialog->TreeFolder(), pics);
}

TEST(OpenFolderDlg, NewFolderChecksTheNameBeforeTouchingTheDisk) {
  const QString parent = MakeFolder(QStringLiteral("parent"));
  MakeFolder(QStringLiteral("parent/exists"));
  WriteBytes(parent, QStringLiteral("file"), "x");
  Form form({parent});
  const QStringList before = EntriesOf(parent);

  struct Case {
    const char *name;
    QString message;
  };
  // Expected messages come from CheckNewFileName for names refused before any disk access. A name
  // clashing with an existing file fails at creation with its own message.
  const Case refused[] = {
      {"a/b", FileOperations::CheckNewFileName("a/b")}, {"..", FileOperations::CheckNewFileName("..")},
      {"", FileOperations::CheckNewFileName("")},       {"   ", FileOperations::CheckNewFileName("   ")},
      {"file", parent + "/file could not be created."},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.message.isEmpty());
    QString shownFolder;
    // Three answers are queued in the order they appear. The name dialog gets the name and OK, the
    // error box gets OK, and the name dialog shown again is read and cancelled. The folder on disk
    // must be unchanged afterwards.
    DialogScript::WithDialog(
        [&](QDialog &dialog) {
          EXPECT_EQ(dialog.windowTitle(), "Create Folder");
          shownFolder = dialog.findChild<QLabel *>("LblCurFolder")->text();
          auto *edit = dialog.findChild<QLineEdit *>("EdtNewFolderName");
          EXPECT_TRUE(edit->text().isEmpty());
          QTest::keyClicks(edit, QString::fromUtf8(c.name));
        },
        "OK");
    DialogScript::Seen seen;
    DialogScript::ClickButton("OK", &seen);
    QString retyped;
    DialogScript::WithDialog(
        [&](QDialog &dialog) { retyped = dialog.findChild<QLineEdit *>("EdtNewFolderName")->text(); },
        "Cancel");
    form.Click("BtnNewFolder");
    EXPECT_EQ(shownFolder, parent);
    EXPECT_TRUE(Shows(seen, c.message)) << c.message.toStdString();
    EXPECT_EQ(retyped, QString::fromUtf8(c.name)) << "the name dialog comes back with the name";
    EXPECT_EQ(EntriesOf(parent), before);
  }

  {
    SCOPED_TRACE("existing folder");
    // A name that already exists is reported, but the tree still moves into that folder.
    DialogScript::WithDialog(
        [](QDialog &dialog) {
          QTest::keyClicks(dialog.findChild<QLineEdit *>("EdtNewFolderName"), "exists");
        },
        "OK");
    DialogScript::Seen seen;
    DialogScript::ClickButton("OK", &seen);
    form.Click("BtnNewFolder");
    EXPECT_TRUE(Shows(seen, parent + "/exists already exists."));
    EXPECT_EQ(form.dialog->TreeFolder(), parent + "/exists");
  }
  {
    SCOPED_TRACE("new folder");
    // Typing parent again puts the tree back at parent, since the previous case moved it into
    // parent/exists.
    form.Type(parent);
    DialogScript::WithDialog(
        [](QDialog &dialog) {
          QTest::keyClicks(dialog.findChild<QLineEdit *>("EdtNewFolderName"), "New One");
        },
        "OK");
    form.Click("BtnNewFolder");
    // The new folder is created on disk and selected in the tree and the combo, with its parent
    // node expanded.
    EXPECT_TRUE(QFileInfo(parent + "/New One").isDir());
    EXPECT_EQ(form.dialog->TreeFolder(), parent + "/New One");
    EXPECT_EQ(form.Combo()->currentText(), parent + "/New One");
    const QModelIndex shown = form.Tree()->currentIndex();
    EXPECT_EQ(shown.data().toString(), "New One");
    EXPECT_TRUE(form.Tree()->isExpanded(shown.parent()));
  }
}
