#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// "下载进度": the small always-on-top window shown while download data arrives.
// One window serves every download. It cannot be closed from its title bar.
class TFrmDownLoad : public QWidget {
    Q_OBJECT
public:
    TFrmDownLoad();

    QProgressBar* ProgressBar1;
    QLabel* Label1;

    // Shows the window and brings it to the front. The first time, it is centred on
    // `mainWindow`; later it keeps its place.
    void ShowOver(const QWidget* mainWindow);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool FPlaced = false;
};
