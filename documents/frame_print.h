#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPageLayout>
#include <QString>
#include <QUrl>
#include <QWebEngineScript>
#include <functional>
#include <optional>

class QWebEnginePage;
class QWebEngineProfile;

// What a frame that asked to print holds, handed over by the page's script at the call.
struct TFrameDocument {
    QString Title;
    QUrl Base;                                           // where its addresses lead from
    QString Html;                                        // the frame's document as it stood
    QByteArray Bytes;                                    // or the bytes at the frame's address
    QString Problem;                                     // why those bytes could not be read
};

// The script each frame of a site's page runs: a frame's print() hands the frame's document
// over in a console line marked with `token` (the engine itself would print the main frame).
QWebEngineScript FramePrintScript(const QString& token);

// The document a console line of that script hands over; nothing for any other line.
std::optional<TFrameDocument> ReadFramePrint(const QString& line, const QString& token);

// A frame's page (its document, or the bytes at its address taken for a page) as a PDF, to
// print: laid out on a hidden page of its own, of the frame's origin, with scripts off (they ran
// where the document came from, and what they made is in it), going nowhere after it has been
// written.
class TFrameRender : public QObject {
public:
    TFrameRender(QWebEngineProfile* profile, const TFrameDocument& document, QObject* parent);

    // The document as a PDF on `layout`'s paper once its pictures and fonts have arrived (or
    // 10 s have passed): `done` gets the PDF, or why there is none.
    void Render(const QPageLayout& layout, std::function<void(const QByteArray& pdf, const QString& problem)> done);

private:
    void Write();
    void LookIfArrived();
    void Finish();

    QWebEnginePage* FPage = nullptr;
    QString FHtml;
    QString FProblem;
    bool FArrived = false;
    QElapsedTimer FClock;
    std::optional<QPageLayout> FLayout;
    std::function<void(const QByteArray&, const QString&)> FDone;
};
