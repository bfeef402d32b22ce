#include "appstate.h"

#include "imaging/thumbnail.h"

#include <QFile>

namespace tavrelo {

namespace {
QByteArray ReadResource(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

AppState::AppState(QRgb boardColour, std::size_t thumbBudget, std::string cacheRoot)
    : background(boardColour)
    , thumbs(thumbBudget)
    , cache(std::move(cacheRoot))
    , pool(0, cache)
{
    RebuildPlaceholder();
}

QByteArray AppState::PlaceholderIcon()
{
    return ReadResource(QStringLiteral(":/placeholder.ico"));
}

QByteArray AppState::WindowIcon()
{
    return ReadResource(QStringLiteral(":/tavrelo.ico"));
}

void AppState::RebuildPlaceholder()
{
    const QByteArray icon = PlaceholderIcon();
    QImage image = DecodeThumbnail(reinterpret_cast<const unsigned char *>(icon.constData()),
                                   static_cast<std::size_t>(icon.size()), thumbSize, background);
    if (image.isNull()) {
        // Cannot happen with the built-in bytes; a blank cell keeps the board usable.
        image = QImage(thumbSize, QImage::Format_RGB32);
        image.fill(background);
    }
    thumbs.SetPlaceholder(QPixmap::fromImage(std::move(image)));
}

ThumbId AppState::Adopt(const QImage &image)
{
    return image.isNull() ? kPlaceholderThumb : thumbs.Add(QPixmap::fromImage(image));
}

} // namespace tavrelo
