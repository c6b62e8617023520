// The user's editor, as the shell would pick it.
#include "platform/desktop_editor.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

void openInTextEditor(const QString& path)
{
    QStringList command;
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        command = QProcess::splitCommand(qEnvironmentVariable(variable));
        if (!command.isEmpty())
            break;
    }
    if (command.isEmpty())
        command = {QStringLiteral("xdg-open")};
    const QString program = command.takeFirst();
    QProcess::startDetached(program, command << QDir::toNativeSeparators(path));
}
