#pragma once

#include "imaging/ImageIO.h"

#include <QByteArray>
#include <QString>

// Carries the metadata of request.metadataSource into freshly encoded bytes
// of the given type, as far as the type holds it: EXIF, IPTC, XMP and the ICC
// profile into JPEG and TIFF; XMP and the ICC profile into PNG and JP2;
// nothing into other types. Returns an error message, empty on success; a
// source without metadata, or one whose metadata cannot be read, is no
// error: nothing is carried.
//
// Carried EXIF: the descriptive tags of the main directory (make, model,
// date, artist, copyright, description, software, orientation and the like),
// the Exif, GPS and interoperability directories; into JPEG also the maker
// notes. Never carried: tags that describe the source's pixel layout and its
// sub-images. The pixel-dimension tags (EXIF and XMP) are set to the new
// picture's size, the orientation (EXIF and XMP) is reset to 1 when
// request.pixelsReoriented, and a JPEG's EXIF thumbnail is made afresh from
// the new picture (a TIFF gets none).
QString CarryMetadata(QByteArray &encoded, ImageFileType type, const WriteRequest &request);

// The EXIF orientation of a file, 1 to 8; 0 when it has none or it cannot be
// read.
int ExifOrientationOf(const QString &path);
