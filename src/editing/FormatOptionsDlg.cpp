/*
 * Edits the per-format save options of one save type. Execute shows only the stacked page mapped
 * to that type, copies the current SaveParameters into the widgets with Load, runs the dialog
 * modally and, on OK only, copies the widgets back with Store. UpdateEnabled keeps dependent
 * controls enabled only while the setting they belong to is active.
 */
#include "editing/FormatOptionsDlg.h"

#include "editing/SaveParameters.h"
#include "platform/DialogRunner.h"
#include "ui_FormatOptionsDlg.h"

#include <array>

namespace {

// The page of each save type, in the order of SaveTypes(); -1 for none.
constexpr std::array<int, 11> kPageOfType = {0, 1, 2, -1, 3, 4, 5, 5, 6, 7, -1};

// The BMP and PCX depth lists, in the order of their combo boxes.
constexpr std::array<int, 6> kBmpDepths = {0, 1, 4, 8, 24, 32};
constexpr std::array<int, 3> kPcxDepths = {0, 8, 24};

// Linear search that falls back to index 0 when the value is not listed, so an unlisted depth
// shows the first entry.
template <std::size_t N> int IndexOf(const std::array<int, N> &values, int value) {
  for (std::size_t index = 0; index < N; ++index)
    if (values[index] == value)
      return int(index);
  return 0;
}

} // namespace

FormatOptionsDlg::FormatOptionsDlg(QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FormatOptionsDlg>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setMinimumWidth(380);
  connect(ui_->ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui_->ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Slider and number show one value.
  connect(ui_->SliderJpegQuality, &QSlider::valueChanged, ui_->SpinJpegQuality, &QSpinBox::setValue);
  // The pair does not loop forever because setValue emits valueChanged only when the value
  // actually changes.
  connect(ui_->SpinJpegQuality, &QSpinBox::valueChanged, ui_->SliderJpegQuality, &QSlider::setValue);
  connect(ui_->SliderPngCompression, &QSlider::valueChanged, ui_->SpinPngCompression, &QSpinBox::setValue);
  connect(ui_->SpinPngCompression, &QSpinBox::valueChanged, ui_->SliderPngCompression, &QSlider::setValue);

  // These three controls decide what else is enabled: BMP depth governs RLE, the ratio button the
  // ratio spin, TIFF compression the quality controls.
  connect(ui_->CmbBmpDepth, &QComboBox::currentIndexChanged, this, &FormatOptionsDlg::UpdateEnabled);
  connect(ui_->RBJpeg2000Ratio, &QRadioButton::toggled, this, &FormatOptionsDlg::UpdateEnabled);
  connect(ui_->CmbTiffCompression, &QComboBox::currentIndexChanged, this, &FormatOptionsDlg::UpdateEnabled);
}

FormatOptionsDlg::~FormatOptionsDlg() = default;

bool FormatOptionsDlg::HasOptions(int saveType) {
  // Types outside the table's range or mapped to -1 have no page, so Execute returns false without
  // showing anything.
  return saveType >= 0 && saveType < int(kPageOfType.size()) && kPageOfType[std::size_t(saveType)] >= 0;
}

int FormatOptionsDlg::CurrentPageIndex() const { return ui_->StackPages->currentIndex(); }

bool FormatOptionsDlg::Execute(int saveType, SaveParameters &parameters) {
  if (!HasOptions(saveType))
    return false;
  // Set before Load and kept while modal, because Store picks which quality spin to read from the
  // page on show.
  ui_->StackPages->setCurrentIndex(kPageOfType[std::size_t(saveType)]);
  Load(parameters);
  // Only the page on show takes room.
  for (int index = 0; index < ui_->StackPages->count(); ++index)
    ui_->StackPages->widget(index)->setSizePolicy(
        index == ui_->StackPages->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored,
        index == ui_->StackPages->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  // A stacked widget otherwise sizes to its largest page; with the other pages Ignored, adjustSize
  // fits the dialog to the chosen one.
  adjustSize();
  // On Cancel the parameters stay exactly as passed in, since Store runs only after acceptance.
  if (DialogRunner::RunModal(*this) != QDialog::Accepted)
    return false;
  Store(parameters);
  return true;
}

void FormatOptionsDlg::Load(const SaveParameters &parameters) {
  const SaveOptions &options = parameters.Options();
  ui_->SpinJpegQuality->setValue(parameters.JpegQuality());
  ui_->SpinTiffJpegQuality->setValue(parameters.JpegQuality());
  ui_->CBJpegProgressive->setChecked(options.jpeg.progressive);
  ui_->CmbBmpDepth->setCurrentIndex(IndexOf(kBmpDepths, options.bmp.bitsPerPixel));
  ui_->CBBmpRle->setChecked(options.bmp.rle);
  ui_->SpinPngCompression->setValue(options.png.compression);
  ui_->CBPngInterlaced->setChecked(options.png.interlaced);
  ui_->CBGifInterlaced->setChecked(options.gif.interlaced);
  ui_->CBGifTransparency->setChecked(options.gif.transparency);
  ui_->CmbPcxDepth->setCurrentIndex(IndexOf(kPcxDepths, options.pcx.bitsPerPixel));
  ui_->RBJpeg2000Lossless->setChecked(options.jpeg2000.lossless);
  ui_->RBJpeg2000Ratio->setChecked(!options.jpeg2000.lossless);
  ui_->SpinJpeg2000Ratio->setValue(options.jpeg2000.compressionRatio);
  // The combo's index is taken as the compression enum's value, here and in Store, so the combo's
  // items follow the enum's order.
  ui_->CmbTiffCompression->setCurrentIndex(int(options.tiff.compression));
  ui_->CBTargaRle->setChecked(options.targa.rle);
  // Called directly because setters emit nothing when a value is unchanged, which would leave
  // enabled states stale.
  UpdateEnabled();
}

void FormatOptionsDlg::Store(SaveParameters &parameters) const {
  SaveOptions &options = parameters.Options();
  // The TIFF page's quality is the same setting as the JPEG page's; the
  // page on show is the one the user edited.
  parameters.SetJpegQuality(ui_->StackPages->currentWidget() == ui_->PageTiff
                                ? ui_->SpinTiffJpegQuality->value()
                                : ui_->SpinJpegQuality->value());
  options.jpeg.progressive = ui_->CBJpegProgressive->isChecked();
  // Maps the combo index back through the same table Load used, e.g. index 3 gives 8 bits.
  options.bmp.bitsPerPixel = kBmpDepths[std::size_t(ui_->CmbBmpDepth->currentIndex())];
  options.bmp.rle = ui_->CBBmpRle->isChecked();
  options.png.compression = ui_->SpinPngCompression->value();
  options.png.interlaced = ui_->CBPngInterlaced->isChecked();
  options.gif.interlaced = ui_->CBGifInterlaced->isChecked();
  options.gif.transparency = ui_->CBGifTransparency->isChecked();
  options.pcx.bitsPerPixel = kPcxDepths[std::size_t(ui_->CmbPcxDepth->currentIndex())];
  options.jpeg2000.lossless = ui_->RBJpeg2000Lossless->isChecked();
  options.jpeg2000.compressionRatio = ui_->SpinJpeg2000Ratio->value();
  options.tiff.compression = TiffSaveOptions::Compression(ui_->CmbTiffCompression->currentIndex());
  options.targa.rle = ui_->CBTargaRle->isChecked();
}

void FormatOptionsDlg::UpdateEnabled() {
  // currentIndex is -1 while the combo has no selection; clamping to 0 keeps the table lookup in
  // range.
  const int bmpDepth = kBmpDepths[std::size_t(std::max(0, ui_->CmbBmpDepth->currentIndex()))];
  // Run-length coding exists for 16 and 256 colours only.
  ui_->CBBmpRle->setEnabled(bmpDepth == 4 || bmpDepth == 8);
  // The ratio applies only in ratio mode, not when lossless is chosen.
  ui_->SpinJpeg2000Ratio->setEnabled(ui_->RBJpeg2000Ratio->isChecked());
  const bool tiffJpeg = TiffSaveOptions::Compression(ui_->CmbTiffCompression->currentIndex()) ==
                        TiffSaveOptions::Compression::Jpeg;
  // Quality matters only when TIFF uses JPEG compression, so its spin and label follow that
  // choice.
  ui_->SpinTiffJpegQuality->setEnabled(tiffJpeg);
  ui_->LblTiffJpegQuality->setEnabled(tiffJpeg);
}
