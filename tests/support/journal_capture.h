#pragma once

#include <QFile>
#include <QString>
#include <unistd.h>

// The client's journal lines where no journal listens: its standard error, taken into a file
// while the capture lives.
class TJournalCapture {
public:
    // False when the file cannot be made.
    bool Start(const QString& path)
    {
        FFile.setFileName(path);
        if (!FFile.open(QIODevice::ReadWrite | QIODevice::Truncate))
            return false;
        FSavedStderr = dup(STDERR_FILENO);
        dup2(FFile.handle(), STDERR_FILENO);
        return true;
    }
    ~TJournalCapture()
    {
        if (FSavedStderr >= 0)
            dup2(FSavedStderr, STDERR_FILENO);
    }
    // Everything written so far.
    QString Text()
    {
        FFile.seek(0);
        return QString::fromUtf8(FFile.readAll());
    }

private:
    QFile FFile;
    int FSavedStderr = -1;
};
