// Texts shared by the dashboard page's files.
#pragma once

#include <QStringList>

// Captions of the live card's six tiles while a meeting is known.
const QStringList& meetingKpiCaptions();
