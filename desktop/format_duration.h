// The dashboard's clock form of a duration.
#pragma once

#include <QString>

// "mm:ss" below an hour (a negative value prints as 00:00), else "h:mm:ss".
QString formatDuration(qint64 seconds);

// "h h mm" of a number of hours: whole hours, a space, "h", a space and two-digit minutes.
QString formatHours(double hours);
