#include "entrydescription.h"

#include <QStringList>

namespace tavrelo {

QString EntryNote(const Entry &)
{
    // Entries do not record yet why they show no picture; once they do, its text goes here.
    return {};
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
