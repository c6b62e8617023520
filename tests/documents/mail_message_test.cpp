// Mail texts and MIME form, parsed back by Python's email package.
#include "documents/mail_message.h"

#include "support/qt_printers.h"
#include "tool_runner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks the wording of the two mails and their MIME form. Messages are built from shared settings
// and a meeting header, given attachments where needed, and serialized by toMime(). The bytes then
// go to a Python script that parses them and answers in JSON, so the writer is judged by an
// independent parser and not by its own code. Details that a tolerant parser would hide, such as
// line endings and line lengths, are checked on the bytes themselves.
const QString kReference = QStringLiteral("20250312_143000");

AppSettings mailSettings()
{
    AppSettings settings;
    // Accents in a sender and a recipient name make the address headers carry non-ASCII text.
    settings.mailFrom = QStringLiteral("Secrétariat <secretariat@mairie.test>");
    settings.mailTo = {QStringLiteral("anne@mairie.test"), QStringLiteral("Éric <eric@mairie.test>")};
    return settings;
}

// The default reference reads as a date and time, shown in mails as "12/03/2025 à 14:30" without
// the seconds; another form can be passed to test the fallback.
MeetingHeader meeting(bool rawMode = false, const QString& reference = kReference)
{
    return MeetingHeader{reference, QStringLiteral("Réunion"), QStringLiteral("Anne"), rawMode};
}

// Sends the message to the script's standard input. If the script fails or prints something other
// than JSON, the returned object is empty, so the callers' field checks fail too.
QJsonObject parsedByPython(const QByteArray& mime)
{
    const ToolResult result = runTool(kSystemPython,
                                      {QStringLiteral(PLENORA_SOURCE_DIR "/tests/documents/parse_mail.py")},
                                      30000, mime);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return QJsonDocument::fromJson(result.out).object();
}

// Draws from the full range 0 to 255, so NUL, CR and LF can occur and an attachment treated as
// text would be damaged.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

TEST(MailMessageTest, ReportMailWithAttachmentsReadsBackInPython)
{
    QTemporaryDir dir;
    // The tail contains CR LF, a dot and CR LF, the sequence that ends a message in SMTP; Base64
    // has to hide it. The total of 70018 bytes leaves a remainder of 1 when divided by 3, and the
    // 4325 bytes below leave 2, so both kinds of padding are used.
    const QByteArray pdf = "%PDF-1.4\n" + randomBytes(70000) + "\r\n.\r\n.fin";
    const QByteArray docx = "PK\x03\x04" + randomBytes(4321);
    const QString pdfPath = dir.filePath("20250312_143000_compte_rendu_été.pdf");
    const QString docxPath = dir.filePath("20250312_143000_compte_rendu.docx");
    for (const auto& [path, bytes] : {std::pair{pdfPath, pdf}, std::pair{docxPath, docx}}) {
        // Declared inside the loop so that its destructor closes and flushes the file before
        // attachFile() reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    MailMessage message = buildReportMail(mailSettings(), meeting());
    ASSERT_TRUE(message.attachFile(pdfPath, "application/pdf"));
    ASSERT_TRUE(message.attachFile(
        docxPath, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
    const QByteArray mime = message.toMime();

    const QJsonObject parsed = parsedByPython(mime);
    EXPECT_EQ(parsed["from"].toString(), "Secrétariat <secretariat@mairie.test>");
    EXPECT_EQ(parsed["to"].toString(), "anne@mairie.test, Éric <eric@mairie.test>");
    EXPECT_EQ(parsed["subject"].toString(),
              "[Compte rendu] Réunion — 12/03/2025 à 14:30 — 20250312_143000");
    EXPECT_EQ(parsed["mime_version"].toString(), "1.0");
    // The date depends on when the test runs, so it is checked for presence alone.
    EXPECT_FALSE(parsed["date"].toString().isEmpty());
    EXPECT_EQ(parsed["content_type"].toString(), "multipart/mixed");
    EXPECT_TRUE(QRegularExpression("^pl_[0-9a-f]{32}$").match(parsed["boundary"].toString()).hasMatch());
    EXPECT_TRUE(parsed["defects"].toArray().isEmpty());

    const QJsonArray parts = parsed["parts"].toArray();
    // The text comes first, then the attachments in the order they were added. This is an ASSERT
    // because the lines below index the array.
    ASSERT_EQ(parts.size(), 3);
    const QJsonObject text = parts[0].toObject();
    EXPECT_EQ(text["content_type"].toString(), "text/plain");
    EXPECT_EQ(text["charset"].toString(), "utf-8");
    // The script returns part contents in Base64, since JSON cannot hold arbitrary bytes.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(text["data"].toString().toLatin1())),
              "Bonjour,\n\nVoici le compte rendu de la réunion du 12/03/2025 à 14:30 (Réunion), "
              "en PDF et au format Word.\n\nLe texte a été corrigé automatiquement : il est à relire "
              "avant diffusion.\n\n-- \nPlenora\n");
    const QJsonObject pdfPart = parts[1].toObject();
    EXPECT_EQ(pdfPart["content_type"].toString(), "application/pdf");
    EXPECT_EQ(pdfPart["disposition"].toString(), "attachment");
    EXPECT_EQ(pdfPart["filename"].toString(), "20250312_143000_compte_rendu_été.pdf");
    EXPECT_EQ(QByteArray::fromBase64(pdfPart["data"].toString().toLatin1()), pdf);
    const QJsonObject docxPart = parts[2].toObject();
    EXPECT_EQ(docxPart["content_type"].toString(),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(docxPart["filename"].toString(), "20250312_143000_compte_rendu.docx");
    EXPECT_EQ(QByteArray::fromBase64(docxPart["data"].toString().toLatin1()), docx);
    for (const auto& part : parts)
        EXPECT_TRUE(part.toObject()["defects"].toArray().isEmpty());

    // The wire form itself: CR LF lines of at most 76 Base64 characters, raw UTF-8 names.
    EXPECT_TRUE(mime.contains("Subject: =?UTF-8?B?"
                              + QStringLiteral("[Compte rendu] Réunion — 12/03/2025 à 14:30 — 20250312_143000")
                                    .toUtf8().toBase64() + "?=\r\n"));
    // C3 A9 is "é" in UTF-8: the file name goes out as raw bytes, whereas the subject above is an
    // encoded word.
    EXPECT_TRUE(mime.contains("filename=\"20250312_143000_compte_rendu_\xC3\xA9t\xC3\xA9.pdf\"\r\n"));
    for (const QByteArray& line : mime.split('\n')) {
        // Splitting at LF leaves the CR on each piece, so a piece without one reveals a bare LF.
        // The piece after the last LF is empty and is let through.
        EXPECT_TRUE(line.isEmpty() || line.endsWith('\r'));
        // Lines with a colon are taken as headers and those starting with "--" as delimiters; the
        // rest may have 76 characters plus the CR.
        if (!line.contains(':') && !line.startsWith("--")) {
            EXPECT_LE(line.size(), 77);
        }
    }
    EXPECT_TRUE(mime.endsWith("--\r\n"));
    // Two LFs in a row would give an empty piece, which the loop accepts, so they are looked for
    // separately.
    EXPECT_FALSE(mime.contains("\n\n"));
}

TEST(MailMessageTest, RawTextMailAndRawModeSentence)
{
    const MailMessage raw = buildRawTextMail(mailSettings(), meeting());
    EXPECT_EQ(raw.subject, "[Texte brut] Réunion — 12/03/2025 à 14:30 — 20250312_143000");
    EXPECT_EQ(raw.body, "Bonjour,\n\nVoici le texte brut de la réunion du 12/03/2025 à 14:30 "
                        "(Réunion), tel qu'il a été transcrit automatiquement, avant toute "
                        "correction.\n\nLe compte rendu corrigé suivra dans un second mail.\n\n-- \nPlenora\n");
    EXPECT_TRUE(raw.attachments.isEmpty());
    EXPECT_EQ(raw.from, mailSettings().mailFrom);
    EXPECT_EQ(raw.to, mailSettings().mailTo);

    // Here the raw mode flag changes the report mail: an added sentence says that the text was not
    // corrected.
    const MailMessage report = buildReportMail(mailSettings(), meeting(true));
    EXPECT_TRUE(report.body.contains("\n\nC'est le texte brut de la transcription, sans relecture "
                                     "par une IA (rien n'a été envoyé sur Internet) : il peut "
                                     "contenir des mots mal reconnus.\n\n-- \n"));

    const QJsonObject parsed = parsedByPython(raw.toMime());
    // Even without attachments the body is found as one part.
    EXPECT_EQ(parsed["parts"].toArray().size(), 1);
    EXPECT_EQ(parsed["subject"].toString(), raw.subject);
}

// A reference that is not a date and time is shown as it is, both in place of the date and at the
// end of the subject. The %2 and %3 inside the values would be replaced by later values if the
// text were filled with chained QString::arg() calls.
TEST(MailMessageTest, OtherReferencesAndMarkersInValues)
{
    MeetingHeader header = meeting(false, QStringLiteral("réf-%3"));
    header.label = QStringLiteral("Conseil %2");
    const MailMessage message = buildReportMail(mailSettings(), header);
    EXPECT_EQ(message.subject, "[Compte rendu] Conseil %2 — réf-%3 — réf-%3");
    EXPECT_TRUE(message.body.contains("réunion du réf-%3 (Conseil %2), en PDF"));
}

TEST(MailMessageTest, Base64LinesAndBoundaries)
{
    // 100 bytes make 34 groups of 4 characters, 136 in all: one line of 76 and one of 60, each
    // followed by CR LF. The final CR LF accounts for the empty third piece.
    const QByteArray lines = base64Lines(QByteArray(100, 'x'));
    const QList<QByteArray> split = lines.split('\n');
    ASSERT_EQ(split.size(), 3);
    EXPECT_EQ(split[0].size(), 77);   // 76 characters and CR
    EXPECT_EQ(split[1].size(), 61);
    EXPECT_TRUE(split[2].isEmpty());
    // Empty input gives no line at all, not a blank one.
    EXPECT_TRUE(base64Lines(QByteArray()).isEmpty());

    MailMessage message = buildRawTextMail(mailSettings(), meeting());
    message.attachments.append({"vide.pdf", "application/pdf", QByteArray()});
    const QByteArray first = message.toMime();
    // With no data, the next delimiter follows directly after the blank line that ends the part's
    // headers.
    EXPECT_TRUE(first.contains("Content-Transfer-Encoding: base64\r\n\r\n--pl_"));
    static const QRegularExpression boundary("boundary=\"(pl_[0-9a-f]{32})\"");
    // The same message is serialized twice, so the boundary has to be drawn anew in each toMime()
    // call.
    EXPECT_NE(boundary.match(QString::fromLatin1(first)).captured(1),
              boundary.match(QString::fromLatin1(message.toMime())).captured(1));
    EXPECT_TRUE(parsedByPython(first)["parts"].toArray().at(1).toObject()["data"].toString().isEmpty());
}

TEST(MailMessageTest, AttachFile)
{
    QTemporaryDir dir;
    MailMessage message;
    // The folder was not created, so the file cannot be read; the message must then stay without a
    // half-filled attachment.
    EXPECT_FALSE(message.attachFile(dir.filePath("absent/rapport.pdf"), "application/pdf"));
    EXPECT_TRUE(message.attachments.isEmpty());
    QFile file(dir.filePath("rapport.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("contenu");
    // Closed before attaching, because the written bytes may still be in QFile's buffer.
    file.close();
    ASSERT_TRUE(message.attachFile(dir.filePath("rapport.pdf"), "application/pdf"));
    // The recipient sees the last path component, without the sender's folders.
    EXPECT_EQ(message.attachments.at(0).fileName, "rapport.pdf");
    EXPECT_EQ(message.attachments.at(0).data, QByteArray("contenu"));
}

} // namespace
