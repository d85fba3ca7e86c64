#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QtTest>
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "demo_site.h"
#include "input_method.h"
#include "journal_capture.h"
#include "real_pointer.h"
#include "scanner_keys.h"
#include "window_fixture.h"
#include "window_notice.h"

namespace {

TInputMethod* gInputMethod = nullptr;

// Runs a program while this process's event loop goes on: the client takes the keys as they
// come, as it does when a person or a scanner types, not all at once when the program is done.
void RunLive(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(program, arguments);
    if (process.waitForStarted())
        finished.wait(60000);
}

void XDo(const QStringList& arguments)
{
    RunLive(QStringLiteral("xdotool"), arguments);
}

// The X server this test runs on (DISPLAY), by its command line; 0 when not found.
pid_t XServer()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (entry.toInt() <= 0 || !file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = file.readAll().split('\0');
        if (words.first().endsWith("Xvfb") && words.contains(display.toLocal8Bit()))
            return pid_t(entry.toInt());
    }
    return 0;
}

// Keys as a scanner types them: a scanner keeps its own time, so xdotool standing in for one,
// and the X server that stamps its keys with their times, run first on a busy machine (as
// root); else two strokes of a burst can be stamped further apart than a scanner sends them.
void XDoAsScanner(const QStringList& arguments)
{
    if (geteuid() != 0)
        return XDo(arguments);
    static const pid_t server = XServer();
    const sched_param first{50}, usual{0};
    if (server > 0)
        ::sched_setscheduler(server, SCHED_FIFO, &first);
    RunLive(QStringLiteral("chrt"), QStringList{"--fifo", "50", "xdotool"} + arguments);
    if (server > 0)
        ::sched_setscheduler(server, SCHED_OTHER, &usual);
}

// The X server's times of the keys this process is sent, as the X events carry them (before Qt
// makes keys of them for the client's scanner). xdotool standing in for a scanner is a program on a busy machine: when the server
// stamps two of its keys further apart than the gap (the whole machine stalled), they were no
// burst, whatever the client then did; a real scanner's keys are stamped as they come.
class TServerStrokes : public QAbstractNativeEventFilter {
public:
    void Watch() { qApp->installNativeEventFilter(this); }
    void Clear() { FTimes.clear(); }
    // How often two strokes came further apart than `gap`.
    int Pauses(std::chrono::milliseconds gap) const
    {
        int pauses = 0;
        for (qsizetype i = 1; i < FTimes.size(); ++i)
            pauses += FTimes[i] - FTimes[i - 1] > quint32(gap.count());
        return pauses;
    }
    QString Gaps() const
    {
        QStringList gaps;
        for (qsizetype i = 1; i < FTimes.size(); ++i)
            gaps << QString::number(FTimes[i] - FTimes[i - 1]);
        return gaps.join(u' ');
    }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // Not those another client sent (marked as sent): the server stamps no time on them.
        if (eventType == "xcb_generic_event_t" && (event->response_type == XCB_KEY_PRESS || event->response_type == XCB_KEY_RELEASE))
            FTimes.append(static_cast<const xcb_key_press_event_t*>(message)->time);
        return false;
    }

private:
    QList<quint32> FTimes;
};

// What the demo site's scan field received.
struct TReceived {
    QStringList Scans;                                   // the field's text at each Enter
    int Enters = 0;
    bool Composing = false;
    QString Value;                                       // the field's text now
    QStringList Others;                                  // keys that type nothing, but Enter
};

// A pseudo-terminal standing for a serial scanner: the client opens `Link`, the test writes
// the scanner's lines into the master side.
struct TSerialScanner {
    int Master = -1;
    QString Link;

    bool Plug()
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&Master, &slave, name, nullptr, nullptr) != 0)
            return false;
        ::close(slave);                                  // the client opens it by name
        QFile::remove(Link);
        return QFile::link(QString::fromLocal8Bit(name), Link);
    }
    void Unplug()
    {
        if (Master >= 0)
            ::close(Master);
        Master = -1;
    }
    bool Send(const QByteArray& bytes) const { return ::write(Master, bytes.constData(), bytes.size()) == bytes.size(); }
    ~TSerialScanner() { Unplug(); }
};

// A pseudo-terminal standing for a weighing scale: one that sends Reading every 100 ms (each
// line ended with CR LF), or one that answers each request the client writes with the next of
// Answers (the last one again and again; none: it stays silent).
struct TSerialScale : TSerialScanner {
    QByteArray Reading;
    QList<QByteArray> Answers;
    int Requests = 0;                                    // the lines the client wrote
    QTimer Clock;

    bool Start()
    {
        QObject::connect(&Clock, &QTimer::timeout, [this] {
            if (Master < 0)
                return;
            char bytes[256];
            for (ssize_t n; (n = ::read(Master, bytes, sizeof bytes)) > 0;)
                FAsked.append(bytes, n);
            for (qsizetype end; (end = FAsked.indexOf('\n')) >= 0; FAsked.remove(0, end + 1)) {
                ++Requests;
                if (!Answers.isEmpty())
                    Send((Answers.size() > 1 ? Answers.takeFirst() : Answers.first()) + "\r\n");
            }
            if (!Reading.isEmpty())
                Send(Reading + "\r\n");
        });
        Clock.start(100);
        return Replug();
    }
    // Plugged (again): the master side read without waiting.
    bool Replug()
    {
        FAsked.clear();
        return Plug() && ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK) == 0;
    }

private:
    QByteArray FAsked;
};

} // namespace

// Barcode scanners with a Chinese input method on: a scanner's burst of keys, the keys after
// its prefix, a serial scanner's lines and a scale's weight reach the site's field whole, with the real client,
// the real input method (fcitx5's pinyin) and real keys (xdotool) on the X server; a person's
// typing still goes through the input method.
class ScannerTest : public QObject {
    Q_OBJECT

    TDemoSite FSite;
    QTemporaryDir FFolder;
    TJournalCapture FJournal;
    std::unique_ptr<TWindowFixture> FFixture;
    TServerStrokes FStrokes;

    TFrmBrowser& Window() { return *FFixture->Window; }

    // The demo site's scan page in a main window with these scanners, its field clicked.
    void OpenScanPage(const TScannerSetup& scanners)
    {
        FFixture.reset();
        FFixture = std::make_unique<TWindowFixture>();
        TBrowserSetup setup = FFixture->Setup(FSite.Url);
        setup.Scanners = scanners;
        FFixture->Open(setup);
        QVERIFY(FSite.WaitFor(QStringLiteral("start-page sjnumber=") + Window().SessionNumber(), 30000));
        Window().Chromium1->load(QUrl(FSite.Url + QStringLiteral("scan.html")));
        QTRY_VERIFY_WITH_TIMEOUT(RunScript(Window().Chromium1->page(), QStringLiteral("!!document.getElementById('code')")).toBool(),
                                 20000);
        Window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Window()));
        QVERIFY(ClickElement(Window().Chromium1, QStringLiteral("code")));
        QTRY_VERIFY_WITH_TIMEOUT(RunScript(Window().Chromium1->page(), QStringLiteral("document.activeElement.id")).toString() ==
                                     QStringLiteral("code"),
                                 5000);
    }

    TReceived Received()
    {
        const QVariantMap page = RunScript(Window().Chromium1->page(),
                                           QStringLiteral("({scans: scans, enters: enters, composing: composing, "
                                                          "value: code.value, others: others})"))
                                     .toMap();
        return {page.value("scans").toStringList(), page.value("enters").toInt(), page.value("composing").toBool(),
                page.value("value").toString(), page.value("others").toStringList()};
    }

    // Turns pinyin on or off in the focused field, with the key a person uses (Ctrl+Space). The
    // input method's module may still be making the field's context with fcitx5: tried again.
    void SetPinyin(bool on)
    {
        const QString wanted = on ? QStringLiteral("2") : QStringLiteral("1");
        QElapsedTimer clock;
        clock.start();
        while (TInputMethod::Remote({}) != wanted && clock.elapsed() < 15000) {
            XDo({"key", "ctrl+space"});
            for (int i = 0; i < 10 && TInputMethod::Remote({}) != wanted; ++i)
                QTest::qWait(100);
        }
        QCOMPARE(TInputMethod::Remote({}), wanted);
    }

    // Types `keys` as a scanner (XDoAsScanner) and says what `check` finds wrong with what the
    // page then has, empty when nothing. `pauses` is how many pauses longer than the gap the keys
    // hold by design: when the server stamped more, the machine stalled the stand-in, its keys
    // were no burst, and they are typed again (up to five times) on a field made empty.
    QString TypeAsScanner(const QStringList& keys, int pauses, const std::function<QString(const TReceived&)>& check)
    {
        QString wrong;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const TReceived before = Received();
            FStrokes.Clear();
            XDoAsScanner(keys);
            wrong = check(before);
            if (wrong.isEmpty() || FStrokes.Pauses(kDefaultScannerKeyGap) <= pauses)
                break;
            qInfo("the X server stamped the stand-in's keys %s ms apart: no burst; typed again", qPrintable(FStrokes.Gaps()));
            XDo({"key", "Escape"});
            QTest::qWait(300);
            RunScript(Window().Chromium1->page(), QStringLiteral("code.value = ''"));
        }
        return wrong;
    }

    // What differs between `after` (the page after a scan) and the code and Enters it should
    // have, no composition nor other keys included; empty when nothing.
    static QString Differences(const TReceived& before, const TReceived& after, const QStringList& scans, int enters, const QString& value)
    {
        QStringList wrong;
        if (after.Scans.mid(before.Scans.size()) != scans)
            wrong << QStringLiteral("scans [%1], not [%2]").arg(after.Scans.mid(before.Scans.size()).join(u'|'), scans.join(u'|'));
        if (after.Enters - before.Enters != enters)
            wrong << QStringLiteral("%1 Enters, not %2").arg(after.Enters - before.Enters).arg(enters);
        if (after.Value != value)
            wrong << QStringLiteral("the field holds \"%1\", not \"%2\"").arg(after.Value, value);
        if (after.Composing)
            wrong << QStringLiteral("a composition is left");
        if (after.Others.size() != before.Others.size())
            wrong << QStringLiteral("other keys [%1]").arg(after.Others.mid(before.Others.size()).join(u'|'));
        return wrong.join(QStringLiteral("; "));
    }

    // Waits for the page to have seen `enters` Enters (or 3 s), then a moment more for stray keys.
    TReceived AfterEnters(int enters)
    {
        QElapsedTimer clock;
        clock.start();
        while (Received().Enters < enters && clock.elapsed() < 3000)
            QTest::qWait(50);
        QTest::qWait(300);
        return Received();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X server: scripts/test provides one");
        QVERIFY2(gInputMethod->Error.isEmpty(), qPrintable(gInputMethod->Error));
        QVERIFY2(gInputMethod->Start(), qPrintable(gInputMethod->Error));
        QVERIFY(FSite.Start());
        QVERIFY(FJournal.Start(FFolder.filePath(QStringLiteral("journal"))));
        FStrokes.Watch();
        OpenScanPage({});
    }

    // Bursts as keyboard scanners type them, 2 and 6 ms a key, each ended with Enter: exactly
    // the code and one Enter, with pinyin on as with it off, and no composition left.
    void burstsArriveWhole_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("pinyin");
        for (const bool pinyin : {true, false})
            for (const int delay : {2, 6})
                for (const char* code : {"WH01-ab12", "6901234567892", "SO-2026/0815.A"})
                    QTest::addRow("%s, %d ms, pinyin %s", code, delay, pinyin ? "on" : "off") << QString::fromLatin1(code) << delay << pinyin;
    }
    void burstsArriveWhole()
    {
        QFETCH(QString, code);
        QFETCH(int, delay);
        QFETCH(bool, pinyin);
        SetPinyin(pinyin);
        // \r is the Return key, as scanners end
        const QString wrong = TypeAsScanner({"type", "--delay", QString::number(delay), code + u'\r'}, 0, [&](const TReceived& before) {
            return Differences(before, AfterEnters(before.Enters + 1), {code}, 1, QString());
        });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A burst whose end key is a keystroke of its own, a moment after the gap, or never comes (a
    // scanner set to send no suffix): every key of the code reaches the field once and in order,
    // the end key after them. Each row runs several times: a key lost at the burst's end is a
    // race, not a rule. With a person's key just before, the scan waits for the input method to
    // answer it, and an end key that comes meanwhile waits behind the scan.
    void codesEndWhateverFollows_data()
    {
        QTest::addColumn<QString>("lead");               // a person's key 80 ms before the code
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("endAfter");               // ms after the burst's last key; 0: in the burst; -1: none
        QTest::addColumn<bool>("pinyin");
        const auto add = [](const char* lead, const char* code, int endAfter, bool pinyin) {
            const QString end = endAfter == 0 ? QStringLiteral("in the burst")
                              : endAfter < 0  ? QStringLiteral("none")
                                              : QStringLiteral("%1 ms later").arg(endAfter);
            const QString before = *lead ? QStringLiteral("%1 then ").arg(QLatin1String(lead)) : QString();
            QTest::addRow("%s%s, end %s, pinyin %s", qPrintable(before), code, qPrintable(end), pinyin ? "on" : "off")
                << QString::fromLatin1(lead) << QString::fromLatin1(code) << endAfter << pinyin;
        };
        for (const bool pinyin : {true, false}) {
            for (const int endAfter : {0, 30, 100, -1})
                for (const char* code : {"WH01-ab12", "6901234567892", "SO-2026/0815.A", "LOT-0815-qx"})
                    add("", code, endAfter, pinyin);
            for (const int endAfter : {30, 55})
                add("7", "01-ab12", endAfter, pinyin);
        }
    }
    void codesEndWhateverFollows()
    {
        QFETCH(QString, lead);
        QFETCH(QString, code);
        QFETCH(int, endAfter);
        QFETCH(bool, pinyin);
        SetPinyin(pinyin);
        // Key by key, so that one xdotool keeps the pauses to the millisecond.
        QStringList keys;
        if (!lead.isEmpty())
            keys << "key" << lead << "sleep" << "0.08";
        keys << "key" << "--delay" << "6";
        for (const QChar c : code)
            keys << (c == u'-' ? QStringLiteral("minus") : c == u'/' ? QStringLiteral("slash") : c == u'.' ? QStringLiteral("period") : QString(c));
        if (endAfter > 0)
            keys << "sleep" << QString::number(endAfter / 1000.0) << "key";
        if (endAfter >= 0)
            keys << "Return";
        const QString typed = lead + code;
        const int pauses = (lead.isEmpty() ? 0 : 1) + (endAfter > 0 ? 1 : 0);
        for (int run = 0; run < 3; ++run) {
            const QString wrong = TypeAsScanner(keys, pauses, [&](const TReceived& before) {
                if (endAfter >= 0)
                    return Differences(before, AfterEnters(before.Enters + 1), {typed}, 1, QString());
                QTest::qWait(1000);
                return Differences(before, Received(), {}, 0, typed);
            });
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            if (endAfter < 0)
                RunScript(Window().Chromium1->page(), QStringLiteral("code.value = ''"));
        }
    }

    // An input method slow to answer (fcitx5 stopped while the keys come, for seconds, as a busy
    // machine may hold it): a person's keys given to it reach the page before a scan right behind
    // them, also when the scan starts right after one of them, and a key right after the scan
    // after it.
    void scanWaitsForTheInputMethod_data()
    {
        QTest::addColumn<QString>("person");             // typed 40 ms a key, then a pause of 100 ms
        QTest::addColumn<QString>("scan");
        QTest::newRow("a person's keys, then a scan") << "WH" << "01-ab12";
        QTest::newRow("a person's key, then a scan") << "W" << "H01-ab12";
    }
    void scanWaitsForTheInputMethod()
    {
        QFETCH(QString, person);
        QFETCH(QString, scan);
        SetPinyin(false);
        const TReceived before = Received();
        gInputMethod->Hold(true);
        XDo({"type", "--delay", "40", person});
        QTest::qWait(100);
        XDoAsScanner({"type", "--delay", "2", scan + u'\r'});
        XDo({"type", "z"});
        QTest::qWait(3000);
        QCOMPARE(Received().Enters, before.Enters);
        gInputMethod->Hold(false);
        const TReceived after = AfterEnters(before.Enters + 1);
        QVERIFY2(after.Scans.mid(before.Scans.size()) == QStringList{QStringLiteral("WH01-ab12")},
                 qPrintable(QStringLiteral("scans [%1], the field \"%2\"; the journal: %3")
                                .arg(after.Scans.mid(before.Scans.size()).join(u'|'), after.Value, FJournal.Text().right(600))));
        QTRY_COMPARE_WITH_TIMEOUT(Received().Value, QStringLiteral("z"), 3000);
        QCOMPARE(Received().Enters, before.Enters + 1);
        XDo({"key", "BackSpace"});
        QTRY_COMPARE_WITH_TIMEOUT(Received().Value, QString(), 3000);
    }

    // A person's keys go through the input method as before: pinyin at a person's speed
    // composes and a space picks the first word; two keys rolled 25 ms apart compose too.
    void peopleTypeAsBefore()
    {
        SetPinyin(true);
        const TReceived before = Received();
        XDo({"type", "--delay", "150", "nihao"});
        QTest::qWait(200);
        QVERIFY(Received().Composing);
        XDo({"key", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(Received().Value, QStringLiteral("你好"), 3000);
        QVERIFY(!Received().Composing);

        XDo({"type", "--delay", "25", "ni"});
        QTRY_VERIFY_WITH_TIMEOUT(Received().Composing, 3000);
        XDo({"key", "Escape"});
        QTRY_VERIFY_WITH_TIMEOUT(!Received().Composing, 3000);
        QCOMPARE(Received().Value, QStringLiteral("你好"));
        QCOMPARE(Received().Enters, before.Enters);
        XDo({"key", "ctrl+a", "BackSpace"});
        QTRY_COMPARE_WITH_TIMEOUT(Received().Value, QString(), 3000);
    }

    // A scanner programmed with a prefix: after F12 its keys come at 20 ms, slower than any
    // burst, and still arrive whole with pinyin on; the page never sees the prefix.
    void prefixedCodesArriveWhole()
    {
        TScannerSetup scanners;
        scanners.KeyGap = std::chrono::milliseconds(0);
        scanners.Prefix.Key = QStringLiteral("F12");
        OpenScanPage(scanners);
        SetPinyin(true);
        for (const QString& code : {QStringLiteral("WH01-ab12"), QStringLiteral("SO-2026/0815.A")}) {
            const TReceived before = Received();
            XDoAsScanner({"key", "F12", "type", "--delay", "20", code + u'\r'});
            const TReceived after = AfterEnters(before.Enters + 1);
            QCOMPARE(after.Scans.mid(before.Scans.size()), QStringList{code});
            QCOMPARE(after.Enters, before.Enters + 1);
            QVERIFY(!after.Composing);
            QCOMPARE(after.Others.mid(before.Others.size()), QStringList());
        }
        OpenScanPage({});
    }

    // A serial scanner (a pseudo-terminal): its lines are typed into the field with Enter, GBK
    // text with Chinese included; unplugged and plugged again, it is opened again; a line while
    // no field of the site has the focus, or one that is not GBK, is dropped and journaled
    // without the code.
    void serialScannerLines()
    {
        TSerialScanner scanner;
        scanner.Link = FFolder.filePath(QStringLiteral("ttyACM0"));
        QVERIFY(scanner.Plug());
        TScannerSetup scanners;
        scanners.Ports = QStringList{scanner.Link};
        scanners.Encoding = QStringLiteral("GBK");
        OpenScanPage(scanners);
        QTRY_VERIFY_WITH_TIMEOUT(FJournal.Text().contains(QStringLiteral("scanner port %1 open").arg(scanner.Link)), 15000);
        SetPinyin(true);

        QStringEncoder gbk("GBK");
        const QString chinese = QStringLiteral("批次-华东仓-01");
        QVERIFY(scanner.Send("6901234567892\r\n"));
        QVERIFY(scanner.Send(QByteArray(gbk(chinese)) + "\r"));
        TReceived received = AfterEnters(2);
        QCOMPARE(received.Scans.mid(received.Scans.size() - 2), (QStringList{QStringLiteral("6901234567892"), chinese}));
        QVERIFY(!received.Composing);

        scanner.Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(FJournal.Text().contains(QStringLiteral("scanner port %1 lost").arg(scanner.Link)), 15000);
        QVERIFY(scanner.Plug());
        QTRY_VERIFY_WITH_TIMEOUT(FJournal.Text().count(QStringLiteral("scanner port %1 open").arg(scanner.Link)) == 2, 15000);
        QVERIFY(scanner.Send("WH01-ab12\n"));
        received = AfterEnters(received.Enters + 1);
        QCOMPARE(received.Scans.last(), QStringLiteral("WH01-ab12"));

        const int enters = received.Enters;
        QVERIFY(scanner.Send("WH\xd6\r"));              // the last character cut off
        QTRY_VERIFY_WITH_TIMEOUT(FJournal.Text().contains(QStringLiteral("scanner port %1: a line of 3 bytes dropped: it is not GBK text")
                                                               .arg(scanner.Link)),
                                 15000);
        RunScript(Window().Chromium1->page(), QStringLiteral("code.blur()"));
        // The page tells the client in its own time that no field has the focus (seen late on a
        // busy machine): the code comes once the client knows.
        QTRY_VERIFY_WITH_TIMEOUT(!TScanTarget(Window().Chromium1).FieldHasFocus(), 15000);
        QVERIFY(scanner.Send("SECRET-CODE-42\r"));
        QTRY_VERIFY_WITH_TIMEOUT(
            FJournal.Text().contains(
                QStringLiteral("scanner port %1: a code of 14 characters dropped: no field of the site has the focus").arg(scanner.Link)),
            15000);
        QTest::qWait(300);
        QCOMPARE(Received().Enters, enters);
        QVERIFY(!FJournal.Text().contains(QStringLiteral("SECRET")));
        OpenScanPage({});
    }

    // A scale that sends its readings all along: its key in the field types nothing while the
    // weight moves, then the stable weight, in the site's unit and with its end key, past the
    // input method; the page never sees the key.
    void scaleTypesTheStableWeight_data()
    {
        QTest::addColumn<bool>("pinyin");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("endKey");
        QTest::addColumn<QString>("typed");
        QTest::newRow("kg, pinyin on") << true << "kg" << 0 << "1.234";
        QTest::newRow("g, then Enter, pinyin off") << false << "g" << int(Qt::Key_Return) << "1234";
    }
    void scaleTypesTheStableWeight()
    {
        QFETCH(bool, pinyin);
        QFETCH(QString, unit);
        QFETCH(int, endKey);
        QFETCH(QString, typed);
        TSerialScale scale;
        scale.Link = FFolder.filePath(QStringLiteral("ttyUSB0"));
        scale.Reading = "US,GS,+0001.180kg";
        QVERIFY(scale.Start());
        TScannerSetup scanners;
        scanners.Scale.Port = scale.Link;
        scanners.Scale.Unit = unit;
        scanners.Scale.EndKey = endKey;
        OpenScanPage(scanners);
        QTRY_VERIFY_WITH_TIMEOUT(FJournal.Text().contains(QStringLiteral("scale port %1 open").arg(scale.Link)), 5000);
        SetPinyin(pinyin);

        const TReceived before = Received();
        XDo({"key", "F9"});
        QTest::qWait(1000);
        QCOMPARE(Received().Value, QString());
        scale.Reading = "ST,GS,+0001.234kg";
        const TReceived after = endKey ? AfterEnters(before.Enters + 1) : (QTest::qWait(1500), Received());
        QCOMPARE(endKey ? after.Scans.last() : after.Value, typed);
        QCOMPARE(after.Enters, before.Enters + (endKey ? 1 : 0));
        QVERIFY(!after.Composing);
        QCOMPARE(after.Others, before.Others);
        QVERIFY(FJournal.Text().contains(QStringLiteral("scale: %1 %2 typed").arg(typed, unit)));
        OpenScanPage({});
    }

    // What types nothing, each said over the page and in the journal: an overload, a weight below
    // zero or under the scale's range, and lines that are no weight (noise, a line cut short).
    void scaleTypesNoWrongWeight()
    {
        const qsizetype from = FJournal.Text().size();
        TSerialScale scale;
        scale.Link = FFolder.filePath(QStringLiteral("ttyUSB0"));
        QVERIFY(scale.Start());
        TScannerSetup scanners;
        scanners.Scale.Port = scale.Link;
        OpenScanPage(scanners);
        QTRY_VERIFY_WITH_TIMEOUT(FJournal.Text().contains(QStringLiteral("scale port %1 open").arg(scale.Link)), 5000);
        SetPinyin(true);
        const struct {
            QByteArray Reading;
            QString Journal;
            QString Told;
        } cases[] = {{"OL,GS,+9999.999kg", "scale: overload", "秤超载，未输入重量"},
                     {"ST,NT,-0000.120kg", "scale: negative weight (-0.120 kg)", "秤的读数为负，未输入重量"},
                     {"S -", "scale: under its range", "秤的读数低于量程，未输入重量"},
                     {"\xff\xfe\x01 1.2\r\nST,GS,+00", "scale: no stable weight in 3 s", "秤的读数 3 秒内没有稳定，未输入重量"}};
        for (const auto& wrong : cases) {
            scale.Reading = wrong.Reading;
            QTest::qWait(1200);                          // the reading before is no longer the scale's latest
            const qsizetype journaled = FJournal.Text().count(wrong.Journal);
            XDo({"key", "F9"});
            QTRY_VERIFY2_WITH_TIMEOUT(FJournal.Text().count(wrong.Journal) == journaled + 1, qPrintable(wrong.Journal), 5000);
            const TWindowNotice* notice = Window().Chromium1->WindowNotice();
            QVERIFY2(notice && notice->isVisible() && notice->text() == wrong.Told, qPrintable(wrong.Journal));
            QCOMPARE(Received().Value, QString());
        }
        QVERIFY(!FJournal.Text().mid(from).contains(QStringLiteral("typed")));
        OpenScanPage({});
    }

    // A scale that answers when asked: asked again while its answer moves, its stable weight
    // typed, then Tab. Silent, or unplugged, it is said to give no answer; plugged back, it is
    // opened again and weighs as before.
    void scaleAnswersWhenAsked()
    {
        const qsizetype from = FJournal.Text().size();
        TSerialScale scale;
        scale.Link = FFolder.filePath(QStringLiteral("ttyUSB0"));
        scale.Answers = {"S D      0.480 kg", "S D      0.497 kg", "S S      0.500 kg"};
        QVERIFY(scale.Start());
        TScannerSetup scanners;
        scanners.Scale.Port = scale.Link;
        scanners.Scale.Request = "SI\r\n";
        scanners.Scale.EndKey = Qt::Key_Tab;
        OpenScanPage(scanners);
        QTRY_VERIFY_WITH_TIMEOUT(FJournal.Text().contains(QStringLiteral("scale port %1 open").arg(scale.Link)), 5000);
        SetPinyin(true);
        XDo({"key", "F9"});
        QTRY_COMPARE_WITH_TIMEOUT(Received().Value, QStringLiteral("0.500"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(Received().Others, QStringList{QStringLiteral("Tab")}, 3000);
        QCOMPARE(scale.Requests, 3);

        const auto weighs = [&](const QString& journal) {
            RunScript(Window().Chromium1->page(), QStringLiteral("code.value = ''"));
            QVERIFY(ClickElement(Window().Chromium1, QStringLiteral("code")));
            QTRY_COMPARE_WITH_TIMEOUT(RunScript(Window().Chromium1->page(), QStringLiteral("document.activeElement.id")).toString(),
                                      QStringLiteral("code"), 5000);
            const qsizetype journaled = FJournal.Text().count(journal);
            XDo({"key", "F9"});
            QTRY_VERIFY2_WITH_TIMEOUT(FJournal.Text().count(journal) == journaled + 1, qPrintable(journal), 5000);
        };
        scale.Answers.clear();
        weighs(QStringLiteral("scale: no answer from %1\n").arg(scale.Link));
        QCOMPARE(Received().Value, QString());

        scale.Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(FJournal.Text().contains(QStringLiteral("scale port %1 lost").arg(scale.Link)), 5000);
        weighs(QStringLiteral("scale: no answer from %1: the port is not open").arg(scale.Link));
        QCOMPARE(Received().Value, QString());
        scale.Answers = {"S S      2.000 kg"};
        QVERIFY(scale.Replug());
        QTRY_VERIFY_WITH_TIMEOUT(FJournal.Text().mid(from).count(QStringLiteral("scale port %1 open").arg(scale.Link)) == 2, 5000);
        weighs(QStringLiteral("scale: 2.000 kg typed"));
        QTRY_COMPARE_WITH_TIMEOUT(Received().Value, QStringLiteral("2.000"), 5000);
        OpenScanPage({});
    }

    void cleanupTestCase()
    {
        FFixture.reset();
    }
};

int main(int argc, char** argv)
{
    // The input method's bus comes before the application, which connects to it as it starts.
    TInputMethod inputMethod;
    gInputMethod = &inputMethod;
    inputMethod.StartBus();
    std::optional<TScannerKeys::TFront> scannerKeys(std::in_place);   // as the client makes its application
    QApplication app(argc, argv);
    scannerKeys.reset();
    ScannerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "scanner_test.moc"
