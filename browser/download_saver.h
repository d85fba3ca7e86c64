#pragma once

#include <QObject>
#include <QString>

class QWebEngineDownloadRequest;
class QWidget;
class TFrmDownLoad;
class TPrompts;

// Saves what the site offers for download: asks where, checks that the file can be written
// there, follows the download with the progress window and says how it ended. A popup that
// only led to the download is closed.
class TDownloadSaver : public QObject {
    Q_OBJECT
public:
    // `window` is the window the prompts and the progress window belong to.
    TDownloadSaver(TPrompts* prompts, TFrmDownLoad* progress, QWidget* window);

    // Takes one download the profile reports, before the engine starts it.
    void Save(QWebEngineDownloadRequest* download);

private:
    TPrompts* FPrompts;
    TFrmDownLoad* FProgress;
    QWidget* FWindow;
};

// Whether a file can be written at `path`: the engine writes "<path>.download" beside it
// first. Empty when it can, else the system's reason.
QString CannotCreateReason(const QString& path);
