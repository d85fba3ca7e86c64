#include <QDir>
#include <QStandardPaths>
#include <cstring>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine_hardening.h"
#include "session_user.h"
#include "settings_folder.h"
#include "test_server.h"

namespace {

// What the page's engine offers, reported to the site as the page opens.
const char kPage[] = R"HTML(<!DOCTYPE html><meta charset="utf-8"><p>工作台</p><script>
 var gl = document.createElement('canvas').getContext('webgl');
 fetch('/seen?wasm=' + typeof WebAssembly + '&webgl=' + (gl ? 'yes' : 'no'));
</script>)HTML";

constexpr uid_t kUser = 65534;                           // the test's unprivileged user (nobody)

// Every process below `root`.
QList<int> Descendants(int root)
{
    QHash<int, int> parents;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs))
        if (const int pid = name.toInt(); pid > 0) {
            QFile status("/proc/" + name + "/status");
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("PPid:"))
                        parents[pid] = line.mid(5).trimmed().toInt();
        }
    QList<int> found;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it)
        for (int up = it.value(); up > 1; up = parents.value(up))
            if (up == root) {
                found.append(it.key());
                break;
            }
    return found;
}

QByteArray StatusField(int pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(field + ':'))
                return line.mid(field.size() + 1).trimmed();
    return {};
}

// "user:[INODE]": which user namespace `pid` is in.
QString UserNamespace(int pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/user").arg(pid)).section(u'/', -1);
}

} // namespace

// The client as shipped runs the engine hardened: scripts without the JIT compilers, no WebGL,
// and, for a workstation's user, its page processes in the engine's sandbox, or no start at all.
class EngineHardeningTest : public QObject {
    Q_OBJECT

    QTemporaryDir FFolder;

    // A site that answers the sign-in and serves the page; `seen` gets what the page reported.
    static void Serve(TTestServer& site, QString* seen)
    {
        site.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, 302, {}, {{"Location", "/"}}); });
        site.Page("/", kPage);
        site.Route("/seen", [seen](QTcpSocket* s, const TRecordedRequest& request) {
            *seen = QString::fromUtf8(request.Target.mid(request.Target.indexOf('?') + 1));
            TTestServer::Respond(s, 204);
        });
    }

    // The environment of a workstation's user: a home and a runtime folder of its own, no
    // display but the offscreen one, and no sandbox switch from the test's own environment.
    QProcessEnvironment UserSession(const QString& name, uid_t user)
    {
        const QString home = FFolder.filePath(name);
        QDir().mkpath(home + "/run");
        for (const QString& path : {home, home + "/run"})
            if (::chown(QFile::encodeName(path).constData(), user, user) != 0)
                return {};
        QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", home + "/run");
        environment.insert("HOME", home);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("DISPLAY");
        if (user != 0)
            environment.remove("QTWEBENGINE_DISABLE_SANDBOX");
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FFolder.isValid());
        QFile::setPermissions(FFolder.path(), QFile::permissions(FFolder.path()) | QFile::ExeOther | QFile::ReadOther);
    }

    // typeof WebAssembly tells: V8 without its compilers has none.
    void scriptsRunWithoutTheJit_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("seen");
        QTest::newRow("the default") << QByteArray() << "wasm=undefined&webgl=no";
        QTest::newRow("JavaScriptJit=on") << QByteArray("JavaScriptJit=on\n") << "wasm=object&webgl=no";
    }

    void scriptsRunWithoutTheJit()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, seen);
        TTestServer site;
        QString reported;
        Serve(site, &reported);
        const QString folder = FFolder.filePath("etc-" + QString::number(settings.size()));
        QVERIFY(WriteSettingsFolder(folder, {{"client.conf", settings}}));
        QProcess client;
        client.setProcessEnvironment(UserSession("root-" + QString::number(settings.size()), 0));
        client.start(PROBE_PATH, {site.Url(), "--settings=" + folder});
        QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty(), 30000);
        QCOMPARE(reported, seen);
        client.terminate();
        QVERIFY(client.waitForFinished(10000));
        const QString journal = QString::fromUtf8(client.readAllStandardError());
        QCOMPARE(journal.contains("JavaScriptJit=on: the engine compiles"), !settings.isEmpty());
        QVERIFY2(journal.contains("running as root: the engine's page processes run without their sandbox"), qPrintable(journal));
    }

    // As a workstation's user the page processes run under a seccomp filter, in a user
    // namespace of their own, whatever the environment asks.
    void pagesRunInTheSandbox()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("needs root and setpriv to run the client as another user");
        if (const QString problem = UserNamespaceProblem(); !problem.isEmpty())
            QSKIP(qPrintable("this machine makes no user namespace (a chroot cannot): " + problem));
        TTestServer site;
        QString reported;
        Serve(site, &reported);
        QProcess client;
        QProcessEnvironment environment = UserSession("user", kUser);
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --js-flags=--expose-gc");
        client.setProcessEnvironment(environment);
        SessionUser::Launch(client, PROBE_PATH, {site.Url()});
        QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty(), 30000);
        QCOMPARE(reported, QString("wasm=undefined&webgl=no"));

        const int clientPid = int(client.processId());
        int sandboxed = 0;
        for (const int pid : Descendants(clientPid)) {
            if (StatusField(pid, "Seccomp") != "2")
                continue;
            ++sandboxed;
            QVERIFY2(UserNamespace(pid) != UserNamespace(clientPid), qPrintable(UserNamespace(pid)));
        }
        QVERIFY2(sandboxed > 0, "no process of the engine's runs under a seccomp filter");
        client.terminate();
        QVERIFY(client.waitForFinished(10000));
        const QString journal = QString::fromUtf8(client.readAllStandardError());
        QVERIFY2(!journal.contains("without their sandbox"), qPrintable(journal));
        QVERIFY2(journal.contains("QTWEBENGINE_DISABLE_SANDBOX ignored: the sandbox is turned off by Sandbox=off in the settings alone") &&
                     journal.contains("the engine stays hardened: ignored --no-sandbox --js-flags=--expose-gc"),
                 qPrintable(journal));
    }

    // Where the kernel allows no user namespace, the client says so and does not start. The
    // test stands for such a kernel with a user namespace of its own whose limit is 0.
    void noStartWithoutTheSandbox()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("needs root to make a user namespace with a limit of 0, and setpriv");
        if (const QString problem = UserNamespaceProblem(); !problem.isEmpty())
            QSKIP(qPrintable("this machine makes no user namespace of the test's own (a chroot cannot): " + problem));
        TTestServer site;
        QString reported;
        Serve(site, &reported);
        // unshare makes the namespace and the shell waits while the test, root outside it, maps
        // the users into it; then it sets the limit and runs the client as the user.
        const QString go = FFolder.filePath("go");
        QVERIFY(::mkfifo(QFile::encodeName(go).constData(), 0600) == 0);
        QProcess client;
        client.setProcessEnvironment(UserSession("limited", kUser));
        // The shell runs itself again once mapped: the first, started unmapped, holds no rights there.
        client.start("unshare", {"--user", "sh", "-c", R"(read go < "$1" && exec sh -c "$2")", "sh", go,
                                 QStringLiteral("echo 0 > /proc/sys/user/max_user_namespaces && "
                                                "exec setpriv --reuid=65534 --regid=65534 --clear-groups '%1' '%2'")
                                     .arg(SessionUser::Program(PROBE_PATH), site.Url())});
        QVERIFY(client.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(UserNamespace(int(client.processId())) != UserNamespace(int(::getpid())), 5000);
        for (const char* map : {"uid_map", "gid_map"}) {
            // One write, to a file opened without truncating (which the kernel refuses here).
            const QByteArray path = QStringLiteral("/proc/%1/%2").arg(client.processId()).arg(map).toLocal8Bit();
            const int fd = ::open(path.constData(), O_WRONLY);
            const bool written = fd >= 0 && ::write(fd, "0 0 4294967295", 14) == 14;
            QVERIFY2(written, qPrintable(path + ": " + QString::fromLocal8Bit(std::strerror(errno))));
            ::close(fd);
        }
        QFile fifo(go);
        QVERIFY(fifo.open(QIODevice::WriteOnly));
        fifo.write("go\n");
        fifo.close();
        QString journal;
        QTRY_VERIFY_WITH_TIMEOUT((journal += QString::fromUtf8(client.readAllStandardError())).contains("\n\n") ||
                                     client.state() == QProcess::NotRunning,
                                 20000);
        QVERIFY2(journal.contains("not started: this kernel refuses the user namespaces the engine's sandbox needs") &&
                     journal.contains("kernel.unprivileged_userns_clone") && journal.contains("user.max_user_namespaces"),
                 qPrintable(journal));
        QVERIFY2(journal.contains("这台电脑不允许浏览器引擎在安全沙箱中运行"), qPrintable(journal));
        client.kill();                                   // its message waits for a person
        client.waitForFinished(5000);
        QCOMPARE(site.Requests.size(), 0);
    }
};

QTEST_GUILESS_MAIN(EngineHardeningTest)
#include "engine_hardening_test.moc"
