#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include "event_log.h"

// The client's health in Prometheus's text format, for the monitoring a fleet already runs (node
// exporter's textfile collector): what the client is, since when it runs, every kind of event it
// journals or notes counted by what it names (a sign-in's result, a print's queue and result, a
// scale's refusal by cause...), the last sign-in and page, and its memory. Kept in one file,
// written whole and renamed into place within a few seconds of a change and at least once a
// minute; a file that cannot be written is told once in the journal.
class TMetrics : public QObject {
    Q_OBJECT
public:
    // `path`: where the file goes, "%u" standing for the user's name.
    TMetrics(const QString& path, QObject* parent);
    ~TMetrics() override;

    const QString& Path() const { return FPath; }
    // The file's text as it stands.
    QString Text() const;

private:
    void Heard(TEventLevel level, TEvent event, const QList<TEventField>& fields);
    void Write();

    QString FPath;
    int FListener;
    QDateTime FStarted = QDateTime::currentDateTimeUtc();
    QMap<QString, double> FEvents;                       // the labels ("event=...,result=...") and their count
    QDateTime FLastSignIn;
    bool FLastSignInAnswered = false;
    QDateTime FLastPage;
    QTimer FSoon;                                        // a change written within a few seconds
    QTimer FMinute;                                      // and the memory once a minute
    bool FToldFailure = false;
};

// The name of an event kind in the metrics' labels: "sign_in", "page_not_answering"...
QString EventName(TEvent event);
// The path a MetricsFile value names for `user`: "%u" replaced.
QString MetricsPath(const QString& setting, const QString& user);
