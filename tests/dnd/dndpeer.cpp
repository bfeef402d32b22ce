// A second program for drag-and-drop tests under a real X server.
//   dndpeer --target FILE   a window that accepts file drops (copy) and appends every dropped
//                           path to FILE, NUL-terminated
//   dndpeer --source PATH.. a window that drags PATH.. as a file list when pressed and moved
// The window fills the left or right half of the screen (--left / --right, default right), or
// stands where --place X,Y,W,H puts it (Qt itself takes -geometry).
#include "fs/urilist.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <string>
#include <vector>

namespace {

// A window that plays either end of a file drag, chosen by which constructor argument is not
// empty. As a target it answers enter, move and drop events through Accept, then decodes the
// dropped list and appends it to the file. As a source it notes where the button went down and
// starts the drag from a later move event. Both ends deal only in text/uri-list and the copy
// action.
class Peer : public QWidget
{
public:
    Peer(QString targetFile, std::vector<std::string> sourcePaths)
        : m_targetFile(std::move(targetFile))
        , m_sourcePaths(std::move(sourcePaths))
    {
        setAcceptDrops(!m_targetFile.isEmpty());
        setWindowTitle(m_targetFile.isEmpty() ? "dndpeer source" : "dndpeer target");
        QPalette pal = palette();
        pal.setColor(QPalette::Window,
                     m_targetFile.isEmpty() ? QColor(0, 0, 128) : QColor(0, 96, 0));
        setPalette(pal);
        setAutoFillBackground(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { Accept(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { Accept(event); }
    void dropEvent(QDropEvent *event) override
    {
        if (!Accept(event))
            return;
        QFile out(m_targetFile);
        if (!out.open(QIODevice::Append))
            return;
        for (const std::string &path :
             tavrelo::DecodeUriList(event->mimeData()->data("text/uri-list").toStdString())) {
            out.write(path.data(), qint64(path.size()));
            // The length is given because a plain C string write would stop at the NUL and write
            // nothing. Paths may hold line feeds, so those could not separate them.
            out.write("\0", 1);
        }
    }
    void mousePressEvent(QMouseEvent *event) override { m_pressPos = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // With a drag distance of 10, a move of (6, 4) from the press adds up to 10 and starts the
        // drag; (5, 4) does not.
        if (m_sourcePaths.empty() || !(event->buttons() & Qt::LeftButton)
            || (event->position().toPoint() - m_pressPos).manhattanLength()
                   < QApplication::startDragDistance())
            return;
        auto *mime = new QMimeData;
        mime->setData("text/uri-list",
                      QByteArray::fromStdString(tavrelo::EncodeUriList(m_sourcePaths)));
        // The drag takes over the mime data and Qt deletes the drag itself, so neither is deleted
        // here.
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
    }

private:
    bool Accept(QDropEvent *event)
    {
        if (!event->mimeData()->hasFormat("text/uri-list")
            || !(event->possibleActions() & Qt::CopyAction))
            return false;
        // The proposed action may be another one, such as move; setting copy before accepting
        // makes the source hear copy.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }

    QString m_targetFile;
    std::vector<std::string> m_sourcePaths;
    QPoint m_pressPos;
};

} // namespace

int main(int argc, char *argv[])
{
    // Comes before the loop because QApplication takes Qt's own options out of argc and argv.
    QApplication app(argc, argv);
    QString target;
    std::vector<std::string> sources;
    bool left = false;
    QRect geometry;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--target" && i + 1 < argc)
            target = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--left")
            left = true;
        else if (arg == "--right")
            left = false;
        else if (arg == "--place" && i + 1 < argc) {
            const QList<QByteArray> parts = QByteArray(argv[++i]).split(',');
            if (parts.size() == 4)
                geometry =
                    QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
        } else if (arg != "--source")
            sources.emplace_back(argv[i]);
    }
    Peer peer(target, sources);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int half = screen.width() / 2;
    // A default QRect is invalid, as is one of zero width or height, so a --place without four
    // parts falls back to half the screen. At 1920 wide, the left window covers columns 0 to 919
    // and the right one 980 to 1899.
    if (geometry.isValid())
        peer.setGeometry(geometry);
    else
        peer.setGeometry(left ? 0 : half + 20, 40, half - 40, screen.height() - 80);
    peer.show();
    return app.exec();
}
