#pragma once
// The program's command line: --help, --version and --channel <number or
// name>. A second start hands its command line to the running program, which
// reads it with the same parser.

#include <QString>
#include <QStringList>

struct TCommandLine {
    enum class TAction { Run, Help, Version, Error };
    TAction Action = TAction::Run;
    QString Channel;    // --channel: a position in the list (1 = first) or a name
    QString Text;       // what Help, Version or Error print
};

// AArguments as main receives them, the program name first.
TCommandLine ParseCommandLine(const QStringList &AArguments);
