#include "notice_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "fonts.h"

TNoticePanel::TNoticePanel(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    Label = new QLabel(this);
    Label->setAlignment(Qt::AlignCenter);
    Label->setWordWrap(true);
    Label->setFont(ChineseFont(24, true));
    RetryButton = new QPushButton(QStringLiteral("重新加载"), this);
    RetryButton->setFont(ChineseFont(18));
    RetryButton->hide();
    connect(RetryButton, &QPushButton::clicked, this, &TNoticePanel::RetryClicked);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(Label);
    layout->addWidget(RetryButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    hide();
}

void TNoticePanel::Show(const QString& text, bool withRetryButton)
{
    Label->setText(text);
    RetryButton->setVisible(withRetryButton);
    show();
    raise();
}

QString TNoticePanel::Text() const
{
    return Label->text();
}
