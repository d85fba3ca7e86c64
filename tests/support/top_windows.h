#pragma once

#include <QApplication>
#include <QList>
#include <QWidget>

// The application's top-level windows of kind T, shown or not.
template <class T>
QList<T*> TopWindows()
{
    QList<T*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(widget))
            windows.append(window);
    return windows;
}
