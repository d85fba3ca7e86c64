// The floor for the client's start-up: a bare QWebEngineView loading one URL, nothing else, in
// a window of the client's size: the whole screen, as the client takes it on a terminal's bare X
// server (the engine's memory grows with the window's area: 1024x625 costs some 45 MB less than
// 1600x1000). A page whose renderer stopped is loaded again a second later, as the client does,
// so that the soak benchmark can kill the renderers of both.
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWebEngineView>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    QWebEngineView view;
    view.setGeometry(view.screen()->geometry());
    QObject::connect(&view, &QWebEngineView::renderProcessTerminated, &view,
                     [&view] { QTimer::singleShot(1000, &view, [&view] { view.reload(); }); });
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return QApplication::exec();
}
