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

// Starts this process's peak resident memory ("VmHWM:") again from what is resident now; returns
// that resident size in MB.
inline double restartPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    return statusMegabytes("VmRSS:");
}
