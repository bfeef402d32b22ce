#include "entrydescription.h"

#include "failuretexts.h"

#include <QStringList>

namespace tavrelo {

QString EntryNote(const Entry &entry)
{
    // Why it shows no picture, in the tooltip's words; empty while it has one.
    return MissingText(MissingOf(entry.missing));
}

QString EntryDescription(const Entry &entry, long index, long count)
{
    QStringList parts{QStringLiteral("%1 von %2").arg(index + 1).arg(count)};
    if (IsHighlighted(entry.state))
        parts << QStringLiteral("hervorgehoben");
    if (QString note = EntryNote(entry); !note.isEmpty())
        parts << note;
    return parts.join(QStringLiteral(", "));
}

} // namespace tavrelo
