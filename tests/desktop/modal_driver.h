// Answers the modal dialogs that a call opens, one scripted step per dialog in opening order,
// and records what each one showed. A dialog beyond the script is recorded and rejected.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

class ModalDriver final {
public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalDriver(QList<Step> steps) : steps(std::move(steps))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start(10);
    }

    // "title | text" for a message box, "file: caption | filters | folder" for a file dialog,
    // "dialog: title" for any other.
    QStringList seen;
    int unanswered() const { return steps.size(); }

    static Step pickFile(const QString& path)
    {
        return [path](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        };
    }
    static Step reject()
    {
        return [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); };
    }
    static Step press(QMessageBox::StandardButton button)
    {
        return [button](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(button)->click(); };
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled.data() || !modal->isVisible())
            return;
        handled = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            seen.append(box->windowTitle() + QStringLiteral(" | ") + box->text());
        else if (auto* files = qobject_cast<QFileDialog*>(modal))
            seen.append(QStringLiteral("file: ") + files->windowTitle() + QStringLiteral(" | ")
                        + files->nameFilters().join(';') + QStringLiteral(" | ") + files->directory().absolutePath());
        else
            seen.append(QStringLiteral("dialog: ") + modal->windowTitle());
        if (steps.isEmpty()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        const Step step = steps.takeFirst();
        step(modal);
    }

    QList<Step> steps;
    QPointer<QWidget> handled;
    QTimer timer;
};
