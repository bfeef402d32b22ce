#include "renametexts.h"

#include "board/paths.h"

namespace tavrelo {

QString RenameErrorQuestion(const RenameFailure &failure)
{
    std::string text = "Die Datei '";
    text += FilePart(failure.from);
    text += "' konnte nicht in '";
    text += failure.name;
    text += "' umbenannt werden. Eventuell existiert eine Datei mit dem Namen bereits. Wollen "
            "Sie trotzdem fortfahren?";
    return QString::fromStdString(text);
}

} // namespace tavrelo
