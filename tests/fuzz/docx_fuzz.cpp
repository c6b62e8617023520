// Fuzz target: a Word template of arbitrary bytes (it arrives over the network as "modele"):
// its placeholders listed, its paragraphs read, and the template filled.
#include "documents/docx_reader.h"
#include "documents/docx_template_filler.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Writes each input to the same file of a folder shared by all runs, then passes it through the
// reader, the placeholder list and the filler. Refusing the bytes is a normal outcome; the traps
// fire when a result contradicts itself, such as a failed read without an error text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("modele.docx");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            __builtin_trap();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QString error;
    QStringList paragraphs;
    if (!readDocxParagraphs(path, paragraphs, error) && error.isEmpty())
        __builtin_trap();
    QStringList names;
    if (!listPlaceholders(path, names, error))
        return 0;
    TemplateFields fields;
    // Each value holds braces, XML special characters and a second line, to exercise escaping and
    // multi-line filling.
    for (const QString& name : names)
        fields.values[name] = QStringList{QStringLiteral("valeur {{%1}} & <b>").arg(name), QStringLiteral("ligne 2")};
    fields.actions.append(SummaryAction{QStringLiteral("Jean"), QStringLiteral("envoyer le budget"), QStringLiteral("lundi")});
    const QString output = dir.filePath("rapport.docx");
    // A report left by an earlier run would hide a fill that claims success without writing its
    // file.
    QFile::remove(output);
    if (fillTemplate(path, fields, output, error) && !QFile::exists(output))
        __builtin_trap();
    return 0;
}
