#pragma once
// The e-map pages' pictures (see EmapPictures.cpp); `save` writes one under the program folder.
#include <QImage>
#include <QString>
#include <functional>

bool DrawEmapPictures(const std::function<bool(const QImage&, const QString&)>& save);
