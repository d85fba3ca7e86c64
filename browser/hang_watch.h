#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <chrono>

class QLabel;
class QPushButton;
class QWebEnginePage;
class TErpPage;

// When a page that stopped answering is told, and when it is reloaded with nobody choosing.
struct THangTimes {
    std::chrono::milliseconds Notice{10000};
    std::chrono::milliseconds Reload{60000};             // 0: never by itself
};

// What shows over a page that stopped answering: what happened, what reloading loses, and the
// choice between 等待 and 重新加载.
class THangNotice : public QFrame {
    Q_OBJECT
public:
    explicit THangNotice(QWidget* view);

    void Show(const QString& text);

    QLabel* Text;
    QPushButton* Wait;                                   // "等待"
    QPushButton* Reload;                                 // "重新加载"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
};

// Watches a page's renderer for answering: the page is asked a trivial question in a world of
// the client's own every second, which a renderer answers at once unless its page's script
// holds it (an endless loop, a long synchronous job). Unanswered for the notice time, the page's
// view shows a THangNotice; an answer takes it away. Reload, or the reload time passing with
// nobody choosing, ends the renderer's process: the page's view then brings it back (the view
// asks EndedAsStuck() when its renderer goes). Waiting asks again after another notice time.
// A page whose own dialog waits for the user is not judged: its renderer waits too.
class THangWatch : public QObject {
    Q_OBJECT
public:
    THangWatch(TErpPage* page, THangTimes times);
    ~THangWatch() override;

    // The watch of `page`, if it has one.
    static THangWatch* OfPage(const QWebEnginePage* page);
    // Whether the page's renderer went because a watch (this or another page's sharing the
    // process) ended it as stuck.
    bool EndedAsStuck() const;
    // The notice while it shows, else none.
    THangNotice* Notice() const;

Q_SIGNALS:
    // The page was told to have stopped answering (its notice is over its view).
    void Told();

private:
    void Tick();
    void Answered();
    void ShowNotice();
    void HideNotice();
    // Ends the stuck renderer; `how` is what the journal says led to it.
    void EndRenderer(const QString& how);
    QString Address() const;
    // How long the page has gone unanswered, in whole seconds, as the journal says it.
    QString Silence() const;

    TErpPage* FPage;
    THangTimes FTimes;
    QTimer FTimer;
    QElapsedTimer FSinceTick;
    qint64 FPid = 0;                                     // the page's renderer when last seen
    int FOutstanding = 0;                                // questions asked since the last answer
    qint64 FSilentMs = 0;                                // how long they have gone unanswered
    qint64 FNextNoticeMs;                                // FSilentMs at which the notice shows (again, after 等待)
    qint64 FNoticeAtMs = -1;                             // FSilentMs when the notice appeared; -1: none shows
    QPointer<THangNotice> FNotice;
};
