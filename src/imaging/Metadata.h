#pragma once

#include "imaging/ImageIO.h"

#include <QByteArray>
#include <QString>

// Carries the EXIF and IPTC data of request.metadataSource into freshly
// encoded JPEG or TIFF bytes (other types are left alone). Returns an error
// message, empty on success; a source without metadata, or one whose
// metadata cannot be read, is no error: nothing is carried.
//
// Carried: the descriptive tags of the main directory (make, model, date,
// artist, copyright, description, software, orientation and the like), the
// Exif, GPS and interoperability directories, and IPTC; into JPEG also the
// maker notes. Never carried: tags that describe the source's pixel layout,
// its sub-images and XMP. The pixel-dimension tags are set to the new
// picture's size, the orientation is reset to 1 when
// request.pixelsReoriented, and a JPEG's EXIF thumbnail is made afresh from
// the new picture (a TIFF gets none).
QString CarryMetadata(QByteArray &encoded, ImageFileType type, const WriteRequest &request);

// The EXIF orientation of a file, 1 to 8; 0 when it has none or it cannot be
// read.
int ExifOrientationOf(const QString &path);
