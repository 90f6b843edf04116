#pragma once

#include "imaging/ImageIO.h"

#include <QByteArray>
#include <QString>

// Carries the EXIF and IPTC data of request.metadataSource into freshly
// encoded JPEG or TIFF bytes (other types are left alone). Returns an error
// message, empty on success; a source without metadata is no error.
QString CarryMetadata(QByteArray &encoded, ImageFileType type, const WriteRequest &request);
