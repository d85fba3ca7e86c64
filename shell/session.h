#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>

// Where a session number's parts come from: the local time and a number 0..999998.
// Tests fix both.
struct TSessionSource {
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    std::function<int()> Draw = DrawSessionRandom;

    // A fresh generator started from the clock, drawn once, uniform over 0..999998.
    static int DrawSessionRandom();
};

// R followed by yyyyMMddHHmmss and the minute again: 17 to 22 digits.
QString MakeSessionNumber(const QDateTime& localTime, int random);
QString MakeSessionNumber(const TSessionSource& source);

// site + "login_mac?mac=" + mac + "&sjnumber=" + session, as text: nothing is percent-encoded.
QString SignInUrl(const QString& siteUrl, const QString& macAddress, const QString& sessionNumber);
// site + "?sjnumber=" + session.
QString EntryUrl(const QString& siteUrl, const QString& sessionNumber);
