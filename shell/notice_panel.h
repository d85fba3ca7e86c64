#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class TErpPage;

// The white panel that fills `form` and holds the site's view, with the loading text in large
// type while the view is hidden.
QLabel* AddLoadingPanel(QWidget* form);

// A notice over the site's view: what went wrong and what the client is doing about it,
// with a button when it waits for the user.
class TNoticePanel : public QWidget {
    Q_OBJECT
public:
    explicit TNoticePanel(QWidget* parent);

    void Show(const QString& text, bool withRetryButton = false);
    QString Text() const;
    // A certificate the client refused ends `page`'s load: says so, and leaves it at that.
    void ShowCertificateRefusals(TErpPage* page);

    QLabel* Label;
    QPushButton* RetryButton;

Q_SIGNALS:
    void RetryClicked();
};
