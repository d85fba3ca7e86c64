#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <memory>

// Runs a script on the page and waits (`limitMs`, 10 s unless told) for its value. The answer lands in shared
// state: a late answer, or the empty one a page gives when it goes, never writes to a stack
// that is gone.
inline QVariant RunScript(QWebEnginePage* page, const QString& script, int limitMs = 10000)
{
    struct TAnswer {
        QVariant Value;
        bool Done = false;
    };
    auto answer = std::make_shared<TAnswer>();
    page->runJavaScript(script, [answer](const QVariant& value) {
        answer->Value = value;
        answer->Done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!answer->Done && clock.elapsed() < limitMs)
        QTest::qWait(20);
    if (!answer->Done)
        qWarning("the script did not end: %s", qPrintable(script));
    return answer->Value;
}
