#include <QLabel>
#include <QtTest>

#include "idle_notice.h"
#include "notice_panel.h"
#include "window_fixture.h"
#include "window_notice.h"

// The desktop's settings reach the client's own windows: a high-contrast theme's colours and its
// text 1.5 times as large (set here as a desktop's theme sets the application's palette and font,
// before any window). A desktop's dots an inch (Xft.dpi) reach the client's point sizes as Qt's own.
class DesktopSettingsTest : public QObject {
    Q_OBJECT

    QPalette FContrast;

    // The colour `widget` shows a few pixels in from its top, mid-way across: its background,
    // inside any border.
    static QColor Background(QWidget* widget)
    {
        return widget->grab().toImage().pixelColor(widget->width() / 2, 4);
    }

private Q_SLOTS:
    void initTestCase()
    {
        FContrast.setColor(QPalette::Window, Qt::black);
        FContrast.setColor(QPalette::WindowText, Qt::white);
        FContrast.setColor(QPalette::Base, Qt::black);
        FContrast.setColor(QPalette::Text, Qt::yellow);
        FContrast.setColor(QPalette::ToolTipBase, QColor(0, 0, 96));
        FContrast.setColor(QPalette::ToolTipText, Qt::white);
        QApplication::setPalette(FContrast);
        QFont text = QApplication::font();
        text.setPointSizeF(QFontInfo(text).pointSizeF() * 1.5);
        QApplication::setFont(text);
    }

    // The page's panel, the notice over the page, a refused window's sign and the idle notice:
    // each in the theme's colours, none in a colour of its own.
    void highContrastColours()
    {
        TWindowFixture f;
        TFrmBrowser window(f.Setup(QStringLiteral("http://127.0.0.1:9/")));
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(Background(window.Panel1), FContrast.color(QPalette::Base));
        window.Notice->Show(QStringLiteral("无法连接到服务器"));
        QCOMPARE(Background(window.Notice), FContrast.color(QPalette::Base));
        QCOMPARE(window.Notice->Label->palette().color(window.Notice->Label->foregroundRole()), FContrast.color(QPalette::Text));

        QWidget host;
        host.resize(800, 600);
        host.show();
        auto* sign = new TWindowNotice(&host);
        sign->Show(QStringLiteral("已阻止打开新窗口"));
        QCOMPARE(Background(sign), FContrast.color(QPalette::ToolTipBase));

        TIdleNotice idle;
        idle.ShowOver(&host, QStringLiteral("长时间未操作，30 秒后将返回首页。"));
        QVERIFY(QTest::qWaitForWindowExposed(&idle));
        QCOMPARE(Background(&idle), FContrast.color(QPalette::ToolTipBase));
    }

    // Text 1.5 times as large as on a desktop of usual settings: the loading text's 35 pixels,
    // the notice's 24 and the sign's 14.
    void textScaling()
    {
        TWindowFixture f;
        TFrmBrowser window(f.Setup(QStringLiteral("http://127.0.0.1:9/")));
        QWidget host;
        TWindowNotice sign(&host);
        const int panel = QFontInfo(window.Panel1->font()).pixelSize();
        QVERIFY2(qAbs(panel - 52.5) < 1, qPrintable(QString::number(panel)));
        QCOMPARE(QFontInfo(window.Notice->Label->font()).pixelSize(), 36);
        QCOMPARE(QFontInfo(sign.font()).pixelSize(), 21);
    }
};

QTEST_MAIN(DesktopSettingsTest)
#include "desktop_settings_test.moc"
