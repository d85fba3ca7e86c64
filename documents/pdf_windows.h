#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;
class TPdfWindow;
class TPrinting;
class TPrompts;

// The client's PDF windows: each opened on a file of the session's private folder, which goes
// with its window; all of them closed when a new session starts and when the client goes.
class TPdfWindows : public QObject {
    Q_OBJECT
public:
    // `pageAddress` tells the address of the page that made a PDF the site did not send; `window`
    // is the window messages belong to.
    TPdfWindows(TPrompts* prompts, TPrinting* printing, std::function<QString()> pageAddress, QWidget* window);
    ~TPdfWindows() override;

    // Where the PDFs are kept: the session's private folder; none before a session has one.
    void SetFolder(const QString& folder) { FFolder = folder; }
    bool HasFolder() const { return !FFolder.isEmpty(); }
    // A new file for a PDF in that folder.
    QString NewFile() const;
    // Opens a window on the PDF at `path` (taken over), named `name` to the user, sent by the site
    // from `from` or made in the page (any other address).
    void Open(const QString& path, const QString& name, const QUrl& from);
    // Opens a window on a PDF the page wrote into a window, named `name` (else "document.pdf").
    void OpenWritten(const QByteArray& pdf, const QString& name);
    void CloseAll();

private:
    TPrompts* FPrompts;
    TPrinting* FPrinting;
    std::function<QString()> FPageAddress;
    QWidget* FWindow;
    QString FFolder;
    QList<QPointer<TPdfWindow>> FWindows;
};
