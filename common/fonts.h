#pragma once

#include <QFont>

// The interface font, `pixelSize` high on a desktop of usual settings (96 dots an inch, 9-point
// text) and larger as the desktop's text is (its scaling, its font's size): a Song-style CJK
// face where the machine has one, falling back to the CJK faces Debian ships.
QFont ChineseFont(int pixelSize, bool bold = false);
