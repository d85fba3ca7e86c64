#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QWebEngineView;

// A small bar at the bottom of a view that finds text on its page: Enter or 下一个 finds
// the next match, Shift+Enter or 上一个 the one before; Esc closes it and gives the focus back
// to the page.
class TFindBar : public QWidget {
    Q_OBJECT
public:
    explicit TFindBar(QWebEngineView* view);

    // Shows the bar (or selects its text when shown) and takes the focus.
    void Open();
    void Close();

    QLineEdit* Text;
    QLabel* Result;                                       // "第 2/5 个" or "无匹配"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Find(bool backward);
    void Place();

    QWebEngineView* FView;
};
