// Writes the Word template installed beside the programs: French minutes with the reserved
// placeholders of the report's content, an action row and two free fields for the synthesis.
#include "tools/documents/word_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString kBlue = QStringLiteral("<w:color w:val=\"14406B\"/>");

QString heading(const QString& text)
{
    return wordParagraph(wordRun(text, QStringLiteral("<w:b/>") + kBlue + QStringLiteral("<w:sz w:val=\"26\"/>")),
                         QStringLiteral("<w:keepNext/><w:spacing w:before=\"280\" w:after=\"100\"/>"
                                        "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"C9D6E3\"/></w:pBdr>"));
}

QString labelled(const QString& label, const QString& placeholder)
{
    return wordParagraph(wordRun(label + QStringLiteral(" ") + placeholder), QStringLiteral("<w:spacing w:after=\"60\"/>"));
}

QString plain(const QString& text)
{
    return wordParagraph(wordRun(text), QStringLiteral("<w:spacing w:after=\"120\"/><w:jc w:val=\"both\"/>"));
}

QString cell(const QString& text, bool bold)
{
    return wordParagraph(wordRun(text, bold ? QStringLiteral("<w:b/>") : QString()),
                         QStringLiteral("<w:spacing w:before=\"40\" w:after=\"40\"/>"));
}

WordDocument defaultTemplate()
{
    WordDocument document;
    document.title = QStringLiteral("Compte rendu de réunion");
    document.author = QStringLiteral("Plenora");
    document.header = wordParagraph(wordRun(QStringLiteral("Compte rendu de réunion · {{date}}"), kBlue),
                                    QStringLiteral("<w:jc w:val=\"right\"/>"));
    document.footer = wordParagraph(wordRun(QStringLiteral("Compte rendu établi avec Plenora à partir de "
                                                           "l'enregistrement de la réunion"),
                                            QStringLiteral("<w:color w:val=\"6B7A8C\"/><w:sz w:val=\"16\"/>")),
                                    QStringLiteral("<w:jc w:val=\"center\"/>"));
    document.body =
        wordParagraph(wordRun(QStringLiteral("Compte rendu de réunion"),
                              QStringLiteral("<w:b/>") + kBlue + QStringLiteral("<w:sz w:val=\"40\"/>")),
                      QStringLiteral("<w:spacing w:after=\"200\"/>"))
        + labelled(QStringLiteral("Date :"), QStringLiteral("{{date}}"))
        + labelled(QStringLiteral("Lieu :"), QStringLiteral("{{lieu}}"))
        + labelled(QStringLiteral("Personnes présentes :"), QStringLiteral("{{participants}}"))
        + heading(QStringLiteral("Résumé")) + plain(QStringLiteral("{{resume}}"))
        + heading(QStringLiteral("Décisions")) + plain(QStringLiteral("{{decisions}}"))
        + heading(QStringLiteral("Actions"))
        + wordTable({{cell(QStringLiteral("Qui"), true), cell(QStringLiteral("Quoi"), true),
                      cell(QStringLiteral("Échéance"), true)},
                     {cell(QStringLiteral("{{action.qui}}"), false), cell(QStringLiteral("{{action.quoi}}"), false),
                      cell(QStringLiteral("{{action.echeance}}"), false)}})
        + heading(QStringLiteral("Points en suspens")) + plain(QStringLiteral("{{points_en_suspens}}"))
        + labelled(QStringLiteral("Prochaine réunion :"), QStringLiteral("{{prochaine_reunion}}"))
        + heading(QStringLiteral("Texte intégral")) + plain(QStringLiteral("{{texte}}"));
    return document;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: make_default_template <output .docx>\n");
        return 1;
    }
    const QString path = arguments.at(1);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !defaultTemplate().write(path)) {
        std::fprintf(stderr, "make_default_template: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
