// The import dialog: cleaning of the names typed, the file label, the raw-text confirmation
// and the two buttons.
#include "desktop/import_dialog.h"

#include "modal_driver.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// Looks a choice up by its exact caption, the way the user tells the two apart. Returns null when
// no button carries that text.
QRadioButton* radio(ImportDialog& dialog, const QString& text)
{
    for (QRadioButton* button : dialog.findChildren<QRadioButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

struct ParticipantsCase {
    const char* name;
    const char* typed;
    const char* expected;
};

class ParticipantsTest : public ::testing::TestWithParam<ParticipantsCase> {};

TEST_P(ParticipantsTest, AreTrimmedAndJoined)
{
    ImportDialog dialog("reunion.m4a");
    // The names go in through the dialog's text field, as if typed, and come back through
    // participants(). Both sides are decoded from UTF-8 because the table holds accented letters.
    dialog.findChild<QPlainTextEdit*>()->setPlainText(QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(dialog.participants(), QString::fromUtf8(GetParam().expected));
}

// Commas and line breaks separate names. Each piece is trimmed, empty pieces are dropped and the
// rest is joined with a comma and a space. The third row thus splits into three names and two
// empty pieces, from the blank line and the final comma, and only the names remain. Spaces inside
// a name are kept as typed, double ones included, and a semicolon is part of the name.
INSTANTIATE_TEST_SUITE_P(ImportDialog, ParticipantsTest,
                         ::testing::Values(ParticipantsCase{"empty", "", ""},
                                           ParticipantsCase{"only_separators", "  \n , ,\n\n  ,", ""},
                                           ParticipantsCase{"lines_commas_and_blank_lines",
                                                            "Jean Dupont , Marie Curie\n\nAnne-Sophie Lévy,",
                                                            "Jean Dupont, Marie Curie, Anne-Sophie Lévy"},
                                           ParticipantsCase{"spaces_inside_a_name_stay", "  Jean  de la  Fontaine \n",
                                                            "Jean  de la  Fontaine"},
                                           ParticipantsCase{"semicolons_do_not_separate", "Paul; Pierre",
                                                            "Paul; Pierre"}),
                         rowName);

TEST(ImportDialogTest, ShowsTheFileNameLiterallyAndStartsWithTheAi)
{
    // The name contains "<" and "&", which rich text would read as markup. The label has to escape
    // them while keeping its own bold tags.
    ImportDialog dialog("a<b & c.wav");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Importer un enregistrement"));
    // The file label is found as the first label created in the dialog. value(0) gives null on an
    // empty list, which the next line turns into a plain test failure.
    const QLabel* fileLabel = dialog.findChildren<QLabel*>().value(0);
    ASSERT_NE(fileLabel, nullptr);
    EXPECT_EQ(fileLabel->text(), QStringLiteral("<b>a&lt;b &amp; c.wav</b>"));
    EXPECT_EQ(fileLabel->textFormat(), Qt::RichText);
    // Without any click the dialog is set to use the AI and has no participants.
    EXPECT_TRUE(dialog.useAi());
    EXPECT_EQ(dialog.participants(), QString());
    const QList<QLabel*> hints = dialog.findChildren<QLabel*>("hint");
    ASSERT_EQ(hints.size(), 2);
    for (const QLabel* hint : hints) {
        EXPECT_TRUE(hint->wordWrap());
        // The left margin of 24 indents the hint, and the 6 pixels below set it apart from what
        // follows.
        EXPECT_EQ(hint->contentsMargins(), QMargins(24, 0, 0, 6));
    }
}

struct RawAnswerCase {
    const char* name;
    QMessageBox::StandardButton answer;   // NoButton: the box is closed
    // What useAi() must return once the box is gone.
    bool useAi;
};

class RawTextConfirmationTest : public ::testing::TestWithParam<RawAnswerCase> {};

TEST_P(RawTextConfirmationTest, OnlyYesKeepsTheRawText)
{
    ImportDialog dialog("reunion.m4a");
    const QMessageBox::StandardButton answer = GetParam().answer;
    // The driver has to exist before the click, because the confirmation is modal and click()
    // returns only once the box has been answered. NoButton stands in the table for dismissing the
    // box without pressing a button.
    ModalDriver driver({answer == QMessageBox::NoButton ? ModalDriver::reject() : ModalDriver::press(answer)});
    radio(dialog, "Texte brut, sans IA")->click();
    EXPECT_EQ(dialog.useAi(), GetParam().useAi);
    // The click has already checked the raw choice by the time the box opens, so a refusal must
    // move the mark back. Both buttons are read to make sure that the display agrees with useAi().
    EXPECT_EQ(radio(dialog, "Remanié par l'IA")->isChecked(), GetParam().useAi);
    EXPECT_EQ(radio(dialog, "Texte brut, sans IA")->isChecked(), !GetParam().useAi);
    ASSERT_EQ(driver.seen.size(), 1);
    // Each entry of seen starts with the box's title, then " | " and its text. Only the beginning
    // is compared, so the end of the message may change freely.
    EXPECT_TRUE(driver.seen.at(0).startsWith(
        "Texte brut, sans IA ? | Le compte rendu sera la transcription telle quelle, sans correction ni synthèse"))
        << driver.seen.at(0).toStdString();
}

// Closing the box counts as No: the raw text is kept only after an explicit Yes.
INSTANTIATE_TEST_SUITE_P(ImportDialog, RawTextConfirmationTest,
                         ::testing::Values(RawAnswerCase{"yes", QMessageBox::Yes, false},
                                           RawAnswerCase{"no", QMessageBox::No, true},
                                           RawAnswerCase{"closed", QMessageBox::NoButton, true}),
                         rowName);

TEST(ImportDialogTest, ConfirmationComesAtEveryClickOnTheRawChoice)
{
    ImportDialog dialog("reunion.m4a");
    // One answer for each box, in order: the first click is confirmed and the second refused.
    ModalDriver driver({ModalDriver::press(QMessageBox::Yes), ModalDriver::press(QMessageBox::No)});
    radio(dialog, "Texte brut, sans IA")->click();
    EXPECT_FALSE(dialog.useAi());
    // A radio button that is already checked emits clicked() but not toggled(), so the question
    // must hang on the click. Answering No this time goes back to the AI.
    radio(dialog, "Texte brut, sans IA")->click();   // already checked: asked again
    EXPECT_TRUE(dialog.useAi());
    EXPECT_EQ(driver.seen.size(), 2);
}

struct ButtonCase {
    const char* name;
    const char* button;   // empty: the window is closed
    // The code exec() must return.
    int result;
};

class ImportButtonsTest : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ImportButtonsTest, AcceptOrReject)
{
    ImportDialog dialog("reunion.m4a");
    const QString button = GetParam().button;
    // Runs on the open dialog while exec() is waiting, since nothing after exec() is reached until
    // the dialog ends. The button is looked up by its caption, and an empty caption closes the
    // window instead.
    ModalDriver driver({[button](QWidget* w) {
        if (button.isEmpty()) {
            w->close();
            return;
        }
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == button)
                b->click();
    }});
    EXPECT_EQ(dialog.exec(), GetParam().result);
}

// Closing the window must give the same result as going back, so that a caller starts an import
// only on Accepted.
INSTANTIATE_TEST_SUITE_P(ImportDialog, ImportButtonsTest,
                         ::testing::Values(ButtonCase{"import", "Importer", QDialog::Accepted},
                                           ButtonCase{"back", "Retour", QDialog::Rejected},
                                           ButtonCase{"closed", "", QDialog::Rejected}),
                         rowName);

} // namespace
