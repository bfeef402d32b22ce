/*
 * Turns failure reasons into German texts and converts a reason to and from its one-byte code.
 */
#include "failuretexts.h"

#include "qtbridge.h"

#include <cerrno>
#include <cstring>

namespace tavrelo {

QString MissingText(Missing missing)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point to
    // a new reason without a text. The return after the switch covers values outside the
    // enumeration.
    switch (missing) {
    case Missing::None:
        return {};
    case Missing::Unsupported:
        return QStringLiteral("Kein unterstütztes Bildformat");
    case Missing::Damaged:
        return QStringLiteral("Datei beschädigt oder unvollständig");
    case Missing::Permission:
        return QStringLiteral("Datei nicht lesbar: keine Berechtigung");
    case Missing::Vanished:
        return QStringLiteral("Datei existiert nicht mehr");
    case Missing::Unreadable:
        return QStringLiteral("Datei nicht lesbar: keine gewöhnliche Datei oder Lesefehler");
    case Missing::TooLarge:
        return QStringLiteral("Bild zu groß");
    case Missing::TimeLimit:
        return QStringLiteral("Zeitlimit überschritten");
    case Missing::DecoderFailure:
        return QStringLiteral("Bild nicht lesbar: Fehler beim Dekodieren (etwa zu wenig Speicher)");
    case Missing::UnsupportedCamera:
        return QStringLiteral("Kamera-RAW dieser Kamera nicht unterstützt");
    }
    return {};
}

std::uint8_t MissingCode(Missing missing)
{
    // The enumerator's number is the code, so reordering Missing changes the codes.
    return static_cast<std::uint8_t>(missing);
}

Missing MissingOf(std::uint8_t code)
{
    // UnsupportedCamera has to stay the last enumerator: a reason placed after it would read back
    // as None.
    return code <= static_cast<std::uint8_t>(Missing::UnsupportedCamera)
               ? static_cast<Missing>(code)
               : Missing::None;
}

QString FolderFailureText(const std::string &folder, int error)
{
    const QString name = QStringLiteral("Ordner „%1“").arg(DisplayText(folder));
    switch (error) {
    case EACCES:
    case EPERM:
        return name + QStringLiteral(" nicht lesbar: keine Berechtigung");
    case ENOENT:
        return name + QStringLiteral(" existiert nicht mehr");
    case ENOTDIR:
        return name + QStringLiteral(" ist kein Ordner mehr");
    default:
        // strerror gives its text in the locale's encoding, hence fromLocal8Bit.
        return name + QStringLiteral(" nicht lesbar: ")
               + QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace tavrelo
