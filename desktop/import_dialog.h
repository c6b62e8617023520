// The dialog that asks, before a recording import, who was present and whether the AI reworks the text.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QRadioButton;

class ImportDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportDialog)
public:
    // fileName without its folder.
    explicit ImportDialog(const QString& fileName, QWidget* parent = nullptr);

    // The names typed, one per line or separated by commas, trimmed and joined by ", ".
    QString participants() const;
    bool useAi() const;

private:
    void confirmRawText();

    QPlainTextEdit* participantsEdit = nullptr;
    QRadioButton* aiRadio = nullptr;
};
