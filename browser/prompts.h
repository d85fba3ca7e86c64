#pragma once

#include <QString>

class QPrinter;
class QWidget;

// What the client asks of the person at the workstation. The product answers with real
// dialogs; tests answer through the same interface.
class TPrompts {
public:
    virtual ~TPrompts() = default;

    // The path to save a download to, starting from the suggested name; empty when cancelled.
    virtual QString AskSaveFileName(QWidget* parent, const QString& suggestedName) = 0;

    // A message titled "提示" with one OK button and no icon. Does not wait for the answer.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;

    // Lets the user choose and set up the printer; false when cancelled.
    virtual bool AskPrinter(QWidget* parent, QPrinter* printer) = 0;
};

// The real dialogs.
class TDialogPrompts : public TPrompts {
public:
    QString AskSaveFileName(QWidget* parent, const QString& suggestedName) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    bool AskPrinter(QWidget* parent, QPrinter* printer) override;

private:
    QString FFolder;
};

// The title of every message the client shows.
inline const QString kMessageTitle = QStringLiteral("提示");
