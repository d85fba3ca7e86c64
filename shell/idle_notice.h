#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

// The sign that the client is about to start afresh: a small window over the window the user
// looks at, with what is about to happen and a 继续使用 button. It stays above its host, a
// dialog included, and takes the pointer even while that dialog blocks the rest.
class TIdleNotice : public QFrame {
    Q_OBJECT
public:
    TIdleNotice();

    // Shows `text` over `host`, moving there when it showed over another window.
    void ShowOver(QWidget* host, const QString& text);

    QLabel* Text;
    QPushButton* KeepUsing;                              // "继续使用"
};
