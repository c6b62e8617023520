// A process's memory as the kernel reports it, for the benchmarks' memory rows.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A field of /proc/<process>/status in MB ("VmRSS:" resident now, "VmHWM:" the peak); 0 when
// the process is gone or the field absent.
inline double statusMegabytes(const char* field, const QString& process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}
