#pragma once
// The live view's pictures (see LiveViewPictures.cpp); `save` writes one under the program folder.
#include <QImage>
#include <QString>
#include <functional>

bool DrawLiveViewPictures(const std::function<bool(const QImage&, const QString&)>& save);
