// The masking context of one report attempt: personal data registered with numbered
// placeholders, masked before an AI call and put back afterwards.
#pragma once

#include "common/app_settings.h"
#include "common/report_summary.h"
#include "language/mask_category.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class NerModel;

struct MaskedEntity {
    QString value;                  // the real text, exactly as registered
    QString placeholder;            // e.g. "[PERSONNE_2]"
    bool used = false;              // its placeholder has been written into an output
};

// Used by one thread at a time (the report thread). Entities are never removed: a value
// keeps its placeholder for every later text of the attempt.
class PersonalDataMasker {
public:
    // nerModel is not owned and may be null (masking off, or patterns only).
    PersonalDataMasker(NerModel* nerModel, const PrivacySettings& settings);

    // Registers every person of the participants line, as typed and with capital initials.
    void addParticipants(const QString& participants);
    // Registers a name and, when it has several words, each of its words, under PERSONNE.
    void addPerson(const QString& name, bool fromParticipantList);
    // Adds one entity unless the value is empty or already known.
    void registerEntity(const QString& value, const QString& category);

    // The text with every known value replaced by its placeholder, longest values first and
    // whole words only; marks the emitted entities used.
    QString substitute(const QString& text);

    // Finds personal data (patterns, then the model), registers it and writes the text with
    // every known value masked into output. False when the model failed (error says why);
    // output is still masked with everything known. With masking off, output is the input.
    bool mask(const QString& input, QString& output, QString& error);
    void findPatternEntities(const QString& text);
    bool findModelEntities(const QString& text, QString& error);

    // Every placeholder of this masker, with or without brackets and inner spaces, in any
    // case, back to its value; unknown placeholders stay as written.
    QString unmask(const QString& text) const;
    QStringList unmaskList(const QStringList& texts) const;
    // Restores the names and values of a synthesis; field names and speaker labels stay.
    void unmaskSummary(ReportSummary& summary) const;

    // "placeholder = value" for each used entity, in registration order. Personal data:
    // only for logDetail.
    QStringList mappingLines() const;

private:
    NerModel* nerModel = nullptr;
    PrivacySettings settings;
    QList<MaskedEntity> entities;
    QHash<QString, int> indexByValue;
    QHash<QString, int> indexByPlaceholder;
    QHash<QString, int> countByCategory;
};
