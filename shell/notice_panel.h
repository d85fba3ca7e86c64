#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class TErpPage;

// The white panel that fills `form` and holds the site's view, with the loading text in large
// type while the view is hidden; `form`'s window made ready for the view's drawing.
QLabel* AddLoadingPanel(QWidget* form);
// The loading text on `panel`, read out as it appears (once, however many loads ask for it).
void ShowLoadingText(QLabel* panel);
// The view now covers `panel`: its text stays under it, unread, the panel only holds the page.
void LoadingTextCovered(QLabel* panel);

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

// `view` and a notice in `panel`'s one cell, the notice on top when shown.
TNoticePanel* AddViewAndNotice(QLabel* panel, QWidget* view);
