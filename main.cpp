// Tavrelo: order photos by hand on a board of thumbnails, then rename them in that order.

#include "app/appstate.h"
#include "app/mainwindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPalette>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The interface is German; Qt's own dialogs and buttons should speak it too. Without the
    // translation files they stay English.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_de"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    tavrelo::AppState state(QApplication::palette().color(QPalette::Window).rgb(),
                            tavrelo::ThumbnailCache::DefaultRoot());
    tavrelo::MainWindow window(state);
    window.show();
    return application.exec();
}
