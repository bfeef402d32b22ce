// Tavrelo: order photos by hand on a board of thumbnails, then rename them in that order.

#include "app/appstate.h"
#include "app/mainwindow.h"

#include <QApplication>
#include <QPalette>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    tavrelo::AppState state(QApplication::palette().color(QPalette::Window).rgb());
    tavrelo::MainWindow window(state);
    window.show();
    application.exec();
    return 0;
}
