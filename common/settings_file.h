// The settings file plenord.ini: creation, completion, reading, validation and fixed paths.
#pragma once

#include "common/app_settings.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

// True when the file existed and nothing is missing; otherwise error holds the French text to show.
bool loadSettings(const QString& dataDir, AppSettings& out, QString& error);
// True for an error of loadSettings that asks for the file to be completed (just created, or
// settings missing or invalid), rather than one that says it could not be written.
bool settingsToComplete(const QString& error);

void writeMissingDefaults(QSettings& settings);
void setDefaultIfMissing(QSettings& settings, const QString& key, const QVariant& value);
void readSettings(QSettings& settings, AppSettings& out);
QStringList validateSettings(const AppSettings& settings);

QString resolvePromptPath(const QString& path);
QString resolveDiarizationPath(const QString& path);

QString settingsFilePath(const QString& dataDir);
// logs/plenord.log in the data folder: the log file of either program.
QString logFilePath(const QString& dataDir);
QString defaultDataDir();
// The Word template of the reports, in the templates folder of the data folder or of the program.
inline constexpr char kDefaultTemplateFile[] = "modele_defaut.docx";
QString userTemplatePath(const QString& dir);
QString defaultTemplatePath();

// A fresh shared key for a new settings file: 128 random bits from the system source, as hex.
QString generateApiKey();
