#pragma once

#include <QPrinter>
#include <QStringList>
#include <functional>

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

    // Prints to this PDF file; cancels when empty.
    QString PdfPath;
    bool AskPrinter(QWidget*, QPrinter* printer) override
    {
        if (PdfPath.isEmpty())
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(PdfPath);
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
};
