#pragma once

#include <QMap>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;
class QVBoxLayout;

// "下载进度": the small always-on-top window shown while download data arrives. One window
// serves every download, one line each: the file's name, a bar with the percentage (a busy bar
// when the size is not known) and the bytes received. It cannot be closed from its title bar.
class TFrmDownLoad : public QWidget {
    Q_OBJECT
public:
    TFrmDownLoad();

    QLabel* Label1;                                      // "正在下载，请稍等......"

    // A line for a download saved as `name`, shown once data arrives; its number.
    int AddLine(const QString& name);
    // Data arrived for a line: shows it, and the window over `mainWindow` (see ShowOver). The
    // figures on screen follow a few times a second.
    void Progress(int line, qint64 received, qint64 total, const QWidget* mainWindow);
    // The download ended: its line goes, and the window with the last one.
    void RemoveLine(int line);

    // Shows the window, a transient child of `mainWindow`, and brings it to the front. The
    // first time, it is centred on `mainWindow` (where the window system lets a window place
    // itself); later it keeps its place.
    void ShowOver(const QWidget* mainWindow);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // One download's line.
    struct TLine {
        QWidget* Box;
        QLabel* Name;
        QProgressBar* ProgressBar1;
        QLabel* Bytes;
        qint64 Received = 0;
        qint64 Total = -1;                               // -1: not known
    };

    void LayOut();
    void Refresh();
    void FitHeight();

    QVBoxLayout* FLines = nullptr;
    QMap<int, TLine> FLineOf;
    int FNextLine = 1;
    QTimer* FRefresh;
    bool FPlaced = false;
};

// A size for people: "812 B", "3.2 KB", "8.0 MB", "1.5 GB" (1 KB = 1024 bytes).
QString FormatSize(qint64 bytes);
