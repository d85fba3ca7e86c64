#pragma once

#include <QString>
#include <QStringList>

// The rule every pattern key of the administrator's shares (document links, document windows,
// direct prints): whether one of `patterns` occurs anywhere in `address`, ignoring ASCII case.
// Empty patterns match nothing.
bool MatchesAnyPattern(const QString& address, const QStringList& patterns);
