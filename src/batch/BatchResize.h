#pragma once

// The batch resize engine: a list of pictures resized by a percentage or to
// a width, height, largest or smallest side into a folder of their own,
// never over the originals. Widget-free; the run uses every core.

#include "imaging/ImageIO.h"
#include "imaging/Resampler.h"

#include <QCoreApplication>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

enum class ResizeMethod : int { Percentage = 0, Width = 1, Height = 2, LargestSide = 3, SmallestSide = 4 };
enum class ResizeExclusion : int { MatchNewSize = 0, SmallerThanNewSize = 1, LargerThanNewSize = 2 };

struct ResizeOptions {
  ResizeMethod method = ResizeMethod::Percentage;
  double value = 50;
  int filterIndex = 0; // position in the resample filter list
  ResizeExclusion exclusion = ResizeExclusion::MatchNewSize;
  QString targetFolder;
  QString prefix;
  QString suffix;
  int jpegQuality = 80;
  // Pictures worked on at once; 0 for one per core.
  int workers = 0;
};

// The texts of the wizard's lists, in list order.
QStringList ResizeMethodItems();
QStringList ResizeExclusionItems();
QStringList ResampleFilterItems();
// The filter at a position of the resample filter list (None outside it).
ResampleFilter ResampleFilterAt(int index);
// The labels beside the value field for a method.
QString NewValueLabel(ResizeMethod method);
QString NewValueUnit(ResizeMethod method);
// Why the value cannot be used with the method; empty when it can.
QString ResizeValueWarning(ResizeMethod method, double value);

// The side the exclusion rule measures; 0 for the percentage.
int MeasuredSide(ResizeMethod method, QSize size);
// Whether a picture of this (upright) size is resized or copied unchanged.
bool ShouldResize(ResizeMethod method, ResizeExclusion exclusion, QSize size, double value);
// The new size: each side scaled and taken to the nearest integer, halves to
// the even neighbour; never below one pixel.
QSize ResizedSize(ResizeMethod method, QSize size, double value);
// prefix + base name + suffix + extension.
QString ResizedFileName(const QString &prefix, const QString &suffix, const QString &fileName);
// "Sample Name: " + the name sampleFile would get.
QString SampleNameText(const QString &prefix, const QString &suffix, const QString &sampleFile);

// The folder checks of the wizards (the texts are the messages shown).
QString NotValidFolderMessage(const QString &folder);
QString CreateFolderQuestion(const QString &folder);
QString CouldNotCreateFolderMessage();
// Whether the folder holds an ordinary file of a supported image type.
bool FolderHoldsImageFiles(const QString &folder);
QString ResizeFolderImagesWarning(const QString &folder, const QString &prefix, const QString &suffix);

struct ResizeFileResult {
  QString source;
  QString resultPath; // empty when the file failed
  QString line;       // as the results page shows it
  bool failed = false;
};

struct ResizeRunResult {
  QList<ResizeFileResult> files; // in list order; fewer than the list when cancelled
  bool cancelled = false;
  bool Succeeded() const;
};

class BatchResizer {
  Q_DECLARE_TR_FUNCTIONS(BatchResizer)

public:
  using ResultHandler = std::function<void(int index, const ResizeFileResult &result)>;

  // Resizes or copies every file into options.targetFolder, on a pool of
  // workers with a bounded number of pictures in flight. onResult is called
  // on the calling thread for each file, in list order. Setting *cancel
  // stops the run once the pictures in flight are done. Target names are
  // given in list order and each is created exclusively: nothing is ever
  // overwritten, and a failed file leaves nothing behind.
  static ResizeRunResult Run(const QStringList &files, const ResizeOptions &options,
                             const ResultHandler &onResult = {}, const std::atomic<bool> *cancel = nullptr);
};
