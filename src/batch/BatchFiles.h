#pragma once

// How the batch tools put new files into a folder: each name is claimed
// exclusively first (O_EXCL), the data are written under a hidden name
// beside it, and the finished file takes the place of the claim, replacing
// nothing but our own empty claim. A failure leaves nothing behind.

#include "imaging/ImageIO.h"

#include <QString>

#include <functional>
#include <sys/types.h>

struct Reservation {
  QString path;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0644;
};

// Claims UniqueFileName(candidate), or the next free name should another
// program take it first. Returns the reason for the user on failure.
QString ReserveUniqueFile(const QString &candidate, Reservation &reservation);
// Removes the claim when it is still our empty file.
void ReleaseReservation(const Reservation &reservation);

// The source's bytes as the reserved file. On failure the reason, and the
// claim is released.
QString CopyFileInto(const QString &source, const Reservation &target);
// The picture written as the reserved file, in the format its extension
// names, through SaveBatchPicture. On failure the reason, and the claim is
// released.
QString SavePictureInto(const ImagePage &page, const QString &metadataSource, int jpegQuality,
                        const Reservation &target);

// The one function through which the batch tools write a picture: a
// complete file at path or, on failure, nothing new at path. EXIF, IPTC and
// XMP of metadataSource are kept; the pixels are taken to be upright.
WriteResult SaveBatchPicture(const QString &path, const ImagePage &page, const QString &metadataSource,
                             int jpegQuality);

// Test seam: called while a result file's data are written; a non-zero errno
// makes that write fail. target is the final path of the file, position the
// bytes written so far. Process-wide; an empty function removes it.
using BatchWriteFaultInjector = std::function<int(const QString &target, qint64 position)>;
void SetBatchWriteFaultInjector(BatchWriteFaultInjector injector);
