#pragma once

#include <QAccessible>
#include <QObject>

class QWidget;
class QWindow;

// Screen readers and other assistive technologies, through AT-SPI. Qt reads the client's windows
// to them and the engine builds each page's tree for them, but both only while one is on: a
// page's tree costs time and memory that a workstation without one does not pay.

// Before the application object is made: Qt joins AT-SPI's registry wherever its bus runs and
// the engine follows Qt's accessibility being on or off; TAssistiveTechnology says which.
void PrepareAccessibility();

// Follows whether an assistive technology is on (AT-SPI's IsEnabled or ScreenReaderEnabled, set
// by a screen reader when it starts, before or after the client) and turns Qt's accessibility,
// and with it the pages' trees, on and off with it. Keeps the Quick widgets' offscreen windows,
// never shown, out of what a screen reader reads.
class TAssistiveTechnology : public QObject, public QAccessible::ActivationObserver {
    Q_OBJECT
public:
    explicit TAssistiveTechnology(QObject* parent = nullptr);
    ~TAssistiveTechnology() override;

    void accessibilityActiveChanged(bool active) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void StatusChanged(const QString& interface);

private:
    void ReadStatus();
    void Apply();

    bool FOn = false;
    bool FAlwaysOn = false;
};

// The client's own widgets as a screen reader is to read them: `widget` is a `role` (an alert,
// a window...), named by its accessible name, a window by its title.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

// A helper window never shown (a Quick widget draws into one) is no window to a screen reader.
// TAssistiveTechnology keeps every Quick widget's so as it is first shown.
void KeepFromScreenReaders(QWindow* window);

// The keyboard alone reaches what shows over `page` in `window`, and comes back: F6 moves, as
// browsers move between the page and their bars, from the page to each notice showing over it
// that takes keys (its first control), in turn, and back to the page; a notice that goes while
// it has the keyboard leaves it with the page, not with nothing.
void LetKeyboardReachNotices(QWidget* window, QWidget* page);

// Gives a notice `widget` the style sheet `rule`, its %1 the theme's tooltip background and %2
// its tooltip text (a high-contrast theme's too), again whenever the theme changes.
void StyleAsNotice(QWidget* widget, const QString& rule);

// `widget` is a notice over the page (not a window of its own, the keyboard left where it was):
// read out as it appears. Where Qt tells announcements (6.8 and later), an alert, announced by
// AnnounceNotice; before, a notification, which screen readers read as it shows (Orca reads no
// alert that is not a window).
void SetNoticeRole(QWidget* widget);

// `text` is read out at once where Qt tells announcements (6.8 and later); nothing before.
void Announce(QWidget* source, const QString& text);

// A notice over the page has appeared or changed its words: named by them and read out at once,
// as an alert is.
void AnnounceNotice(QWidget* notice, const QString& text);

// `text` is read out each time `widget` shows, where Qt tells announcements: a message box's
// words, which Orca 48 does not read of a box that opens as another window goes (it then says
// the box's title alone) nor of a Chinese label (it reads labels of three words or more, counted
// by spaces). Orca 43 reads a box's labels itself.
void AnnounceOnceShown(QWidget* widget, const QString& text);
