#include "thumbnail.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <fcntl.h>
#include <unistd.h>

// Stand-in loader: Qt's readers. Replaced by our own decoders.
namespace tavrelo {

namespace {
QImage Finish(QImage image, QSize size, QRgb background)
{
    if (image.isNull())
        return {};
    QImage out(size, QImage::Format_RGB32);
    out.fill(background);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint(0, 0), size), image);
    return out;
}
} // namespace

QImage DecodeThumbnail(const unsigned char *data, std::size_t length, QSize size,
                       QRgb background)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                               static_cast<qsizetype>(length));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return Finish(reader.read(), size, background);
}

QImage LoadThumbnail(const std::string &path, QSize size, QRgb background)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QImageReader reader(&file);
    return Finish(reader.read(), size, background);
}

} // namespace tavrelo
