/*
 * Keeps the client's PDF windows and the folder their files go in. Each file gets a fresh random
 * name there; OpenWritten first writes a page's PDF to such a file, and Open hands a file to a new
 * self-deleting window. Each window is tracked by a QPointer, so a closed window leaves a null
 * entry.
 */
#include "pdf_windows.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include "event_log.h"
#include "pdf_window.h"
#include "printing.h"
#include "prompts.h"
#include "safe_file_name.h"

TPdfWindows::TPdfWindows(TPrompts* prompts, TPrinting* printing, std::function<QString()> pageAddress, QWidget* window)
    : QObject(window), FPrompts(prompts), FPrinting(printing), FPageAddress(std::move(pageAddress)), FWindow(window)
{
}

TPdfWindows::~TPdfWindows()
{
    // The client is going: no event loop is left to delete a closed window, and its file with it.
    for (const auto& window : FWindows)
        delete window;
}

QString TPdfWindows::NewFile() const
{
    return QDir(FFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".pdf"));
}

void TPdfWindows::Open(const QString& path, const QString& name, const QUrl& from)
{
    // Drops the entries of windows that have closed since the last call, so the list does not keep
    // growing.
    FWindows.removeAll(nullptr);
    // Without a pageAddress function, the page's address is taken as empty.
    const QString address = PrintAddress(from, FPageAddress ? FPageAddress() : QString());
    auto* window = new TPdfWindow(path, name, address, FPrompts, FPrinting);
    FWindows.append(window);
    window->show();
}

void TPdfWindows::OpenWritten(const QByteArray& pdf, const QString& name)
{
    const QString shown = SafeFileName(name.isEmpty() ? QStringLiteral("document.pdf") : name, {}, QStringLiteral("application/pdf"));
    const QString path = NewFile();
    QFile file(path);
    // A write that fails partway removes what was written, logs the failure and tells the user
    // instead of opening a window.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.remove();
        LogEvent(TEventLevel::Warning, TEvent::Download, QStringLiteral("PDF %1 not shown: %2").arg(shown, reason), {{"QUORVEL_RESULT", QStringLiteral("failed")}});
        FPrompts->ShowMessage(FWindow, QStringLiteral("文件“%1”无法打开：%2。").arg(shown, reason));
        return;
    }
    // Closed so that the bytes are on disk before the window reads the file.
    file.close();
    Open(path, shown, {});
}

void TPdfWindows::CloseAll()
{
    // A closed window deletes itself, and with it its file, once its dialogs have let go.
    for (const auto& window : FWindows)
        if (window)
            window->close();
}
