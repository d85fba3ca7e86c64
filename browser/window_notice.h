#pragma once

#include <QLabel>

class QTimer;

// A short sign over the top of a page, as browsers show for a blocked popup: it says why a
// click opened nothing, stays a few seconds and takes no input. While it shows, another
// refusal (a script opening window after window) only keeps it up.
class TWindowNotice : public QLabel {
    Q_OBJECT
public:
    explicit TWindowNotice(QWidget* view);

    void Show(const QString& text);
    // How often it appeared, for tests: a storm of refusals is one.
    int Appearances() const { return FAppearances; }

private:
    void Place();

    QTimer* FHide;
    int FAppearances = 0;
};
