#pragma once

#include "ImageFixtures.h"
#include "Sandbox.h"
#include "imaging/ImageIO.h"

#include <QDir>
#include <QString>

// A folder of three pictures the window tests browse: a four-page TIFF, a
// three-frame GIF (delays 0, 5 and 2000 hundredths) and a single PNG, in
// that order by name. Returns the folder, or an empty string on failure.
inline QString MakeAlbum() {
  using ImageFixtures::FlatPage;
  const QString folder = Sandbox::Current()->Work() + "/album";
  const bool made = QDir().mkpath(folder) &&
                    ImageIO::Write(folder + "/a-four.tif", {FlatPage(Qt::red), FlatPage(Qt::green),
                                                            FlatPage(Qt::blue), FlatPage(Qt::yellow)})
                        .Ok() &&
                    ImageIO::Write(folder + "/b-three.gif",
                                   {FlatPage(Qt::red, 0), FlatPage(Qt::green, 5), FlatPage(Qt::blue, 2000)})
                        .Ok() &&
                    ImageIO::Write(folder + "/c-one.png", {FlatPage(Qt::white)}).Ok();
  return made ? folder : QString();
}
