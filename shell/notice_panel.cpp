#include "notice_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QQuickWidget>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <memory>

#include "accessibility.h"
#include "erp_page.h"
#include "fonts.h"

TNoticePanel::TNoticePanel(QWidget* parent)
    : QWidget(parent)
{
    SetNoticeRole(this);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setForegroundRole(QPalette::Text);
    Label = new QLabel(this);
    Label->setAlignment(Qt::AlignCenter);
    Label->setWordWrap(true);
    Label->setFont(ChineseFont(24, true));
    RetryButton = new QPushButton(QStringLiteral("重新加载"), this);
    RetryButton->setFont(ChineseFont(18));
    RetryButton->setAutoDefault(true);                  // Enter as well as Space, once F6 took the keyboard there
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
    AnnounceNotice(this, text);
}

QString TNoticePanel::Text() const
{
    return Label->text();
}

void TNoticePanel::ShowCertificateRefusals(TErpPage* page)
{
    auto problem = std::make_shared<QString>();
    connect(page, &TErpPage::CertificateRefused, this, [problem](const QString& refused) { *problem = refused; });
    connect(page, &QWebEnginePage::loadingChanged, this, [this, problem](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain)
            Show(QStringLiteral("无法安全连接到服务器：%1。\n请联系系统管理员。").arg(problem->isEmpty() ? QStringLiteral("证书无效") : *problem));
    });
}

QLabel* AddLoadingPanel(QWidget* form)
{
    // The desktop's colours, a high-contrast theme's too: white where it has white.
    form->setAutoFillBackground(true);
    form->setBackgroundRole(QPalette::Base);
    // The view draws with Qt Quick: a window first made for plain widgets would be made anew
    // when the view first draws, which a window manager sees as the window closed and another
    // opened (the start flickers, the maximised state is lost). A Quick widget of the form's own,
    // never shown, has the window made for it from the start.
    auto* quick = new QQuickWidget(form);
    quick->hide();
    KeepFromScreenReaders(quick->quickWindow());
    auto* panel = new QLabel(form);
    // What holds the page: read by the loading text while that shows, by nothing after.
    SetAccessibleRole(panel, QAccessible::Pane);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFont(ChineseFont(35, true));
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    panel->setForegroundRole(QPalette::Text);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    return panel;
}

TNoticePanel* AddViewAndNotice(QLabel* panel, QWidget* view)
{
    auto* notice = new TNoticePanel(panel);
    auto* layout = new QGridLayout(panel);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(view, 0, 0);
    layout->addWidget(notice, 0, 0);
    return notice;
}

void ShowLoadingText(QLabel* panel)
{
    if (!panel->accessibleName().isEmpty())
        return;
    panel->setText(QStringLiteral("正在加载中，请稍候..."));
    AnnounceNotice(panel, panel->text());
}

void LoadingTextCovered(QLabel* panel)
{
    panel->setAccessibleName(QString());
}
