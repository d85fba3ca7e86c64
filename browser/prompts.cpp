#include "prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMessageBox>
#include <QPrintDialog>

QString TDialogPrompts::AskSaveFileName(QWidget* parent, const QString& suggestedName)
{
    // Starts in the user's download folder, then where the last file went in this run.
    if (FFolder.isEmpty()) {
        FFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (!QDir(FFolder).exists())
            FFolder = QDir::homePath();
    }
    // No overwrite prompt, no filter, no default extension: the chosen file is replaced.
    const QString path = QFileDialog::getSaveFileName(parent, QString(), QDir(FFolder).filePath(suggestedName), QString(),
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty())
        FFolder = QFileInfo(path).absolutePath();
    return path;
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
