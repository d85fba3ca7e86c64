#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

// A key to type into the page, as the keyboard's own event would carry it.
struct TTypedKey {
    int Key = 0;                                         // Qt::Key; 0: Text goes in as committed text
    Qt::KeyboardModifiers Modifiers;
    QString Text;
    quint32 ScanCode = 0;                                // the display server's key code; 0 when no key made it
    quint32 VirtualKey = 0;                              // the key's XKB symbol
    quint32 NativeModifiers = 0;
};

// Where scanned codes go: the site's text field that has the focus, typed past the input
// method. Nothing is typed anywhere else: not into another window, a dialog or the page's
// background.
class TScanTarget {
public:
    explicit TScanTarget(QWidget* siteView) : FSiteView(siteView) {}

    // A field of the site's page that takes text has the keyboard focus in the active window.
    bool FieldHasFocus() const;
    // Types each key (press and release); a key without a key code whose text is not ASCII
    // goes in as the input method's committed text, as a Chinese character typed would.
    void Type(const QList<TTypedKey>& keys) const;
    // The keys that type `text`, then the end key (Qt::Key_Return or Qt::Key_Tab; 0 for none).
    static QList<TTypedKey> KeysOf(const QString& text, int endKey);

private:
    QPointer<QWidget> FSiteView;
};
