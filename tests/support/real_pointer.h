#pragma once

#include <QPoint>
#include <QProcess>
#include <QTest>
#include <QWebEngineView>

#include "run_script.h"

// Clicks the element `id` of the view's page with the X server's real pointer (xdotool),
// scrolled into view first. False when the page has no such element.
inline bool ClickElement(QWebEngineView* view, const QString& id)
{
    const QVariantList box = RunScript(view->page(),
                                       QStringLiteral("(function () { var e = document.getElementById('%1');"
                                                      " if (!e) return null;"
                                                      " e.scrollIntoView({block: 'center'}); var r = e.getBoundingClientRect();"
                                                      " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                           .arg(id))
                                 .toList();
    if (box.size() != 2)
        return false;
    const qreal zoom = view->zoomFactor();
    const QPoint at = view->mapToGlobal(QPoint(int(box[0].toReal() * zoom), int(box[1].toReal() * zoom)));
    // From beside, so that the page sees the pointer arrive even where the last one left it.
    QProcess::execute("xdotool", {"mousemove", QString::number(at.x() - 3), QString::number(at.y())});
    QTest::qWait(100);
    QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(200);
    QProcess::execute("xdotool", {"click", "1"});
    return true;
}
