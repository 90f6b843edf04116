/*
 * Builds the viewer's tool bar: one checkable button per entry of CursorToolTable, placed in three
 * groups by CursorPanelLayoutFor and drawn with glyphs painted here. A click goes through
 * CursorBtnClick, which may refuse the tool. Otherwise Apply sets the view's mouse interaction and
 * cursor and the magnifier, and ToolChosen is emitted. The panel listens to the view's selection
 * signals and turns a finished selection under the red-eye, crop or fish-eye tool into a request
 * signal. Resize events of the bar, caught in eventFilter, re-run the layout.
 */
#include "viewer/CursorPanel.h"

#include "viewer/Magnifier.h"
#include "viewer/MagnifierView.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using M = ImageEnView::MouseInteraction;

// Side of a button cell in pixels at 96 DPI; the layout scales it by the bar's DPI.
constexpr int kBaseCell = 23;
constexpr int kGroupSize = 5;
// Glyphs are drawn in a 16 x 16 logical square, and button icon sizes are scaled from it.
constexpr int kGlyphSide = 16;

// The three groups: (arrow .. magnifier), (rectangle .. wand), (red-eye ..
// text); group g starts at table index 5 * g.
int GroupOf(int index) { return index / kGroupSize; }

QString Translate(const char *text) { return QCoreApplication::translate("CursorPanel", text); }

QPen Ink(double width = 1.3) {
  return QPen(QColor(40, 40, 40), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The handle starts 0.72 × radius right of and below the centre, near the rim, and runs 4.5 units
// further out.
void DrawLens(QPainter &p, QPointF centre, double radius) {
  p.setPen(Ink(1.6));
  p.setBrush(QColor(210, 230, 250));
  p.drawEllipse(centre, radius, radius);
  p.setPen(Ink(2.6));
  const double d = radius * 0.72;
  p.drawLine(centre + QPointF(d, d), centre + QPointF(d + 4.5, d + 4.5));
}

void DrawDashedRect(QPainter &p, const QRectF &rect) {
  QPen pen = Ink(1.0);
  pen.setDashPattern({2, 2});
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect);
}

// Our own glyph for each tool, drawn at 16 x 16.
void DrawGlyph(QPainter &p, CursorToolMode mode) {
  p.setRenderHint(QPainter::Antialiasing);
  switch (mode) {
  case ToolNormal: {
    QPainterPath arrow;
    arrow.moveTo(4, 1.5);
    arrow.lineTo(4, 13.5);
    arrow.lineTo(7, 10.5);
    arrow.lineTo(9.5, 15);
    arrow.lineTo(11.5, 14);
    arrow.lineTo(9, 9.5);
    arrow.lineTo(13, 9.5);
    arrow.closeSubpath();
    p.setPen(Ink(1.0));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    break;
  }
  case ToolZoom:
    DrawLens(p, {6.5, 6.5}, 4.8);
    p.setPen(Ink(1.4));
    p.drawLine(QPointF(4.3, 6.5), QPointF(8.7, 6.5));
    p.drawLine(QPointF(6.5, 4.3), QPointF(6.5, 8.7));
    break;
  case ToolZoomSelect:
    DrawDashedRect(p, QRectF(1.5, 1.5, 10, 8));
    DrawLens(p, {9, 9}, 3.6);
    break;
  case ToolHand: {
    p.setPen(Ink(1.0));
    p.setBrush(QColor(250, 225, 190));
    QPainterPath hand;
    hand.addRoundedRect(QRectF(3.5, 7, 9.5, 7.5), 2.5, 2.5);
    // Four finger bars sit 2.4 apart, and the outer two start 1.5 lower. simplified() merges them
    // with the palm into one outline, so overlaps draw no inner edges.
    for (int f = 0; f < 4; ++f)
      hand.addRoundedRect(QRectF(3.7 + f * 2.4, 2.5 + (f == 0 || f == 3 ? 1.5 : 0), 2.2, 7), 1.1, 1.1);
    p.drawPath(hand.simplified());
    break;
  }
  case ToolMagnifier:
    // A lens over enlarged pixels, unlike the zoom tool's plus.
    DrawLens(p, {7, 7}, 5.5);
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(4, 4, 3, 3), QColor(60, 110, 200));
    p.fillRect(QRectF(7, 7, 3, 3), QColor(60, 110, 200));
    p.fillRect(QRectF(7, 4, 3, 3), QColor(230, 120, 40));
    p.fillRect(QRectF(4, 7, 3, 3), QColor(230, 120, 40));
    break;
  case ToolSelectRectangle:
    DrawDashedRect(p, QRectF(2.5, 3.5, 11, 9));
    break;
  case ToolSelectPolygon: {
    const QPolygonF corners({{2.5, 7.5}, {9.5, 2.5}, {13.5, 13.5}, {5.5, 11.5}});
    p.setPen(Ink(1.0));
    p.drawPolygon(corners);
    p.setPen(Qt::NoPen);
    for (const QPointF &corner : corners)
      p.fillRect(QRectF(corner - QPointF(1.5, 1.5), QSizeF(3, 3)), QColor(40, 40, 40));
    break;
  }
  case ToolSelectOval: {
    QPen pen = Ink(1.0);
    pen.setDashPattern({2, 2});
    p.setPen(pen);
    p.drawEllipse(QRectF(1.5, 3.5, 13, 9));
    break;
  }
  case ToolSelectLasso: {
    p.setPen(Ink(1.1));
    QPainterPath loop;
    loop.addEllipse(QRectF(2, 2, 12, 7.5));
    p.drawPath(loop);
    QPainterPath tail;
    tail.moveTo(5, 9);
    tail.cubicTo(3, 12, 7, 13, 5.5, 15);
    p.drawPath(tail);
    break;
  }
  case ToolSelectWand:
    p.setPen(Ink(2.0));
    p.drawLine(QPointF(3, 14), QPointF(10, 7));
    p.setPen(QPen(QColor(230, 160, 0), 1.3));
    p.drawLine(QPointF(12, 1.5), QPointF(12, 7.5));
    p.drawLine(QPointF(9, 4.5), QPointF(15, 4.5));
    p.drawLine(QPointF(10, 2.5), QPointF(14, 6.5));
    p.drawLine(QPointF(14, 2.5), QPointF(10, 6.5));
    break;
  case ToolRedEye:
    p.setPen(Ink(1.0));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(1, 4, 14, 8));
    p.setBrush(QColor(200, 20, 20));
    p.drawEllipse(QPointF(8, 8), 3.2, 3.2);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(8, 8), 1.2, 1.2);
    break;
  case ToolCrop:
    p.setPen(Ink(1.8));
    p.drawPolyline(QPolygonF({{4, 1}, {4, 12}, {15, 12}}));
    p.drawPolyline(QPolygonF({{1, 4}, {12, 4}, {12, 15}}));
    break;
  case ToolFishEye: {
    p.setPen(Ink(1.0));
    p.setBrush(QColor(210, 230, 250));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(4.5, 1.5, 7, 13));
    p.drawEllipse(QRectF(1.5, 4.5, 13, 7));
    break;
  }
  case ToolText: {
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(Ink());
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("T"));
    break;
  }
  }
}

// Renders the glyph at 16 and 32 pixels with device pixel ratios 1 and 2, so high-DPI screens get
// a sharp copy. DrawGlyph works in the same 16-unit coordinates for both.
QIcon GlyphIcon(CursorToolMode mode) {
  QIcon icon;
  for (int scale : {1, 2}) {
    QPixmap pixmap(kGlyphSide * scale, kGlyphSide * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawGlyph(painter, mode);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

} // namespace

// Table order is button order and layout index: entries 0–4, 5–9 and 10–13 form the three groups.
// Each hint holds "tool tip|status tip".
const std::array<CursorToolEntry, 14> &CursorToolTable() {
  static const std::array<CursorToolEntry, 14> table{{
      {ToolNormal, "SBArrow", QT_TRANSLATE_NOOP("CursorPanel", "Normal"), M::None, ToolCursor::Default},
      {ToolZoom, "SBZoom", QT_TRANSLATE_NOOP("CursorPanel", "Zoom|Zoom In or Out"), M::Zoom,
       ToolCursor::Zoom},
      {ToolZoomSelect, "SBZoomSelect",
       QT_TRANSLATE_NOOP("CursorPanel", "Zoom Select|Select Part of the Image to Zoom In On"), M::SelectZoom,
       ToolCursor::Zoom},
      {ToolHand, "SBHand", QT_TRANSLATE_NOOP("CursorPanel", "Hand|Grab and Move Images"), M::Scroll,
       ToolCursor::Default},
      {ToolMagnifier, "SBMagnifier", QT_TRANSLATE_NOOP("CursorPanel", "Magnifier|Magnify Part of the Image"),
       M::None, ToolCursor::Default},
      {ToolSelectRectangle, "SBSelectRectangle",
       QT_TRANSLATE_NOOP("CursorPanel", "Rectangle Select|Rectangle Select (Hold [ALT] to select a Square)"),
       M::SelectRectangle, ToolCursor::Cross},
      {ToolSelectPolygon, "SBSelectPolygon", QT_TRANSLATE_NOOP("CursorPanel", "Polygon Select"),
       M::SelectPolygon, ToolCursor::Cross},
      {ToolSelectOval, "SBSelectOval",
       QT_TRANSLATE_NOOP("CursorPanel", "Oval Select|Oval Select (Hold [ALT] to select a Circle)"),
       M::SelectEllipse, ToolCursor::Cross},
      {ToolSelectLasso, "SBSelectLasso", QT_TRANSLATE_NOOP("CursorPanel", "Lasso Select"), M::SelectLasso,
       ToolCursor::Cross},
      {ToolSelectWand, "SBSelectWand", QT_TRANSLATE_NOOP("CursorPanel", "Magic Wand Select"),
       M::SelectMagicWand, ToolCursor::Wand},
      {ToolRedEye, "SBRedeye",
       QT_TRANSLATE_NOOP("CursorPanel", "Red-Eye Remover|Red-Eye Remover (Hold [ALT] to select a Circle)"),
       M::SelectEllipse, ToolCursor::Cross},
      {ToolCrop, "SBCrop", QT_TRANSLATE_NOOP("CursorPanel", "Crop"), M::SelectRectangle, ToolCursor::Cross},
      {ToolFishEye, "SBFishEye", QT_TRANSLATE_NOOP("CursorPanel", "Fish Eye|Fish Eye"), M::SelectEllipse,
       ToolCursor::Cross},
      {ToolText, "SBTextObject", QT_TRANSLATE_NOOP("CursorPanel", "Text|Add Text to Image"), M::None,
       ToolCursor::Default},
  }};
  return table;
}

// Linear search. An unknown mode gets the first entry, the arrow with no mouse interaction.
const CursorToolEntry &CursorToolEntryOf(CursorToolMode mode) {
  for (const CursorToolEntry &entry : CursorToolTable())
    if (entry.mode == mode)
      return entry;
  return CursorToolTable().front();
}

CursorPanelLayout CursorPanelLayoutFor(int barWidth, double dpi) {
  CursorPanelLayout layout;
  // s is the cell side, n the number of columns that fit the bar, and r the rows each group of
  // five needs (5 / n rounded up). At 96 DPI with a 50-pixel bar: s = 23, n = 2, r = 3.
  const int s = std::max(1, int(std::lround(kBaseCell * dpi / 96.0)));
  const int n = std::max(1, barWidth / s);
  const int r = (kGroupSize + n - 1) / n;
  layout.cell = s;
  layout.columns = n;
  layout.rowsPerGroup = r;
  // Each group is s × r high, with 10 pixels between groups. With s = 23 and r = 3 the tops are 1,
  // 80 and 159.
  const int groupTop[3] = {1, s * r + 11, 2 * (s * r) + 21};
  for (int index = 0; index < int(layout.buttons.size()); ++index) {
    const int k = index % kGroupSize;
    // k is the position inside the group, filled row by row. Index 7 is group 1 with k = 2, so its
    // button is at x = 1, y = 80 + 23 = 103.
    layout.buttons[size_t(index)] = QRect(s * (k % n) + 1, groupTop[GroupOf(index)] + s * (k / n), s, s);
  }
  for (int line = 0; line < 2; ++line)
    layout.separators[size_t(line)] = QRect(1, groupTop[line + 1] - 5, s * n - 1, 2);
  return layout;
}

bool CursorToolClearsSelection(CursorToolMode previous, CursorToolMode next) {
  // plainSelection relies on the rectangle-to-wand tools lying consecutively in the enumeration.
  const bool plainSelection = next >= ToolSelectRectangle && next <= ToolSelectWand;
  // Any other tool always clears. Moving between plain selection tools keeps the selection, for
  // example rectangle to polygon, or crop to oval. It is cleared only when leaving the text tool
  // for one of them.
  return !plainSelection || (next != previous && (previous == ToolText || next == ToolText));
}

// A 32-pixel magnifier with a plus. The hotspot (11, 11) is the lens centre, so the click point
// lies under the lens.
QCursor ZoomToolCursor() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // White under black, so that it shows on any picture.
  for (const auto &[colour, extra] : {std::pair{QColor(Qt::white), 2.0}, std::pair{QColor(Qt::black), 0.0}}) {
    p.setPen(QPen(colour, 1.5 + extra));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(11, 11), 7, 7);
    p.setPen(QPen(colour, 3 + extra, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16.5, 16.5), QPointF(23, 23));
    p.setPen(QPen(colour, 1.5 + extra));
    p.drawLine(QPointF(8, 11), QPointF(14, 11));
    p.drawLine(QPointF(11, 8), QPointF(11, 14));
  }
  p.end();
  return QCursor(pixmap, 11, 11);
}

// The same white-then-black drawing as the zoom cursor: a diagonal wand with a star at its
// upper-left end.
QCursor WandToolCursor() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  for (const auto &[colour, extra] : {std::pair{QColor(Qt::white), 2.0}, std::pair{QColor(Qt::black), 0.0}}) {
    p.setPen(QPen(colour, 2.5 + extra, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 9), QPointF(22, 22));
    p.setPen(QPen(colour, 1 + extra, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(1, 5), QPointF(9, 5));
    p.drawLine(QPointF(5, 1), QPointF(5, 9));
    p.drawLine(QPointF(2, 2), QPointF(8, 8));
    p.drawLine(QPointF(8, 2), QPointF(2, 8));
  }
  p.end();
  // The star's centre is where the wand picks the colour.
  return QCursor(pixmap, 5, 5);
}

// The Zoom and Wand cursors are painted anew on each call; Cross and Default map to Qt's own
// shapes.
QCursor CursorFor(ToolCursor cursor) {
  switch (cursor) {
  case ToolCursor::Zoom:
    return ZoomToolCursor();
  case ToolCursor::Wand:
    return WandToolCursor();
  case ToolCursor::Cross:
    return QCursor(Qt::CrossCursor);
  case ToolCursor::Default:
    break;
  }
  return QCursor(Qt::ArrowCursor);
}

// ---------------------------------------------------------------- the bar

CursorPanel::CursorPanel(QFrame &bar, ImageEnView &view, Magnifier *magnifier, QObject *parent)
    : QObject(parent), bar_(bar), view_(&view), magnifier_(magnifier) {
  // Exclusive, so checking one button unchecks the others. Each button's id is its mode, which
  // Button() looks up.
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  const auto &table = CursorToolTable();
  for (size_t index = 0; index < table.size(); ++index) {
    const CursorToolEntry &entry = table[index];
    auto *button = new QToolButton(&bar_);
    button->setObjectName(QLatin1String(entry.button));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(GlyphIcon(entry.mode));
    const QString hint = Translate(entry.hint);
    // "Zoom|Zoom In or Out" gives the tool tip "Zoom" and the status tip "Zoom In or Out". A hint
    // without '|' serves as both.
    const qsizetype split = hint.indexOf(QLatin1Char('|'));
    button->setToolTip(split < 0 ? hint : hint.left(split));
    button->setStatusTip(split < 0 ? hint : hint.mid(split + 1));
    group_->addButton(button, entry.mode);
    buttons_[index] = button;
  }
  // There is no text-object tool: its button never shows.
  Button(ToolText)->setVisible(false);
  for (QFrame *&line : separators_) {
    line = new QFrame(&bar_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
  }
  // buttonClicked comes from user clicks; a change made in code goes through SelectTool instead.
  connect(group_, &QButtonGroup::buttonClicked, this, [this] { CursorBtnClick(); });
  connect(view_, &ImageEnView::SelectionCompleted, this, &CursorPanel::SelectionCompleted);
  connect(view_, &ImageEnView::SelectionChanging, this, &CursorPanel::SelectionChanging);
  bar_.installEventFilter(this);
  // Starts with the arrow checked and applied, and places the buttons once before any resize
  // arrives.
  Button(ToolNormal)->setChecked(true);
  Apply(ToolNormal);
  CursorPanelResize();
}

CursorPanel::~CursorPanel() = default;

QToolButton *CursorPanel::Button(CursorToolMode mode) const {
  return static_cast<QToolButton *>(group_->button(mode));
}

QCursor CursorPanel::CurrentCursor() const { return CursorFor(CursorToolEntryOf(mode_).cursor); }

void CursorPanel::SelectTool(CursorToolMode mode) {
  if (QToolButton *button = Button(mode))
    button->setChecked(true);
  CursorBtnClick();
}

// Reads whichever button is checked rather than the clicked one, so SelectTool can reuse this
// path. The text tool is refused. A zoom tool is refused while autoFitStaysOn is set and answers
// true. On refusal, the previous tool's button is checked again, so the bar keeps showing the tool
// in use.
void CursorPanel::CursorBtnClick() {
  const CursorToolMode previous = mode_;
  std::optional<CursorToolMode> chosen;
  for (size_t index = 0; index < buttons_.size() && !chosen; ++index)
    if (buttons_[index]->isChecked())
      chosen = CursorToolTable()[index].mode;
  bool switched = chosen.has_value() && *chosen != ToolText;
  if (switched && (*chosen == ToolZoom || *chosen == ToolZoomSelect) && autoFitStaysOn && autoFitStaysOn())
    switched = false;
  if (!switched) {
    // The refused button lets go; the tool in use stays pressed.
    Button(previous)->setChecked(true);
    return;
  }
  Apply(*chosen);
  // mode_ is the new tool here, because Apply has just set it.
  if (CursorToolClearsSelection(previous, mode_) && view_)
    view_->ClearSelection();
  Q_EMIT ToolChosen(mode_, previous);
}

// Also called by the constructor, which neither clears the selection nor emits ToolChosen. The
// fish-eye tool forces circular selections; the magnifier is active only for its own tool.
void CursorPanel::Apply(CursorToolMode mode) {
  mode_ = mode;
  const CursorToolEntry &entry = CursorToolEntryOf(mode);
  if (view_) {
    view_->SetMouseInteraction(entry.interaction);
    view_->SetForceCircle(mode == ToolFishEye);
    view_->viewport()->setCursor(CursorFor(entry.cursor));
  }
  if (magnifier_)
    magnifier_->SetActive(mode == ToolMagnifier);
}

// A zoom tool cannot stay in use under auto-fit, so the arrow is chosen through the usual path,
// which emits ToolChosen.
void CursorPanel::AutoFitSwitchedOn() {
  if (mode_ == ToolZoom || mode_ == ToolZoomSelect)
    SelectTool(ToolNormal);
}

void CursorPanel::CursorPanelResize() {
  const CursorPanelLayout layout = CursorPanelLayoutFor(bar_.width(), bar_.logicalDpiX());
  for (size_t index = 0; index < buttons_.size(); ++index) {
    buttons_[index]->setGeometry(layout.buttons[index]);
    // The icon side follows the cell: 16 at a 23-pixel cell, 32 at 46, and never below 8.
    const int glyph = std::max(8, int(std::lround(kGlyphSide * layout.cell / double(kBaseCell))));
    buttons_[index]->setIconSize(QSize(glyph, glyph));
  }
  for (size_t line = 0; line < separators_.size(); ++line)
    separators_[line]->setGeometry(layout.separators[line]);
}

bool CursorPanel::eventFilter(QObject *watched, QEvent *event) {
  if (watched == &bar_ && event->type() == QEvent::Resize)
    CursorPanelResize();
  // The event is passed on to the base class.
  return QObject::eventFilter(watched, event);
}

// autoFitStaysOn is called only for its effect; its answer is not used here.
void CursorPanel::SelectionChanging() {
  // Zooming waits for the auto-fit check; the view gives up while auto-fit
  // stays on.
  if ((mode_ == ToolZoom || mode_ == ToolZoomSelect) && autoFitStaysOn)
    autoFitStaysOn();
}

// Only the red-eye, crop and fish-eye tools turn a finished selection into a request. The
// selection is cleared afterwards, so the next drag starts from nothing.
void CursorPanel::SelectionCompleted() {
  if (!view_ || !view_->HasSelection())
    return;
  if (mode_ != ToolRedEye && mode_ != ToolCrop && mode_ != ToolFishEye)
    return;
  // The selection and mode are copied before the signal, so the branch taken and the area sent do
  // not depend on what the receivers do.
  const Selection selection = view_->CurrentSelection();
  const CursorToolMode mode = mode_;
  if (mode == ToolRedEye)
    Q_EMIT RedEyeRemovalRequested(selection);
  else if (mode == ToolCrop)
    Q_EMIT CropRequested(selection);
  else
    Q_EMIT FishEyeRequested(selection);
  if (view_)
    view_->ClearSelection();
}
