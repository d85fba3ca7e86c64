/*
 * Keeps the client's health in one file as Prometheus text. TMetrics listens to the event log, and
 * each event, whatever thread it comes from, is handed to the object's own thread. There it is
 * turned into a full label set and counted, and sign-in and page times are noted. Two timers call
 * Write: a single-shot one, started at construction and by the first change of a burst, and one
 * that fires every minute. Write renders Text, which reads memory from /proc on every call, and
 * replaces the file in one step.
 */
#include "metrics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <QWebEngineProfile>
#include <qtwebenginecoreglobal.h>

namespace {
// All events within these 2 s of the first change are written together, by the one run of the
// single-shot timer.
constexpr int kSoonMs = 2000;
// Memory is measured only when the file is written, so this is how old its figures can get.
constexpr int kMinuteMs = 60000;

// The fields a count is told apart by: few values each, never an address or a session.
constexpr const char* kLabelFields[] = {"QUORVEL_RESULT", "QUORVEL_CAUSE", "QUORVEL_QUEUE", "QUORVEL_STATE", "QUORVEL_PORT"};

// A label's value as the text format writes it.
QString Escaped(QString value)
{
    // Backslashes are doubled first; done later, they would double the ones that the quote and
    // newline replacements add. For example, a"b is written a\"b.
    return value.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'\n', QStringLiteral("\\n"));
}

// The proportional memory of a process (what it alone holds, and its share of what it shares),
// in bytes; 0 when it is gone.
qint64 ProportionalMemory(const QString& pid)
{
    // smaps_rollup sums every mapping of the process. A process that ends between being listed and
    // being read fails to open and counts 0.
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    // For "Pss:   2048 kB", mid(4) and trimmed give "2048 kB", whose first word is 2048; times
    // 1024 that is 2097152 bytes. A number that does not parse counts 0.
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// The client's own process, and the engine's processes under it (the kernel's list of each
// process's children, walked down the tree).
QPair<qint64, qint64> Memory()
{
    // The walk starts at this process, whose own PSS is read last and kept out of the engine's
    // sum.
    const QString self = QString::number(QCoreApplication::applicationPid());
    qint64 engine = 0;
    QStringList parents{self};
    // Breadth first: each child found is both summed and queued, so grandchildren and deeper
    // descendants are counted too.
    while (!parents.isEmpty()) {
        const QString parent = parents.takeFirst();
        // The kernel lists children per thread, so every task directory of the parent is read.
        for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(parent)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(parent, task));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            // The file holds PIDs separated by spaces; empty pieces, such as one after a trailing
            // space, are skipped.
            for (const QByteArray& child : children.readAll().split(' ')) {
                if (child.trimmed().isEmpty())
                    continue;
                engine += ProportionalMemory(QString::fromLatin1(child.trimmed()));
                parents.append(QString::fromLatin1(child.trimmed()));
            }
        }
    }
    return {ProportionalMemory(self), engine};
}
} // namespace

// Any value outside the listed kinds falls through to "other", so its count is still kept under a
// name.
QString EventName(TEvent event)
{
    switch (event) {
    case TEvent::SignIn: return QStringLiteral("sign_in");
    case TEvent::SiteUnreachable: return QStringLiteral("site_unreachable");
    case TEvent::PageLoaded: return QStringLiteral("page_loaded");
    case TEvent::ServerCertificate: return QStringLiteral("server_certificate_refused");
    case TEvent::ClientCertificate: return QStringLiteral("client_certificate");
    case TEvent::RendererStopped: return QStringLiteral("renderer_stopped");
    case TEvent::PageNotAnswering: return QStringLiteral("page_not_answering");
    case TEvent::SessionRenewed: return QStringLiteral("session_renewed");
    case TEvent::WindowRefused: return QStringLiteral("window_refused");
    case TEvent::DesktopBrowser: return QStringLiteral("desktop_browser");
    case TEvent::ContentRefused: return QStringLiteral("content_refused");
    case TEvent::Permission: return QStringLiteral("permission");
    case TEvent::Download: return QStringLiteral("download");
    case TEvent::Print: return QStringLiteral("print");
    case TEvent::Scanner: return QStringLiteral("scanner");
    case TEvent::Scale: return QStringLiteral("scale");
    case TEvent::Closing: return QStringLiteral("closing");
    case TEvent::Kiosk: return QStringLiteral("kiosk");
    case TEvent::Settings: return QStringLiteral("settings");
    case TEvent::Client: return QStringLiteral("client");
    }
    return QStringLiteral("other");
}

QString MetricsPath(const QString& setting, const QString& user)
{
    // Every "%u" is replaced, not only the first: "/run/m/%u.prom" with user kiosk1 gives
    // "/run/m/kiosk1.prom". A setting without "%u" gives the same path for every user.
    return QString(setting).replace(QStringLiteral("%u"), user);
}

TMetrics::TMetrics(const QString& path, QObject* parent)
    : QObject(parent), FPath(path)
{
    // The listener lives as long as the object; its handle is kept so that the destructor can
    // remove it.
    FListener = AddEventListener([this](TEventLevel level, TEvent event, const QString&, const QList<TEventField>& fields) {
        Heard(level, event, fields);
    });
    // FSoon is also started below, so the first file appears 2 s after construction, before any
    // event. FMinute repeats for the object's whole life.
    FSoon.setSingleShot(true);
    FSoon.setInterval(kSoonMs);
    connect(&FSoon, &QTimer::timeout, this, &TMetrics::Write);
    FMinute.setInterval(kMinuteMs);
    connect(&FMinute, &QTimer::timeout, this, &TMetrics::Write);
    FMinute.start();
    FSoon.start();
}

TMetrics::~TMetrics()
{
    RemoveEventListener(FListener);
}

// invokeMethod with a functor runs it at once when called on the object's thread and queues it
// otherwise. The fields are copied into the lambda, so they outlive the caller's list.
void TMetrics::Heard(TEventLevel, TEvent event, const QList<TEventField>& fields)
{
    // Noted on any thread (a print's end comes from a worker): counted on the client's.
    QMetaObject::invokeMethod(this, [this, event, fields] {
        // Every count carries every label, empty where the event names none: one label set for the family.
        QString labels = QStringLiteral("event=\"%1\"").arg(EventName(event));
        // For a sign-in whose QUORVEL_RESULT is "answered", the key becomes
        // event="sign_in",result="answered",cause="",queue="",state="",port="".
        for (const char* name : kLabelFields) {
            QString value;
            // If a field is given twice, the last one wins.
            for (const TEventField& field : fields)
                if (qstrcmp(field.Name, name) == 0)
                    value = field.Value;
            // name + 8 skips "QUORVEL_", so QUORVEL_RESULT becomes the label result.
            labels += QStringLiteral(",%1=\"%2\"").arg(QString::fromLatin1(name + 8).toLower(), Escaped(value));
        }
        // The key is the whole label text, and QMap keeps keys sorted, so the counts print in a
        // stable order.
        FEvents[labels] += 1;
        if (event == TEvent::SignIn) {
            FLastSignIn = QDateTime::currentDateTimeUtc();
            // A sign-in notes its time whatever its result. Without a QUORVEL_RESULT field, the
            // answered flag keeps its previous value.
            for (const TEventField& field : fields)
                if (qstrcmp(field.Name, "QUORVEL_RESULT") == 0)
                    FLastSignInAnswered = field.Value == QLatin1String("answered");
        } else if (event == TEvent::PageLoaded) {
            FLastPage = QDateTime::currentDateTimeUtc();
        }
        // Restarting only an idle timer means a steady stream of events cannot keep pushing the
        // write back.
        if (!FSoon.isActive())
            FSoon.start();
    });
}

QString TMetrics::Text() const
{
    // The text is built anew on each call, and Memory walks /proc each time.
    QString text;
    const auto family = [&text](const char* name, const char* type, const char* help) {
        text += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n").arg(QLatin1String(name), QLatin1String(help), QLatin1String(type));
    };
    // Milliseconds become seconds with three decimals: 12345 ms gives "12.345".
    const auto seconds = [](const QDateTime& time) { return QString::number(time.toMSecsSinceEpoch() / 1000.0, 'f', 3); };
    family("quorvel_erp_info", "gauge", "The client's version, the Debian release, Qt's and the browser engine's versions.");
    text += QStringLiteral("quorvel_erp_info{version=\"%1\",debian=\"%2\",qt=\"%3\",engine=\"%4\"} 1\n")
                .arg(QLatin1String(QUORVEL_VERSION), Escaped(QSysInfo::productVersion()), QLatin1String(qVersion()),
                     QLatin1String(qWebEngineChromiumVersion()));
    family("quorvel_erp_start_time_seconds", "gauge", "When the client started, in seconds since 1970.");
    text += QStringLiteral("quorvel_erp_start_time_seconds %1\n").arg(seconds(FStarted));
    // This family's header is written even before any event, with no samples under it.
    family("quorvel_erp_events_total", "counter",
           "Events since the client started, by kind (event) and what they name: result, cause, print queue, serial port and its state.");
    for (auto count = FEvents.cbegin(); count != FEvents.cend(); ++count)
        text += QStringLiteral("quorvel_erp_events_total{%1} %2\n").arg(count.key()).arg(count.value());
    // The sign-in and page families appear only once such an event has been seen, rather than
    // showing a time of 0.
    if (FLastSignIn.isValid()) {
        family("quorvel_erp_last_sign_in_time_seconds", "gauge", "When the last sign-in ended, in seconds since 1970.");
        text += QStringLiteral("quorvel_erp_last_sign_in_time_seconds %1\n").arg(seconds(FLastSignIn));
        family("quorvel_erp_last_sign_in_answered", "gauge", "1 when the site answered the last sign-in, 0 when it did not.");
        text += QStringLiteral("quorvel_erp_last_sign_in_answered %1\n").arg(FLastSignInAnswered ? 1 : 0);
    }
    if (FLastPage.isValid()) {
        family("quorvel_erp_last_page_load_time_seconds", "gauge", "When a page of the site last came in, in seconds since 1970.");
        text += QStringLiteral("quorvel_erp_last_page_load_time_seconds %1\n").arg(seconds(FLastPage));
    }
    const auto [own, engine] = Memory();
    family("quorvel_erp_memory_bytes", "gauge", "Proportional memory (PSS) of the client's own process and of the engine's processes.");
    text += QStringLiteral("quorvel_erp_memory_bytes{process=\"client\"} %1\nquorvel_erp_memory_bytes{process=\"engine\"} %2\n").arg(own).arg(engine);
    return text;
}

void TMetrics::Write()
{
    // Written whole under another name and renamed: the collector never reads half a file.
    QSaveFile file(FPath);
    QString problem;
    // The folder is made on every write, so a folder removed while the client runs comes back at
    // the next write.
    if (!QDir().mkpath(QFileInfo(FPath).path()))
        problem = QStringLiteral("cannot make its folder");
    else if (!file.open(QIODevice::WriteOnly))
        problem = file.errorString();
    else if (file.write(Text().toUtf8()) < 0 || !file.commit())
        problem = file.errorString();
    if (problem.isEmpty()) {
        // A success re-arms the warning, so a failure after a good write is journalled again.
        FToldFailure = false;
        return;
    }
    // std::exchange sets the flag and returns its old value, so only the first failure of a run is
    // logged, not one a minute.
    if (!std::exchange(FToldFailure, true))
        LogEvent(TEventLevel::Warning, TEvent::Settings, QStringLiteral("metrics not written to %1: %2 (MetricsFile)").arg(FPath, problem),
                 {{"QUORVEL_FILE", FPath}});
}
