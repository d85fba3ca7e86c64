// A working day, compressed: the client driven with real pointer and key input (xdotool) on
// the demo site's table pages, beside a bare QWebEngineView that makes the same navigations
// at the same time, with the memory and resources of both sampled as they go.
//
//   soak_bench CLIENT BARE_VIEW [--rounds=N] [--minutes=M] [--navigations=N] [--popups=N]
//                               [--kills=N] [--every=SECONDS] [--samples=FILE]
//
// A round is a block of navigations (a click on the next table in each program, in turn),
// then a block of document popups in the client alone: each saved through the real save
// dialog, its completion message answered, with a refused window.open click after each.
// The page's own timer asks for a window every 10 s throughout. Renderer kills (--kills), in
// both programs at once, are spread over the rounds. With --minutes, rounds go on until that
// much time has passed.
// Needs an X server with two screens of the same size (run-soak-bench starts one): the client
// on the first, the bare view on the second.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>

#include "bench_support.h"

namespace {

// ---- processes -----------------------------------------------------------------------------

struct TProcess {
    qint64 Pid;
    bool Renderer;
};

// Every process below `root`. The engine's renderers are forked by its zygote processes, the
// root's children, and carry the zygote's command line: what lies below a child is a renderer.
QList<TProcess> Descendants(qint64 root)
{
    const QHash<qint64, QList<qint64>> children = ChildrenByParent();
    QList<TProcess> tree;
    for (qint64 child : children.value(root)) {
        tree.append({child, false});
        QList<qint64> below = children.value(child);
        while (!below.isEmpty()) {
            const qint64 pid = below.takeFirst();
            tree.append({pid, true});
            below += children.value(pid);
        }
    }
    return tree;
}

// ---- X input -------------------------------------------------------------------------------

// xdotool on X screen `display` (":N.S").
QString Xdotool(const QString& display, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList WindowsOf(const QString& display, qint64 pid)
{
    const QString found = Xdotool(display, {"search", "--onlyvisible", "--pid", QString::number(pid)});
    return found.isEmpty() ? QStringList{} : found.split(u'\n');
}

struct TRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

TRect GeometryOf(const QString& display, const QString& window)
{
    TRect rect;
    for (const QString& line : Xdotool(display, {"getwindowgeometry", "--shell", window}).split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith("X="))
            rect.X = value.toInt();
        else if (line.startsWith("Y="))
            rect.Y = value.toInt();
        else if (line.startsWith("WIDTH="))
            rect.Width = value.toInt();
        else if (line.startsWith("HEIGHT="))
            rect.Height = value.toInt();
    }
    return rect;
}

// ---- the run -------------------------------------------------------------------------------

// One program under test with the demo site it browses.
struct TSubject {
    QString Name;
    QProcess Site;
    QString SiteLog;
    QString Url;
    QString Display;                                     // its own X screen, of the other's size
    QProcess Program;
    QString Window;
    TRect Geometry;

    int Count(const QString& what)
    {
        SiteLog += QString::fromUtf8(Site.readAllStandardOutput());
        return SiteLog.count(what);
    }
    // Clicks the bar's link at `fraction` of the window's width, the pointer at rest on it first
    // as a hand's is: the page tells the link under the pointer a moment after it arrives.
    void Click(double fraction)
    {
        Xdotool(Display, {"mousemove", "--screen", Display.section(u'.', 1), QString::number(Geometry.X + int(Geometry.Width * fraction)),
                 QString::number(Geometry.Y + 45), "sleep", "0.2", "click", "1"});
    }
};

struct TSample {
    double Seconds = 0;
    int Navigations = 0;
    int Popups = 0;
    double MainMiB = 0, MainAnonymousMiB = 0, RendererMiB = 0, HelpersMiB = 0;
    qint64 Threads = 0, Descriptors = 0, Windows = 0, Processes = 0;
};

TSample Measure(const QString& display, qint64 pid)
{
    TSample s;
    s.MainMiB = PssKiB(pid) / 1024.0;
    s.MainAnonymousMiB = ProcNumber(pid, "smaps_rollup", "Anonymous") / 1024.0;
    s.Threads = ProcNumber(pid, "status", "Threads");
    s.Descriptors = QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    s.Windows = WindowsOf(display, pid).size();
    const QList<TProcess> tree = Descendants(pid);
    s.Processes = tree.size();
    for (const TProcess& child : tree)
        (child.Renderer ? s.RendererMiB : s.HelpersMiB) += PssKiB(child.Pid) / 1024.0;
    return s;
}

QElapsedTimer gClock;
std::function<void()> gOnTick;

// Waits while keeping the periodic samples going; true once `done` holds.
bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QThread::msleep(25);
        QCoreApplication::processEvents();
        gOnTick();
    }
    return true;
}

void Pause(int ms)
{
    WaitFor([] { return false; }, ms);
}

// What the run started, ended by Fail as well.
QList<QProcess*> gStarted;

[[noreturn]] void Fail(const QString& what)
{
    std::fprintf(stderr, "soak_bench: %s\n", qPrintable(what));
    for (QProcess* process : gStarted) {
        process->kill();
        process->waitForFinished(5000);
    }
    std::exit(1);
}

void PrintSlope(const char* what, const QList<double>& growth)
{
    if (growth.isEmpty())
        return;
    std::printf("%-44s median %+7.1f MB   largest %+7.1f MB   over %lld blocks\n", what, Median(growth),
                *std::max_element(growth.begin(), growth.end()), qlonglong(growth.size()));
}

int Option(const QStringList& arguments, const QString& name, int fallback)
{
    for (const QString& argument : arguments)
        if (argument.startsWith("--" + name + "="))
            return argument.section(u'=', 1).toInt();
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: soak_bench CLIENT BARE_VIEW [--rounds=N] [--minutes=M] [--navigations=N] "
                             "[--popups=N] [--kills=N] [--every=SECONDS] [--samples=FILE]\n");
        return 2;
    }
    const int minutes = Option(arguments, "minutes", 0);
    const int rounds = minutes > 0 ? 1 << 20 : Option(arguments, "rounds", 4);
    const int navigationsPerBlock = Option(arguments, "navigations", 50);
    const int popupsPerBlock = Option(arguments, "popups", 10);
    const int kills = Option(arguments, "kills", 2);
    const int everySeconds = Option(arguments, "every", 10);
    QString samplesPath;
    for (const QString& argument : arguments)
        if (argument.startsWith("--samples="))
            samplesPath = argument.section(u'=', 1);

    TSubject ours;
    ours.Name = "quorvel-erp";
    TSubject bare;
    bare.Name = "bare QWebEngineView";
    QTemporaryDir saved;
    QTemporaryDir home;
    for (TSubject* s : {&ours, &bare}) {
        gStarted << &s->Site << &s->Program;
        s->Site.start(DEMO_SITE_PATH, {"0", "--tables"});
        if (!s->Site.waitForReadyRead(10000))
            Fail("the demo site did not start");
        s->Url = QString::fromUtf8(s->Site.readLine()).section(u' ', -1).trimmed();
    }
    // The client keeps its cache and settings in a home of its own, as a fresh user's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.remove("XDG_CACHE_HOME");
    environment.remove("XDG_CONFIG_HOME");
    environment.remove("XDG_DATA_HOME");
    // Each on an X screen of its own, of the same size, which each fills as the client does on a
    // terminal (the engine's memory grows with the window's area).
    const QString display = qEnvironmentVariable("DISPLAY").section(u'.', 0, 0);
    ours.Display = display + ".0";
    bare.Display = display + ".1";
    QProcessEnvironment bareEnvironment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", ours.Display);
    bareEnvironment.insert("DISPLAY", bare.Display);
    ours.Program.setProcessEnvironment(environment);
    bare.Program.setProcessEnvironment(bareEnvironment);
    ours.Program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bare.Program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ours.Program.start(arguments[1], {ours.Url});
    bare.Program.start(arguments[2], {bare.Url});

    gClock.start();
    gOnTick = [] {};
    for (TSubject* s : {&ours, &bare}) {
        if (!WaitFor([s] { return s->Count("ready sjnumber=table") > 0; }, 60000))
            Fail(s->Name + " never loaded its first page");
        if (!WaitFor([s] { return !WindowsOf(s->Display, s->Program.processId()).isEmpty(); }, 10000))
            Fail(s->Name + " shows no window");
        s->Window = WindowsOf(s->Display, s->Program.processId()).first();
        Pause(300);
        s->Geometry = GeometryOf(s->Display, s->Window);
    }
    if (ours.Geometry.Width != bare.Geometry.Width || ours.Geometry.Height != bare.Geometry.Height)
        Fail(QStringLiteral("the windows differ in size: %1x%2 and %3x%4")
                 .arg(ours.Geometry.Width).arg(ours.Geometry.Height).arg(bare.Geometry.Width).arg(bare.Geometry.Height));

    // The document as the site sends it, to compare each saved copy with.
    QProcess curl;
    curl.start("curl", {"-s", ours.Url + "files/sales-report.xlsx"});
    curl.waitForFinished(10000);
    const QByteArray expected = curl.readAllStandardOutput();
    if (expected.isEmpty())
        Fail("cannot fetch the document for comparison");

    int navigations = 0, popups = 0, refused = 0, killed = 0, badFiles = 0, missedClicks = 0;
    QFile samples(samplesPath);
    if (!samplesPath.isEmpty()) {
        if (!samples.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Fail("cannot write " + samplesPath);
        samples.write("seconds,program,navigations,popups,main_mib,main_anonymous_mib,renderer_mib,helpers_mib,threads,fds,windows,processes\n");
    }
    const auto sample = [&](TSubject& s) {
        TSample m = Measure(s.Display, s.Program.processId());
        m.Seconds = gClock.elapsed() / 1000.0;
        m.Navigations = navigations;
        m.Popups = &s == &ours ? popups : 0;
        if (samples.isOpen()) {
            samples.write(QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12\n")
                              .arg(m.Seconds, 0, 'f', 1).arg(s.Name).arg(m.Navigations).arg(m.Popups)
                              .arg(m.MainMiB, 0, 'f', 1).arg(m.MainAnonymousMiB, 0, 'f', 1).arg(m.RendererMiB, 0, 'f', 1).arg(m.HelpersMiB, 0, 'f', 1)
                              .arg(m.Threads).arg(m.Descriptors).arg(m.Windows).arg(m.Processes)
                              .toUtf8());
            samples.flush();
        }
        return m;
    };
    qint64 nextSample = 0;
    gOnTick = [&] {
        if (gClock.elapsed() < nextSample)
            return;
        nextSample = gClock.elapsed() + everySeconds * 1000;
        sample(ours);
        sample(bare);
    };

    // What a program holds at a block's edge: the least of five samples over four seconds. The
    // engine's frame buffers come and go in its main process (6.1 MiB each at 1600x1000), and
    // one sample would count whichever were there at that moment.
    const auto settled = [&](TSubject& s) {
        TSample least = sample(s);
        for (int i = 0; i < 4; ++i) {
            Pause(1000);
            const TSample m = sample(s);
            least.MainMiB = std::min(least.MainMiB, m.MainMiB);
            least.MainAnonymousMiB = std::min(least.MainAnonymousMiB, m.MainAnonymousMiB);
        }
        return least;
    };

    Pause(2000);
    struct TBlock {
        bool Popups;
        TSample OursBefore, OursAfter, BareBefore, BareAfter;
    };
    QList<TBlock> blocks;
    const auto endBlock = [&](TBlock& block) {
        Pause(1000);  // what the last action started settles
        block.OursAfter = settled(ours);
        block.BareAfter = settled(bare);
        blocks.append(block);
    };
    const TSample oursStart = settled(ours);
    const TSample bareStart = settled(bare);

    // Kills spread evenly: over the rounds, or over the time with --minutes.
    const int killEvery = std::max(1, rounds / (kills + 1));
    const auto killDue = [&](int round) {
        if (killed >= kills)
            return false;
        if (minutes > 0)
            return gClock.elapsed() >= (killed + 1) * qint64(minutes) * 60000 / (kills + 1);
        return (round + 1) % killEvery == 0;
    };
    for (int round = 0; round < rounds; ++round) {
        if (minutes > 0 && gClock.elapsed() > qint64(minutes) * 60000)
            break;
        // Navigations, one click in each program in turn.
        TBlock block{false, settled(ours), {}, settled(bare), {}};
        for (int i = 0; i < navigationsPerBlock; ++i) {
            for (TSubject* s : {&ours, &bare}) {
                // A click the program missed (busy with the last page) is repeated, twice at most.
                const int loaded = s->Count("ready sjnumber=table");
                int clicks = 0;
                do {
                    if (++clicks > 3)
                        Fail(s->Name + " did not load the next table");
                    s->Click(0.25);
                } while (!WaitFor([s, loaded] { return s->Count("ready sjnumber=table") > loaded; }, 15000));
                missedClicks += clicks - 1;
            }
            ++navigations;
            Pause(100);
        }
        endBlock(block);

        // Document popups, each saved, with a refused window.open click after each.
        if (popupsPerBlock > 0) {
            block = TBlock{true, settled(ours), {}, settled(bare), {}};
            for (int i = 0; i < popupsPerBlock; ++i) {
                const qint64 pid = ours.Program.processId();
                const auto windowNamed = [&ours, pid](const QStringList& names) {
                    for (const QString& window : WindowsOf(ours.Display, pid))
                        if (names.contains(Xdotool(ours.Display, {"getwindowname", window})))
                            return true;
                    return false;
                };
                // The document link's right end: the client's notice of the refused window before
                // covers the bar's middle for a few seconds (560 pixels wide, centred).
                ours.Click(0.73);
                if (!WaitFor([&] { return windowNamed({"Save As", "另存为"}); }, 15000))
                    Fail("no save dialog after a document link");
                Pause(300);
                const QString path = saved.filePath(QStringLiteral("document-%1.xlsx").arg(popups));
                Xdotool(ours.Display, {"key", "ctrl+a"});
                Xdotool(ours.Display, {"type", "--delay", "5", path});
                Xdotool(ours.Display, {"key", "Return"});
                if (!WaitFor([&] { return windowNamed({QStringLiteral("提示")}); }, 30000))
                    Fail("no completion message after saving " + path);
                Pause(200);
                Xdotool(ours.Display, {"key", "Return"});
                if (!WaitFor([&] { return WindowsOf(ours.Display, pid).size() == 1; }, 10000))
                    Fail("windows left after a download");
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly) || file.readAll() != expected)
                    ++badFiles;
                QFile::remove(path);
                ++popups;
                ours.Click(0.875);
                ++refused;
                Pause(300);
            }
            endBlock(block);
        }

        // A renderer killed in both at once: the new renderer each starts costs the engine the
        // same, and the bare view reloads as the client does.
        if (killDue(round)) {
            for (TSubject* s : {&ours, &bare}) {
                const int loaded = s->Count("ready sjnumber=table");
                for (const TProcess& child : Descendants(s->Program.processId()))
                    if (child.Renderer)
                        ::kill(pid_t(child.Pid), SIGKILL);
                if (!WaitFor([s, loaded] { return s->Count("ready sjnumber=table") > loaded; }, 30000))
                    Fail("the page did not come back after a renderer kill in " + s->Name);
            }
            ++killed;
            Pause(1000);
        }
    }
    const TSample oursEnd = settled(ours);
    const TSample bareEnd = settled(bare);
    const int timerRefusals = int(gClock.elapsed() / 10000);  // the page's timer, about this many
    const int noticeLoads = ours.Count("notice-page opened");

    std::printf("%d navigations, %d document popups saved (%d not byte-exact), %d window.open clicks refused "
                "(and about %d from the page's timer), %d renderer kills, %.0f s\n",
                navigations, popups, badFiles, refused, timerRefusals, killed, gClock.elapsed() / 1000.0);
    // The main process as PSS (its share of the libraries too) and as its anonymous memory
    // alone (its heaps and the engine's in-process GPU buffers: what it holds of its own).
    for (const auto& [title, measure] : {std::pair{"PSS", &TSample::MainMiB}, std::pair{"anonymous memory", &TSample::MainAnonymousMiB}}) {
        std::printf("\n%s of the main process, MB\n%-22s %8s", title, "", "start");
        for (const TBlock& b : blocks)
            if (!b.Popups)
                std::printf(" %10s", qPrintable(QStringLiteral("%1 navs").arg(b.OursAfter.Navigations)));
        for (const auto& [name, start, after] : {std::tuple{ours.Name, oursStart, &TBlock::OursAfter},
                                                 std::tuple{bare.Name, bareStart, &TBlock::BareAfter}}) {
            std::printf("\n%-22s %8.0f", qPrintable(name), start.*measure);
            // After each round: its navigations and, in the client, its popups.
            for (qsizetype i = 0; i < blocks.size(); ++i)
                if (i + 1 == blocks.size() || !blocks[i + 1].Popups)
                    std::printf(" %10.0f", (blocks[i].*after).*measure);
        }

        QList<double> oursNavigation, bareNavigation, oursPopups;
        std::optional<double> firstPopups;
        for (const TBlock& b : blocks) {
            const double ourGrowth = b.OursAfter.*measure - b.OursBefore.*measure;
            if (b.Popups) {
                if (firstPopups)
                    oursPopups.append(ourGrowth * 10.0 / popupsPerBlock);
                else
                    firstPopups = ourGrowth * 10.0 / popupsPerBlock;
            } else {
                oursNavigation.append(ourGrowth * 100.0 / navigationsPerBlock);
                bareNavigation.append((b.BareAfter.*measure - b.BareBefore.*measure) * 100.0 / navigationsPerBlock);
            }
        }
        std::printf("\n\ngrowth of the main process's %s\n", title);
        PrintSlope("ours, per 100 navigations", oursNavigation);
        PrintSlope("bare view, per 100 navigations", bareNavigation);
        if (firstPopups)
            std::printf("%-44s %+7.1f MB\n", "ours, the first 10 popups", *firstPopups);
        PrintSlope("ours, per 10 further popups", oursPopups);
    }

    std::printf("\n%-22s %18s %18s %18s %18s\n", "start -> end", "threads", "descriptors", "windows", "processes");
    for (const auto& [name, a, b] : {std::tuple{ours.Name, oursStart, oursEnd}, std::tuple{bare.Name, bareStart, bareEnd}})
        std::printf("%-22s %8lld -> %-7lld %8lld -> %-7lld %8lld -> %-7lld %8lld -> %-7lld\n", qPrintable(name),
                    a.Threads, b.Threads, a.Descriptors, b.Descriptors, a.Windows, b.Windows, a.Processes, b.Processes);
    std::printf("CPU time of the main process: ours %.0f s, bare view %.0f s\n", CpuSeconds(ours.Program.processId()),
                CpuSeconds(bare.Program.processId()));
    std::printf("renderer and helpers, ours: %.0f + %.0f MB -> %.0f + %.0f MB\n", oursStart.RendererMiB,
                oursStart.HelpersMiB, oursEnd.RendererMiB, oursEnd.HelpersMiB);
    if (missedClicks > 0)
        std::printf("%d clicks on the next table were missed and repeated\n", missedClicks);
    if (noticeLoads > 0)
        std::printf("the refused window was loaded %d times\n", noticeLoads);

    for (TSubject* s : {&ours, &bare}) {
        s->Program.terminate();
        if (!s->Program.waitForFinished(10000))
            s->Program.kill();
        s->Site.terminate();
        s->Site.waitForFinished(5000);
    }
    return badFiles == 0 ? 0 : 1;
}
