/*
 * Prints a frame's document through a separate copy of it in which the document's own scripts do
 * not run. FramePrintScript injects a script into every frame, and lines carrying the token's
 * prefix hand back that frame's document. ReadFramePrint turns such a line into a TFrameDocument
 * of title, base address, markup or bytes, or a problem. TFrameRender loads an empty page at the
 * document's origin and writes the markup in with document.write. It then polls until the
 * document, its fonts and its images are ready, or ten seconds pass. It prints to PDF only once
 * both arrival and a Render call with the layout and callback have happened, in either order.
 */
#include "frame_print.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace {
constexpr int kArrivalLimitMs = 10000;
constexpr int kLookEveryMs = 50;

QString Prefix(const QString& token)
{
    return QStringLiteral("quorvel-erp frame print %1 ").arg(token);
}

// The copy's page: after the copy's first load it goes nowhere (a refresh the document
// carries, a form); its own frames load.
class TCopyPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Subframes always load; the main frame accepts only its first navigation, the setHtml that
    // starts the copy.
    bool acceptNavigationRequest(const QUrl&, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame)
            return true;
        const bool first = !FStarted;
        FStarted = true;
        return first;
    }

private:
    bool FStarted = false;
};
} // namespace

QWebEngineScript FramePrintScript(const QString& token)
{
    QFile file(QStringLiteral(":/frame_print.js"));
    file.open(QIODevice::ReadOnly);
    QWebEngineScript script;
    script.setName(QStringLiteral("frame-print"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    // Injected at document creation and into subframes, so every frame's document has the script
    // before its own scripts run.
    script.setRunsOnSubFrames(true);
    script.setSourceCode(QString::fromUtf8(file.readAll()).replace(QStringLiteral("%PREFIX%"), Prefix(token)));
    return script;
}

std::optional<TFrameDocument> ReadFramePrint(const QString& line, const QString& token)
{
    const QString prefix = Prefix(token);
    // Lines without this exact prefix, token included, are not the script's and give nothing.
    if (!line.startsWith(prefix))
        return std::nullopt;
    // Invalid JSON yields an empty object with no data, error or html, so such a line gives
    // nothing rather than a problem.
    const QJsonObject handed = QJsonDocument::fromJson(QStringView(line).mid(prefix.size()).toUtf8()).object();
    TFrameDocument document;
    document.Title = handed.value(QLatin1String("title")).toString().simplified();
    document.Base = QUrl(handed.value(QLatin1String("base")).toString());
    document.Html = handed.value(QLatin1String("html")).toString();
    const QJsonValue data = handed.value(QLatin1String("data"));
    if (data.isString()) {
        // Any bad character aborts the decode instead of being skipped, so damage becomes a
        // problem rather than a wrong print.
        auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            document.Bytes = *decoded;
        else
            document.Problem = QStringLiteral("the frame's document came in damaged");
    } else if (handed.contains(QLatin1String("error")))
        document.Problem = QStringLiteral("the frame's document could not be read: %1").arg(handed.value(QLatin1String("error")).toString());
    else if (!handed.contains(QLatin1String("html")))
        return std::nullopt;
    return document;
}

TFrameRender::TFrameRender(QWebEngineProfile* profile, const TFrameDocument& document, QObject* parent) : QObject(parent)
{
    // Bytes are read as UTF-8 markup when no markup came.
    FHtml = document.Html.isEmpty() ? QString::fromUtf8(document.Bytes) : document.Html;
    FPage = new TCopyPage(profile, this);
    // Scripts the copied document carries do not run, and it cannot open windows.
    FPage->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    FPage->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool loaded) {
        // FClock doubles as the guard: only the first loadFinished, that of the empty page, is
        // acted on.
        if (FClock.isValid())
            return;
        FClock.start();
        if (loaded)
            return Write();
        // A failed load counts as arrived, so Finish reports the problem as soon as Render has
        // been called.
        FProblem = QStringLiteral("the frame's document could not be laid out");
        FArrived = true;
        Finish();
    });
    // The document is written into an empty page of its origin: its addresses reach the site
    // with the site's cookies, and no address limits its size.
    const QUrl base = document.Base.scheme() == QLatin1String("http") || document.Base.scheme() == QLatin1String("https")
                          ? document.Base
                          : QUrl(QStringLiteral("about:blank"));
    FPage->setHtml(QString(), base);
}

void TFrameRender::Write()
{
    // A one-element JSON array turns the markup into a script literal with its quotes and line
    // breaks escaped; [0] takes the string back out.
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{FHtml}).toJson(QJsonDocument::Compact));
    // The copy is no longer needed once it is in the script.
    FHtml.clear();
    FPage->runJavaScript(QStringLiteral("document.open(); document.write(%1[0]); document.close();").arg(literal),
                         QWebEngineScript::ApplicationWorld);
    LookIfArrived();
}

void TFrameRender::LookIfArrived()
{
    FPage->runJavaScript(QStringLiteral("document.readyState === 'complete' && document.fonts.status === 'loaded'"
                                        " && Array.prototype.every.call(document.images, function (i) { return i.complete; })"),
                         QWebEngineScript::ApplicationWorld, [self = QPointer(this)](const QVariant& arrived) {
                             if (!self)
                                 return;
                             // Retries every 50 ms and after 10 seconds prints what it has; a
                             // result that is not true, as when the script cannot run, also
                             // retries until then.
                             if (!arrived.toBool() && self->FClock.elapsed() < kArrivalLimitMs) {
                                 QTimer::singleShot(kLookEveryMs, self, &TFrameRender::LookIfArrived);
                                 return;
                             }
                             self->FArrived = true;
                             self->Finish();
                         });
}

void TFrameRender::Render(const QPageLayout& layout, std::function<void(const QByteArray& pdf, const QString& problem)> done)
{
    FLayout = layout;
    FDone = std::move(done);
    Finish();
}

void TFrameRender::Finish()
{
    // Called on arrival and from Render; whichever comes second prints, and taking FDone makes it
    // print once.
    if (!FArrived || !FLayout || !FDone)
        return;
    auto done = std::move(FDone);
    // Cleared explicitly, since a moved-from std::function is left in an unspecified state.
    FDone = nullptr;
    if (!FProblem.isEmpty())
        return done({}, FProblem);
    // An empty PDF is reported as a layout problem; if the render is destroyed before the PDF
    // comes, done is not called.
    FPage->printToPdf(
        [self = QPointer(this), done](const QByteArray& pdf) {
            if (self)
                done(pdf, pdf.isEmpty() ? QStringLiteral("the frame's document could not be laid out") : QString());
        },
        *FLayout);
}
