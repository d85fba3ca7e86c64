#pragma once

#include <QtGlobal>

// The zoom steps of every view the client shows, a page's or a PDF's: the next one up
// (direction > 0) or down from `current`, within 25%..500%.
qreal NextZoomFactor(qreal current, int direction);
