/*
 * Checks how a folder view presents itself while docked in a tab of the main window and while
 * floating in a window of its own: captions, menus, control panel buttons and their hints, the
 * shared selection of filmstrip and list styles, mouse and key handling on the thumbnail row, the
 * scroll position after a refresh, idle timers, and text elision. PresentationHost owns a shown
 * top-level widget with a tab control, moves views between tab and window when asked, and records
 * what the view asks of it in calls, progress and longHint. Each test creates the view through
 * OpenDocked, drives it with QTest events or its own actions, and then compares the view's state
 * and the host's records.
 */
#include "folders/FolderViewUnit.h"

#include "FolderTestSupport.h"
#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "dialogs/HelpDlgUnit.h"
#include "dialogs/NotificationDlgUnit.h"
#include "folders/Filmstrip.h"
#include "folders/FolderViewHost.h"
#include "folders/FolderViewParts.h"
#include "platform/DirectoryWatcher.h"
#include "platform/WidgetUtils.h"

#include <QAbstractAnimation>
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <memory>

using namespace FolderFixtures;

namespace {

// The main window as far as the presentation goes: a page control for the
// docked views, and the settings and placements the views ask for.
class PresentationHost : public RecordingHost {
public:
  // The tab control is a child of the main window, so one reset in the destructor deletes both;
  // showing the window lets isVisible() be true for docked views, since it needs every ancestor
  // shown.
  PresentationHost() : mainWindow(std::make_unique<QWidget>()) {
    tabs = new QTabWidget(mainWindow.get());
    tabs->resize(800, 220);
    mainWindow->resize(800, 400);
    mainWindow->show();
  }
  // The views belong to the main window and go with it, before the rest.
  ~PresentationHost() override { mainWindow.reset(); }

  // As the main window does it: out of the tab into a window of its own,
  // and back into a new last tab.
  void UndockFolderView(FolderView *view) override {
    QWidget *widget = view->Widget();
    // The tab is removed before reparenting, so the tab count drops to 0. The main window stays
    // the parent, which ties the floating view's lifetime to it, while Qt::Window makes it a
    // top-level window.
    tabs->removeTab(tabs->indexOf(widget));
    widget->setParent(mainWindow.get(), Qt::Window);
    widget->show();
    // Docking and undocking both end like OpenDocked: the host's current view is set, then
    // ApplyDockState(true) is called.
    current = view;
    view->ApplyDockState(true);
  }
  void DockFolderView(FolderView *view) override {
    QWidget *widget = view->Widget();
    // setWindowFlags turns the window back into a child widget; Qt hides a widget whose flags
    // change, so the show below is needed.
    widget->setWindowFlags(Qt::Widget);
    // addTab returns the new index, so the docked view always becomes the last and current tab,
    // captioned with its short caption.
    tabs->setCurrentIndex(tabs->addTab(widget, view->ShortCaption()));
    widget->show();
    current = view;
    view->ApplyDockState(true);
  }
  // A step is recorded as text, e.g. "Tab 1" for Down and "Tab -1" for Up, so the key test can
  // compare the calls in order.
  void SelectAdjacentFolderTab(int step) override { calls << QStringLiteral("Tab %1").arg(step); }
  // No prompts: closing a floating window here closes it.
  THelpDlg *HelpDlg() const override { return nullptr; }
  TNotificationDlg *NotificationDlg() const override { return nullptr; }

  // These three settings are read from fields that tests change between steps to see the view
  // follow them.
  bool FolderToolBarsVisible() const override { return toolBars; }
  bool AdvancedWindowsVisible() const override { return advancedWindows; }
  bool ShowThumbNames() const override { return thumbNames; }
  // The size the view asks placement for is kept so a test can compare it with the floated
  // window's size; the position is always (48, 32).
  QPoint NextFloatingPosition(QSize windowSize) override {
    floatedWithSize = windowSize;
    return {48, 32};
  }
  void HideFilmstrip() override { calls << QStringLiteral("HideFilmstrip"); }
  void HideFolderToolBars() override { calls << QStringLiteral("HideFolderToolBars"); }
  void RelayoutFilmstrip() override { calls << QStringLiteral("Relayout"); }
  // Each hint overwrites the last one, so an empty longHint means the view cleared its hint.
  void ShowLongHint(const QString &text) override { longHint = text; }
  // (maximum, value); a maximum of 0 is a busy bar.
  void SetMainProgress(int maximum, int value) override { progress << QPoint(maximum, value); }
  // Appended in call order, as (maximum, value) points.
  QList<QPoint> progress;

  std::unique_ptr<QWidget> mainWindow;
  QTabWidget *tabs = nullptr;
  QString longHint;
  QSize floatedWithSize;
  bool toolBars = true;
  bool advancedWindows = true;
  bool thumbNames = false;
};

class FolderPresentationTest : public testing::Test {
protected:
  void SetUp() override {
    // A fixed locale keeps locale-dependent texts, such as formatted sizes, the same on every
    // machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Short watcher delays for the test run; TearDown puts back 150 and 500.
    DirectoryWatcher::SetDelays(20, 100);
    // The folder's last path part, "pictures", is what the tests expect as the docked caption.
    folder = MakeFolder(QStringLiteral("pictures"));
  }
  void TearDown() override {
    // A popup left open by a test is closed so it cannot take input meant for the next test.
    if (QWidget *popup = QApplication::activePopupWidget())
      popup->close();
    DirectoryWatcher::SetDelays(150, 500);
  }

  // Opened as the main window opens a folder: docked into a new last tab.
  TFolderViewForm *OpenDocked(const QStringList &names, const QString &selected = {}) {
    // Each name becomes an 8 x 6 image, written before the folder is opened so it is read on the
    // first pass.
    for (const QString &name : names)
      WriteImage(folder, name, 8, 6);
    auto *view = new TFolderViewForm(host, host.mainWindow.get());
    // The tab gets an empty text first; its caption is set only after OpenFolder, when
    // ShortCaption has a folder to name.
    host.tabs->setCurrentIndex(host.tabs->addTab(view, QString()));
    host.current = view;
    // With a file name given, the view opens that file's path, and that file becomes the
    // selection; otherwise it opens the folder.
    view->OpenFolder(selected.isEmpty() ? folder : folder + QLatin1Char('/') + selected);
    host.tabs->setTabText(host.tabs->indexOf(view), view->ShortCaption());
    view->ApplyDockState(true);
    return view;
  }

  // ItemRect is taken in the thumb view's coordinates, because its centre is used as a click or
  // move point on ThumbView.
  static QPoint ItemCenter(const TFolderViewForm &view, int row) {
    return view.LargeFilmPanel()->ItemRect(row).center();
  }

  static void ClickItem(TFolderViewForm &view, int row, Qt::MouseButton button = Qt::LeftButton,
                        Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(view.LargeFilmPanel()->ThumbView(), button, modifiers, ItemCenter(view, row));
    // A right-click opens the thumbnail menu; it is not under test here.
    if (QWidget *popup = QApplication::activePopupWidget())
      popup->close();
  }

  static bool RowSelected(const QAbstractItemView *list, int row) {
    // An empty parent index asks about a top-level row of the flat model.
    return list->selectionModel()->isRowSelected(row, {});
  }

  // The host outlives nothing: the fixture deletes it after each test, and with it the main window
  // and every view parented to it.
  PresentationHost host;
  QString folder;
};

} // namespace

TEST_F(FolderPresentationTest, UndockingAndDockingKeepTheSelectionAndTheCaptions) {
  // Rows follow the names' order, a.png to d.png, so b.png is row 1 and c.png row 2.
  TFolderViewForm *view = OpenDocked({"a.png", "b.png", "c.png", "d.png"}, "b.png");
  view->AddToSelection("c.png");
  view->ApplySelection(TFolderViewForm::Scroll);
  EXPECT_EQ(host.tabs->tabText(host.tabs->indexOf(view)), "pictures");
  EXPECT_EQ(view->windowTitle(), "pictures");
  EXPECT_FALSE(view->StatusBar1()->isVisible());
  EXPECT_TRUE(view->LargeFilmPanel()->isVisible());
  EXPECT_EQ(view->Button("BtnViewMode")->toolTip(), "Advanced Folder View...");

  // The AdvancedView2 action undocks; the view then titles its window with the full native path,
  // while a tab shows only the short name.
  view->Action("AdvancedView2")->trigger();
  ASSERT_TRUE(view->IsFloating());
  EXPECT_TRUE(view->WasFloating());
  EXPECT_EQ(host.tabs->count(), 0);
  EXPECT_EQ(view->windowTitle(), QDir::toNativeSeparators(folder));
  EXPECT_EQ(view->SelectedNames(), (QStringList{"b.png", "c.png"}));
  EXPECT_TRUE(RowSelected(view->ImageView(), 1));
  EXPECT_TRUE(RowSelected(view->ImageView(), 2));
  EXPECT_FALSE(RowSelected(view->ImageView(), 0));
  EXPECT_TRUE(view->StatusBar1()->isVisible());
  EXPECT_TRUE(view->MenuBar()->isVisible());
  EXPECT_TRUE(view->ImageView()->isVisible());
  EXPECT_FALSE(view->LargeFilmPanel()->isVisible());
  EXPECT_EQ(view->Button("BtnViewMode")->toolTip(), "Return to Filmstrip");
  // The floating window takes the size it reported to NextFloatingPosition and the position the
  // host returned.
  EXPECT_EQ(view->size(), host.floatedWithSize);
  EXPECT_EQ(view->pos(), QPoint(48, 32));
  // A window of its own in the task bar, not a dialog of the main window.
  ASSERT_NE(view->windowHandle(), nullptr);
  EXPECT_EQ(view->windowHandle()->transientParent(), nullptr);

  // Resizing before docking lets the later undock show that the floating size is remembered, not
  // asked for anew.
  view->resize(520, 330);
  QTest::mouseClick(view->Button("BtnViewMode"), Qt::LeftButton);
  ASSERT_FALSE(view->IsFloating());
  EXPECT_EQ(host.tabs->tabText(host.tabs->indexOf(view)), "pictures");
  EXPECT_EQ(view->windowTitle(), "pictures");
  EXPECT_EQ(view->SelectedNames(), (QStringList{"b.png", "c.png"}));
  EXPECT_FALSE(view->StatusBar1()->isVisible());
  EXPECT_FALSE(view->MenuBar()->isVisible());
  EXPECT_TRUE(view->LargeFilmPanel()->isVisible());
  // The two relayout requests come from the undock and the dock that happened so far.
  EXPECT_EQ(host.calls.count("Relayout"), 2);

  // It floats again as large as it was left.
  QTest::mouseClick(view->Button("BtnViewMode"), Qt::LeftButton);
  ASSERT_TRUE(view->IsFloating());
  EXPECT_EQ(view->size(), QSize(520, 330));
  EXPECT_EQ(view->SelectedNames(), (QStringList{"b.png", "c.png"}));
}

TEST_F(FolderPresentationTest, TheCurrentItemIsScrolledIntoTheStripAfterDocking) {
  QStringList names;
  // Zero-padded names ("00" to "29") sort in numeric order, so "29.png" is the last item, row 29.
  for (int i = 0; i < 30; ++i)
    names << QStringLiteral("%1.png").arg(i, 2, 10, QLatin1Char('0'));
  TFolderViewForm *view = OpenDocked(names, "00.png");
  // The selection changes while floating, when the strip is hidden, so only the dock can scroll
  // the strip to it.
  view->Undock();
  view->SelectOnly("29.png");
  view->ApplySelection(TFolderViewForm::Scroll);
  view->Dock();
  const TFilmstrip *strip = view->LargeFilmPanel();
  ASSERT_GT(strip->LargestOffset(), 0) << "the row must be wider than the strip";
  const QRect last = strip->ItemRect(29);
  // The item's whole rectangle must lie inside the visible part of the row.
  EXPECT_TRUE(strip->ThumbView()->rect().contains(last)) << last.x() << " of " << strip->ThumbView()->width();
}

TEST_F(FolderPresentationTest, MenusAndTheControlPanelFollowTheMode) {
  TFolderViewForm *view = OpenDocked({"a.png"});
  struct Expected {
    const char *item;
    bool docked;
    bool floating;
  };
  // Each entry states whether the action is visible while docked and while floating.
  const Expected items[] = {
      {"ReturnToFilmstrip2", false, true},
      {"AdvancedView2", true, false},
      {"HideFilmstrip2", true, false},
  };
  for (const Expected &item : items) {
    SCOPED_TRACE(item.item);
    EXPECT_EQ(view->Action(item.item)->isVisible(), item.docked);
  }
  EXPECT_EQ(view->FolderControlPanel()->contextMenuPolicy(), Qt::CustomContextMenu);
  view->Action("HideFilmstrip2")->trigger();
  // The first entry of the folder tool bar menu hides the folder tool bars through the host; its
  // text is checked afterwards.
  view->FolderToolBarPopupMenu()->actions().value(0)->trigger();
  EXPECT_EQ(view->FolderToolBarPopupMenu()->actions().value(0)->text(), "Hide Filmstrip Toolbar");
  EXPECT_TRUE(host.calls.contains("HideFilmstrip"));
  EXPECT_TRUE(host.calls.contains("HideFolderToolBars"));
  host.thumbNames = true;
  // The view reads ShowThumbNames from the host only when asked to refresh the captions.
  view->RefreshThumbCaptions();
  EXPECT_TRUE(view->LargeFilmPanel()->ShowCaptions());

  view->Undock();
  for (const Expected &item : items) {
    SCOPED_TRACE(item.item);
    EXPECT_EQ(view->Action(item.item)->isVisible(), item.floating);
  }
  // While floating, the control panel gives up its custom menu and the menu bar carries the File,
  // Edit and View menus instead.
  EXPECT_NE(view->FolderControlPanel()->contextMenuPolicy(), Qt::CustomContextMenu);
  QStringList menus;
  for (QAction *menu : view->MenuBar()->actions())
    menus << menu->text();
  EXPECT_EQ(menus, (QStringList{"File", "Edit", "View"}));

  // The folder tool bar setting rules the docked panel only.
  host.toolBars = false;
  // While floating, ApplyDockState(false) leaves the panel shown whatever toolBars says; only the
  // later dock hides it.
  view->ApplyDockState(false);
  EXPECT_TRUE(view->FolderControlPanel()->isVisible());
  view->Dock();
  EXPECT_FALSE(view->FolderControlPanel()->isVisible());

  // Hidden advanced windows stay hidden when a view floats.
  host.advancedWindows = false;
  view->Undock();
  EXPECT_TRUE(view->IsFloating());
  // The view counts as floating even though its window was kept hidden.
  EXPECT_FALSE(view->isVisible());
}

TEST_F(FolderPresentationTest, ControlPanelButtonsCarryTheirHints) {
  TFolderViewForm *view = OpenDocked({"a.png", "b.png"}, "a.png");
  struct Hint {
    const char *button;
    const char *toolTip;
    const char *statusTip;
  };
  // Tool tip and status tip differ only where the status text is longer than the button hint.
  const Hint hints[] = {
      {"BtnClose", "Close Folder", "Close Folder"},
      {"BtnSort", "Sort Images", "Sort Images"},
      {"BtnRefresh", "Refresh View [Shift+F5]", "Refresh View [Shift+F5]"},
      {"BtnCopy", "Copy Image [Ctrl+C]", "Copy Image [Ctrl+C]"},
      {"BtnCut", "Cut Image [Ctrl+X]", "Cut Image [Ctrl+X]"},
      {"BtnDelete", "Delete Image [Del]", "Delete Image [Del]"},
      {"BtnEmail", "Email [Ctrl+E]", "Email Selected Image(s) [Ctrl+E]"},
      {"BtnBatchRename", "Batch Rename Wizard... [Shift+Ctrl+Enter]",
       "Batch Rename Wizard... [Shift+Ctrl+Enter]"},
      {"BtnBatchResize", "Batch Resize Wizard...", "Batch Resize Wizard..."},
      {"BtnShellExecute", "Open in Another Program", "Open Selected Images in Another Program"},
  };
  for (const Hint &hint : hints) {
    SCOPED_TRACE(hint.button);
    ASSERT_NE(view->Button(hint.button), nullptr);
    EXPECT_EQ(view->Button(hint.button)->toolTip(), hint.toolTip);
    EXPECT_EQ(view->Button(hint.button)->statusTip(), hint.statusTip);
    // Every button is 20 x 20 except the shell execute button, which is 26 wide.
    EXPECT_EQ(view->Button(hint.button)->size(),
              QSize(QByteArray(hint.button) == "BtnShellExecute" ? 26 : 20, 20));
  }
  EXPECT_EQ(view->FolderControlPanel()->height(), 22);
  view->AddToSelection("b.png");
  // With two images selected the hints switch to the plural.
  EXPECT_EQ(view->Button("BtnDelete")->toolTip(), "Delete Images [Del]");
  EXPECT_EQ(view->Button("BtnCopy")->toolTip(), "Copy Images [Ctrl+C]");
  // Sort and shell execute buttons open their menus rather than running an action.
  EXPECT_EQ(view->Button("BtnSort")->menu(), view->SortMenu());
  EXPECT_EQ(view->Button("BtnShellExecute")->menu(), view->ShellPopupMenu());
  // A local folder has nothing to download.
  for (const char *web : {"BtnReferrerLink", "BtnTargetLink", "BtnDownload"})
    EXPECT_TRUE(view->Button(web)->isHidden()) << web;

  // The long part of a hint goes to the main window's status bar.
  QStatusTipEvent tip(view->Button("BtnEmail")->statusTip());
  // The status tip event is sent straight to the button, and the view forwards its text to the
  // host's long hint.
  QApplication::sendEvent(view->Button("BtnEmail"), &tip);
  EXPECT_EQ(host.longHint, "Email Selected Image(s) [Ctrl+E]");
}

TEST_F(FolderPresentationTest, ListStylesShareOneSelectionWithTheStrip) {
  TFolderViewForm *view = OpenDocked({"a.png", "b.png", "c.png", "d.png"}, "a.png");
  view->Undock();
  QTreeView *details = view->ImageView();
  const QStringList header{"Name", "Size", "Type", "Modified", "Dimensions", "Creation Date"};
  // Expected pixel widths of the six detail columns, in header order.
  const int widths[] = {180, 80, 120, 150, 80, 150};
  for (int column = 0; column < header.size(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(view->Model().headerData(column, Qt::Horizontal).toString(), header.at(column));
    EXPECT_EQ(details->columnWidth(column), widths[column]);
  }
  // Ctrl+click on row 2 adds c.png to the selected a.png.
  QTest::mouseClick(details->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    details->visualRect(view->Model().index(2, 0)).center());
  EXPECT_EQ(view->SelectedNames(), (QStringList{"a.png", "c.png"}));

  // The small icon and list styles share one QListView; only its flow differs, left to right or
  // top to bottom.
  view->Action("SmallIcons1")->trigger();
  QListView *icons = view->IconListView();
  ASSERT_TRUE(icons->isVisible());
  EXPECT_FALSE(details->isVisible());
  EXPECT_EQ(icons->flow(), QListView::LeftToRight);
  EXPECT_TRUE(RowSelected(icons, 0));
  EXPECT_TRUE(RowSelected(icons, 2));
  // The Ctrl+click in the icon list extends the same selection, giving a, c and d.
  QTest::mouseClick(icons->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    icons->visualRect(view->Model().index(3, 0)).center());
  EXPECT_EQ(view->SelectedNames(), (QStringList{"a.png", "c.png", "d.png"}));

  view->Action("List1")->trigger();
  EXPECT_EQ(icons->flow(), QListView::TopToBottom);
  EXPECT_TRUE(view->Action("List1")->isChecked());
  EXPECT_FALSE(view->Action("Details1")->isChecked());
  view->Action("Details1")->trigger();
  EXPECT_TRUE(details->isVisible());
  for (int row : {0, 2, 3})
    EXPECT_TRUE(RowSelected(details, row)) << row;
  EXPECT_FALSE(RowSelected(details, 1));

  // The strip frames exactly the selected thumbnails in silver.
  view->Dock();
  TFilmstrip *strip = view->LargeFilmPanel();
  // The row is grabbed as an image, and the pixel at (1, 1) inside each item's rectangle is read
  // for the frame colour.
  const QImage row = strip->ThumbView()->grab().toImage();
  for (int item = 0; item < 4; ++item) {
    SCOPED_TRACE(item);
    const QColor frame = row.pixelColor(strip->ItemRect(item).topLeft() + QPoint(1, 1));
    // Rows 0, 2 and 3 are selected, so every item but row 1 must have the silver frame (192, 192,
    // 192).
    EXPECT_EQ(frame == QColor(192, 192, 192), item != 1) << frame.name().toStdString();
  }
}

TEST_F(FolderPresentationTest, TypingFindsOnlyAWholeNameInEitherCase) {
  TFolderViewForm *view = OpenDocked({"b.png", "bb.png", "c.png"}, "c.png");
  view->Undock();
  // Both list widgets are tried, each after switching to the matching style.
  for (QAbstractItemView *list : {static_cast<QAbstractItemView *>(view->ImageView()),
                                  static_cast<QAbstractItemView *>(view->IconListView())}) {
    SCOPED_TRACE(list->objectName().toStdString());
    view->SetListStyle(list == view->ImageView() ? TFolderViewForm::ListStyle::Details
                                                 : TFolderViewForm::ListStyle::List);
    view->SelectOnly("c.png");
    view->ApplySelection(TFolderViewForm::Open);
    list->keyboardSearch({}); // forget earlier typing
    // "B" alone matches no whole name, since b.png and bb.png only begin with it, so c.png stays
    // selected.
    QTest::keyClicks(list, "B");
    EXPECT_EQ(view->SelectedNames(), QStringList{"c.png"}) << "a beginning is not a name";
    // Typed right after "B", this adds to the same search, making "BB.PNG", which matches bb.png
    // in any case; the view then opens that image.
    QTest::keyClicks(list, "B.PNG");
    EXPECT_EQ(view->SelectedNames(), QStringList{"bb.png"});
    EXPECT_EQ(host.imageName, "bb.png");
    list->keyboardSearch({});
    // After the reset, "b.png" matches only b.png, not the longer bb.png.
    QTest::keyClicks(list, "b.png");
    EXPECT_EQ(view->SelectedNames(), QStringList{"b.png"});
  }
}

TEST_F(FolderPresentationTest, ClicksOnTheRowFollowTheirModifiers) {
  TFolderViewForm *view = OpenDocked({"0.png", "1.png", "2.png", "3.png", "4.png"}, "0.png");
  struct Step {
    int row;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    QStringList selected;
  };
  // SelectedNames lists files in the order they were selected, not in row order, as in {"3.png",
  // "2.png"}.
  const Step steps[] = {
      {1, Qt::LeftButton, Qt::NoModifier, {"1.png"}},
      {3, Qt::LeftButton, Qt::ControlModifier, {"1.png", "3.png"}},
      {1, Qt::LeftButton, Qt::ControlModifier, {"3.png"}},
      {2, Qt::LeftButton, Qt::ControlModifier, {"3.png", "2.png"}},
      // From the first selected, not from the one clicked last.
      {4, Qt::LeftButton, Qt::ShiftModifier, {"3.png", "4.png"}},
      // From the last selected, keeping the rest.
      {2, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, {"3.png", "4.png", "2.png"}},
      {3, Qt::LeftButton, Qt::NoModifier, {"3.png"}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.row);
    ClickItem(*view, step.row, step.button, step.modifiers);
    EXPECT_EQ(view->SelectedNames(), step.selected);
  }
  // The last plain click made 3.png the image shown.
  EXPECT_EQ(host.imageName, "3.png");

  // A right-click inside the selection keeps it for the menu; outside, it
  // selects only the item clicked.
  view->AddToSelection("4.png");
  // Row 4 lies inside the selection {3, 4}, so the right-click keeps both.
  ClickItem(*view, 4, Qt::RightButton);
  EXPECT_EQ(view->SelectedNames(), (QStringList{"3.png", "4.png"}));
  ClickItem(*view, 0, Qt::RightButton);
  EXPECT_EQ(view->SelectedNames(), QStringList{"0.png"});
  EXPECT_EQ(host.imageName, "0.png");

  // Between the thumbnails nothing happens.
  const QRect first = view->LargeFilmPanel()->ItemRect(0);
  // Two pixels right of the first item is the gap before the second, where no item is hit.
  QTest::mouseClick(view->LargeFilmPanel()->ThumbView(), Qt::LeftButton, {}, QPoint(first.right() + 2, 10));
  EXPECT_EQ(view->SelectedNames(), QStringList{"0.png"});

  // A click on the film itself shows the anchor again.
  host.ClearImageView();
  QTest::mouseClick(view->LargeFilmPanel()->TopFilmImage(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(host.imageName, "0.png");
}

TEST_F(FolderPresentationTest, TheRowsKeysMoveBetweenTabsAndItems) {
  TFolderViewForm *view = OpenDocked({"0.png", "1.png", "2.png"}, "1.png");
  QWidget *row = view->LargeFilmPanel()->ThumbView();
  // Down and Up on the row switch folder tabs through the host, with steps +1 and -1.
  QTest::keyClick(row, Qt::Key_Down);
  QTest::keyClick(row, Qt::Key_Up);
  EXPECT_EQ(host.calls, (QStringList{"Tab 1", "Tab -1"}));
  QTest::keyClick(row, Qt::Key_Right);
  EXPECT_EQ(view->SelectedNames(), QStringList{"2.png"});
  // From the last item, a further Right leaves the selection where it is.
  QTest::keyClick(row, Qt::Key_Right);
  EXPECT_EQ(view->SelectedNames(), QStringList{"2.png"}) << "the row does not wrap";
  QTest::keyClick(row, Qt::Key_Home);
  EXPECT_EQ(view->SelectedNames(), QStringList{"0.png"});
  // Ctrl+A selects all three items.
  QTest::keyClick(row, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view->SelectedCount(), 3);
}

TEST_F(FolderPresentationTest, MovingOverTheRowHintsAtTheItemUnderTheMouse) {
  TFolderViewForm *view = OpenDocked({"a.png", "b.png", "c.png"}, "a.png");
  QWidget *row = view->LargeFilmPanel()->ThumbView();
  // The hint embeds the file size as FormatFileSize gives it, and the dimensions in brackets only
  // once the model has read them.
  const QString size = FormatFileSize(QFileInfo(folder + "/b.png").size());
  const QString info = view->Model().Item(1).InfoText;
  // Until InfoText is read, dimensions is empty and the hint has no bracketed part.
  const QString dimensions = info.isEmpty() ? QString() : " (" + info + ")";

  // From elsewhere: a move to where the pointer already is counts for nothing.
  QTest::mouseMove(host.tabs->tabBar(), QPoint(1, 1));
  QTest::mouseMove(row, ItemCenter(*view, 1));
  // The hint has two parts split by "|": before it, name, size and "(2 of 3)" on CRLF-separated
  // lines for the tool tip; after it, name and dimensions for the status bar.
  EXPECT_EQ(view->ThumbHint(), "b.png\r\n" + size + dimensions + "\r\n(2 of 3)|b.png" + dimensions);
  EXPECT_EQ(row->toolTip(), PlainToolTip("b.png\n" + size + dimensions + "\n(2 of 3)"));
  EXPECT_EQ(host.longHint, "b.png" + dimensions);

  // Same column, other height: nothing is looked at again.
  host.longHint.clear();
  // Three pixels lower lies over the same item, so the host gets no new hint.
  QTest::mouseMove(row, ItemCenter(*view, 1) + QPoint(0, 3));
  EXPECT_TRUE(host.longHint.isEmpty());

  // While a transition plays the hint stays as it was.
  host.transitionPlaying = true;
  // While a transition plays, the move over item 2 leaves the hint on b.png.
  QTest::mouseMove(row, ItemCenter(*view, 2));
  EXPECT_TRUE(view->ThumbHint().startsWith("b.png"));
  host.transitionPlaying = false;
  // One pixel further right is a new position, so this move counts and the hint follows item 2 now
  // that the transition is over.
  QTest::mouseMove(row, ItemCenter(*view, 2) + QPoint(1, 0));
  EXPECT_TRUE(view->ThumbHint().startsWith("c.png\r\n"));

  const QRect first = view->LargeFilmPanel()->ItemRect(0);
  // Over the gap between items both hint and tool tip are cleared.
  QTest::mouseMove(row, QPoint(first.right() + 2, 10));
  EXPECT_TRUE(view->ThumbHint().isEmpty());
  EXPECT_TRUE(row->toolTip().isEmpty());
}

// A file name is shown as it is: not as markup, and a "|" in it does not
// split the hint into tool tip and status text.
TEST_F(FolderPresentationTest, AHintShowsAFileNameAsPlainText) {
  // The name holds markup tags and the "|" that would otherwise split the hint.
  const QString name = "<b>x|y<i>.png";
  TFolderViewForm *view = OpenDocked({name}, name);
  QWidget *row = view->LargeFilmPanel()->ThumbView();
  const QString info = view->Model().Item(0).InfoText;
  const QString dimensions = info.isEmpty() ? QString() : " (" + info + ")";

  QTest::mouseMove(host.tabs->tabBar(), QPoint(1, 1));
  QTest::mouseMove(row, ItemCenter(*view, 0));
  EXPECT_EQ(host.longHint, name + dimensions);
  // The tool tip escapes the angle brackets, and the "|" stays in it.
  EXPECT_TRUE(row->toolTip().contains("&lt;b&gt;x|y&lt;i&gt;.png")) << row->toolTip().toStdString();
  EXPECT_TRUE(row->toolTip().contains("(1 of 1)"));
  EXPECT_FALSE(row->toolTip().contains("<b>") || row->toolTip().contains("<i>"));
}

TEST_F(FolderPresentationTest, AnUnselectedThumbnailJoinsTheSelectionBeforeItIsDragged) {
  TFolderViewForm *view = OpenDocked({"0.png", "1.png", "2.png"}, "0.png");
  QWidget *row = view->LargeFilmPanel()->ThumbView();
  const QPoint press = ItemCenter(*view, 1);
  // The Ctrl press on unselected item 1 adds it at once; the move of 6 pixels then starts a drag.
  QTest::mousePress(row, Qt::LeftButton, Qt::ControlModifier, press);
  // The drag runs until the button comes up; it comes up at once.
  QTimer::singleShot(0, row,
                     [row, press] { QTest::mouseRelease(row, Qt::LeftButton, {}, press + QPoint(6, 0)); });
  QTest::mouseMove(row, press + QPoint(6, 0));
  EXPECT_EQ(view->SelectedNames(), (QStringList{"0.png", "1.png"})) << "Ctrl adds; it never toggles here";
  // The drop lands on the same row, so the folder still holds exactly the three files.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3) << "dropped where it came from: nothing moves";

  // After the drag a plain click selects as always.
  ClickItem(*view, 2);
  EXPECT_EQ(view->SelectedNames(), QStringList{"2.png"});
}

TEST_F(FolderPresentationTest, HintsLeaveTheStatusBarWhenThePointerLeaves) {
  TFolderViewForm *view = OpenDocked({"a.png", "b.png", "c.png"}, "a.png");
  QWidget *row = view->LargeFilmPanel()->ThumbView();
  // What the window system sends when the pointer leaves a control (the
  // offscreen platform loses track of it once a tool tip shows).
  const auto leave = [](QWidget *widget) {
    QEvent left(QEvent::Leave);
    QApplication::sendEvent(widget, &left);
  };

  // From elsewhere: a move to where the pointer already is counts for nothing.
  QTest::mouseMove(host.tabs->tabBar(), QPoint(1, 1));
  QTest::mouseMove(row, ItemCenter(*view, 1));
  ASSERT_TRUE(host.longHint.startsWith("b.png"));
  leave(row);
  // Leaving the row clears both the long hint and the view's thumbnail hint.
  EXPECT_TRUE(host.longHint.isEmpty()) << host.longHint.toStdString();
  EXPECT_TRUE(view->ThumbHint().isEmpty());
  // Back onto the same thumbnail, the hint shows again.
  QTest::mouseMove(row, ItemCenter(*view, 1) + QPoint(1, 0));
  EXPECT_TRUE(host.longHint.startsWith("b.png"));
  leave(row);

  // A tool button's hint goes with the pointer too, in both presentations.
  for (const bool floating : {false, true}) {
    SCOPED_TRACE(floating);
    if (floating)
      view->Undock();
    QToolButton *email = view->Button("BtnEmail");
    // The button's hint reaches the host through the mouse move, docked and floating alike.
    QTest::mouseMove(email, QPoint(floating ? 4 : 5, 5));
    EXPECT_EQ(host.longHint, "Email Selected Image(s) [Ctrl+E]");
    leave(email);
    EXPECT_TRUE(host.longHint.isEmpty()) << host.longHint.toStdString();
  }
}

TEST_F(FolderPresentationTest, RefreshKeepsTheStripWhereTheUserLeftIt) {
  QStringList names;
  for (int i = 0; i < 30; ++i)
    names << QStringLiteral("%1.png").arg(i, 2, 10, QLatin1Char('0'));
  TFolderViewForm *view = OpenDocked(names, "00.png");
  TFilmstrip *strip = view->LargeFilmPanel();
  ASSERT_GT(strip->LargestOffset(), 0) << "the row must be wider than the strip";
  // The user scrolled on, away from the selected first picture.
  strip->ThumbScrollBarScroll(strip->ThumbScrollBar()->maximum() / 2);
  const int offset = strip->ScrollOffset();
  ASSERT_GT(offset, 0);
  // Item 15's rectangle records which thumbnails are on screen before the refresh.
  const QRect shownBefore = strip->ItemRect(15);

  view->Action("RefreshView2")->trigger();
  EXPECT_EQ(strip->ScrollOffset(), offset);
  EXPECT_EQ(strip->ItemRect(15), shownBefore) << "the same thumbnails stay on screen";
  // A refresh keeps offset, scroll bar value and the visible items exactly as they were.
  EXPECT_EQ(strip->ThumbScrollBar()->value(), strip->ThumbScrollBar()->maximum() / 2);
  EXPECT_EQ(view->SelectedNames(), QStringList{"00.png"});

  // Another file makes the row longer: the selection is brought back.
  WriteImage(folder, "99.png", 8, 6);
  // With a new file the row's length changes, so the strip scrolls back to show the selected
  // 00.png at offset 0.
  view->ReloadFolder(false);
  EXPECT_EQ(strip->ScrollOffset(), 0);
  EXPECT_TRUE(strip->ThumbView()->rect().contains(strip->ItemRect(0)));
}

TEST_F(FolderPresentationTest, ASettledViewRunsNoTimerButItsPeriodicResync) {
  TFolderViewForm *view = OpenDocked({"a.png", "b.png", "c.png"}, "a.png");
  // A folder read at once asks for no busy bar: the style would keep
  // animating one after the folder is read.
  for (const QPoint &step : std::as_const(host.progress))
    EXPECT_GT(step.x(), 0) << step.y();
  view->EndThumbUpdate();
  TFilmstrip *strip = view->LargeFilmPanel();
  // Its work done: every thumbnail made, every dimension read.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Settled means all three thumbnails made, nothing pending, and the folder update timer at
        // its 15000 ms interval.
        return strip->ThumbnailsMade() == 3 && strip->ThumbnailsPending() == 0 &&
               view->FolderUpdateTimer()->interval() == 15000;
      },
      10000));
  // The pointer went over the row and away, a hint came and went.
  QTest::mouseMove(host.tabs->tabBar(), QPoint(1, 1));
  QTest::mouseMove(strip->ThumbView(), ItemCenter(*view, 1));
  QEvent left(QEvent::Leave);
  QApplication::sendEvent(strip->ThumbView(), &left);
  // The tool tip fades out on its own.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return view->findChildren<QWidget *>(QStringLiteral("qtooltip_label")).isEmpty(); }, 5000));
  // Repeated rounds let hidden tool tips and other objects scheduled for deletion really go before
  // timers are counted.
  for (int turn = 0; turn < 20; ++turn) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QStringList running;
  QList<QObject *> objects = view->findChildren<QObject *>();
  // The view itself may own timers too, so it is examined along with all its children.
  objects.prepend(view);
  const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
  for (QObject *object : std::as_const(objects)) {
    // Class and object name identify each timer or animation in the failure message.
    const QString name =
        QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName();
    for (const QAbstractEventDispatcher::TimerInfo &timer : dispatcher->registeredTimers(object)) {
      // The folder is read again every 15 s, whatever else happens.
      if (object == view->FolderUpdateTimer() && timer.interval == 15000)
        continue;
      running << name + QStringLiteral(" every %1 ms").arg(timer.interval);
    }
    // A running animation counts as work left over, just like a registered timer.
    if (const auto *animation = qobject_cast<QAbstractAnimation *>(object);
        animation && animation->state() == QAbstractAnimation::Running)
      running << name + QStringLiteral(" animating");
  }
  EXPECT_TRUE(running.isEmpty()) << running.join("\n").toStdString();
}

TEST_F(FolderPresentationTest, LongTextsNeitherAreCutInTheListNorWidenTheWindow) {
  // A 1920 x 1280 image gives the widest dimensions text, "1920 x 1280".
  WriteImage(folder, "wide.png", 1920, 1280);
  TFolderViewForm *view = OpenDocked({"a.png"}, "a.png");
  view->Undock();
  QTreeView *list = view->ImageView();
  QFont large = list->font();
  // An 18-pixel font makes the texts wider than the default column widths assume.
  large.setPixelSize(18);
  list->setFont(large);
  const int wide = view->IndexOfName("wide.png");
  ASSERT_GE(wide, 0);
  // Dimensions are read after the folder is opened, so the check waits until the model has them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->Model().Item(wide).InfoText.isEmpty(); }, 10000));
  EXPECT_EQ(view->Model().Item(wide).InfoText, "1920 x 1280");
  // The column shows its widest text whole.
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.font = list->font();
  option.fontMetrics = list->fontMetrics();
  option.widget = list;
  const QModelIndex cell = view->Model().index(wide, FolderModel::DimensionsColumn);
  EXPECT_GE(list->header()->sectionSize(FolderModel::DimensionsColumn),
            list->itemDelegate()->sizeHint(option, cell).width());

  // A status text far wider than the screen is cut short, not the window
  // made wider; its whole text is one hover away.
  auto *panel = view->StatusBar1()->findChild<ElidedLabel *>("StatusPanel1");
  ASSERT_NE(panel, nullptr);
  const int minimumBefore = view->minimumSizeHint().width();
  // Three hundred "n" characters and ".png" are far wider than any window.
  const QString longText = QString(300, QLatin1Char('n')) + ".png";
  panel->SetText(longText);
  // Setting the text leaves the view's minimum width unchanged, and that width stays under 1000
  // pixels.
  EXPECT_EQ(view->minimumSizeHint().width(), minimumBefore);
  EXPECT_LT(view->minimumSizeHint().width(), 1000);
  EXPECT_NE(panel->ShownText(), longText);
  // The shown text is shortened with the ellipsis character U+2026, while the tool tip carries the
  // whole text as plain text.
  EXPECT_TRUE(panel->ShownText().contains(QChar(0x2026)));
  EXPECT_EQ(panel->toolTip(), PlainToolTip(longText));
}
