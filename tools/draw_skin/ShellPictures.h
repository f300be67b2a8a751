#pragma once
// The main window's pictures, by their path below the program folder.
#include <QImage>
#include <QString>
#include <utility>
#include <vector>

std::vector<std::pair<QString, QImage>> ShellPictures();
