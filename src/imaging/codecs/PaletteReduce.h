#pragma once

#include <QImage>

// The picture as Format_Indexed8 with at most maxColours entries (2 to 256)
// in its colour table: exact when it has no more colours than that, reduced
// by libimagequant with dithering otherwise. Alpha is ignored (the caller
// flattens first). A null image when memory runs out.
QImage ReduceToPalette(const QImage &image, int maxColours);

// The picture as Format_Indexed8 when it has at most maxColours colours; a
// null image otherwise.
QImage ExactPalette(const QImage &image, int maxColours);
