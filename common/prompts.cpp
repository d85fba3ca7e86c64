/*
 * Shows the client's dialogs for the page: save and upload file choosers, the print dialog,
 * messages, alerts, two-way choices, confirmations, text input and credentials. Every blocking
 * prompt holds a TWait on FWaiting for as long as it is open. The file choosers and print-to-file
 * share one remembered folder, FFolder, which StartFolder offers first and which each successful
 * choice updates. Message boxes go through ReadableText before they show.
 */
#include "prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMessageBox>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>

#include "accessibility.h"

namespace {

// A message box's words, plain text, read out by a screen reader as it shows.
void ReadableText(QMessageBox* box)
{
    // Plain text, so any tags in the text appear as written instead of being rendered.
    box->setTextFormat(Qt::PlainText);
    AnnounceOnceShown(box, box->text());
}

} // namespace

QString TDialogPrompts::StartFolder() const
{
    // The remembered folder is used only while it still exists; otherwise Downloads is used, and
    // home if Downloads is missing too.
    if (!FFolder.isEmpty() && QDir(FFolder).exists())
        return FFolder;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return QDir(downloads).exists() ? downloads : QDir::homePath();
}

QString TDialogPrompts::AskSaveFileName(QWidget* parent, const QString& suggestedName)
{
    const TWait wait(FWaiting);
    // No overwrite prompt, no filter, no default extension: the chosen file is replaced.
    const QString path = QFileDialog::getSaveFileName(parent, QString(), QDir(StartFolder()).filePath(suggestedName),
                                                      QString(), nullptr, QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog gives an empty path and leaves the remembered folder unchanged.
    if (!path.isEmpty())
        FFolder = QFileInfo(path).absolutePath();
    return path;
}

QStringList TDialogPrompts::AskUploadPaths(QWidget* parent, TUpload kind)
{
    const TWait wait(FWaiting);
    // Uploads are mostly files saved from here or from office programs: start where saving does.
    QStringList paths;
    switch (kind) {
    case TUpload::OneFile:
        if (const QString path = QFileDialog::getOpenFileName(parent, QString(), StartFolder()); !path.isEmpty())
            paths.append(path);
        break;
    case TUpload::Files:
        // An empty list on cancel, so the folder below stays as it was.
        paths = QFileDialog::getOpenFileNames(parent, QString(), StartFolder());
        break;
    case TUpload::Folder:
        if (const QString path = QFileDialog::getExistingDirectory(parent, QString(), StartFolder()); !path.isEmpty())
            paths.append(path);
        break;
    }
    // The parent of the first path is remembered, so for a Folder upload of "/home/u/docs" the
    // folder becomes "/home/u".
    if (!paths.isEmpty())
        FFolder = QFileInfo(paths.first()).absolutePath();
    return paths;
}

void TDialogPrompts::ShowMessage(QWidget* parent, const QString& text)
{
    // Application-modal but not blocking: downloads keep running and every ending gets its own box.
    auto* box = new QMessageBox(QMessageBox::NoIcon, kMessageTitle, text, QMessageBox::Ok, parent);
    ReadableText(box);
    // Deleted on close, because this function returns before the box is answered.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

bool TDialogPrompts::AskPrinter(QWidget* parent, QPrinter* printer)
{
    const TWait wait(FWaiting);
    // "Print to file" offers <current folder>/<document name>.pdf, the current folder when it
    // lies in the home folder: make it the folder documents are saved to while the dialog is made.
    const QString current = QDir::currentPath();
    // The working directory is changed only while the dialog is built and is restored before exec,
    // so the rest of the process keeps its own.
    QDir::setCurrent(StartFolder());
    QPrintDialog dialog(printer, parent);
    QDir::setCurrent(current);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Only output to a PDF file updates the remembered folder; a real printer leaves it as it was.
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
        FFolder = QFileInfo(printer->outputFileName()).absolutePath();
    return true;
}

void TDialogPrompts::ShowAlert(QWidget* parent, const QString& text)
{
    const TWait wait(FWaiting);
    QMessageBox box(QMessageBox::NoIcon, kMessageTitle, text, QMessageBox::Ok, parent);
    ReadableText(&box);
    box.exec();
}

bool TDialogPrompts::AskChoice(QWidget* parent, const QString& text, const QString& first, const QString& second)
{
    const TWait wait(FWaiting);
    QMessageBox box(QMessageBox::NoIcon, kMessageTitle, text, QMessageBox::NoButton, parent);
    ReadableText(&box);
    // The first option takes RejectRole and is both the default and the escape button, so Enter
    // and Escape pick it.
    QPushButton* chosenFirst = box.addButton(first, QMessageBox::RejectRole);
    box.addButton(second, QMessageBox::AcceptRole);
    box.setDefaultButton(chosenFirst);
    box.setEscapeButton(chosenFirst);
    box.exec();
    // True for the first option or when no button is recorded; false only when the second is
    // clicked.
    return box.clickedButton() == chosenFirst || !box.clickedButton();
}

bool TDialogPrompts::AskConfirm(QWidget* parent, const QString& text)
{
    const TWait wait(FWaiting);
    QMessageBox box(QMessageBox::NoIcon, kMessageTitle, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    ReadableText(&box);
    // Escape maps to Cancel here, giving false.
    return box.exec() == QMessageBox::Ok;
}

bool TDialogPrompts::AskText(QWidget* parent, const QString& text, const QString& preset, QString* answer)
{
    const TWait wait(FWaiting);
    // *answer is overwritten even when the dialog is cancelled, so only the returned flag tells
    // whether it was accepted.
    bool ok = false;
    *answer = QInputDialog::getText(parent, kMessageTitle, text, QLineEdit::Normal, preset, &ok);
    return ok;
}

bool TDialogPrompts::AskCredentials(QWidget* parent, const QString& host, const QString& realm, QString* user,
                                    QString* password)
{
    const TWait wait(FWaiting);
    QDialog dialog(parent);
    dialog.setWindowTitle(kMessageTitle);
    // The widgets end up owned by the stack-allocated dialog, so they are destroyed with it when
    // the function returns.
    auto* layout = new QFormLayout(&dialog);
    auto* intro = new QLabel(realm.isEmpty() ? QStringLiteral("%1 要求登录。").arg(host)
                                             : QStringLiteral("%1 要求登录（%2）。").arg(host, realm));
    // Plain text, so the host and realm show exactly as the server gave them.
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addRow(intro);
    // The user name is prefilled from *user, while the password field always starts empty.
    auto* userEdit = new QLineEdit(*user);
    auto* passwordEdit = new QLineEdit;
    passwordEdit->setEchoMode(QLineEdit::Password);
    layout->addRow(QStringLiteral("用户名"), userEdit);
    layout->addRow(QStringLiteral("密码"), passwordEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    // On cancel, *user and *password are left untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *user = userEdit->text();
    *password = passwordEdit->text();
    return true;
}
