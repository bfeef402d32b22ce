// Writes a phone's and a camera's folder in one: HEIC (a one-tile grid, one with a thumbnail
// item, one turned by irot with Exif orientation 6 as well), AVIF, WebP, animated WebP, JPEG XL,
// GIF, JP2 and DNG, made by the real encoders.
//   mixedfolder DIR
//   mixedfolder --dng FILE   (one grey DNG with a preview, for other tests' folders)
// Each upright picture is 160 x 120 (4:3): its top left quadrant in the file's own colour, top
// right white, bottom left black, bottom right grey, so that a screenshot shows the file, its
// orientation and its mirroring. Prints one line per file, in name order:
//   NAME RRGGBB RANK
// RANK is the place by capture time written into the file, "-" for a file without one.
// Exits 77 when an encoder is missing, naming it.
#include "encoders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

struct Picture
{
    const char *name;
    QRgb colour;
    const char *taken; // DateTimeOriginal, nullptr for none
};

QImage Marked(QRgb colour, int width = 160, int height = 120)
{
    QImage image(width, height, QImage::Format_RGB32);
    const QRgb quadrants[4] = {colour, qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, quadrants[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--dng") == 0) {
        const QImage grey = Marked(qRgb(128, 128, 128));
        QFile file(QString::fromLocal8Bit(argv[2]));
        const QByteArray bytes = fixtures::Dng(grey, grey);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: mixedfolder DIR | --dng FILE\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // Names in one order, capture times in another; the DNG's time is the writer's own.
    const Picture pictures[] = {
        {"a-grid.heic", qRgb(255, 0, 0), "2020:01:01 10:03:00"},
        {"b-thumbnail.heic", qRgb(0, 192, 0), "2020:01:01 10:00:00"},
        {"c-rotated.heic", qRgb(0, 0, 255), "2020:01:01 10:05:00"},
        {"d.avif", qRgb(255, 255, 0), "2020:01:01 10:01:00"},
        {"e.webp", qRgb(255, 0, 255), "2020:01:01 10:04:00"},
        {"f-animated.webp", qRgb(0, 255, 255), nullptr},
        {"g.jxl", qRgb(255, 128, 0), "2020:01:01 10:02:00"},
        {"h.gif", qRgb(128, 0, 255), nullptr},
        {"i.jp2", qRgb(0, 128, 128), nullptr},
        {"j.dng", qRgb(128, 64, 0), "2021:06:05 04:03:02"},
    };
    const char *ranks[] = {"3", "0", "5", "1", "4", "-", "2", "-", "-", "6"};

    using fixtures::RunEncoder;
    for (std::size_t i = 0; i < std::size(pictures); ++i) {
        const Picture &p = pictures[i];
        const QImage image = Marked(p.colour);
        QString missing;
        QByteArray bytes;
        switch (i) {
        case 0:
            bytes = fixtures::Heif(image, {false, 0, 1, 0, p.taken, true}, &missing);
            break;
        case 1:
            bytes = fixtures::Heif(Marked(p.colour, 640, 480), {false, 160, 1, 0, p.taken, false},
                                   &missing);
            break;
        case 2:
            bytes = fixtures::Heif(image, {false, 0, 6, 6, p.taken, false}, &missing);
            break;
        case 3:
            bytes = RunEncoder("avifenc", {"--exif", "exif.bin", "input.png", "o.avif"}, image,
                               "o.avif", &missing, 1, p.taken);
            break;
        case 4:
            bytes =
                RunEncoder("cwebp", {"-q", "90", "-metadata", "exif", "input.jpg", "-o", "o.webp"},
                           image, "o.webp", &missing, 1, p.taken);
            break;
        case 5:
            bytes = RunEncoder("img2webp", {"-lossless", "input.png", "input.jpg", "-o", "o.webp"},
                               image, "o.webp", &missing);
            break;
        case 6:
            bytes =
                RunEncoder("cjxl", {"input.jpg", "o.jxl"}, image, "o.jxl", &missing, 1, p.taken);
            break;
        case 7:
            bytes = RunEncoder("convert", {"input.png", "o.gif"}, image, "o.gif", &missing);
            break;
        case 8:
            bytes = RunEncoder("opj_compress", {"-i", "input.png", "-o", "o.jp2"}, image, "o.jp2",
                               &missing);
            break;
        case 9:
            bytes = fixtures::Dng(Marked(qRgb(90, 90, 90)), image);
            break;
        }
        if (bytes.isEmpty()) {
            std::printf("missing encoder for %s: %s\n", p.name, qPrintable(missing));
            return 77;
        }
        QFile file(dir.filePath(QString::fromLatin1(p.name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        std::printf("%s %06x %s\n", p.name, p.colour & 0xffffffu, ranks[i]);
    }
    return 0;
}
