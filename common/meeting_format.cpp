// The folder of a meeting inside the data folder.
#include "common/meeting_format.h"

#include <QDir>

QString meetingFolder(const QString& dataDir, const QString& reference)
{
    return QDir(dataDir).filePath(reference);
}
