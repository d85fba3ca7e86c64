#include "prompts.h"

#include <QFileDialog>
#include <QMessageBox>

QString TDialogPrompts::AskSaveFileName(QWidget* parent, const QString& suggestedName)
{
    // No overwrite prompt, no filter, no default extension: the chosen file is replaced.
    return QFileDialog::getSaveFileName(parent, QString(), suggestedName, QString(), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

void TDialogPrompts::ShowMessage(QWidget* parent, const QString& text)
{
    // Application-modal but not blocking: downloads keep running and every ending gets its own box.
    auto* box = new QMessageBox(QMessageBox::NoIcon, kMessageTitle, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}
