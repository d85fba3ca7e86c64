/*
 * Checks that a text-taking field of the site view has the focus, and types synthetic keys into
 * the focused widget. KeysOf turns text into key records. Type sends them either as press and
 * release events or as committed input-method text. Callers check FieldHasFocus before calling
 * Type.
 */
#include "scan_target.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

bool TScanTarget::FieldHasFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    // The focus must be the site view or a widget inside it, in the active window. FSiteView is a
    // QPointer, so it reads as null once the view is destroyed.
    if (!FSiteView || !focus || !FSiteView->isActiveWindow() || !(focus == FSiteView || FSiteView->isAncestorOf(focus)))
        return false;
    return focus->inputMethodQuery(Qt::ImEnabled).toBool();
}

void TScanTarget::Type(const QList<TTypedKey>& keys) const
{
    for (const TTypedKey& key : keys) {
        // The focus is read again before each key, because a typed Tab may move it; typing stops
        // when nothing has the focus.
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return;
        if (key.Key == 0) {
            QInputMethodEvent commit;
            commit.setCommitString(key.Text);
            QCoreApplication::sendEvent(focus, &commit);
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, key.Key, key.Modifiers, key.ScanCode, key.VirtualKey, key.NativeModifiers, key.Text);
        QCoreApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, key.Key, key.Modifiers, key.ScanCode, key.VirtualKey, key.NativeModifiers, key.Text);
        QCoreApplication::sendEvent(focus, &release);
    }
}

QList<TTypedKey> TScanTarget::KeysOf(const QString& text, int endKey)
{
    QList<TTypedKey> keys;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A letter's Qt key code is its upper-case character. "b" gives Key 'B' with no Shift, "B"
        // gives Key 'B' with Shift, and the text keeps the case.
        if (u >= 0x20 && u < 0x7f) {
            const bool upper = u >= 'A' && u <= 'Z';
            keys.append({int(QChar(u).toUpper().unicode()), upper ? Qt::ShiftModifier : Qt::NoModifier, QString(c), 0, u, 0});
        } else if (!keys.isEmpty() && keys.last().Key == 0) {
            keys.last().Text += c;                       // one commit for a run of such characters
        } else {
            keys.append({0, Qt::NoModifier, QString(c), 0, 0, 0});
        }
    }
    // 0xff0d and 0xff09 are the XKB symbols for Return and Tab, matching what VirtualKey carries.
    if (endKey == Qt::Key_Return)
        keys.append({Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), 0, 0xff0d, 0});
    else if (endKey == Qt::Key_Tab)
        keys.append({Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), 0, 0xff09, 0});
    return keys;
}
