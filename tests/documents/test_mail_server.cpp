// The test CA made with openssl, and the SMTP server processes of smtp_test_server.py.
#include "test_mail_server.h"

#include "tool_runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Gives the mail tests a throwaway certificate authority and SMTP servers that run as child
// processes. A TestCertificates object comes first, since each server is started with the paths of
// a .crt and a .key in its folder. The server then writes its mails to an out folder as msg-N.eml;
// file() and messageCount() read that folder, and parseMail() turns the raw bytes of one mail into
// subject, body and attachments.
bool openssl(const QStringList& arguments)
{
    return runTool(QStringLiteral("openssl"), arguments).exitCode == 0;
}

const QStringList kEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

} // namespace

// The steps are chained with &&, so the first failure stops the rest and leaves ok() false. Their
// order matters: makeLeaf() signs with ca.key and ca.crt, and rehash can link ca.pem under its
// hash name only once the copy is in the folder.
TestCertificates::TestCertificates()
{
    made = openssl(QStringList{"req", "-x509"} + kEcKey
                   + QStringList{"-keyout", path("ca.key"), "-out", caPath(), "-days", "2", "-subj",
                                 "/CN=Plenora test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
        && makeLeaf(QStringLiteral("serveur"), QStringLiteral("IP:127.0.0.1,DNS:localhost"))
        && QDir().mkpath(caFolder()) && QFile::copy(caPath(), QDir(caFolder()).filePath("ca.pem"))
        && openssl({"rehash", caFolder()});
}

bool TestCertificates::makeLeaf(const QString& name, const QString& altNames)
{
    QFile extensions(path(name + ".ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    extensions.write(("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=serverAuth\nsubjectAltName=" + altNames + "\n").toUtf8());
    // Closing flushes the buffered text, so that the openssl process started next reads the whole
    // file.
    extensions.close();
    // The subjectAltName goes in at the signing step through -extfile, because the request made
    // here carries none.
    return openssl(QStringList{"req"} + kEcKey
                   + QStringList{"-keyout", path(name + ".key"), "-out", path(name + ".csr"), "-subj", "/CN=" + name})
        && openssl({"x509", "-req", "-in", path(name + ".csr"), "-CA", caPath(), "-CAkey", path("ca.key"),
                    "-CAcreateserial", "-days", "2", "-extfile", path(name + ".ext"), "-out", path(name + ".crt")});
}

bool TestCertificates::makeSelfSigned(const QString& name, const QString& ip)
{
    return openssl(QStringList{"req", "-x509"} + kEcKey
                   + QStringList{"-keyout", path(name + ".key"), "-out", path(name + ".crt"), "-days", "2",
                                 "-subj", "/CN=" + ip, "-addext", "subjectAltName=IP:" + ip});
}

MailServerProcess::MailServerProcess(const QString& mode, const TestCertificates& certificates,
                                     const QString& certName, const QString& password)
    : out(new QTemporaryDir)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(kSystemPython, {QStringLiteral(PLENORA_SOURCE_DIR "/tests/documents/smtp_test_server.py"), "--mode",
                                  mode, "--cert", certificates.path(certName + ".crt"), "--key",
                                  certificates.path(certName + ".key"), "--out", out->path(), "--password", password});
    QByteArray line;
    QElapsedTimer waited;
    waited.start();
    // The line may arrive in pieces, so output is gathered up to a newline. The wait also ends
    // when the child exits or stays silent for 15 s.
    while (!line.contains('\n') && waited.elapsed() < 15000 && process.waitForReadyRead(15000))
        line += process.readAllStandardOutput();
    // "READY 40123\n" without its first six characters gives port 40123; with no such line, port()
    // stays 0.
    if (line.startsWith("READY "))
        boundPort = line.mid(6).trimmed().toInt();
}

MailServerProcess::~MailServerProcess()
{
    // Waiting after the kill reaps the child before the members go, so it no longer writes to the
    // out folder when that is removed.
    process.kill();
    process.waitForFinished(5000);
}

QByteArray MailServerProcess::file(const QString& name) const
{
    QFile f(out->filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int MailServerProcess::messageCount() const
{
    return int(QDir(out->path()).entryList({QStringLiteral("msg-*.eml")}, QDir::Files).size());
}

ReceivedMail parseMail(const QByteArray& message)
{
    const ToolResult parsed =
        runTool(kSystemPython, {QStringLiteral(PLENORA_SOURCE_DIR "/tests/documents/parse_mail.py")}, 30000, message);
    // If the script prints no valid JSON, the object is empty and so is the returned mail.
    const QJsonObject mime = QJsonDocument::fromJson(parsed.out).object();
    ReceivedMail mail;
    mail.subject = mime[QStringLiteral("subject")].toString();
    const QJsonArray parts = mime[QStringLiteral("parts")].toArray();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QJsonObject part = parts[i].toObject();
        const QByteArray data = QByteArray::fromBase64(part[QStringLiteral("data")].toString().toLatin1());
        if (i == 0)
            mail.body = QString::fromUtf8(data);
        else
            mail.attachments.append({part[QStringLiteral("filename")].toString(), data});
    }
    return mail;
}
