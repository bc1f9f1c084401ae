#pragma once
// What every fuzz target shares: a quiet, deterministic process (fixed clock,
// private data folder, Qt warnings dropped) and a check that stops the run
// with a message, so that a lost field counts as a finding like a crash does.

#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// The local date-time every target sees as "now": loaders that drop past
// programmes must not depend on the day the fuzzer runs. Seeds use days
// after it.
TDateTime FuzzNow();

// Call once from LLVMFuzzerInitialize.
void FuzzInit();

// Aborts with AWhat and both values when they differ.
void FuzzCheckEqual(const QByteArray &AFirst, const QByteArray &ASecond, const char *AWhat);
void FuzzCheck(bool ACondition, const char *AWhat);

inline QByteArray FuzzBytes(const uint8_t *AData, size_t ASize)
{
    return QByteArray(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
}

// Writes AData to a file in the private folder and returns its name; the same
// name is reused by every call, for loaders that only take a file name.
QString FuzzWriteFile(const QByteArray &AData);
