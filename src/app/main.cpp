#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexholm"));
    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("Vexholm"));
    frame.showMaximized();
    return app.exec();
}
