#pragma once

#include <QFont>

// The interface font at a pixel size: a Song-style CJK face where the machine has one,
// falling back to the CJK faces Debian ships.
QFont ChineseFont(int pixelSize, bool bold = false);
