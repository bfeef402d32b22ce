/*
 * Collects the parts that apply to an entry in a list and joins them at the end, so a part left
 * out leaves no stray comma.
 */
#include "entrydescription.h"

#include "failuretexts.h"
#include "qtbridge.h"

#include <QStringList>

namespace tavrelo {

QString EntryNote(const Entry &entry)
{
    QStringList parts;
    // The companions may be unset as well as empty; both leave this part out.
    if (entry.companions && !entry.companions->empty()) {
        QStringList names;
        for (const Companion &companion : *entry.companions)
            names << DisplayText(companion.name);
        parts << QStringLiteral("mit ") + names.join(QStringLiteral(", "));
    }
    // Why it shows no picture, in the tooltip's words; empty while it has one.
    if (QString why = MissingText(MissingOf(entry.missing)); !why.isEmpty())
        parts << why;
    return parts.join(QStringLiteral(", "));
}

QString EntryDescription(const Entry &entry, long index, long count)
{
    // Index 16 of 300 gives "17 von 300".
    QStringList parts{QStringLiteral("%1 von %2").arg(index + 1).arg(count)};
    if (IsHighlighted(entry.state))
        parts << QStringLiteral("hervorgehoben");
    if (QString note = EntryNote(entry); !note.isEmpty())
        parts << note;
    return parts.join(QStringLiteral(", "));
}

} // namespace tavrelo
