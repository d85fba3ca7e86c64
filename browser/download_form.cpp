#include "download_form.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

#include "fonts.h"

TFrmDownLoad::TFrmDownLoad()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("下载进度"));
    setFixedSize(225, 51);
    setFont(ChineseFont(12));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    // Kept as designed: hidden, below the visible area, never updated.
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(32, 56, 305, 17);
    ProgressBar1->hide();

    // Sized when first shown: measuring the text loads the font, which start-up need not pay for.
    Label1 = new QLabel(QStringLiteral("正在下载，请稍等......"), this);
    Label1->move(32, 16);
    move(357, 237);
}

void TFrmDownLoad::ShowOver(const QWidget* mainWindow)
{
    if (!FPlaced)
        Label1->adjustSize();
    if (!FPlaced && mainWindow) {
        const QRect main = mainWindow->frameGeometry();
        const QSize own = frameGeometry().size();
        move(main.left() + (main.width() - own.width()) / 2, main.top() + (main.height() - own.height()) / 2);
    }
    FPlaced = true;
    show();
    raise();
}

void TFrmDownLoad::closeEvent(QCloseEvent* event)
{
    // The window goes away when the download ends, not at the user's request.
    if (event->spontaneous())
        event->ignore();
}
