/*
 * Builds a session number from a random draw and the local time, and the sign-in and entry URLs
 * that carry it.
 */
#include "session.h"

#include <chrono>
#include <random>

int TSessionSource::DrawSessionRandom()
{
    // The clock's high 32 bits are folded into the low ones before the seed is cut to the
    // generator's width.
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::mt19937 generator(static_cast<std::mt19937::result_type>(ticks ^ (ticks >> 32)));
    return std::uniform_int_distribution<int>(0, 999998)(generator);
}

QString MakeSessionNumber(const QDateTime& localTime, int random)
{
    // The random part is not zero-padded: 42 adds 2 digits and 999998 adds 6, giving 17 to 22
    // digits in all.
    return QString::number(random) + localTime.toString(QStringLiteral("yyyyMMddHHmmss"))
         + localTime.toString(QStringLiteral("mm"));
}

QString MakeSessionNumber(const TSessionSource& source)
{
    return MakeSessionNumber(source.Now(), source.Draw());
}

QString SignInUrl(const QString& siteUrl, const QString& macAddress, const QString& sessionNumber)
{
    return siteUrl + QStringLiteral("login_mac?mac=") + macAddress + QStringLiteral("&sjnumber=") + sessionNumber;
}

QString EntryUrl(const QString& siteUrl, const QString& sessionNumber)
{
    return siteUrl + QStringLiteral("?sjnumber=") + sessionNumber;
}
