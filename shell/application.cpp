#include "application.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <memory>
#include <typeinfo>
#include <pwd.h>

#include "accessibility.h"
#include "browser_form.h"
#include "download_form.h"
#include "engine_hardening.h"
#include "event_log.h"
#include "metrics.h"
#include "fonts.h"
#include "kiosk.h"
#include "languages.h"
#include "print_queue.h"
#include "prompts.h"
#include "scanner_keys.h"
#include "scanners.h"
#include "single_instance.h"

namespace {

QString KindOf(const std::exception& error)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status),
                                                std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : typeid(error).name());
}

// The end of the session (SIGTERM, SIGHUP) ends the client as closing its window does, so
// that the run's private folder goes with it. The handler only writes a byte; the event loop
// reads it.
int gSignalPipe[2] = {-1, -1};

void NoteSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

// Set when the client's run returns: an exit from anywhere else is the display going away.
bool gLeavingByReturn = false;

void QuitOnSignals(QObject* owner)
{
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void ShowErrorBox(const QString& text)
{
    std::fprintf(stderr, "Application Error\n%s\n", text.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text, QMessageBox::Ok);
    box.exec();
}

TSettings ReadAdministratorSettings(const TClientStart& start)
{
    return ReadSettings(start.Defaults, start.SettingsFolder.isEmpty() ? QStringList() : SettingsFiles(start.SettingsFolder));
}

// --check-config: what a start would use and where each value comes from, or what is wrong.
int CheckConfig(const TClientStart& start)
{
    const TSettings settings = ReadAdministratorSettings(start);
    for (const QString& problem : settings.Problems)
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
    if (!settings.Problems.isEmpty())
        return 1;
    for (const QString& line : DescribeSettings(settings))
        std::printf("%s\n", line.toLocal8Bit().constData());
    for (const QString& line : UndoneHardening(settings))
        std::fprintf(stderr, "warning: %s\n", line.toLocal8Bit().constData());
    if (SandboxWanted(settings))
        if (const QString problem = UserNamespaceProblem(); !problem.isEmpty())
            std::fprintf(stderr, "warning: Sandbox: %s; the client will not start\n", problem.toLocal8Bit().constData());
    if (const QString host = InsecureSiteHost(settings); !host.isEmpty())
        std::fprintf(stderr, "warning: SiteUrl is plain http: on %s the browser engine offers no notifications, camera, microphone or "
                             "clipboard reading (they need https); serve the site over https\n",
                     host.toLocal8Bit().constData());
    // A queue this workstation lacks is the administrator's to add: said, and no reason not to start.
    if (const QStringList queues = DirectPrintQueues(settings); !queues.isEmpty()) {
        QString problem;
        const QStringList missing = MissingQueues(queues, &problem);
        if (!problem.isEmpty())
            std::fprintf(stderr, "warning: DirectPrint: %s\n", problem.toLocal8Bit().constData());
        for (const QString& queue : missing)
            std::fprintf(stderr, "warning: DirectPrint names the print queue \"%s\", which this workstation's print server does not have\n",
                         queue.toLocal8Bit().constData());
    }
    QStringList certificateWarnings;
    ClientIdentity(settings, nullptr, &certificateWarnings);
    for (const QString& warning : certificateWarnings)
        std::fprintf(stderr, "warning: ClientCertificate: %s\n", warning.toLocal8Bit().constData());
    if (const QString problem = TScannerKeys::SessionProblem(); !problem.isEmpty() && KeyboardScannersWanted(settings))
        std::fprintf(stderr, "warning: ScannerKeyGap, ScannerPrefix: %s\n", problem.toLocal8Bit().constData());
    // A scanner or scale need not be plugged in; one this user may not open never types.
    const auto checkPort = [](const char* key, const QString& port, const char* device) {
        if (!QFileInfo::exists(port))
            std::fprintf(stderr, "warning: %s: %s is not there now (a %s not plugged in?)\n", key, port.toLocal8Bit().constData(), device);
        else if (const QString problem = TSerialLines::AccessProblem(port); !problem.isEmpty())
            std::fprintf(stderr, "warning: %s: %s: %s\n", key, port.toLocal8Bit().constData(), problem.toLocal8Bit().constData());
    };
    for (const QString& port : ScannerPorts(settings))
        checkPort("ScannerPorts", port, "scanner");
    if (const QString port = ScalePort(settings); !port.isEmpty())
        checkPort("ScalePort", port, "scale");
    return 0;
}

// --check-value KEY VALUE: one value by the rules of the settings files, for the package's scripts.
int CheckOneValue(const QString& key, const QString& value)
{
    const QString problem = ValueProblem(key, value);
    if (problem.isEmpty())
        return 0;
    std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
    return 1;
}

// Developer tools must not be reachable from a workstation: whoever reaches them drives the
// signed-in session, from another process or as another local user. The engine takes its
// switches from the environment and from the command line.
// Nor are the engine's hardening undone that way: only the administrator's settings do that.
void CloseDeveloperTools(int& argc, char** argv)
{
    QStringList dropped;
    QStringList unhardening;
    // Whether `flag` is dropped, noted in its list if so.
    const auto drop = [&](const QString& flag) {
        QStringList* list = IsDeveloperToolsSwitch(flag) ? &dropped : IsHardeningSwitch(flag) ? &unhardening : nullptr;
        if (list)
            list->append(flag);
        return list != nullptr;
    };
    if (qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING")) {
        dropped.append(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING=") + qEnvironmentVariable("QTWEBENGINE_REMOTE_DEBUGGING"));
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    }
    QStringList flags;
    for (const QString& flag : qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(u' ', Qt::SkipEmptyParts))
        if (!drop(flag))
            flags.append(flag);
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(u' ').toLocal8Bit());
    int kept = 1;
    for (int i = 1; i < argc; ++i)
        if (!drop(QString::fromLocal8Bit(argv[i])))
            argv[kept++] = argv[i];
    argv[kept] = nullptr;
    argc = kept;
    if (!dropped.isEmpty())
        LogEvent(TEventLevel::Warning, TEvent::Settings, QStringLiteral("developer tools stay closed: ignored %1").arg(dropped.join(u' ')));
    if (!unhardening.isEmpty())
        LogEvent(TEventLevel::Warning, TEvent::Settings, QStringLiteral("the engine stays hardened: ignored %1").arg(unhardening.join(u' ')));
}

int RunClient(int& argc, char** argv, const TClientStart& start)
{
    CloseDeveloperTools(argc, argv);
    // The administrator's log holds the client's own events and real warnings; the engine's
    // start-up details (its flags, its graphics set-up) and the pages' console messages (the
    // pages' content, which the log never holds) only when asked for.
    QLoggingCategory::setFilterRules(qEnvironmentVariableIsSet("QUORVEL_ENGINE_LOG")
                                         ? QStringLiteral("qt.webengine*=true")
                                         : QStringLiteral("qt.webenginecontext.info=false\njs=false"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine draws in this process, and its frame buffers (6 MB each on a screen of
    // 1600x1000) come and go as pages change. Past the first large block freed, glibc would serve
    // such blocks from its heap, which gives back nothing below its top: the process grew by
    // whole buffers. Blocks of 1 MB and more stay in mappings of their own, returned when freed.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // The scanners' input method module in front of the session's, for this application alone.
    std::optional<TScannerKeys::TFront> scannerKeys(std::in_place);
    PrepareAccessibility();
    QApplication application(argc, argv);
    scannerKeys.reset();
    TAssistiveTechnology assistiveTechnology;
    // When the display's connection breaks, the platform plugin calls exit(1) from inside the
    // event loop; tearing the engine down from there takes long and ends in its own errors.
    // A supervisor (the kiosk session) is to see the end at once: leave without the teardown.
    std::atexit([] {
        if (!gLeavingByReturn) {
            std::fflush(stderr);
            _exit(1);
        }
    });
    const auto leaving = qScopeGuard([] { gLeavingByReturn = true; });
    QApplication::setApplicationName(QStringLiteral("quorvel-erp"));
    QApplication::setDesktopFileName(QStringLiteral("quorvel-erp"));
    QApplication::setFont(ChineseFont(12));
    // Qt's dialogs (save, open, print, the buttons of every message) in the staff's language.
    InstallTranslations(&application, QLocale::system());

    // Settings with a fault are not half used: the client does not start.
    const TSettings settings = ReadAdministratorSettings(start);
    if (!settings.Problems.isEmpty()) {
        for (const QString& problem : settings.Problems)
            LogEvent(TEventLevel::Warning, TEvent::Settings, QStringLiteral("settings: ") + problem);
        ShowErrorBox(QStringLiteral("客户端的设置有误，无法启动。请联系系统管理员。\n\n") + settings.Problems.join(u'\n'));
        return 1;
    }

    for (const QString& line : UndoneHardening(settings))
        LogEvent(TEventLevel::Warning, TEvent::Settings, line);
    // Never without the sandbox unless root or the administrator says so.
    if (const QString problem = PrepareSandbox(SandboxWanted(settings)); !problem.isEmpty()) {
        LogEvent(TEventLevel::Warning, TEvent::Settings, QStringLiteral("not started: ") + problem);
        ShowErrorBox(QStringLiteral("这台电脑不允许浏览器引擎在安全沙箱中运行，客户端无法启动。请联系系统管理员。\n\n") + problem);
        return 1;
    }

    // The main window decides when the program ends, not the last window left open.
    QApplication::setQuitOnLastWindowClosed(false);
    QuitOnSignals(&application);

    // A second start only brings the running client forward: it never signs in twice.
    TSingleInstance instance(TSingleInstance::DefaultFolder());
    if (!instance.Claim())
        return 0;

    TDialogPrompts prompts;
    TFrmDownLoad FrmDownLoad;
    TBrowserSetup setup;
    ApplySettings(settings, &setup);
    // The fleet's monitoring hears everything from here on.
    std::unique_ptr<TMetrics> metrics;
    if (!setup.MetricsFile.isEmpty()) {
        const passwd* user = ::getpwuid(::getuid());
        metrics = std::make_unique<TMetrics>(MetricsPath(setup.MetricsFile, user ? QString::fromLocal8Bit(user->pw_name) : QString::number(::getuid())),
                                             nullptr);
    }
    if (setup.ClientIdentity.IsSet()) {
        QStringList warnings;
        ClientIdentity(settings, nullptr, &warnings);
        LogEvent(warnings.isEmpty() ? TEventLevel::Info : TEventLevel::Warning, TEvent::ClientCertificate,
                 QStringLiteral("client certificate %1, presented to the site%2%3")
                     .arg(DescribeCertificate(setup.ClientIdentity.Certificate),
                          setup.ClientIdentity.Origins.isEmpty() ? QString() : QStringLiteral(" and ") + setup.ClientIdentity.Origins.join(QStringLiteral(", ")),
                          warnings.isEmpty() ? QString() : QStringLiteral(": ") + warnings.join(QStringLiteral("; "))),
                 {{"QUORVEL_CERTIFICATE", setup.ClientIdentity.Certificate.subjectDisplayName()},
                  {"QUORVEL_EXPIRES", setup.ClientIdentity.Certificate.expiryDate().toUTC().toString(Qt::ISODate)}});
    }
    setup.MacSource = start.MacSource;
    setup.Prompts = &prompts;
    setup.FrmDownLoad = &FrmDownLoad;

    std::unique_ptr<TFrmBrowser> FrmBrowser;
    try {
        FrmBrowser = std::make_unique<TFrmBrowser>(setup);
    } catch (const std::exception& error) {
        ShowApplicationError(error);
        return 1;
    }
    QObject::connect(&instance, &TSingleInstance::Activated, FrmBrowser.get(), &TFrmBrowser::BringToFront);
    FrmBrowser->show();
    return QApplication::exec();
}

} // namespace

bool IsDeveloperToolsSwitch(const QString& option)
{
    static const QRegularExpression developer(
        QStringLiteral("^--?(remote-debugging-[a-z-]+|remote-allow-origins|auto-open-devtools-for-tabs)(=|$)"));
    return developer.match(option).hasMatch();
}

void ShowApplicationError(const std::exception& error)
{
    ShowErrorBox(KindOf(error) + QStringLiteral(": ") + QString::fromLocal8Bit(error.what()));
}

int ClientMain(int argc, char** argv, const TClientStart& start)
{
    const char* option = argc > 1 ? argv[1] : "";
    if (std::strcmp(option, "--version") == 0) {
        std::printf("quorvel-erp %s\n", QUORVEL_VERSION);
        return 0;
    }
    if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
        std::printf("Usage: quorvel-erp [--help | --version | --check-config | --kiosk]\n"
                    "Opens the QuorvelERP site full-window, signed in by this workstation's hardware\n"
                    "address. The site and its rules are the administrator's settings, in\n"
                    "/etc/quorvel-erp/client.conf and /etc/quorvel-erp/client.conf.d/*.conf; --check-config\n"
                    "prints the settings in effect and where each comes from, or what is wrong with them.\n"
                    "--kiosk runs the client as a terminal's session: started again whenever it stops\n"
                    "by a fault, until its window is closed.\n"
                    "Events for the administrator: journalctl -t quorvel-erp\n");
        return 0;
    }
    if (std::strcmp(option, "--kiosk") == 0)
        return RunKiosk();
    if (std::strcmp(option, "--check-config") == 0 || std::strcmp(option, "--check-value") == 0) {
        // No display needed; the application object only serves the TLS backend that reads certificates.
        QCoreApplication application(argc, argv);
        if (std::strcmp(option, "--check-config") == 0)
            return CheckConfig(start);
        return argc == 4 ? CheckOneValue(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) : 2;
    }
    return RunClient(argc, argv, start);
}
