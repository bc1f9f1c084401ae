/*
 * Turns the argument list into one TCommandLine outcome, checked in a fixed order: a parse error,
 * then a stray positional argument, then --help, then --version, and only then a run with an
 * optional channel. An earlier outcome returns at once, so "--help --version --channel 3" yields
 * Help and the channel is ignored.
 */
#include "core/CommandLine.h"

#include "core/Globals.h"

#include <QCommandLineParser>

TCommandLine ParseCommandLine(const QStringList &AArguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lumaro Max – Fernsehen mit Ihrem Torvix-Konto."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Zeigt diese Hilfe an."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Zeigt die Version an."));
    const QCommandLineOption channel(QStringLiteral("channel"),
                                     QStringLiteral("Schaltet nach der Anmeldung auf diesen Sender (Nummer oder Name)."),
                                     QStringLiteral("sender"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(channel);

    TCommandLine result;
    // QCommandLineParser treats the first element as the program name and skips it, so an empty
    // list is given a name first rather than being parsed with nothing to skip.
    if (!parser.parse(AArguments.isEmpty() ? QStringList{QStringLiteral("lumaromax")} : AArguments)) {
        result.Action = TCommandLine::TAction::Error;
        result.Text = parser.errorText();
        return result;
    }
    // Only the first unexpected argument is named in the message; any further ones are not
    // reported.
    if (!parser.positionalArguments().isEmpty()) {
        result.Action = TCommandLine::TAction::Error;
        result.Text = QStringLiteral("Unbekanntes Argument: %1").arg(parser.positionalArguments().first());
        return result;
    }
    if (parser.isSet(help)) {
        result.Action = TCommandLine::TAction::Help;
        result.Text = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.Action = TCommandLine::TAction::Version;
        result.Text = QStringLiteral("Lumaro Max %1").arg(GetFileVersionText());
        return result;
    }
    // Channel is trimmed and is empty when the option was not given; an option given as only
    // blanks, such as --channel " ", becomes an Error instead of a Run with an empty channel.
    result.Channel = parser.value(channel).trimmed();
    if (parser.isSet(channel) && result.Channel.isEmpty()) {
        result.Action = TCommandLine::TAction::Error;
        result.Text = QStringLiteral("--channel braucht eine Sendernummer oder einen Sendernamen.");
    }
    return result;
}
