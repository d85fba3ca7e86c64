/*
 * A find bar laid over the bottom edge of a QWebEngineView, made as the view's child and hidden
 * until Open. Each edit searches forward, while the buttons and Enter/Shift+Enter step through the
 * matches. The match count comes back asynchronously into Result. The bar filters its own line
 * edit for Esc and Enter, and the view for resizes, placing itself again only while shown.
 */
#include "find_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWebEngineFindTextResult>
#include <QWebEngineView>

#include "accessibility.h"

TFindBar::TFindBar(QWebEngineView* view)
    : QWidget(view), FView(view)
{
    // The application's own font: the view may lie in a panel with a font of its own (the
    // main window's loading panel has a large one), which children would inherit.
    setFont(QApplication::font());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    SetAccessibleRole(this, QAccessible::ToolBar);
    setAccessibleName(QStringLiteral("在页面中查找"));
    Text = new QLineEdit(this);
    Text->setPlaceholderText(QStringLiteral("在页面中查找"));
    Text->setAccessibleName(QStringLiteral("查找内容"));
    Text->setClearButtonEnabled(true);
    Result = new QLabel(this);
    auto* previous = new QPushButton(QStringLiteral("上一个"), this);
    auto* next = new QPushButton(QStringLiteral("下一个"), this);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    // The buttons take no focus, so a click leaves the caret in the line edit and Enter keeps
    // working there.
    for (QPushButton* button : {previous, next, close})
        button->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(Text, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(Result);
    layout->addStretch();
    layout->addWidget(close);

    // textEdited, not textChanged: only the user's typing searches, not text set in code.
    connect(Text, &QLineEdit::textEdited, this, [this] { Find(false); });
    connect(previous, &QPushButton::clicked, this, [this] { Find(true); });
    connect(next, &QPushButton::clicked, this, [this] { Find(false); });
    connect(close, &QPushButton::clicked, this, &TFindBar::Close);
    Text->installEventFilter(this);
    view->installEventFilter(this);  // to stay at the bottom as the view resizes
    hide();
}

void TFindBar::Open()
{
    // Resizes are not followed while the bar is hidden, so it is placed before it shows.
    Place();
    show();
    raise();
    Text->setFocus();
    Text->selectAll();
}

void TFindBar::Close()
{
    hide();
    FView->findText(QString());  // clears the highlights
    // The focus goes back to the page, so its keys work again at once.
    FView->setFocus();
}

void TFindBar::Find(bool backward)
{
    const QString text = Text->text();
    // Empty text clears the count and the highlights instead of searching for nothing.
    if (text.isEmpty()) {
        Result->clear();
        FView->findText(QString());
        return;
    }
    // The count arrives later; the label is guarded because the bar may be deleted by then.
    QPointer<QLabel> result = Result;
    FView->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                    [result](const QWebEngineFindTextResult& found) {
                        if (!result)
                            return;
                        // Example: five matches with the third active shows "第 3/5 个".
                        result->setText(found.numberOfMatches() == 0
                                            ? QStringLiteral("无匹配")
                                            : QStringLiteral("第 %1/%2 个").arg(found.activeMatch()).arg(found.numberOfMatches()));
                    });
}

void TFindBar::Place()
{
    const int height = sizeHint().height();
    // Example: an 800×600 view and a hint 36 high give the geometry (0, 564, 800, 36).
    setGeometry(0, FView->height() - height, FView->width(), height);
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FView && event->type() == QEvent::Resize && isVisible()) {
        Place();
    } else if (watched == Text && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            Close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift+Enter searches backward, plain Enter forward.
            Find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
