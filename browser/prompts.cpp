#include "prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMessageBox>
#include <QPrintDialog>

QString TDialogPrompts::StartFolder() const
{
    if (!FFolder.isEmpty() && QDir(FFolder).exists())
        return FFolder;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return QDir(downloads).exists() ? downloads : QDir::homePath();
}

QString TDialogPrompts::AskSaveFileName(QWidget* parent, const QString& suggestedName)
{
    // No overwrite prompt, no filter, no default extension: the chosen file is replaced.
    const QString path = QFileDialog::getSaveFileName(parent, QString(), QDir(StartFolder()).filePath(suggestedName),
                                                      QString(), nullptr, QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty())
        FFolder = QFileInfo(path).absolutePath();
    return path;
}

QStringList TDialogPrompts::AskUploadPaths(QWidget* parent, TUpload kind)
{
    // Uploads are mostly files saved from here or from office programs: start where saving does.
    QStringList paths;
    switch (kind) {
    case TUpload::OneFile:
        if (const QString path = QFileDialog::getOpenFileName(parent, QString(), StartFolder()); !path.isEmpty())
            paths.append(path);
        break;
    case TUpload::Files:
        paths = QFileDialog::getOpenFileNames(parent, QString(), StartFolder());
        break;
    case TUpload::Folder:
        if (const QString path = QFileDialog::getExistingDirectory(parent, QString(), StartFolder()); !path.isEmpty())
            paths.append(path);
        break;
    }
    if (!paths.isEmpty())
        FFolder = QFileInfo(paths.first()).absolutePath();
    return paths;
}

void TDialogPrompts::ShowMessage(QWidget* parent, const QString& text)
{
    // Application-modal but not blocking: downloads keep running and every ending gets its own box.
    auto* box = new QMessageBox(QMessageBox::NoIcon, kMessageTitle, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

bool TDialogPrompts::AskPrinter(QWidget* parent, QPrinter* printer)
{
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}
