// Clock form of a duration in seconds.
#include "desktop/format_duration.h"

// Turns seconds or hours into display text by integer division, dropping whatever is smaller than
// the last unit shown.
QString formatDuration(qint64 seconds)
{
    const qint64 s = seconds > 0 ? seconds : 0;
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (seconds < 3600)
        return twoDigits(s / 60) + QLatin1Char(':') + twoDigits(s % 60);
    return QString::number(s / 3600) + QLatin1Char(':') + twoDigits((s / 60) % 60) + QLatin1Char(':')
           + twoDigits(s % 60);
}

QString formatHours(double hours)
{
    // Minutes are truncated: 1.75 hours gives 105, then 105 % 60 = 45, shown as "1 h 45".
    const qint64 minutes = static_cast<qint64>(hours * 60) % 60;
    return QStringLiteral("%1 h %2").arg(static_cast<qint64>(hours)).arg(minutes, 2, 10, QLatin1Char('0'));
}
