#pragma once
// Process-wide helpers of the shell: storage folders, version names, the ISO
// 8601 reader, fitting pictures, opening documents and choosing a logo source.

#include "platform/DateTime.h"

#include <QRect>
#include <QRectF>
#include <QString>

// The folder of the running executable, ending with "/".
QString GetProgramFolder();

// CompanyName + "/" + ProductName of the version information, or the fallback
// "Kandrel/Lumaro" when either is missing. Fixed for the life of the process.
QString DataSubPath();

// The data folder: the common application-data folder (LUMARO_DATA_DIR in
// tests), the data sub-path and a closing "/". Every call creates the folder
// with its parents when it is missing, since files are appended to it directly.
QString GetDataFolder();

// Reads CompanyName and ProductName (trimmed) from the version information of
// AFileName (empty: the running executable). True only when both are non-empty.
// Only the running executable carries version information here.
bool GetVersionNames(const QString &AFileName, QString &ACompanyName, QString &AProductName);

// "major.minor.release.build" of the executable, "?" when it has none.
QString GetFileVersionText();

// ISO 8601 date-times and durations as the guide writes them: "2023-01-05T12:30:15Z",
// "2023-01-05", "PT1H30M", "12:30". Zone offsets are not interpreted; the result
// is the wall clock as written. Throws EConvertError for numbers that do not
// convert in the date part and for time components out of range.
TDateTime ParseIsoDateTime(const QString &AText);
// The time part alone (also the duration form "1H30M"); see ParseIsoDateTime.
TDateTime ParseIsoTime(const QString &AText);

// Fits a picture rectangle into ATarget keeping its aspect ratio, with an even
// width and height, centred. ARect is left alone when ATarget has no area.
void FitRect(QRectF &ARect, const QRectF &ATarget);
void FitRect(QRect &ARect, const QRect &ATarget);

// Hands a file name or web address to the desktop shell.
void OpenDocument(const QString &AUrlOrFile);
