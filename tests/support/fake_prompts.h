#pragma once

#include <QPrinter>
#include <QStringList>
#include <functional>
#include <optional>

#include "prompts.h"

// Answers the window's prompts the way a test says, and remembers what was asked.
class TFakePrompts : public TPrompts {
public:
    std::function<QString(const QString& suggestedName)> SavePath = [](const QString&) { return QString(); };
    QStringList Suggested;
    QStringList Messages;

    QString AskSaveFileName(QWidget*, const QString& suggestedName) override
    {
        Suggested.append(suggestedName);
        return SavePath(suggestedName);
    }
    void ShowMessage(QWidget*, const QString& text) override { Messages.append(text); }

    // Prints to this PDF file (these pages of it, all when none); cancels when empty.
    QString PdfPath;
    QPageRanges PrintPages;
    QString PrintedDocName;  // what the job, and a file printed to, would be named after
    int PrintersAsked = 0;
    QString PrinterName;     // prints to this queue of the print server instead of a file
    bool AskPrinter(QWidget*, QPrinter* printer) override
    {
        ++PrintersAsked;
        PrintedDocName = printer->docName();
        if (!PrinterName.isEmpty()) {
            printer->setOutputFormat(QPrinter::NativeFormat);
            printer->setPrinterName(PrinterName);
            return printer->printerName() == PrinterName;
        }
        if (PdfPath.isEmpty())
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(PdfPath);
        printer->setPageRanges(PrintPages);
        return true;
    }

    // Chooses these paths for every upload, and remembers what kind was asked.
    QStringList UploadPaths;
    QList<TUpload> UploadsAsked;
    QStringList AskUploadPaths(QWidget*, TUpload kind) override
    {
        UploadsAsked.append(kind);
        return UploadPaths;
    }

    // Questions with two answers: their texts, and the answer the test gives (true: the first).
    QStringList Choices;
    bool ChoiceAnswer = true;
    bool AskChoice(QWidget*, const QString& text, const QString& first, const QString& second) override
    {
        Choices.append(text + u'|' + first + u'|' + second);
        return ChoiceAnswer;
    }

    // The site's dialogs: their texts, in order, and the answers the test gives.
    QStringList SiteDialogs;
    bool ConfirmAnswer = true;
    std::optional<QString> TextAnswer;                   // none: cancelled
    void ShowAlert(QWidget*, const QString& text) override { SiteDialogs.append(text); }
    bool AskConfirm(QWidget*, const QString& text) override
    {
        SiteDialogs.append(text);
        return ConfirmAnswer;
    }
    bool AskText(QWidget*, const QString& text, const QString& preset, QString* answer) override
    {
        SiteDialogs.append(text + u'|' + preset);
        *answer = TextAnswer.value_or(QString());
        return TextAnswer.has_value();
    }

    // Sign-in prompts: what was asked ("host|realm"), and the answer (none: cancelled).
    QStringList CredentialsAsked;
    std::optional<std::pair<QString, QString>> Credentials;
    bool AskCredentials(QWidget*, const QString& host, const QString& realm, QString* user, QString* password) override
    {
        CredentialsAsked.append(host + u'|' + realm);
        if (!Credentials)
            return false;
        *user = Credentials->first;
        *password = Credentials->second;
        return true;
    }
};
