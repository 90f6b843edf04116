/*
 * Builds a tabbed effects dialog for one command. It has one tab per EffectsPage whose operation
 * is found, with controls made from the page's control list and the operation's parameter ranges,
 * plus extra widgets (curves, histogram, spectrum, kernel grid) for four operations. Each tab owns
 * a PageState holding its values and refresher closures. Every edit goes through ValueChanged,
 * which stores the value, runs all of the tab's refreshers and asks the worker for a preview of
 * the current tab. ShowPreview displays what the worker sends back. RunEffectsDialog refuses early
 * where needed, runs the dialog and applies the operation and values of the tab open at OK through
 * ApplyEdit.
 */
#include "editing/EffectsDialog.h"

#include "editing/EffectsPreviewWorker.h"
#include "imaging/operations/Adjustments.h"
#include "imaging/operations/Fourier.h"
#include "imaging/operations/OperationTable.h"
#include "platform/BusyCursor.h"
#include "platform/DialogRunner.h"
#include "ui_EffectsDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace {

using ImageOperations::ChannelTables;

// Curves over 0..255 and, behind them, a histogram.
class GraphView : public QWidget {
public:
  // 258 by 130 leaves a 256 by 128 drawing area inside the 1-pixel border that paintEvent keeps
  // free.
  explicit GraphView(QWidget *parent) : QWidget(parent) { setFixedSize(258, 130); }
  void SetHistogram(const std::array<std::array<int, 256>, 3> &counts) {
    histogram_ = counts;
    hasHistogram_ = true;
    update();
  }
  // Tables in memory order (blue, green, red), as the operations make them.
  void SetCurves(const ChannelTables &tables) {
    curves_ = tables;
    update();
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.fillRect(rect(), QColor(32, 32, 32));
    const QColor colours[3] = {QColor(80, 120, 255), QColor(60, 200, 60), QColor(240, 70, 70)};
    if (hasHistogram_) {
      // Square roots, so that a few tall peaks do not flatten the rest.
      double tallest = 1;
      for (const auto &channel : histogram_) {
        for (int count : channel)
          tallest = std::max(tallest, std::sqrt(double(count)));
      }
      // Plus composition adds the three fills, so levels where the channels overlap come out
      // brighter, not covered by the last channel drawn.
      painter.setCompositionMode(QPainter::CompositionMode_Plus);
      for (int channel = 0; channel < 3; ++channel) {
        // The path starts at the bottom-left, follows each level's height and returns to the
        // bottom-right, so fillPath fills the area under the curve.
        QPainterPath path(QPointF(area.left(), area.bottom()));
        for (int level = 0; level < 256; ++level)
          path.lineTo(area.left() + level * area.width() / 255,
                      area.bottom() - std::sqrt(double(histogram_[size_t(channel)][size_t(level)])) /
                                          tallest * area.height());
        path.lineTo(area.right(), area.bottom());
        // The histogram and the colour list run in opposite orders: histogram channel 0 (red)
        // takes colours[2].
        QColor fill = colours[2 - channel]; // histogram_ is red, green, blue
        fill.setAlpha(110);
        painter.fillPath(path, fill);
      }
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Curves are in the same blue, green, red order as colours, so each takes colours[channel]
    // directly. Output 255 reaches the top edge and 0 the bottom.
    for (int channel = 0; channel < 3; ++channel) {
      QPolygonF line;
      for (int level = 0; level < 256; ++level)
        line << QPointF(area.left() + level * area.width() / 255,
                        area.bottom() - curves_[size_t(channel)][size_t(level)] * area.height() / 255);
      painter.setPen(QPen(colours[channel], 1.5));
      painter.drawPolyline(line);
    }
  }

private:
  std::array<std::array<int, 256>, 3> histogram_{};
  bool hasHistogram_ = false;
  ChannelTables curves_ = ImageOperations::StretchTables(0, 255);
};

// The magnitude spectrum with the marked regions; a drag marks a region.
class SpectrumView : public QWidget {
public:
  SpectrumView(const QImage &spectrum, QWidget *parent) : QWidget(parent), spectrum_(spectrum) {
    setFixedSize(spectrum.size());
    setCursor(Qt::CrossCursor);
    setToolTip(QCoreApplication::translate("TEffectsDialog", "Drag over the spectrum to mark frequencies"));
  }
  std::function<void(const QRectF &)> regionMarked;
  void SetRegions(const QList<QRectF> &regions) {
    regions_ = regions;
    update();
  }
  // Frequencies (cycles per pixel, 0 in the middle) at a point of the view.
  QPointF FrequencyAt(QPointF point) const {
    // x runs from -0.5 at the left edge to 0.5 at the right. On a 300-pixel view, x 75 gives
    // -0.25. The clamp keeps a drag that leaves the view inside the spectrum.
    return {std::clamp(point.x() / width() - 0.5, -0.5, 0.5),
            std::clamp(point.y() / height() - 0.5, -0.5, 0.5)};
  }
  // The inverse of FrequencyAt without the clamp: frequency -0.25 on a 300-pixel view maps back to
  // x 75.
  QRectF ViewRect(const QRectF &region) const {
    return QRectF(QPointF((region.left() + 0.5) * width(), (region.top() + 0.5) * height()),
                  QPointF((region.right() + 0.5) * width(), (region.bottom() + 0.5) * height()));
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.drawImage(0, 0, spectrum_);
    painter.setPen(QPen(QColor(255, 200, 0), 1));
    painter.setBrush(QColor(255, 200, 0, 70));
    for (const QRectF &region : regions_) {
      painter.drawRect(ViewRect(region));
      // Its mirror through the middle acts too.
      const QRectF mirror(QPointF(-region.right(), -region.bottom()), QPointF(-region.left(), -region.top()));
      painter.drawRect(ViewRect(mirror));
    }
    if (isDragging_) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
      painter.drawRect(QRectF(dragStart_, dragEnd_).normalized());
    }
  }
  void mousePressEvent(QMouseEvent *event) override {
    if (event->button() != Qt::LeftButton)
      return;
    isDragging_ = true;
    // Both ends start at the press, so a click without movement makes an empty rectangle.
    dragStart_ = dragEnd_ = event->position();
  }
  void mouseMoveEvent(QMouseEvent *event) override {
    if (!isDragging_)
      return;
    dragEnd_ = event->position();
    update();
  }
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (!isDragging_ || event->button() != Qt::LeftButton)
      return;
    isDragging_ = false;
    dragEnd_ = event->position();
    const QRectF region = QRectF(FrequencyAt(dragStart_), FrequencyAt(dragEnd_)).normalized();
    update();
    // A click, or a drag along one line, has zero width or height and marks nothing. regionMarked
    // may also be unset.
    if (region.width() > 0 && region.height() > 0 && regionMarked)
      regionMarked(region);
  }

private:
  QImage spectrum_;
  QList<QRectF> regions_;
  bool isDragging_ = false;
  QPointF dragStart_;
  QPointF dragEnd_;
};

// One 3x3 kernel in row-major order, with the divisor and bias the user filter takes with it.
struct KernelPreset {
  const char *name;
  std::array<int, 9> weights;
  int divisor;
  int bias;
};

// The presets combo lists these after a placeholder, so combo index i picks entry i - 1.
constexpr KernelPreset kernelPresets[] = {
    {QT_TRANSLATE_NOOP("TEffectsDialog", "Identity"), {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 0},
    {QT_TRANSLATE_NOOP("TEffectsDialog", "Sharpen"), {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0},
    {QT_TRANSLATE_NOOP("TEffectsDialog", "Soften"), {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0},
    {QT_TRANSLATE_NOOP("TEffectsDialog", "Find edges"), {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1, 0},
    {QT_TRANSLATE_NOOP("TEffectsDialog", "Emboss"), {-2, -1, 0, -1, 1, 1, 0, 1, 2}, 1, 0},
    {QT_TRANSLATE_NOOP("TEffectsDialog", "Relief"), {-1, -1, 0, -1, 0, 1, 0, 1, 1}, 1, 128},
};

QPixmap Swatch(QRgb colour) {
  QPixmap pixmap(32, 14);
  pixmap.fill(QColor::fromRgb(colour));
  QPainter painter(&pixmap);
  painter.setPen(Qt::darkGray);
  // The frame is drawn one pixel in from the right and bottom, so it stays within the 32 by 14
  // pixmap.
  painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  return pixmap;
}

} // namespace

// Each tab's state is held through a unique_ptr in pages_, so its address survives the vector
// growing. The widget closures rely on this, since they capture a raw pointer to it.
struct TEffectsDialog::PageState {
  EffectsPage page;
  const ImageOperation *operation = nullptr;
  ParameterValues values;
  // Each brings its widgets in line with values, signals blocked.
  std::vector<std::function<void()>> refreshers;
};

TEffectsDialog::TEffectsDialog(EffectsCommand command, const QImage &image, const Selection &selection,
                               QWidget *parent)
    : QDialog(parent), command_(command), ui_(std::make_unique<Ui::TEffectsDialog>()),
      worker_(new EffectsPreviewWorker(EffectsPreview(image, selection), this)) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  const QSize previewSize = EffectsPreview::DefaultSize();
  // Both previews start with the worker's reduced picture, until the first result arrives through
  // ShowPreview.
  ui_->ImgOriginal->setFixedSize(previewSize + QSize(4, 4));
  ui_->ImgResult->setFixedSize(previewSize + QSize(4, 4));
  resultPreview_ = worker_->Preview().Reduced();
  ui_->ImgOriginal->setPixmap(QPixmap::fromImage(resultPreview_));
  ui_->ImgResult->setPixmap(QPixmap::fromImage(resultPreview_));
  ui_->LblMessage->hide();

  for (const EffectsPage &page : EffectsPagesFor(command)) {
    auto state = std::make_unique<PageState>();
    state->page = page;
    state->operation = FindImageOperation(page.operation);
    // A page whose operation is unknown gets no tab and no state, so tab index i always matches
    // pages_[i], as Current() assumes.
    if (!state->operation)
      continue;
    state->values = state->operation->WithDefaults();
    // BuildPage runs before the state is moved into pages_. The pointer it hands to closures stays
    // valid because only the unique_ptr moves.
    ui_->Pages->addTab(BuildPage(*state), page.title);
    pages_.push_back(std::move(state));
  }
  // Switching tabs previews the newly shown tab with the values it kept. Each tab's values live on
  // while other tabs are in use.
  connect(ui_->Pages, &QTabWidget::currentChanged, this, [this] { RequestPreview(); });
  connect(ui_->BtnReset, &QPushButton::clicked, this, &TEffectsDialog::ResetPage);
  connect(ui_->Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui_->Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Previews come back through this signal, not as a return value of Request.
  connect(worker_, &EffectsPreviewWorker::PreviewReady, this, &TEffectsDialog::ShowPreview);
}

TEffectsDialog::~TEffectsDialog() = default;

bool TEffectsDialog::Execute() { return DialogRunner::RunModal(*this) == QDialog::Accepted; }

QStringList TEffectsDialog::PageTitles() const {
  QStringList titles;
  for (int index = 0; index < ui_->Pages->count(); ++index)
    titles.append(ui_->Pages->tabText(index));
  return titles;
}

TEffectsDialog::PageState &TEffectsDialog::Current() {
  // With no tabs, currentIndex() is -1 and becomes 0, so at() throws on an empty pages_.
  // RequestPreview checks for that case before calling.
  return *pages_.at(size_t(std::max(0, ui_->Pages->currentIndex())));
}

const TEffectsDialog::PageState &TEffectsDialog::Current() const {
  return *pages_.at(size_t(std::max(0, ui_->Pages->currentIndex())));
}

const EffectsPage &TEffectsDialog::CurrentPage() const { return Current().page; }
ParameterValues TEffectsDialog::CurrentValues() const { return Current().values; }

QTabWidget *TEffectsDialog::Pages() const { return ui_->Pages; }
QPushButton *TEffectsDialog::BtnReset() const { return ui_->BtnReset; }
QPushButton *TEffectsDialog::BtnOkay() const { return ui_->Buttons->button(QDialogButtonBox::Ok); }
QPushButton *TEffectsDialog::BtnCancel() const { return ui_->Buttons->button(QDialogButtonBox::Cancel); }

void TEffectsDialog::ResetPage() {
  PageState &state = Current();
  // Only the open tab returns to its defaults. Its widgets are then refreshed and a new preview is
  // asked for.
  state.values = state.operation->WithDefaults();
  for (const auto &refresh : state.refreshers)
    refresh();
  RequestPreview();
}

void TEffectsDialog::ValueChanged(PageState &state, const QString &key, double value) {
  // Stores the value, then runs every refresher of the tab. This keeps linked widgets in step (a
  // slider's spin box, the curves, the kernel cells) without looping back, since the refreshers
  // block signals.
  state.values.insert(key, value);
  for (const auto &refresh : state.refreshers)
    refresh();
  RequestPreview();
}

void TEffectsDialog::RequestPreview() {
  if (!pages_.empty())
    worker_->Request(Current().page, Current().values);
}

void TEffectsDialog::ShowPreview(quint64, const QImage &image, const QString &message) {
  // The request number is not checked, so whichever preview arrives is shown.
  resultPreview_ = image;
  // A free rotation's canvas grows: show it whole, as the picture will be.
  const QSize bound = EffectsPreview::DefaultSize();
  // Only a result larger than the preview bound on either side is scaled down, keeping its aspect
  // ratio. A smaller one is shown at its own size.
  const bool fits = image.width() <= bound.width() && image.height() <= bound.height();
  ui_->ImgResult->setPixmap(
      QPixmap::fromImage(fits ? image : image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  ui_->LblMessage->setText(message);
  ui_->LblMessage->setVisible(!message.isEmpty());
  Q_EMIT PreviewShown();
}

QWidget *TEffectsDialog::BuildPage(PageState &state) {
  auto *page = new QWidget;
  auto *layout = new QVBoxLayout(page);
  auto *form = new QFormLayout;
  layout->addLayout(form);
  PageState *statePointer = &state;
  // A control whose key names no parameter of the operation is skipped, so a range and a default
  // are always at hand.
  for (const EffectsControl &control : state.page.controls) {
    const auto info = std::find_if(state.operation->parameters.cbegin(), state.operation->parameters.cend(),
                                   [&control](const ParameterInfo &p) { return p.key == control.key; });
    if (info == state.operation->parameters.cend())
      continue;
    const QString key = control.key;
    switch (control.kind) {
    case ControlKind::Slider: {
      // Sliders hold integers, so values are scaled by 10^decimals. With 2 decimals, a parameter
      // range of 0 to 1 becomes 0 to 100, and slider value 37 stores 0.37.
      const double factor = std::pow(10.0, control.decimals);
      auto *row = new QHBoxLayout;
      auto *slider = new QSlider(Qt::Horizontal);
      slider->setObjectName(QStringLiteral("Slider-%1-%2").arg(state.page.operation, key));
      slider->setRange(int(std::lround(info->minimum * factor)), int(std::lround(info->maximum * factor)));
      // A page step is a twentieth of the range, but never less than 1.
      slider->setPageStep(std::max(1, (slider->maximum() - slider->minimum()) / 20));
      slider->setMinimumWidth(240);
      auto *spin = new QDoubleSpinBox;
      spin->setObjectName(QStringLiteral("Spin-%1-%2").arg(state.page.operation, key));
      spin->setDecimals(control.decimals);
      spin->setRange(info->minimum, info->maximum);
      spin->setSingleStep(1 / factor);
      row->addWidget(slider, 1);
      row->addWidget(spin);
      form->addRow(control.label, row);
      connect(slider, &QSlider::valueChanged, this,
              [this, statePointer, key, factor](int v) { ValueChanged(*statePointer, key, v / factor); });
      connect(spin, &QDoubleSpinBox::valueChanged, this,
              [this, statePointer, key](double v) { ValueChanged(*statePointer, key, v); });
      // fallback is the parameter's default, used when the values hold no entry for the key.
      state.refreshers.push_back([statePointer, key, slider, spin, factor, fallback = info->defaultValue] {
        const double value = ParameterOr(statePointer->values, key, fallback);
        const QSignalBlocker blockSlider(slider);
        const QSignalBlocker blockSpin(spin);
        // Only what differs: rewriting the spin box would disturb the user's typing.
        if (slider->value() != int(std::lround(value * factor)))
          slider->setValue(int(std::lround(value * factor)));
        if (spin->value() != value)
          spin->setValue(value);
      });
      break;
    }
    case ControlKind::Check: {
      auto *box = new QCheckBox(control.label);
      box->setObjectName(QStringLiteral("Check-%1-%2").arg(state.page.operation, key));
      form->addRow(QString(), box);
      connect(box, &QCheckBox::toggled, this,
              [this, statePointer, key](bool on) { ValueChanged(*statePointer, key, on ? 1 : 0); });
      state.refreshers.push_back([statePointer, key, box, fallback = info->defaultValue] {
        const QSignalBlocker block(box);
        box->setChecked(ParameterOr(statePointer->values, key, fallback) != 0);
      });
      break;
    }
    case ControlKind::Choice: {
      auto *combo = new QComboBox;
      combo->setObjectName(QStringLiteral("Choice-%1-%2").arg(state.page.operation, key));
      combo->addItems(control.choices);
      form->addRow(control.label, combo);
      // The kernel's size is its side (3, 5, 7); other choices are indexes.
      const bool isSide = key == QLatin1String("size");
      connect(combo, &QComboBox::currentIndexChanged, this, [this, statePointer, key, isSide](int index) {
        // Indexes 0, 1, 2 become sides 3, 5, 7. The refresher inverts this, so a stored 5 selects
        // index 1.
        ValueChanged(*statePointer, key, isSide ? 3 + 2 * index : index);
      });
      state.refreshers.push_back([statePointer, key, combo, isSide, fallback = info->defaultValue] {
        const int value = int(ParameterOr(statePointer->values, key, fallback));
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(isSide ? (value - 3) / 2 : value);
      });
      break;
    }
    case ControlKind::Colour: {
      auto *button = new QPushButton(tr("Choose..."));
      button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      button->setObjectName(QStringLiteral("Colour-%1-%2").arg(state.page.operation, key));
      button->setAutoDefault(false);
      form->addRow(control.label, button);
      connect(button, &QPushButton::clicked, this, [this, statePointer, key] {
        // The dialog opens on the stored colour, or on white when none is stored. A cancelled
        // dialog changes nothing.
        QColorDialog dialog(QColor::fromRgb(QRgb(ParameterOr(statePointer->values, key, 0xFFFFFF))), this);
        if (DialogRunner::RunModal(dialog) == QDialog::Accepted)
          ValueChanged(*statePointer, key, double(dialog.selectedColor().rgb() & 0xFFFFFF));
      });
      state.refreshers.push_back([statePointer, key, button, fallback = info->defaultValue] {
        button->setIcon(Swatch(QRgb(ParameterOr(statePointer->values, key, fallback))));
        button->setIconSize(QSize(32, 14));
      });
      break;
    }
    }
  }
  // Extras are added before the first refresh pass, so their own refreshers run in it too.
  AddExtras(state, page, layout);
  layout->addStretch(1);
  // Brings every widget of the new tab in line with the operation's defaults before the tab is
  // shown.
  for (const auto &refresh : state.refreshers)
    refresh();
  return page;
}

void TEffectsDialog::AddExtras(PageState &state, QWidget *page, QVBoxLayout *layout) {
  PageState *statePointer = &state;
  const QString &name = state.page.operation;
  // The histogram, the automatic range and the spectrum are all taken from this reduced preview
  // picture.
  const QImage &reduced = worker_->Preview().Reduced();
  if (name == QLatin1String("gamma")) {
    auto *graph = new GraphView(page);
    layout->addWidget(graph, 0, Qt::AlignHCenter);
    state.refreshers.push_back([statePointer, graph] {
      const ParameterValues &v = statePointer->values;
      const double all = ParameterOr(v, QStringLiteral("gamma"), 1);
      // Each channel's curve uses the overall gamma times that channel's factor. For example,
      // gamma 1.2 with red 0.5 gives red 0.6.
      graph->SetCurves(ImageOperations::GammaTables(all * ParameterOr(v, QStringLiteral("red"), 1),
                                                    all * ParameterOr(v, QStringLiteral("green"), 1),
                                                    all * ParameterOr(v, QStringLiteral("blue"), 1)));
    });
  } else if (name == QLatin1String("equalization")) {
    auto *row = new QHBoxLayout;
    auto *graph = new GraphView(page);
    // The histogram is computed once, from the unedited preview, and does not follow later edits.
    graph->SetHistogram(ImageOperations::ChannelHistograms(reduced));
    auto *automatic = new QPushButton(tr("Auto"), page);
    automatic->setObjectName(QStringLiteral("BtnAutoStretch"));
    automatic->setAutoDefault(false);
    automatic->setToolTip(tr("Stretch the range the picture uses to the full range"));
    row->addWidget(graph);
    row->addWidget(automatic, 0, Qt::AlignTop);
    row->addStretch(1);
    layout->addLayout(row);
    state.refreshers.push_back([statePointer, graph] {
      graph->SetCurves(ImageOperations::StretchTables(
          int(ParameterOr(statePointer->values, QStringLiteral("low"), 0)),
          int(ParameterOr(statePointer->values, QStringLiteral("high"), 255))));
    });
    connect(automatic, &QPushButton::clicked, this, [this, statePointer, reduced] {
      const auto [low, high] = ImageOperations::AutoStretchRange(reduced);
      // low is stored silently, and high goes through ValueChanged, so both land before the single
      // refresh and preview.
      statePointer->values.insert(QStringLiteral("low"), low);
      ValueChanged(*statePointer, QStringLiteral("high"), high);
    });
  } else if (name == QLatin1String("fft")) {
    // The spectrum keeps the preview's aspect ratio within 300 by 200 and is at least 16 pixels on
    // each side. For example, 400x100 becomes 300x75.
    const QSize size = reduced.size().scaled(QSize(300, 200), Qt::KeepAspectRatio).expandedTo(QSize(16, 16));
    auto *row = new QHBoxLayout;
    auto *spectrum = new SpectrumView(ImageOperations::MagnitudeSpectrum(reduced, size), page);
    spectrum->setObjectName(QStringLiteral("Spectrum"));
    auto *clear = new QPushButton(tr("Clear Marks"), page);
    clear->setObjectName(QStringLiteral("BtnClearMarks"));
    clear->setAutoDefault(false);
    row->addWidget(spectrum);
    row->addWidget(clear, 0, Qt::AlignTop);
    row->addStretch(1);
    layout->addLayout(row);
    auto store = [this, statePointer](const QList<QRectF> &regions) {
      // Reads the stored marks so their other settings survive, swaps in the new region list and
      // writes them back. Passing "mode" with its unchanged value then triggers one refresh and
      // one preview.
      ImageOperations::FrequencyMarks marks = ImageOperations::MarksFromParameters(statePointer->values);
      marks.regions = regions;
      ImageOperations::StoreMarks(marks, statePointer->values);
      ValueChanged(*statePointer, QStringLiteral("mode"), marks.keepsMarked ? 1 : 0);
    };
    spectrum->regionMarked = [statePointer, store](const QRectF &region) {
      // A new region is added to the stored ones, never replacing them.
      QList<QRectF> regions = ImageOperations::MarksFromParameters(statePointer->values).regions;
      regions.append(region);
      store(regions);
    };
    connect(clear, &QPushButton::clicked, this, [store] { store({}); });
    state.refreshers.push_back([statePointer, spectrum] {
      spectrum->SetRegions(ImageOperations::MarksFromParameters(statePointer->values).regions);
    });
  } else if (name == QLatin1String("user-filter")) {
    auto *row = new QHBoxLayout;
    auto *grid = new QGridLayout;
    std::vector<QSpinBox *> cells;
    // The 49 cells form a 7x7 grid in row-major order, keyed k0 to k48, with the centre at k24
    // (row 3, column 3).
    for (int index = 0; index < 49; ++index) {
      auto *cell = new QSpinBox(page);
      cell->setObjectName(QStringLiteral("Kernel-%1").arg(index));
      cell->setRange(-999, 999);
      cell->setButtonSymbols(QAbstractSpinBox::NoButtons);
      cell->setAlignment(Qt::AlignRight);
      cell->setFixedWidth(44);
      grid->addWidget(cell, index / 7, index % 7);
      const QString key = QStringLiteral("k%1").arg(index);
      connect(cell, &QSpinBox::valueChanged, this,
              [this, statePointer, key](int v) { ValueChanged(*statePointer, key, v); });
      cells.push_back(cell);
    }
    auto *presets = new QComboBox(page);
    presets->setObjectName(QStringLiteral("KernelPresets"));
    presets->addItem(tr("Presets..."));
    for (const KernelPreset &preset : kernelPresets)
      presets->addItem(tr(preset.name));
    row->addLayout(grid);
    row->addWidget(presets, 0, Qt::AlignTop);
    row->addStretch(1);
    layout->addLayout(row);
    state.refreshers.push_back([statePointer, cells] {
      const int side = int(ParameterOr(statePointer->values, QStringLiteral("size"), 3));
      for (int index = 0; index < 49; ++index) {
        QSpinBox *cell = cells[size_t(index)];
        const QSignalBlocker block(cell);
        // A missing cell defaults to 1 at the centre and 0 elsewhere, which is the identity
        // kernel.
        cell->setValue(int(ParameterOr(statePointer->values, QStringLiteral("k%1").arg(index), index == 24)));
        // Only cells within side/2 of the centre are enabled. Side 3 enables rows and columns 2 to
        // 4, side 5 enables 1 to 5, and side 7 enables all of them.
        const bool isInside = std::abs(index / 7 - 3) <= side / 2 && std::abs(index % 7 - 3) <= side / 2;
        cell->setEnabled(isInside);
      }
    });
    connect(presets, &QComboBox::activated, this, [this, statePointer, presets](int index) {
      // Index 0 is the "Presets..." placeholder and applies nothing.
      if (index < 1)
        return;
      const KernelPreset &preset = kernelPresets[index - 1];
      ParameterValues &v = statePointer->values;
      for (int cell = 0; cell < 49; ++cell)
        v.insert(QStringLiteral("k%1").arg(cell), 0);
      for (int cell = 0; cell < 9; ++cell)
        v.insert(QStringLiteral("k%1").arg((cell / 3 + 2) * 7 + cell % 3 + 2), preset.weights[size_t(cell)]);
      v.insert(QStringLiteral("size"), 3);
      v.insert(QStringLiteral("divisor"), preset.divisor);
      // Puts the placeholder back, so the combo shows no preset after one is applied.
      presets->setCurrentIndex(0);
      // The last value goes through ValueChanged, so the whole preset causes one refresh and one
      // preview.
      ValueChanged(*statePointer, QStringLiteral("bias"), preset.bias);
    });
  }
}

EffectsResult RunEffectsDialog(QWidget *parent, EffectsCommand command, QImage &image,
                               const Selection &selection, EditHistory &history,
                               const EffectsProgress &progress) {
  EffectsResult result;
  result.caption = EffectsCaption(command);
  // A refused picture returns with its message and isApplied false, and no dialog is shown.
  if (const QString refusal = EffectsRefusal(image); !refusal.isEmpty()) {
    result.message = refusal;
    return result;
  }
  ParameterValues values;
  const ImageOperation *operation = nullptr;
  {
    TEffectsDialog dialog(command, image, selection, parent);
    if (!dialog.Execute())
      return result;
    // The tab open when OK was pressed decides the operation, and only that tab's values are
    // applied.
    operation = FindImageOperation(dialog.CurrentPage().operation);
    values = dialog.CurrentValues();
  }
  if (!operation)
    return result;
  const BusyCursor busy;
  if (progress)
    progress(0);
  const EditOutcome outcome = ApplyEdit(*operation, image, values, selection, history, result.caption);
  if (progress)
    progress(100);
  // Only Changed counts as applied. Only Failed and Refused carry a message, so any other status
  // returns with neither.
  result.isApplied = outcome.status == EditStatus::Changed;
  if (outcome.status == EditStatus::Failed || outcome.status == EditStatus::Refused)
    result.message = outcome.message;
  return result;
}
