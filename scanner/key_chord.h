#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <QString>

// A key with its modifiers, as the settings name it ("F12", "Ctrl+B"): a scanner's prefix, the
// key that types a scale's weight. An empty Key for none.
struct TKeyChord {
    bool Ctrl = false;
    bool Alt = false;
    bool Shift = false;
    bool Super = false;
    QString Key;                                         // "F12", "B", "Pause", "ScrollLock", "Insert"

    // The key and modifiers of the key event it is; Qt::Key_unknown for none.
    QKeyCombination Combination() const
    {
        if (Key.isEmpty())
            return QKeyCombination(Qt::Key_unknown);
        const Qt::Key key = QKeySequence::fromString(Key, QKeySequence::PortableText)[0].key();
        return QKeyCombination(Qt::KeyboardModifiers((Ctrl ? Qt::ControlModifier : Qt::NoModifier) | (Alt ? Qt::AltModifier : Qt::NoModifier) |
                                                     (Shift ? Qt::ShiftModifier : Qt::NoModifier) | (Super ? Qt::MetaModifier : Qt::NoModifier)),
                               key);
    }
    // Whether a key with `key` and `modifiers` is `chord` (Keypad aside).
    static bool Is(QKeyCombination chord, int key, Qt::KeyboardModifiers modifiers)
    {
        constexpr Qt::KeyboardModifiers kMeaningful = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        return chord.key() != Qt::Key_unknown && key == chord.key() && (modifiers & kMeaningful) == chord.keyboardModifiers();
    }
};
