#include "application.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <typeinfo>

#include "download_form.h"
#include "fonts.h"
#include "languages.h"
#include "prompts.h"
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

} // namespace

void ShowApplicationError(const std::exception& error)
{
    const QString text = KindOf(error) + QStringLiteral(": ") + QString::fromLocal8Bit(error.what());
    std::fprintf(stderr, "Application Error\n%s\n", text.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text, QMessageBox::Ok);
    box.exec();
}

int RunClient(int& argc, char** argv, TBrowserSetup setup)
{
    // Developer tools must not be reachable from a workstation.
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel-erp"));
    QApplication::setDesktopFileName(QStringLiteral("quorvel-erp"));
    QApplication::setFont(ChineseFont(12));
    // Qt's dialogs (save, open, print, the buttons of every message) in the staff's language.
    InstallTranslations(&application, QLocale::system());
    // The main window decides when the program ends, not the last window left open.
    QApplication::setQuitOnLastWindowClosed(false);
    QuitOnSignals(&application);

    // A second start only brings the running client forward: it never signs in twice.
    TSingleInstance instance(TSingleInstance::DefaultFolder());
    if (!instance.Claim())
        return 0;

    TDialogPrompts prompts;
    TFrmDownLoad FrmDownLoad;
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
