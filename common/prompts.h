#pragma once

#include <QString>
#include <QStringList>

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

    // A question titled "提示" with two buttons, `first` the default; true when it is chosen.
    // Waits for the answer; closing the box chooses `first`.
    virtual bool AskChoice(QWidget* parent, const QString& text, const QString& first, const QString& second) = 0;

    // Lets the user choose and set up the printer; false when cancelled.
    virtual bool AskPrinter(QWidget* parent, QPrinter* printer) = 0;

    // What the site asks to upload: one file, several, or a folder.
    enum class TUpload { OneFile, Files, Folder };
    // The paths chosen for an upload; empty when cancelled.
    virtual QStringList AskUploadPaths(QWidget* parent, TUpload kind) = 0;

    // The site's own dialogs (alert, confirm, prompt), titled "提示" like the client's, with
    // the page's text as given. They wait for the answer.
    virtual void ShowAlert(QWidget* parent, const QString& text) = 0;
    virtual bool AskConfirm(QWidget* parent, const QString& text) = 0;
    // False when cancelled; else `answer` holds the text, which starts as `preset`.
    virtual bool AskText(QWidget* parent, const QString& text, const QString& preset, QString* answer) = 0;

    // A user name and password for `host`, which asks for them for `realm`; false when cancelled.
    virtual bool AskCredentials(QWidget* parent, const QString& host, const QString& realm, QString* user,
                                QString* password) = 0;

    // Whether a prompt is waiting for its answer: its dialog runs an event loop of its own, inside
    // the handler that asked. Nothing that handler uses may go away meanwhile.
    virtual bool Waiting() const { return false; }
};

// The real dialogs.
class TDialogPrompts : public TPrompts {
public:
    QString AskSaveFileName(QWidget* parent, const QString& suggestedName) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    bool AskChoice(QWidget* parent, const QString& text, const QString& first, const QString& second) override;
    bool AskPrinter(QWidget* parent, QPrinter* printer) override;
    QStringList AskUploadPaths(QWidget* parent, TUpload kind) override;
    void ShowAlert(QWidget* parent, const QString& text) override;
    bool AskConfirm(QWidget* parent, const QString& text) override;
    bool AskText(QWidget* parent, const QString& text, const QString& preset, QString* answer) override;
    bool AskCredentials(QWidget* parent, const QString& host, const QString& realm, QString* user,
                        QString* password) override;
    bool Waiting() const override { return FWaiting > 0; }

private:
    // Counts a dialog that waits for its answer, while it is in scope.
    struct TWait {
        explicit TWait(int& count) : Count(count) { ++Count; }
        ~TWait() { --Count; }
        int& Count;
    };
    // Where the next file dialog opens: the folder last saved to or chosen from in this run,
    // else the user's download folder, else home.
    QString StartFolder() const;

    QString FFolder;
    int FWaiting = 0;
};

// The title of every message the client shows.
inline const QString kMessageTitle = QStringLiteral("提示");
