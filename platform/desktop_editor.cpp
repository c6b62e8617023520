// The user's editor, as the shell would pick it.
#include "platform/desktop_editor.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

void openInTextEditor(const QString& path)
{
    QStringList command;
    // Each value is split like a command line, so "vim -R" gives a program and one argument. An
    // unset or blank variable gives an empty list and the next one is tried.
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

void openWithDesktop(const QString& path, QObject* context, std::function<void(bool opened)> done)
{
    // Not owned by context: closing the window must not end the program that shows the file.
    auto* opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({QDir::toNativeSeparators(path)});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // Passing context as the receiver drops the connection when it is destroyed, so done is not
    // called after that.
    QObject::connect(opener, &QProcess::finished, context, [opener, done](int code, QProcess::ExitStatus status) {
        opener->deleteLater();
        done(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(opener, &QProcess::errorOccurred, context, [opener, done](QProcess::ProcessError error) {
        // A crash also emits finished, which reports it; only a failed start has no finished
        // signal. Handling other errors here could call done twice.
        if (error != QProcess::FailedToStart)
            return;
        // Deletion is deferred because the process object is still emitting this signal.
        opener->deleteLater();
        done(false);
    });
    opener->start();
}
