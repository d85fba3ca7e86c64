#include "idle_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "accessibility.h"
#include "fonts.h"

namespace {
constexpr Qt::WindowFlags kFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

TIdleNotice::TIdleNotice()
    : QFrame(nullptr, kFlags)
{
    setObjectName(QStringLiteral("idleNotice"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    SetNoticeRole(this);
    StyleAsNotice(this, QStringLiteral("#idleNotice { background: %1; border: 2px solid %2; border-radius: 6px; } QLabel { color: %2; }"));
    Text = new QLabel(this);
    Text->setFont(ChineseFont(15));
    Text->setWordWrap(true);
    KeepUsing = new QPushButton(QStringLiteral("继续使用"), this);
    KeepUsing->setFont(ChineseFont(14, true));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(18);
    layout->addWidget(Text, 1);
    layout->addWidget(KeepUsing);
    setFixedWidth(560);
}

void TIdleNotice::ShowOver(QWidget* host, const QString& text)
{
    const bool appearing = isHidden();
    Text->setText(text);
    // A window of the host's, so that a dialog that blocks the others does not block the button.
    if (host && parentWidget() != host) {
        setParent(host, kFlags);
        const QRect area = host->frameGeometry();
        adjustSize();
        move(area.left() + (area.width() - width()) / 2, area.top() + qMax(0, area.height() / 4 - height() / 2));
    }
    show();
    raise();
    // Read out as it appears; the countdown's every second only keeps its name true.
    if (appearing)
        AnnounceNotice(this, text);
    else
        setAccessibleName(text);
}
