/*
 * Builds and drives the single progress window for downloads. AddLine creates a hidden line.
 * Progress stores a line's counts, shows the line, and places and raises the window. RemoveLine
 * deletes a line and hides the window after the last one. A 250 ms timer redraws every line's
 * figures from the stored counts; a line is filled at once only when it first appears. The layout
 * is built lazily on first use, and the height is refitted whenever a line appears or goes.
 * FormatSize turns byte counts into the figures shown.
 */
#include "download_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "accessibility.h"
#include "fonts.h"
#include "x11.h"

namespace {
constexpr int kWidth = 380;
constexpr int kRefreshMs = 250;
}

TFrmDownLoad::TFrmDownLoad()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      FRefresh(new QTimer(this))
{
    setWindowTitle(QStringLiteral("下载进度"));
    SetAccessibleRole(this, QAccessible::Window);
    setFont(ChineseFont(12));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    // Laid out when first used: measuring the text loads the font, which start-up need not pay for.
    Label1 = new QLabel(QStringLiteral("正在下载，请稍等......"), this);
    // The fixed width is the room a name is elided against; the position given here holds only
    // until ShowOver first centres the window.
    setFixedWidth(kWidth);
    move(357, 237);

    FRefresh->setInterval(kRefreshMs);
    connect(FRefresh, &QTimer::timeout, this, &TFrmDownLoad::Refresh);
}

void TFrmDownLoad::LayOut()
{
    // FLines doubles as the mark that the layout exists, so it is built once whichever of AddLine
    // or FitHeight comes first.
    if (FLines)
        return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    layout->addWidget(Label1);
    FLines = new QVBoxLayout;
    FLines->setSpacing(10);
    layout->addLayout(FLines);
}

int TFrmDownLoad::AddLine(const QString& name)
{
    LayOut();
    TLine line;
    line.Box = new QWidget(this);
    auto* box = new QVBoxLayout(line.Box);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(3);
    line.Name = new QLabel(line.Box);
    // A long name shows its start and its extension.
    const int room = kWidth - 32;
    line.Name->setText(QFontMetrics(font()).elidedText(name, Qt::ElideMiddle, room));
    line.Name->setToolTip(name);
    line.ProgressBar1 = new QProgressBar(line.Box);
    line.ProgressBar1->setFixedHeight(17);
    line.ProgressBar1->setAccessibleName(QStringLiteral("下载进度：") + name);
    line.Bytes = new QLabel(line.Box);
    box->addWidget(line.Name);
    box->addWidget(line.ProgressBar1);
    box->addWidget(line.Bytes);
    // Hidden until its first data, so a download that ends before any byte arrives never shows a
    // line.
    line.Box->hide();
    FLines->addWidget(line.Box);
    // Numbers start at 1 and are never reused, so 0 is free to mean no line, which Progress and
    // RemoveLine ignore.
    const int number = FNextLine++;
    FLineOf.insert(number, line);
    return number;
}

void TFrmDownLoad::Progress(int number, qint64 received, qint64 total, const QWidget* mainWindow)
{
    auto line = FLineOf.find(number);
    if (line == FLineOf.end())
        return;
    line->Received = received;
    line->Total = total;
    // On first data the line is filled at once and the window grows to fit it, rather than waiting
    // for the next tick.
    if (line->Box->isHidden()) {
        line->Box->show();
        Refresh();
        FitHeight();
    }
    // The timer runs only while lines exist; RemoveLine stops it with the last one.
    if (!FRefresh->isActive())
        FRefresh->start();
    ShowOver(mainWindow);
}

void TFrmDownLoad::RemoveLine(int number)
{
    const auto line = FLineOf.find(number);
    if (line == FLineOf.end())
        return;
    delete line->Box;
    FLineOf.erase(line);
    // After the last line the timer stops and the window hides; the height is refitted either way.
    if (FLineOf.isEmpty()) {
        FRefresh->stop();
        hide();
    }
    FitHeight();
}

void TFrmDownLoad::Refresh()
{
    for (TLine& line : FLineOf) {
        // The bar counts in tenths of a percent while its text shows whole percent: 1536 of 3072
        // bytes gives 500 on the bar and "50%"; the cap holds the bar at full if more arrives than
        // announced.
        if (line.Total > 0) {
            line.ProgressBar1->setRange(0, 1000);
            line.ProgressBar1->setValue(int(qMin<qint64>(1000, line.Received * 1000 / line.Total)));
            line.ProgressBar1->setFormat(QStringLiteral("%1%").arg(line.Received * 100 / line.Total));
            line.Bytes->setText(QStringLiteral("%1 / %2").arg(FormatSize(line.Received), FormatSize(line.Total)));
        } else {
            // A total of 0 or less counts as unknown, which also keeps the divisions above from
            // dividing by zero.
            line.ProgressBar1->setRange(0, 0);  // busy: no end known
            line.Bytes->setText(FormatSize(line.Received));
        }
    }
}

void TFrmDownLoad::FitHeight()
{
    LayOut();
    // Activating first makes the size hint include lines just shown or deleted.
    layout()->activate();
    setFixedHeight(layout()->sizeHint().height());
}

void TFrmDownLoad::ShowOver(const QWidget* mainWindow)
{
    // FPlaced stays false until a call brings a main window, so a call without one does not use up
    // the centring.
    if (!FPlaced && mainWindow) {
        FitHeight();
        const QRect main = mainWindow->frameGeometry();
        const QSize own = frameGeometry().size();
        move(main.left() + (main.width() - own.width()) / 2, main.top() + (main.height() - own.height()) / 2);
    }
    FPlaced = FPlaced || mainWindow;
    // A transient child of the main window: every window manager and compositor keeps it above
    // that window (Wayland has no "on top" a client may ask for) and places it over it.
    if (mainWindow && mainWindow->windowHandle()) {
        // winId() creates the native window, so windowHandle() is not null when the parent is set.
        winId();
        windowHandle()->setTransientParent(mainWindow->windowHandle());
    }
    if (isHidden()) {
        show();
        // Written only when shown from hidden, since each show is when Qt clears the property for
        // this kind of window.
        WriteTransientFor(windowHandle());
    }
    // Over the main window, never over a dialog that waits for the user's answer.
    if (!QApplication::activeModalWidget())
        raise();
}

void TFrmDownLoad::closeEvent(QCloseEvent* event)
{
    // The window goes away when the downloads end, not at the user's request.
    if (event->spontaneous())
        event->ignore();
}

QString FormatSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // Divides by 1024 until under 1024 or at TB: 1,572,864 bytes is 1536 KB, then "1.5 MB"; past
    // TB the number simply grows.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}
