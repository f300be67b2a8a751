#pragma once
// The PTZ and preset pages' pictures, by their path below the program folder.
#include <QImage>
#include <QString>
#include <utility>
#include <vector>

std::vector<std::pair<QString, QImage>> PtzPictures();
