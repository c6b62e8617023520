// The six key-figure tiles of the live card and the privacy line under them.
#include "desktop/dashboard_page.h"

#include "common/meeting_format.h"
#include "desktop/dashboard_data.h"
#include "desktop/dashboard_texts_p.h"
#include "desktop/format_duration.h"
#include "desktop/meeting_activity.h"
#include "desktop/palette.h"
#include "desktop/tile.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>

namespace {

// Fills one set of tiles in two modes: showMeetingKpis from the live activity of a meeting,
// showAverageKpis from the 30-day stats. Captions and values are paired with the tiles by index,
// so the lists of a mode must keep the same order and hold at least as many entries as kpiTiles.
// Each mode rewrites the captions, the values and the trust line, so nothing of the other mode
// stays on screen.
constexpr qint64 kSecondsPerChunk = MeetingFormat::kChunkMs / 1000;
const QString kNone = QStringLiteral("—");
// Opens a span that the text using it has to close.
const QString kSmallGrey =
    QStringLiteral("<span style='font-size:10pt; color:%1'>").arg(Palette::name(Palette::kMutedText));
const QString kUsualTrust = QStringLiteral("🔒 Audio traité sur votre PC · données personnelles masquées avant l'IA");
const QString kRawTrust = QStringLiteral("🔒 Audio traité sur votre PC · texte brut : rien n'a été envoyé à une IA");

QLocale frenchLocale()
{
    // Named explicitly so that numbers keep the decimal comma whatever the system locale: the rate
    // reads "0,08 €/h".
    return QLocale(QLocale::French, QLocale::AnyScript, QLocale::AnyTerritory);
}

QString rateText()
{
    return frenchLocale().toString(kEuroPerAiHour, 'f', 2) + QStringLiteral(" €/h");
}

QString minutesAndSeconds(qint64 seconds)
{
    // Minutes are not carried into hours: 125 gives "2 min 5 s" and 3700 gives "61 min 40 s".
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

} // namespace

const QStringList& meetingKpiCaptions()
{
    static const QStringList captions = {
        QStringLiteral("Durée"), QStringLiteral("Voix séparées"), QStringLiteral("Données masquées"),
        QStringLiteral("Corrections"), QStringLiteral("Temps de génération"), QStringLiteral("⚡ Coût IA estimé"),
    };
    return captions;
}

void DashboardPage::showMeetingKpis()
{
    const QStringList& captions = meetingKpiCaptions();
    for (int i = 0; i < kpiTiles.size(); ++i)
        kpiTiles.at(i)->setCaption(captions.at(i));

    const bool known = !activity->reference.isEmpty();
    // Chunks are numbered from 1, so the last index is also their count.
    const qint64 seconds = static_cast<qint64>(activity->lastChunkIndex) * kSecondsPerChunk;
    // Stays -1 until both times are known, which the tile shows as a dash; a real 0 shows as "0
    // min 0 s".
    const qint64 generation = activity->finishedAt.isValid() && activity->mailedAt.isValid()
                                  ? activity->finishedAt.secsTo(activity->mailedAt)
                                  : -1;
    const bool raw = activity->rawText;

    QString cost = rateText();
    if (known) {
        // 5400 seconds make 1.5 hours and 0.12 euros, shown as "0,120 €". The third decimal keeps
        // short meetings readable: 300 seconds cost about 0.007.
        const double euros = raw ? 0.0 : seconds / 3600.0 * kEuroPerAiHour;
        cost = frenchLocale().toString(euros, 'f', 3) + QStringLiteral(" €  ") + kSmallGrey
               + (raw ? QStringLiteral("sans IA") : QStringLiteral("soit ") + rateText()) + QStringLiteral("</span>");
    }
    // The masking and correction counts wait for their step to be Done, so a 0 means nothing was
    // found, while a dash means there is no result yet.
    const QStringList values = {
        known ? formatDuration(seconds) : kNone,
        activity->speakerCount >= 1 ? QString::number(activity->speakerCount) : kNone,
        activity->stepState(ReportStep::Masking) == StepState::Done ? QString::number(activity->maskedCount) : kNone,
        activity->stepState(ReportStep::Correction) == StepState::Done ? QString::number(activity->correctionCount) : kNone,
        generation >= 0 ? minutesAndSeconds(generation) : kNone,
        cost,
    };
    for (int i = 0; i < kpiTiles.size(); ++i)
        kpiTiles.at(i)->setValue(values.at(i));
    trustLabel->setText(raw ? kRawTrust : kUsualTrust);
}

void DashboardPage::showAverageKpis()
{
    const QStringList captions = {
        QStringLiteral("Durée moyenne d'une réunion"), QStringLiteral("Temps moyen de génération"),
        QStringLiteral("⚡ Coût IA estimé"), QStringLiteral("🔒 Audio envoyé sur Internet"),
        QStringLiteral("Comptes rendus envoyés · 30 j"), QStringLiteral("Heures traitées · 30 j"),
    };
    // With no meeting in the window the average length is a dash instead of "0 min", while the
    // mailed count and the hours do show their zero.
    const QStringList values = {
        stats.meetings >= 1 ? QStringLiteral("%1 min").arg(stats.avgMinutes) : kNone,
        stats.avgGenerationSecs >= 0 ? minutesAndSeconds(stats.avgGenerationSecs) : kNone,
        rateText() + QStringLiteral("  ") + kSmallGrey + QStringLiteral("avec Gemini Flash</span>"),
        QStringLiteral("0 octet"),
        QString::number(stats.mailed),
        formatHours(stats.hours),
    };
    for (int i = 0; i < kpiTiles.size(); ++i) {
        kpiTiles.at(i)->setCaption(captions.at(i));
        kpiTiles.at(i)->setValue(values.at(i));
    }
    // Set again here because a raw-text meeting shown before would have left its own line.
    trustLabel->setText(kUsualTrust);
}
