#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QWidget>

class QPdfDocument;
class QPdfView;
class QPrinter;
class QPushButton;
class TPrinting;
class TPrompts;

// A PDF the site sent or its page made, in a window of the client's own (Qt PDF): its pages
// scrolled continuously, fitted to the width at first; zoom with Ctrl + plus / minus / 0;
// 打印 (Ctrl+P) prints the PDF itself, never pictures of its pages; 另存为 (Ctrl+S) saves its
// bytes whole. The bytes stay in a file of the run's private folder until the window closes.
// A PDF that asks to be printed as it opens shows the print dialog at once.
class TPdfWindow : public QWidget {
    Q_OBJECT
public:
    // Takes over the file at `path`, named `name` to the user (the name a download would get),
    // from `address` (the PDF's own, or that of the page that made it). Prints go by `printing`.
    TPdfWindow(const QString& path, const QString& name, const QString& address, TPrompts* prompts, TPrinting* printing);
    ~TPdfWindow() override;

    QPdfDocument* Document;
    QPdfView* View;
    QPushButton* PrintButton;                            // "打印"
    QPushButton* SaveButton;                             // "另存为"

    const QByteArray& Bytes() const { return FBytes; }
    // The PDF to its queue, or to where the print dialog says.
    void Print();
    // Whether a print of the window's is under way: its dialog, its job.
    bool Printing() const { return FPrintingNow; }
    // The save dialog, then the PDF's bytes there, and the end message as for a download.
    void SaveAs();

protected:
    bool event(QEvent* event) override;

private:
    void Zoom(int direction);

    QString FPath;
    QString FName;
    QByteArray FBytes;
    QBuffer FBuffer;
    QString FAddress;
    TPrompts* FPrompts;
    TPrinting* FPrinting;
    bool FPrintingNow = false;
};
