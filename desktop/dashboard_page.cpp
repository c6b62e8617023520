// Construction and refreshes of the dashboard page; its key-figure tiles are in dashboard_kpis.cpp.
#include "desktop/dashboard_page.h"

#include "common/store_records.h"
#include "desktop/banner.h"
#include "desktop/dashboard_texts_p.h"
#include "desktop/card.h"
#include "desktop/delivery_failures.h"
#include "desktop/format_duration.h"
#include "desktop/meeting_activity.h"
#include "desktop/palette.h"
#include "desktop/status_card.h"
#include "desktop/status_level.h"
#include "desktop/step_indicator.h"
#include "desktop/tile.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Builds the dashboard from cards and keeps their texts in step with a MeetingActivity. The build
// functions store the widget pointers that the refresh functions write to, so the constructor runs
// them before the first refresh. After that the activity's change signal redraws the live meeting,
// the steps and the phone card, while a timer repeats just the parts that depend on the clock.
// Stored meetings and statistics are loaded separately, at construction and when a change finds
// the delivery step done or failed. The server, AI and template texts are pushed in from outside
// through the set functions.
const QString kPhoneTitle = QStringLiteral("Connexion téléphone mobile");
const QString kServerTitle = QStringLiteral("Connexion serveur Plenora");

// One second, because the chronometer shows seconds and the live dot changes colour at each tick.
constexpr int kRefreshIntervalMs = 1000;
constexpr int kRecentRows = 3;
constexpr qint64 kPhoneFreshSeconds = 120;

// The switch has no default, so a compiler can warn when a new StepState lacks a label; a value
// outside the enum yields an empty text.
QString stepStateLabel(StepState state)
{
    switch (state) {
    case StepState::Waiting:
        return QStringLiteral("En attente");
    case StepState::Running:
        return QStringLiteral("En cours");
    case StepState::Done:
        return QStringLiteral("Terminé");
    case StepState::WithoutAi:
        return QStringLiteral("Sans IA");
    case StepState::Failed:
        return QStringLiteral("Échec");
    }
    return QString();
}

// The recent list's badge of a meeting: green once mailed, red when interrupted or when its
// report mail failed, blue otherwise.
QString badgeStyle(MeetingStatus status, bool mailFailed)
{
    const auto style = [](const char* background, const char* text) {
        return QStringLiteral("background:%1; color:%2;").arg(Palette::name(background), Palette::name(text));
    };
    // Tested before the status: the caller sets mailFailed for meetings in ReportReady, which the
    // switch below would otherwise paint with the running colours.
    if (mailFailed)
        return style(Palette::kInterruptedBadge, Palette::kInterruptedBadgeText);
    switch (status) {
    case MeetingStatus::Mailed:
        return style(Palette::kMailedBadge, Palette::kMailedBadgeText);
    case MeetingStatus::Interrupted:
    case MeetingStatus::Error:
        return style(Palette::kInterruptedBadge, Palette::kInterruptedBadgeText);
    // Every status not named above shares the running colours, so a status added later gets them
    // too until it has its own case.
    default:
        return style(Palette::kRunningBadge, Palette::kRunningBadgeText);
    }
}

} // namespace

// The parameters have the same names as the members, so inside this body activity means the
// argument, while the lambdas, which capture this, use the member. Passing this as the context of
// each connection ends it when the page is destroyed.
DashboardPage::DashboardPage(const QString& dataDir, MeetingActivity* activity, QWidget* parent)
    : QWidget(parent)
    , dataDir(dataDir)
    , activity(activity)
    , refreshTimer(new QTimer(this))
{
    // The middle row alone has a stretch factor, so it takes the spare height while the banner,
    // status row and lower row keep the height they need. Within it the live card gets two thirds
    // of the spare width and the steps card one third.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(30, 18, 30, 14);
    root->setSpacing(16);
    root->addWidget(new Banner(this), 0);
    root->addWidget(buildStatusRow(), 0);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(14);
    middle->addWidget(buildLiveCard(), 2);
    middle->addWidget(buildStepsCard(), 1);
    root->addLayout(middle, 1);
    root->addWidget(buildLowerRow(), 0);

    connect(activity, &MeetingActivity::changed, this, [this] { onActivityChanged(); });
    connect(refreshTimer, &QTimer::timeout, this, [this] { onRefreshTimer(); });
    refreshTimer->start(kRefreshIntervalMs);

    // The first fill is done by hand, since neither the timer nor the activity has signalled
    // anything yet. These calls write through pointers set by the build functions above and must
    // stay below them.
    refreshLiveMeeting();
    refreshSteps();
    refreshPhoneCard();
    refreshRecentAndStats();
}

DashboardPage::~DashboardPage() = default;

// Creates the three status cards but sets a status on none of them. The constructor fills the
// phone card through refreshPhoneCard; the other two wait for setServerInfo and setAiInfo.
QWidget* DashboardPage::buildStatusRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    phoneCard = new StatusCard(CardKind::Phone, QStringLiteral("Téléphone mobile"), row);
    serverCard = new StatusCard(CardKind::Computer, QStringLiteral("Serveur"), row);
    aiCard = new StatusCard(CardKind::Ai, QStringLiteral("IA"), row);
    layout->addWidget(phoneCard, 1);
    layout->addWidget(serverCard, 1);
    layout->addWidget(aiCard, 1);
    return row;
}

QWidget* DashboardPage::buildLiveCard()
{
    auto* card = new Card(QString(), this);
    // This card has its own header, made of a title, a hint and a chronometer, so the built-in
    // title label is hidden instead of leaving an empty line.
    card->titleLabel->hide();

    liveTitle = new QLabel(card);
    liveTitle->setObjectName(QStringLiteral("meetingTitle"));
    liveHint = new QLabel(card);
    liveHint->setObjectName(QStringLiteral("hint"));
    liveHint->setTextFormat(Qt::PlainText);   // carries meeting keys and references from the log
    liveHint->setWordWrap(true);
    // Rich text is needed for the coloured dot that refreshLiveMeeting puts in a span; the strings
    // set there are fixed texts and a palette colour, with no meeting data.
    liveTitle->setTextFormat(Qt::RichText);
    chronoLabel = new QLabel(card);
    chronoLabel->setObjectName(QStringLiteral("chrono"));
    auto* titles = new QVBoxLayout;
    titles->addWidget(liveTitle);
    titles->addWidget(liveHint);
    auto* header = new QHBoxLayout;
    header->addLayout(titles, 1);
    header->addWidget(chronoLabel, 0, Qt::AlignVCenter);
    card->body->addLayout(header, 0);

    progressBar = new QProgressBar(card);
    progressBar->setTextVisible(false);
    progressBar->setFixedHeight(8);
    card->body->addWidget(progressBar, 0);

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    // Tiles fill the grid row by row, three to a row: i = 4 lands in row 4 / 3 = 1, column 4 % 3 =
    // 1. They are appended in caption order, so an index in kpiTiles matches the same index in
    // meetingKpiCaptions().
    for (int i = 0; i < meetingKpiCaptions().size(); ++i) {
        auto* tile = new Tile(meetingKpiCaptions().at(i), card, false);
        tile->setObjectName(QStringLiteral("kpi"));
        grid->addWidget(tile, i / 3, i % 3);
        kpiTiles.append(tile);
    }
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);   // equal columns: a long value wraps in its own tile
    card->body->addLayout(grid, 1);

    trustLabel = new QLabel(card);
    trustLabel->setObjectName(QStringLiteral("trust"));
    trustLabel->setWordWrap(true);
    importButton = new QPushButton(QStringLiteral("📂  Importer Teams / Zoom…"), card);
    importButton->setObjectName(QStringLiteral("primary"));
    connect(importButton, &QPushButton::clicked, this, [this] { Q_EMIT importRequested(); });
    auto* footer = new QHBoxLayout;
    footer->addWidget(trustLabel, 1);
    footer->addWidget(importButton, 0);
    card->body->addLayout(footer, 0);
    return card;
}

QWidget* DashboardPage::buildStepsCard()
{
    auto* card = new Card(QStringLiteral("Compte rendu"), this);
    // Keeps the card's own title label, because refreshSteps rewrites it with the meeting that the
    // steps refer to.
    stepsTitle = card->titleLabel;
    stepsTitle->setTextFormat(Qt::PlainText);   // carries a reference from the log
    stepsTitle->setWordWrap(true);
    // The indicators and hints are appended in the order of kReportSteps, yet refreshSteps finds
    // them by int(step). The enum values must therefore run from 0 in that same order, or a state
    // would show on the wrong row or the index would leave the list.
    for (ReportStep step : kReportSteps) {
        auto* indicator = new StepIndicator(card);
        auto* name = new QLabel(MeetingActivity::stepName(step), card);
        name->setObjectName(QStringLiteral("stepName"));
        auto* hint = new QLabel(card);
        hint->setObjectName(QStringLiteral("hint"));
        hint->setTextFormat(Qt::PlainText);   // details taken from log lines
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* row = new QHBoxLayout;
        row->addWidget(indicator, 0);
        row->addWidget(name, 1);
        row->addWidget(hint, 0);
        card->body->addLayout(row);
        card->body->addStretch(0);
        stepIndicators.append(indicator);
        stepHints.append(hint);
    }
    return card;
}

QWidget* DashboardPage::buildLowerRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* recent = new Card(QStringLiteral("Dernières réunions"), row);
    // Only the card's layout is kept; refreshRecentAndStats empties and refills it at each call.
    recentList = recent->body;
    layout->addWidget(recent, 3);

    auto* templateCard = new Card(QStringLiteral("Modèle de document Word"), row);
    templateLabel = new QLabel(templateCard);
    templateLabel->setWordWrap(true);
    templateLabel->setTextFormat(Qt::PlainText);
    auto* chooseButton = new QPushButton(QStringLiteral("Modifier…"), templateCard);
    restoreButton = new QPushButton(QStringLiteral("Modèle d'origine"), templateCard);
    connect(chooseButton, &QPushButton::clicked, this, [this] { Q_EMIT chooseTemplateRequested(); });
    connect(restoreButton, &QPushButton::clicked, this, [this] { Q_EMIT restoreTemplateRequested(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chooseButton);
    buttons->addWidget(restoreButton);
    buttons->addStretch();
    templateCard->body->addWidget(templateLabel);
    templateCard->body->addStretch();
    templateCard->body->addLayout(buttons);
    layout->addWidget(templateCard, 2);

    auto* statsCard = new Card(QStringLiteral("Statistiques · 30 derniers jours"), row);
    statMeetings = new Tile(QStringLiteral("Réunions"), statsCard, true);
    statHours = new Tile(QStringLiteral("Heures traitées"), statsCard, true);
    statCost = new Tile(QStringLiteral("Coût IA estimé"), statsCard, true);
    statsCard->body->addWidget(statMeetings);
    statsCard->body->addWidget(statHours);
    statsCard->body->addWidget(statCost);
    layout->addWidget(statsCard, 2);
    return row;
}

// Runs at each change of the activity. The steps are redrawn here and not by the timer, as they
// change with the activity and not with the clock.
void DashboardPage::onActivityChanged()
{
    refreshLiveMeeting();
    refreshSteps();
    refreshPhoneCard();
    // A mailed report, or one whose mail failed, changes the recent list.
    const StepState delivery = activity->stepState(ReportStep::Delivery);
    // The current state is tested, not the passage into it, so every further change while delivery
    // stays Done or Failed loads the data again.
    if (delivery == StepState::Done || delivery == StepState::Failed)
        refreshRecentAndStats();
}

// Covers what ages without any signal: the running chronometer, the blinking dot and the freshness
// of the last phone upload.
void DashboardPage::onRefreshTimer()
{
    refreshLiveMeeting();
    refreshPhoneCard();
}

// Draws one of three situations: a live meeting, a finished one, or none known. A meeting is known
// once the activity has a reference. The end time chosen here drives the chronometer further down:
// the current time while live, finishedAt otherwise.
void DashboardPage::refreshLiveMeeting()
{
    const bool known = !activity->reference.isEmpty();
    QDateTime end;
    // Flipped on every call, including those caused by activity changes, so the dot can switch
    // colour between two timer ticks.
    blink = !blink;
    if (known && activity->live) {
        end = QDateTime::currentDateTime();
        liveTitle->setText(QStringLiteral("<span style='color:%1'>●</span> Réunion en cours")
                               .arg(Palette::name(blink ? Palette::kRed : Palette::kBlinkPale)));
    } else {
        end = activity->finishedAt;
        liveTitle->setText(known ? QStringLiteral("Dernière réunion") : QStringLiteral("Prêt pour votre prochaine réunion"));
    }

    if (known) {
        // The finished reference takes precedence once there is one; refreshSteps applies the same
        // preference, so both cards name a meeting alike when no report reference is set.
        const QString shown = activity->finishedReference.isEmpty() ? activity->reference : activity->finishedReference;
        liveHint->setText(QStringLiteral("Réunion %1 · démarrée à %2 · %3 / %4 blocs transcrits")
                              .arg(shown, activity->startedAt.toString(QStringLiteral("HH:mm")))
                              .arg(activity->transcribedCount)
                              .arg(activity->lastChunkIndex));
    } else {
        liveHint->setText(
            QStringLiteral("🎙 Démarrez la réunion sur le téléphone, ou importez un enregistrement Teams, Zoom, un appel…"));
    }

    if (known && end.isValid()) {
        // A missing start counts as zero and shows 00:00, whereas a missing end shows dashes. For
        // a start at 10:00:00 and an end at 11:02:05, secsTo gives 3725 and the label reads
        // 1:02:05.
        const qint64 seconds = activity->startedAt.isValid() ? activity->startedAt.secsTo(end) : 0;
        chronoLabel->setText(formatDuration(seconds));
    } else {
        chronoLabel->setText(QStringLiteral("--:--"));
    }

    // The maximum is kept at 1 or more because QProgressBar shows a busy animation when both
    // bounds are 0, as they would be before the first chunk. The range is set before the value,
    // since Qt ignores a value outside the current range.
    progressBar->setRange(0, activity->lastChunkIndex >= 2 ? activity->lastChunkIndex : 1);
    progressBar->setValue(activity->transcribedCount);

    if (known)
        showMeetingKpis();
    else
        showAverageKpis();
}

// Picks the meeting by priority: the report's reference, then the finished one, then the current
// one. With none, the title falls back to its plain form, but the rows are still updated.
void DashboardPage::refreshSteps()
{
    QString about = activity->reportReference;
    if (about.isEmpty())
        about = activity->finishedReference.isEmpty() ? activity->reference : activity->finishedReference;
    // A result that differs from the input is taken as a readable date and introduced by "réunion
    // du"; an unchanged one is shown as the bare reference.
    const QString shown = formatMeetingReference(about);
    stepsTitle->setText(about.isEmpty() ? QStringLiteral("Compte rendu")
                        : shown != about ? QStringLiteral("Compte rendu · réunion du ") + shown
                                         : QStringLiteral("Compte rendu · réunion ") + about);
    for (ReportStep step : kReportSteps) {
        const StepState state = activity->stepState(step);
        stepIndicators.at(int(step))->setState(state);
        QString text = stepStateLabel(state);
        const QString detail = activity->stepDetail(step);
        if (!detail.isEmpty())
            text += QStringLiteral(" · ") + detail;
        stepHints.at(int(step))->setText(text);
    }
}

// Judges the phone only by the time of its last chunk. Without one the card is idle, and the early
// return avoids formatting an invalid time.
void DashboardPage::refreshPhoneCard()
{
    const QDateTime t = activity->lastChunkAt;
    if (!t.isValid()) {
        phoneCard->setStatus(StatusLevel::Idle, kPhoneTitle, QStringLiteral("Aucun envoi depuis le démarrage du serveur"));
        return;
    }
    // The limit is exclusive: 119 seconds is still Ok, 120 is Idle. A chunk time slightly ahead of
    // the clock gives a negative age and also counts as fresh.
    const StatusLevel level =
        t.secsTo(QDateTime::currentDateTime()) < kPhoneFreshSeconds ? StatusLevel::Ok : StatusLevel::Idle;
    phoneCard->setStatus(level, kPhoneTitle, QStringLiteral("Dernier envoi à ") + t.toString(QStringLiteral("HH:mm:ss")));
}

void DashboardPage::refreshRecentAndStats()
{
    QList<DashboardMeetingRow> rows;
    // One call supplies both the rows and the stats member, so the list and the statistics tiles
    // are refreshed together.
    loadDashboardData(dataDir, kRecentRows, rows, stats);

    // takeAt hands the layout item to the caller but leaves its widget alive under its parent, so
    // both are deleted. Without the first delete, old rows would stay on the page. Deleting a null
    // widget does nothing, which covers items that hold none.
    while (QLayoutItem* item = recentList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const DashboardMeetingRow& row : rows) {
        const DeliveryFailures& failure = row.failures;
        // A report that is ready but whose mail failed is not a success.
        const bool mailFailed = row.status == MeetingStatus::ReportReady && failure.finalFailed;
        QString mode = row.useAi ? QStringLiteral("remanié par l'IA") : QStringLiteral("texte brut");
        if (mailFailed)
            mode += QStringLiteral(" · ") + mailFailureText(failure.finalError);
        // Independent of the final mail: a meeting can show both failures, one, or neither.
        if (failure.rawFailed)
            mode += QStringLiteral(" · texte brut non envoyé : ") + mailFailureText(failure.rawError);
        auto* line = new QWidget(this);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->addWidget(new QLabel(QStringLiteral("👥"), line), 0);
        // The parentheses make arg() act on the whole joined string, whose markers lie in both
        // halves. The reference is escaped because the label renders HTML; mode needs no escaping,
        // as it is built from fixed texts, including those mailFailureText returns.
        auto* summary = new QLabel((QStringLiteral("<b>%1</b><br><span style='color:") + Palette::name(Palette::kMutedText)
                                    + QStringLiteral("'>%2 min · %3</span>"))
                                       .arg(formatMeetingReference(row.reference).toHtmlEscaped())
                                       .arg(row.minutes)
                                       .arg(mode),
                                   line);
        summary->setWordWrap(true);   // a mail failure's reason must not widen the page
        layout->addWidget(summary, 1);
        auto* badge = new QLabel(mailFailed ? QStringLiteral("Non envoyé") : meetingStatusLabel(row.status), line);
        badge->setObjectName(QStringLiteral("pill"));
        badge->setStyleSheet(badgeStyle(row.status, mailFailed));
        layout->addWidget(badge, 0, Qt::AlignVCenter);
        auto* open = new QPushButton(QStringLiteral("📂"), line);
        open->setObjectName(QStringLiteral("iconButton"));
        open->setToolTip(QStringLiteral("Ouvrir le dossier de la réunion"));
        // A copy for the lambda to capture: row refers to an element of the local list, which is
        // gone when the button is clicked.
        const QString reference = row.reference;
        connect(open, &QPushButton::clicked, this, [this, reference] { Q_EMIT openMeetingRequested(reference); });
        layout->addWidget(open, 0, Qt::AlignVCenter);
        recentList->addWidget(line, 0);
    }
    // The placeholder goes into the same layout as the rows, so the clearing loop of the next call
    // removes it.
    if (rows.isEmpty())
        recentList->addWidget(new QLabel(QStringLiteral("Aucune réunion pour l'instant"), this));

    statMeetings->setValue(QString::number(stats.meetings));
    statHours->setValue(formatHours(stats.hours));
    // The French locale gives a decimal comma and two decimals: 3.456 becomes "3,46 €".
    statCost->setValue(QLocale(QLocale::French).toString(stats.costEuro, 'f', 2) + QStringLiteral(" €"));
}

// The tests go from most to least serious. settingsToComplete matters only while the server is
// stopped, and a running server with an empty address is a warning, because the phone has nothing
// to connect to.
void DashboardPage::setServerInfo(bool running, const QString& address, bool settingsToComplete)
{
    if (!running && settingsToComplete)
        serverCard->setStatus(StatusLevel::Error, QStringLiteral("Connexion serveur : serveur arrêté"),
                              QStringLiteral("Fichier de réglages à compléter : ouvrez « Paramètres »"));
    else if (!running)
        serverCard->setStatus(StatusLevel::Error, QStringLiteral("Connexion serveur : serveur arrêté"),
                              QStringLiteral("Démarrez-le depuis le menu Journal"));
    else if (address.isEmpty())
        serverCard->setStatus(StatusLevel::Warning, kServerTitle,
                              QStringLiteral("Tailscale inactif : le téléphone ne peut pas joindre le PC"));
    else
        serverCard->setStatus(StatusLevel::Ok, kServerTitle, QStringLiteral("Adresse IP Tailscale · ") + address);
}

void DashboardPage::setAiInfo(const QString& provider, bool fallback, bool masking)
{
    QString text = masking ? QStringLiteral("Données personnelles masquées") : QStringLiteral("⚠ Masquage désactivé");
    if (fallback)
        text += QStringLiteral(" · Claude en secours");
    const QString title = QStringLiteral("Connexion IA cloud : ")
                          + (provider.isEmpty() ? QStringLiteral("non réglée") : provider);
    // Ok needs both a provider and masking: a configured provider with masking off still gives
    // Warning. The fallback adds to the text and leaves the level alone.
    const StatusLevel level = provider.isEmpty() || !masking ? StatusLevel::Warning : StatusLevel::Ok;
    aiCard->setStatus(level, title, text);
}

void DashboardPage::setImportEnabled(bool enabled)
{
    importButton->setEnabled(enabled);
}

// Restoring makes sense only while a custom template is in use, so the button is disabled
// otherwise.
void DashboardPage::setTemplateInfo(const QString& text, bool isCustom)
{
    templateLabel->setText(QStringLiteral("📄  ") + text);
    restoreButton->setEnabled(isCustom);
}
