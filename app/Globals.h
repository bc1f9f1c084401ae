#pragma once
// Process-wide helpers of the shell: storage folders, version names, the ISO
// 8601 reader, fitting pictures and opening documents.

#include <QString>
