// Tavrelo: order photos by hand on a board of thumbnails, then rename them in that order.

#include "app/appstate.h"
#include "app/boardcontroller.h"
#include "app/commandline.h"
#include "app/mainwindow.h"
#include "base/paths.h"
#include "thumbnails/decoderprocess.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPalette>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
std::vector<std::string> Arguments(int argc, char *argv[])
{
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

std::string WorkingFolder()
{
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}
} // namespace

int main(int argc, char *argv[])
{
    // --help and --version before Qt, which would need a display.
    const tavrelo::CommandLine early = tavrelo::ParseCommandLine(Arguments(argc, argv));
    if (early.help || early.version) {
        const std::string text = early.help ? tavrelo::HelpText(tavrelo::FilePart(argv[0]))
                                            : tavrelo::VersionText(TAVRELO_VERSION);
        std::fputs(text.c_str(), stdout);
        return 0;
    }

    // SIGTERM (a logout) and SIGINT end the program through its event loop, so a rename under
    // way finishes its step and keeps its journal. Blocked before any thread starts, so that
    // every thread inherits the block.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);

    QApplication application(argc, argv);
    // The interface is German; Qt's own dialogs and buttons should speak it too. Without the
    // translation files they stay English.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_de"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // Qt has taken its own options out of argv by now.
    const tavrelo::CommandLine line = tavrelo::ParseCommandLine(Arguments(argc, argv));
    std::string messages;
    for (const std::string &option : line.unknownOptions)
        messages += "tavrelo: unbekannte Option " + option + " (übersprungen)\n";
    std::vector<std::string> paths = tavrelo::ExaminePaths(line.paths, WorkingFolder(), messages);
    std::fputs(messages.c_str(), stderr);

    tavrelo::AppState state(QApplication::palette().color(QPalette::Window).rgb(),
                            tavrelo::ThumbStore::DefaultBudget(),
                            tavrelo::ThumbnailCache(tavrelo::ThumbnailCache::DefaultRoot()));
    tavrelo::MainWindow window(state);
    window.show();
    // Not read: the signal stays pending, so a running rename sees it too. The main window is
    // closed as its close box would: during a long operation it cancels that first and closes
    // after it, and the program ends with its last window. QCoreApplication::quit() asks every
    // window instead, and gives up at the progress window, which has no close box.
    QSocketNotifier quitNotifier(signalfd(-1, &quitSignals, SFD_CLOEXEC | SFD_NONBLOCK),
                                 QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &window, [&quitNotifier, &window] {
        quitNotifier.setEnabled(false);
        window.close();
    });
    // Once the loop runs, so that the window is up when a progress window opens over it.
    // A rename cut short last time is settled before the command line's files are read.
    QTimer::singleShot(0, &window, [&window, start = std::move(paths)]() mutable {
        window.Controller().CheckDecoder(tavrelo::DecoderProgram());
        window.Controller().RecoverUnfinishedRenames();
        if (!start.empty())
            window.Controller().AddFiles(std::move(start), std::nullopt);
    });
    return application.exec();
}
