/*
 * Shows a notice label centred near the top of its parent view, which a single-shot timer hides
 * five seconds after the last Show. Show restarts the timer, so repeated calls only extend it. A
 * call counts as an appearance only when the label was hidden.
 */
#include "window_notice.h"

#include <QTimer>

#include "accessibility.h"
#include "fonts.h"

namespace {
constexpr int kShownMs = 5000;
}

TWindowNotice::TWindowNotice(QWidget* view)
    : QLabel(view), FHide(new QTimer(this))
{
    setObjectName(QStringLiteral("windowNotice"));
    SetNoticeRole(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(ChineseFont(14));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    StyleAsNotice(this, QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %2; border-radius: 4px; padding: 8px 14px; }"));
    FHide->setSingleShot(true);
    FHide->setInterval(kShownMs);
    connect(FHide, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void TWindowNotice::Show(const QString& text)
{
    if (isHidden())
        ++FAppearances;
    setText(text);
    Place();
    show();
    raise();
    AnnounceNotice(this, text);
    FHide->start();
}

void TWindowNotice::Place()
{
    const QWidget* view = parentWidget();
    // For a 400-pixel view the width is min(560, 360) = 360, placed at x = 20. A 200-pixel view
    // gives 160, raised to 200.
    const int width = qMin(560, view->width() - 40);
    setFixedWidth(qMax(width, 200));
    adjustSize();
    move((view->width() - this->width()) / 2, 12);
}
