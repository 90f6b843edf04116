/*
 * Keeps a picture's undo and redo history. Push sorts each edit into one of three entry kinds, and
 * Encode compresses the rows it needs into separate zstd stripes. Undo and Redo go through
 * Restore, which rebuilds the picture with ApplyInverse or Decode and only then moves the entry
 * from one stack to the other. Stripes stay in memory until EnforceBudget, which runs after every
 * change, writes the oldest to the shared SpillFile and frees them; PackedStripes reads them back
 * when needed. Internal failures throw std::bad_alloc or std::runtime_error, and these are turned
 * into the returned message.
 */
#include "imaging/EditHistory.h"

#include "imaging/operations/Colour.h"
#include "imaging/operations/Geometry.h"
#include "imaging/operations/PixelEngine.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryFile>

#include <opencv2/core.hpp>

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("EditHistory", text); }

// Rows are compressed in stripes of about this many bytes, each on its own
// so that stripes run in parallel and one can be read back alone.
constexpr qint64 stripeBytes = qint64(1) << 20;
// zstd level 1 is its fastest regular level; each snapshot push compresses two whole pictures at
// this level.
constexpr int compressionLevel = 1;

// What a picture is apart from its pixels, to rebuild it exactly.
struct Frame {
  QSize size;
  QImage::Format format = QImage::Format_Invalid;
  QList<QRgb> colorTable;
  int dotsPerMeterX = 0;
  int dotsPerMeterY = 0;
  QColorSpace colorSpace;
  QList<QPair<QString, QString>> texts;

  // SameAs on two of these decides whether an edit can be kept as an exclusive-or delta or needs
  // full snapshots.
  static Frame Of(const QImage &image) {
    Frame frame;
    frame.size = image.size();
    frame.format = image.format();
    frame.colorTable = image.colorTable();
    frame.dotsPerMeterX = image.dotsPerMeterX();
    frame.dotsPerMeterY = image.dotsPerMeterY();
    frame.colorSpace = image.colorSpace();
    const QStringList keys = image.textKeys();
    for (const QString &key : keys)
      frame.texts.append({key, image.text(key)});
    return frame;
  }
  bool SameAs(const Frame &other) const {
    return size == other.size && format == other.format && colorTable == other.colorTable &&
           dotsPerMeterX == other.dotsPerMeterX && dotsPerMeterY == other.dotsPerMeterY &&
           colorSpace == other.colorSpace && texts == other.texts;
  }
  // A null image means the allocation could not be made. It is thrown as bad_alloc, so Restore
  // answers with the out-of-memory message.
  QImage NewImage() const {
    QImage image(size, format);
    if (image.isNull())
      throw std::bad_alloc();
    image.setColorTable(colorTable);
    image.setDotsPerMeterX(dotsPerMeterX);
    image.setDotsPerMeterY(dotsPerMeterY);
    image.setColorSpace(colorSpace);
    for (const auto &[key, value] : texts)
      image.setText(key, value);
    return image;
  }
};

// One run of rows compressed on its own. Once EnforceBudget frees data, offset and size locate the
// bytes in the spill file, and size also checks what is read back.
struct Stripe {
  int firstRow = 0;
  int rowCount = 0;
  QByteArray data;    // compressed, while in memory
  qint64 offset = -1; // in the spill file, once written
  qint64 size = 0;    // compressed bytes
};

// Compressed rows: the bytes [firstByte, lastByte) of the rectangle's rows,
// either of one picture or the exclusive-or of two.
struct Blob {
  QRect rect;
  int firstByte = 0;
  int lastByte = 0;
  QList<Stripe> stripes;

  bool IsEmpty() const { return stripes.isEmpty(); }
  qint64 MemoryBytes() const {
    qint64 bytes = 0;
    for (const Stripe &stripe : stripes)
      bytes += stripe.data.size();
    return bytes;
  }
  qint64 SpilledBytes() const {
    qint64 bytes = 0;
    for (const Stripe &stripe : stripes) {
      if (stripe.offset >= 0)
        bytes += stripe.size;
    }
    return bytes;
  }
};

Blob Encode(const QImage &image, const QImage *other, const QRect &rect) {
  Blob blob;
  blob.rect = rect;
  // Byte bounds are rounded outward so that partial bytes are kept. For example, at 32 bits a rect
  // from x 10 to 14 gives bytes 40 to 60 (20 per row), and at 1 bit x 3 to 10 gives bytes 0 to 2.
  blob.firstByte = rect.x() * image.depth() / 8;
  blob.lastByte = ((rect.right() + 1) * image.depth() + 7) / 8;
  const int rowBytes = blob.lastByte - blob.firstByte;
  // For example, a 16000-byte row gives 1048576 / 16000 = 65 rows per stripe. Rows wider than a
  // stripe still get 1 row each, and a short rect gets a single stripe. rect must not be empty.
  const int rowsPerStripe = int(std::clamp<qint64>(stripeBytes / std::max(1, rowBytes), 1, rect.height()));
  for (int row = 0; row < rect.height(); row += rowsPerStripe)
    blob.stripes.append(Stripe{row, std::min(rowsPerStripe, rect.height() - row), {}, -1, 0});

  bool failed = false;
  // Each worker writes only the stripes in its own index range. A bad_alloc inside a worker is
  // only noted there and is rethrown once all workers are done.
  PixelEngine::ParallelStripes(int(blob.stripes.size()), 1, [&](int first, int last) {
    try {
      QByteArray raw;
      for (int index = first; index < last; ++index) {
        Stripe &stripe = blob.stripes[index];
        raw.resize(qsizetype(rowBytes) * stripe.rowCount);
        char *out = raw.data();
        for (int row = 0; row < stripe.rowCount; ++row, out += rowBytes) {
          const int y = rect.y() + stripe.firstRow + row;
          const uchar *a = image.constScanLine(y) + blob.firstByte;
          if (other) {
            // OpenCV's vector exclusive-or; a byte loop here is not vectorised.
            const uchar *b = other->constScanLine(y) + blob.firstByte;
            cv::Mat into(1, rowBytes, CV_8UC1, out);
            cv::bitwise_xor(cv::Mat(1, rowBytes, CV_8UC1, const_cast<uchar *>(a)),
                            cv::Mat(1, rowBytes, CV_8UC1, const_cast<uchar *>(b)), into);
          } else {
            std::memcpy(out, a, size_t(rowBytes));
          }
        }
        // ZSTD_compressBound is the worst case, so the output always fits. Cutting and squeezing
        // the buffer afterwards leaves only the compressed bytes held, which is what MemoryBytes
        // counts.
        QByteArray packed(qsizetype(ZSTD_compressBound(size_t(raw.size()))), Qt::Uninitialized);
        const size_t size = ZSTD_compress(packed.data(), size_t(packed.size()), raw.constData(),
                                          size_t(raw.size()), compressionLevel);
        // A zstd error is reported like a lack of memory, so Push returns Failed.
        if (ZSTD_isError(size))
          throw std::bad_alloc();
        packed.truncate(qsizetype(size));
        packed.squeeze();
        stripe.size = qint64(size);
        stripe.data = std::move(packed);
      }
    } catch (const std::bad_alloc &) {
      failed = true;
    }
  });
  if (failed)
    throw std::bad_alloc();
  return blob;
}

// Writes the blob's rows into target: replacing its bytes, or with
// exclusive-or into them. packed holds each stripe's compressed bytes. On a
// failure target is as it was (an exclusive-or undoes itself; a replacing
// decode writes into a picture of its own).
void Decode(const Blob &blob, const QList<QByteArray> &packed, QImage &target, bool exclusiveOr) {
  const int rowBytes = blob.lastByte - blob.firstByte;
  const int count = int(blob.stripes.size());
  auto apply = [&](int index, const QByteArray &raw) {
    const Stripe &stripe = blob.stripes.at(index);
    const char *in = raw.constData();
    for (int row = 0; row < stripe.rowCount; ++row, in += rowBytes) {
      uchar *out = target.scanLine(blob.rect.y() + stripe.firstRow + row) + blob.firstByte;
      if (exclusiveOr) {
        cv::Mat into(1, rowBytes, CV_8UC1, out);
        cv::bitwise_xor(into, cv::Mat(1, rowBytes, CV_8UC1, const_cast<char *>(in)), into);
      } else {
        std::memcpy(out, in, size_t(rowBytes));
      }
    }
  };
  // Marks the stripes already written, so that after a failure an exclusive-or decode can apply
  // exactly those once more and cancel them.
  QList<char> applied(count, 0);
  bool failed = false;
  PixelEngine::ParallelStripes(count, 1, [&](int first, int last) {
    try {
      QByteArray raw;
      // Checking failed lets the other workers stop early once one of them has failed.
      for (int index = first; index < last && !failed; ++index) {
        const Stripe &stripe = blob.stripes.at(index);
        raw.resize(qsizetype(rowBytes) * stripe.rowCount);
        const size_t size = ZSTD_decompress(raw.data(), size_t(raw.size()), packed.at(index).constData(),
                                            size_t(packed.at(index).size()));
        // Output that is not exactly the stripe's rows means the data is corrupt. It is treated as
        // a failure, so it is rolled back as well.
        if (ZSTD_isError(size) || size != size_t(raw.size())) {
          failed = true;
          return;
        }
        apply(index, raw);
        applied[index] = 1;
      }
    } catch (const std::bad_alloc &) {
      failed = true;
    }
  });
  if (!failed)
    return;
  // Applying the same exclusive-or bytes a second time restores the original rows; every stripe
  // that got here decompressed fine from these very bytes.
  if (exclusiveOr) {
    for (int index = 0; index < count; ++index) {
      if (!applied.at(index))
        continue;
      QByteArray raw(qsizetype(rowBytes) * blob.stripes.at(index).rowCount, Qt::Uninitialized);
      ZSTD_decompress(raw.data(), size_t(raw.size()), packed.at(index).constData(),
                      size_t(packed.at(index).size()));
      apply(index, raw);
    }
  }
  throw std::bad_alloc();
}

// Undo applies the opposite turn and redo repeats the edit. For example, RotateClockwise undoes
// with 90 and redoes with -90. The half turn, the flips and the negative are their own inverses,
// so the direction does not matter.
EditResult ApplyInverse(const QImage &image, ExactInverse inverse, bool undoing) {
  using namespace ImageOperations;
  RotateParameters rotation;
  switch (inverse) {
  case ExactInverse::RotateClockwise:
    rotation.angle = undoing ? 90 : -90;
    return Rotate(image, rotation);
  case ExactInverse::RotateCounterClockwise:
    rotation.angle = undoing ? -90 : 90;
    return Rotate(image, rotation);
  case ExactInverse::Rotate180:
    rotation.angle = 180;
    return Rotate(image, rotation);
  case ExactInverse::FlipHorizontal:
    return Flip(image, FlipDirection::Horizontal);
  case ExactInverse::FlipVertical:
    return Flip(image, FlipDirection::Vertical);
  case ExactInverse::Negative:
    return Negative(image);
  case ExactInverse::None:
    break;
  }
  return EditResult::Refused({});
}

} // namespace

// Which blobs are filled depends on kind: Inverse fills none, Delta fills delta, and Snapshot
// fills before and after along with their frames. An unused blob has no stripes, so Blobs can hand
// all three to EnforceBudget and to the byte counts.
struct EditHistory::Entry {
  enum class Kind { Inverse, Delta, Snapshot };
  QString caption;
  Kind kind = Kind::Snapshot;
  ExactInverse inverse = ExactInverse::None;
  Blob delta;        // Delta: before xor after over the changed rectangle
  Frame beforeFrame; // Snapshot
  Blob before;
  Frame afterFrame;
  Blob after;

  QList<Blob *> Blobs() { return {&delta, &before, &after}; }
  qint64 MemoryBytes() const { return delta.MemoryBytes() + before.MemoryBytes() + after.MemoryBytes(); }
  qint64 SpilledBytes() const { return delta.SpilledBytes() + before.SpilledBytes() + after.SpilledBytes(); }
};

// One temporary file shared by all entries, opened on the first Write. Stripes are appended and
// never moved, so an offset stays valid until the file is emptied. unwritable stays set after any
// failure, so later budget passes keep everything in memory.
struct EditHistory::SpillFile {
  QTemporaryFile file;
  bool unwritable = false;

  explicit SpillFile(const QString &folder)
      : file(QDir(folder.isEmpty() ? QDir::tempPath() : folder).filePath(QStringLiteral("undo-XXXXXX"))) {}

  bool Write(Stripe &stripe) {
    if (unwritable)
      return false;
    if (!file.isOpen() && !file.open()) {
      unwritable = true;
      return false;
    }
    // QTemporaryFile makes the file readable by its owner only.
    const qint64 offset = file.size();
    if (!file.seek(offset) || file.write(stripe.data) != stripe.data.size() || !file.flush()) {
      // A full disk: what was written is abandoned, the entry stays in
      // memory.
      file.resize(offset);
      unwritable = true;
      return false;
    }
    stripe.offset = offset;
    return true;
  }

  // Returns an empty array when the seek or the read falls short. PackedStripes then sees the size
  // mismatch and throws.
  QByteArray Read(const Stripe &stripe) {
    if (!file.seek(stripe.offset))
      return {};
    QByteArray data = file.read(stripe.size);
    return data.size() == stripe.size ? data : QByteArray();
  }
};

namespace {

// The compressed bytes of each stripe, read back from the file where needed.
QList<QByteArray> PackedStripes(const Blob &blob, const std::function<QByteArray(const Stripe &)> &read) {
  QList<QByteArray> packed;
  packed.reserve(blob.stripes.size());
  for (const Stripe &stripe : blob.stripes) {
    // Empty data with a non-zero size marks a spilled stripe. Any size mismatch throws
    // runtime_error, which Restore reports as undo data that could not be read back, together with
    // the file's error.
    packed.append(stripe.data.isEmpty() && stripe.size > 0 ? read(stripe) : stripe.data);
    if (packed.last().size() != stripe.size)
      throw std::runtime_error("unreadable");
  }
  return packed;
}

} // namespace

EditHistory::EditHistory() : EditHistory(Options()) {}

// undoLimit_ is at least 1, so the drop loops in Push and Restore always leave room for the entry
// they append.
EditHistory::EditHistory(const Options &options)
    : options_(options), undoLimit_(std::max(1, options.undoLimit)),
      spill_(std::make_unique<SpillFile>(options.spillFolder)) {}

EditHistory::~EditHistory() = default;

// For example, lowering the limit from 15 to 10 with 15 entries drops the five oldest. The redo
// stack and editCount_ stay as they are.
void EditHistory::SetUndoLimit(int limit) {
  undoLimit_ = std::max(1, limit);
  while (undo_.size() > undoLimit_)
    DropOldestUndo();
}

// A negative budget becomes 0, which moves every stripe the file will take out of memory.
void EditHistory::SetMemoryBudget(qint64 bytes) {
  options_.memoryBudget = std::max<qint64>(0, bytes);
  EnforceBudget();
}

EditHistory::PushResult EditHistory::Push(const QImage &before, const QImage &after, const QString &caption,
                                          ExactInverse inverse) {
  // undoOverflow_ stays set once editCount_ passes the limit (the 16th edit with a limit of 15),
  // even after undo brings the count back down; only Reset clears it.
  auto countEdit = [this] {
    redo_.clear();
    ++editCount_;
    undoOverflow_ = undoOverflow_ || editCount_ > undoLimit_;
  };
  // No entry is kept here, but redo is still cleared and the edit counted, so IsModified sees
  // editCount_ exceed the stack size.
  if (before.width() < 2 || before.height() < 2) {
    countEdit();
    return {PushStatus::CountedOnly, {}};
  }
  auto entry = std::make_shared<Entry>();
  entry->caption = caption;
  try {
    // A named inverse is trusted as it is; before and after are not compared.
    if (inverse != ExactInverse::None) {
      entry->kind = Entry::Kind::Inverse;
      entry->inverse = inverse;
    } else {
      const Frame beforeFrame = Frame::Of(before);
      const Frame afterFrame = Frame::Of(after);
      // Only pixels changed, so the exclusive-or over the bounding rectangle both undoes and
      // redoes the edit. Unchanged pixels inside it become zero bytes.
      if (beforeFrame.SameAs(afterFrame)) {
        const QRect changed = PixelEngine::ChangedRect(before, after);
        // Neither the stacks nor the count change.
        if (changed.isEmpty())
          return {PushStatus::NothingChanged, {}};
        entry->kind = Entry::Kind::Delta;
        entry->delta = Encode(before, &after, changed);
      } else {
        entry->kind = Entry::Kind::Snapshot;
        entry->beforeFrame = beforeFrame;
        entry->afterFrame = afterFrame;
        // Both pictures now, so that undo and redo only ever decompress.
        entry->before = Encode(before, nullptr, before.rect());
        entry->after = Encode(after, nullptr, after.rect());
      }
    }
    // The stacks change only after all encoding has succeeded, so a bad_alloc leaves the history
    // as it was.
    redo_.clear();
    // The test is >= because an entry is appended next: with a limit of 15 and 15 entries, one is
    // dropped and the stack ends at 15.
    while (undo_.size() >= undoLimit_)
      DropOldestUndo();
    undo_.append(entry);
  } catch (const std::bad_alloc &) {
    return {PushStatus::Failed, PixelEngine::OutOfMemoryMessage()};
  }
  countEdit();
  // Runs after the append, so the new entry's bytes can push the oldest entries out to the file.
  EnforceBudget();
  return {PushStatus::Recorded, {}};
}

EditHistory::Restored EditHistory::Undo(QImage current) {
  if (undo_.isEmpty())
    return {std::move(current), Tr("There is nothing to undo.")};
  return Restore(std::move(current), true);
}

EditHistory::Restored EditHistory::Redo(QImage current) {
  if (redo_.isEmpty())
    return {std::move(current), Tr("There is nothing to redo.")};
  return Restore(std::move(current), false);
}

EditHistory::Restored EditHistory::Restore(QImage current, bool undoing) {
  // Holding the entry here keeps it alive across the stack moves below. Those moves happen only
  // after the picture is rebuilt, so every early return leaves the history unchanged.
  const std::shared_ptr<Entry> entry = undoing ? undo_.last() : redo_.last();
  auto read = [this](const Stripe &stripe) { return spill_->Read(stripe); };
  QImage restored;
  try {
    switch (entry->kind) {
    case Entry::Kind::Inverse: {
      EditResult result = ApplyInverse(current, entry->inverse, undoing);
      // An unchanged result that comes with no message is reported as a lack of memory.
      if (!result.IsChanged())
        return {std::move(current),
                result.message.isEmpty() ? PixelEngine::OutOfMemoryMessage() : result.message};
      restored = std::move(result.image);
      break;
    }
    case Entry::Kind::Delta: {
      const QList<QByteArray> packed = PackedStripes(entry->delta, read);
      // In place when nothing else holds the picture; else on a copy, so
      // that the other holders keep theirs.
      restored = current.isDetached() ? std::move(current) : PixelEngine::Detached(current);
      try {
        Decode(entry->delta, packed, restored, true);
      } catch (const std::bad_alloc &) {
        // The exclusive-or was rolled back: the picture is as it was.
        if (current.isNull())
          current = std::move(restored);
        throw;
      }
      break;
    }
    case Entry::Kind::Snapshot: {
      // Undo decodes the picture from before the edit and redo the one from after it, each into a
      // new image with its own frame, so size and format may differ from current.
      const Blob &blob = undoing ? entry->before : entry->after;
      const Frame &frame = undoing ? entry->beforeFrame : entry->afterFrame;
      const QList<QByteArray> packed = PackedStripes(blob, read);
      restored = frame.NewImage();
      Decode(blob, packed, restored, false);
      break;
    }
    }
  } catch (const std::bad_alloc &) {
    return {std::move(current), PixelEngine::OutOfMemoryMessage()};
  } catch (const std::runtime_error &) {
    return {std::move(current),
            Tr("The undo data could not be read back: %1").arg(spill_->file.errorString())};
  }
  // Undo moves the entry to redo and counts down. Redo puts it back on undo, first making room as
  // Push does, and counts up under the same overflow rule.
  if (undoing) {
    undo_.removeLast();
    redo_.append(entry);
    --editCount_;
  } else {
    redo_.removeLast();
    while (undo_.size() >= undoLimit_)
      DropOldestUndo();
    undo_.append(entry);
    ++editCount_;
    undoOverflow_ = undoOverflow_ || editCount_ > undoLimit_;
  }
  // Redo entries count toward the budget as well, so moving an entry can spill others.
  EnforceBudget();
  return {std::move(restored), {}};
}

// undo_ is kept oldest first, so walking it backwards lists the newest caption first.
QStringList EditHistory::UndoCaptions() const {
  QStringList captions;
  for (auto entry = undo_.crbegin(); entry != undo_.crend(); ++entry)
    captions.append((*entry)->caption);
  return captions;
}

QStringList EditHistory::RedoCaptions() const {
  QStringList captions;
  for (auto entry = redo_.crbegin(); entry != redo_.crend(); ++entry)
    captions.append((*entry)->caption);
  return captions;
}

QString EditHistory::UndoCaption() const { return undo_.isEmpty() ? QString() : undo_.last()->caption; }

QString EditHistory::RedoCaption() const { return redo_.isEmpty() ? QString() : redo_.last()->caption; }

void EditHistory::SetNewestUndoCaption(const QString &caption) {
  if (!undo_.isEmpty())
    undo_.last()->caption = caption;
}

QString EditHistory::UndoItemCaption() const {
  return undo_.isEmpty() ? Tr("Undo [Ctrl+Z]") : Tr("Undo %1 [Ctrl+Z]").arg(UndoCaption());
}

QString EditHistory::RedoItemCaption() const {
  return redo_.isEmpty() ? Tr("Redo [Shift+Ctrl+Z]") : Tr("Redo %1 [Shift+Ctrl+Z]").arg(RedoCaption());
}

// For example, with a limit of 15, sixteen edits drop one entry and set the overflow. Undoing the
// remaining 15 leaves the stack empty and editCount_ at 1, so the picture still counts as
// modified.
bool EditHistory::IsModified(bool isNewImage) const {
  return isNewImage || !undo_.isEmpty() || undoOverflow_ || editCount_ > int(undo_.size());
}

// With both stacks empty, EnforceBudget here only empties the spill file.
void EditHistory::Clear() {
  undo_.clear();
  redo_.clear();
  editCount_ = 0;
  EnforceBudget();
}

void EditHistory::Reset() {
  Clear();
  undoOverflow_ = false;
}

qint64 EditHistory::MemoryBytes() const {
  qint64 bytes = 0;
  for (const auto &entry : undo_)
    bytes += entry->MemoryBytes();
  for (const auto &entry : redo_)
    bytes += entry->MemoryBytes();
  return bytes;
}

qint64 EditHistory::SpilledBytes() const {
  qint64 bytes = 0;
  for (const auto &entry : undo_)
    bytes += entry->SpilledBytes();
  for (const auto &entry : redo_)
    bytes += entry->SpilledBytes();
  return bytes;
}

QString EditHistory::SpillFilePath() const {
  return spill_->file.isOpen() ? spill_->file.fileName() : QString();
}

// The dropped entry's bytes stay in the file until no spilled stripe is left and EnforceBudget
// empties it.
void EditHistory::DropOldestUndo() { undo_.removeFirst(); }

// held starts at all the bytes kept in memory and goes down with each stripe freed. Stripes are
// freed until held is within budget, so 130 MiB held against a 128 MiB budget spills about 2 MiB,
// oldest first.
void EditHistory::EnforceBudget() {
  // Oldest first: the bottom of the undo stack, then the redo entries
  // furthest from the current picture.
  QList<std::shared_ptr<Entry>> order = undo_;
  order.append(QList<std::shared_ptr<Entry>>(redo_.cbegin(), redo_.cend()));
  qint64 held = MemoryBytes();
  for (const auto &entry : order) {
    if (held <= options_.memoryBudget)
      break;
    for (Blob *blob : entry->Blobs()) {
      for (Stripe &stripe : blob->stripes) {
        if (stripe.data.isEmpty())
          continue;
        // A failed write ends the whole pass: everything not yet spilled stays in memory, and the
        // file is left as it is.
        if (stripe.offset < 0 && !spill_->Write(stripe))
          return;
        held -= stripe.data.size();
        stripe.data = QByteArray();
      }
    }
  }
  // The file's space is given back once nothing in it is needed.
  if (spill_->file.isOpen() && spill_->file.size() > 0 && SpilledBytes() == 0)
    spill_->file.resize(0);
}
