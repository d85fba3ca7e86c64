/*
 * Shows one PDF file in a window of its own, and prints or saves its bytes. The constructor reads
 * the file into FBytes, which a QBuffer serves to the QPdfDocument, so the bytes must outlive the
 * document; the destructor deletes the document first and then removes the file. event() catches
 * Ctrl+P, Ctrl+S and the zoom keys before any shortcut elsewhere, and FPrintingNow keeps Print to
 * one print at a time.
 */
#include "pdf_window.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "accessibility.h"
#include "download_saver.h"
#include "fonts.h"
#include "pdf_file.h"
#include "printing.h"
#include "prompts.h"
#include "zoom_steps.h"

TPdfWindow::TPdfWindow(const QString& path, const QString& name, const QString& address, TPrompts* prompts, TPrinting* printing)
    : FPath(path), FName(name), FAddress(address), FPrompts(prompts), FPrinting(printing)
{
    setAttribute(Qt::WA_DeleteOnClose);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        FBytes = file.readAll();
    // The buffer reads FBytes in place, so FBytes must not change while the document uses it.
    FBuffer.setBuffer(&FBytes);
    FBuffer.open(QIODevice::ReadOnly);

    Document = new QPdfDocument(this);
    Document->load(&FBuffer);
    View = new QPdfView(this);
    View->setDocument(Document);
    View->setPageMode(QPdfView::PageMode::MultiPage);
    View->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    SetAccessibleRole(this, QAccessible::Window);

    PrintButton = new QPushButton(QStringLiteral("打印"), this);
    SaveButton = new QPushButton(QStringLiteral("另存为"), this);
    for (QPushButton* button : {PrintButton, SaveButton})
        button->setFont(ChineseFont(14));
    connect(PrintButton, &QPushButton::clicked, this, &TPdfWindow::Print);
    connect(SaveButton, &QPushButton::clicked, this, &TPdfWindow::SaveAs);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    bar->addWidget(PrintButton);
    bar->addWidget(SaveButton);
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(View, 1);

    const QString title = Document->metaData(QPdfDocument::MetaDataField::Title).toString().trimmed();
    // The PDF's own title wins; a blank one falls back to the name the user knows the file by.
    setWindowTitle(title.isEmpty() ? name : title);
    // The pages are pictures to a screen reader: at least what they are and how many.
    View->setAccessibleName(QStringLiteral("%1，共 %2 页").arg(windowTitle()).arg(Document->pageCount()));
    resize(900, 1000);
    // A PDF made to print itself as it opens: the print dialog over its window at once.
    if (AsksToPrint(FBytes))
        QTimer::singleShot(0, this, &TPdfWindow::Print);
}

TPdfWindow::~TPdfWindow()
{
    // The document reads the buffer, a member that goes after this body.
    delete Document;
    // The window took the file over, so closing it removes the file.
    QFile::remove(FPath);
}

bool TPdfWindow::event(QEvent* event)
{
    // The window's keys, whatever of it has the focus.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift is dropped so that Ctrl++ typed as Ctrl+Shift+= still counts, and Keypad so that
        // the number pad's plus and minus count too.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if (modifiers == Qt::ControlModifier) {
            const int code = key->key();
            const bool ours = code == Qt::Key_P || code == Qt::Key_S || code == Qt::Key_Plus || code == Qt::Key_Equal ||
                              code == Qt::Key_Minus || code == Qt::Key_0;
            // Accepting the override claims the key from shortcuts elsewhere in the application;
            // the KeyPress that follows then reaches the branch below.
            if (ours && event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            if (ours) {
                if (code == Qt::Key_P)
                    Print();
                else if (code == Qt::Key_S)
                    SaveAs();
                else
                    Zoom(code == Qt::Key_0 ? 0 : code == Qt::Key_Minus ? -1 : 1);
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void TPdfWindow::Zoom(int direction)
{
    if (direction == 0) {
        View->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        return;
    }
    const qreal current = View->zoomFactor();
    // The factor is read before the mode changes; Custom mode makes the view keep the factor set
    // next instead of fitting the width.
    View->setZoomMode(QPdfView::ZoomMode::Custom);
    View->setZoomFactor(NextZoomFactor(current, direction));
}

void TPdfWindow::Print()
{
    if (FPrintingNow)
        return;  // one print at a time
    FPrintingNow = true;
    // The callback may come after the window has closed and deleted itself, so a QPointer guards
    // the flag it clears.
    FPrinting->Print(this, {FAddress, FName, FBytes, {}}, [window = QPointer(this)] {
        if (window)
            window->FPrintingNow = false;
    });
}

void TPdfWindow::SaveAs()
{
    // The bytes are saved as the file held them, not a re-rendering of the pages.
    OfferToSave(FPrompts, this, FBytes, FName);
}
