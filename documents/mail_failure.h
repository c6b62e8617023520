// What the error text of a failed submission says about the mail server: it refused the mail
// (an SMTP reply code), or it could not be reached (no connection, or no reply at all).
#pragma once

#include <QString>

enum class MailFailure { Refused, Unreachable, Other };

// The heads of the SmtpClient's error texts, named once for the client and its readers.
inline constexpr char kSmtpConnectFailed[] = "connexion chiffrée à ";   // host:port impossible : why
inline constexpr char kSmtpReplyHead[] = "SMTP « ";                     // command » : réponse code text
inline constexpr char kSmtpTimedOut[] = "délai dépassé";                // a wait that ran out

// Reads an error text as SmtpClient::send wrote it (also as stored in delivery.error).
MailFailure mailFailureOf(const QString& error);
