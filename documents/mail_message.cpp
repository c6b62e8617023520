// The raw-text and report mails, attachments, and the MIME form handed to the SMTP client.
#include "documents/mail_message.h"

#include "documents/report_content.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

// Turns a meeting's settings and header into a mail, then turns that mail into the bytes the SMTP
// client sends. A builder fills sender, recipients, subject and body; the caller may then attach
// files, and toMime must come last because it serialises whatever the message holds at that
// moment. Body and attachments go through the same Base64 line splitter, so the parts differ only
// in their headers.
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// %1 is the displayed date and %2 the meeting's label; buildRawTextMail passes them in that order.
const QString kRawBody = QStringLiteral(
    "Bonjour,\n\nVoici le texte brut de la réunion du %1 (%2), tel qu'il a été transcrit "
    "automatiquement, avant toute correction.\n\nLe compte rendu corrigé suivra dans un "
    "second mail.\n\n-- \nPlenora\n");
const QString kReportBody = QStringLiteral(
    "Bonjour,\n\nVoici le compte rendu de la réunion du %1 (%2), en PDF et au format "
    "Word.\n\n%3\n\n-- \nPlenora\n");
const QString kRawSentence = QStringLiteral(
    "C'est le texte brut de la transcription, sans relecture par une IA (rien n'a été envoyé "
    "sur Internet) : il peut contenir des mots mal reconnus.");
const QString kCorrectedSentence = QStringLiteral(
    "Le texte a été corrigé automatiquement : il est à relire avant diffusion.");

QByteArray quoted(const QString& text)
{
    return '"' + text.toUtf8() + '"';
}

} // namespace

// Resets the message first, so a reused object loses its old body and attachments. A subject reads
// "[Texte brut] Réunion — 05/03/2024 à 14:30 — 20240305_143000".
void initMailMessage(MailMessage& message, const AppSettings& settings,
                     const MeetingHeader& header, const QString& subjectPrefix)
{
    message = MailMessage();
    message.from = settings.mailFrom;
    message.to = settings.mailTo;
    message.subject = subjectPrefix + QLatin1Char(' ') + header.label + QStringLiteral(" \u2014 ")
        + displayDate(header.reference) + QStringLiteral(" \u2014 ") + header.reference;
}

MailMessage buildRawTextMail(const AppSettings& settings, const MeetingHeader& header)
{
    MailMessage message;
    initMailMessage(message, settings, header, QStringLiteral("[Texte brut]"));
    message.body = kRawBody.arg(displayDate(header.reference), header.label);
    return message;
}

MailMessage buildReportMail(const AppSettings& settings, const MeetingHeader& header)
{
    MailMessage message;
    initMailMessage(message, settings, header, QStringLiteral("[Compte rendu]"));
    // One arg call with three values replaces all markers in a single pass, so a "%1" inside the
    // label is not filled in again.
    message.body = kReportBody.arg(displayDate(header.reference), header.label,
                                   header.rawMode ? kRawSentence : kCorrectedSentence);
    return message;
}

bool MailMessage::attachFile(const QString& path, const QString& mimeType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    attachments.append({QFileInfo(path).fileName(), mimeType, file.readAll()});
    return true;
}

QByteArray base64Lines(const QByteArray& bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    // Each full line of 76 characters adds two bytes, and the last +2 covers a shorter final line:
    // 100 bytes give 136 characters, split as 76 and 60, so 140 bytes are reserved and used. Empty
    // input gives empty output.
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype pos = 0; pos < encoded.size(); pos += 76)
        out += encoded.mid(pos, 76) + kCrLf;
    return out;
}

QByteArray MailMessage::toMime() const
{
    // The underscore is outside the Base64 alphabet, so no encoded line can be mistaken for this
    // boundary.
    const QByteArray boundary =
        "pl_" + QUuid::createUuid().toString(QUuid::Id128).toLower().toLatin1();
    QByteArray out;
    out += "From: " + from.toUtf8() + kCrLf;
    out += "To: " + to.join(QStringLiteral(", ")).toUtf8() + kCrLf;
    out += "Subject: =?UTF-8?B?" + subject.toUtf8().toBase64() + "?=" + kCrLf;
    out += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + kCrLf;
    out += "MIME-Version: 1.0" + kCrLf;
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCrLf;
    // The empty line ends the mail header; each part below needs one too, between its own headers
    // and its data.
    out += kCrLf;

    out += "--" + boundary + kCrLf;
    out += "Content-Type: text/plain; charset=UTF-8" + kCrLf;
    out += "Content-Transfer-Encoding: base64" + kCrLf;
    out += kCrLf;
    out += base64Lines(body.toUtf8());

    for (const MailAttachment& attachment : attachments) {
        out += "--" + boundary + kCrLf;
        out += "Content-Type: " + attachment.mimeType.toLatin1() + "; name="
            + quoted(attachment.fileName) + kCrLf;
        out += "Content-Disposition: attachment; filename=" + quoted(attachment.fileName) + kCrLf;
        out += "Content-Transfer-Encoding: base64" + kCrLf;
        out += kCrLf;
        out += base64Lines(attachment.data);
    }
    // The trailing "--" marks the end of the last part. It is written even when there are no
    // attachments.
    out += "--" + boundary + "--" + kCrLf;
    return out;
}
