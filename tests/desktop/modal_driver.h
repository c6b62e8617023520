// Answers the modal dialogs that a call opens, one scripted step per dialog in opening order,
// and records what each one showed. A dialog beyond the script is recorded and rejected.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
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
    // The texts of the message boxes that rendered their text as markup.
    QStringList richBoxes;
    int unanswered() const { return steps.size(); }

    // Types the absolute path into the name box, as a user would.
    static Step pickFile(const QString& path)
    {
        return [path](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (edit->text() != path)
                edit->setText(path);
            // The dialog may still be loading its start folder: done only once the choice
            // reads back (the driver calls again). done() rather than accept(): the dialog's
            // own checks may open a box of their own.
            if (dialog->selectedFiles() != QStringList(path))
                return;
            QMetaObject::invokeMethod(dialog, "done", Q_ARG(int, QDialog::Accepted));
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
        if (!modal || !modal->isVisible())
            return;
        if (modal == handled.data()) {
            // Still open: a file dialog may not have taken the selection yet; try again.
            if (current && ++retries < 500)
                current(modal);
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        handled = modal;
        retries = 0;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.append(box->windowTitle() + QStringLiteral(" | ") + box->text());
            if (box->textFormat() == Qt::RichText
                || (box->textFormat() == Qt::AutoText && Qt::mightBeRichText(box->text())))
                richBoxes.append(box->text());
        }
        else if (auto* files = qobject_cast<QFileDialog*>(modal))
            seen.append(QStringLiteral("file: ") + files->windowTitle() + QStringLiteral(" | ")
                        + files->nameFilters().join(';') + QStringLiteral(" | ") + files->directory().absolutePath());
        else
            seen.append(QStringLiteral("dialog: ") + modal->windowTitle());
        current = steps.isEmpty() ? Step() : steps.takeFirst();
        if (current)
            current(modal);
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    }

    QList<Step> steps;
    QPointer<QWidget> handled;
    Step current;   // the step of the handled dialog
    int retries = 0;
    QTimer timer;
};
