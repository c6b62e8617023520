// Reading of the component list of the notices file.
#include "desktop/third_party_notices.h"

#include <QFile>

QStringList thirdPartyComponents()
{
    QFile file(QString::fromLatin1(kNoticesResource));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The entries are the "- " lines between "Composants :" and the next empty line.
    QStringList components;
    bool inList = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (!inList) {
            inList = line.trimmed() == QStringLiteral("Composants :");
            continue;
        }
        if (line.trimmed().isEmpty())
            break;
        if (line.startsWith(QStringLiteral("- ")))
            components.append(line.mid(2).trimmed());
    }
    return components;
}
