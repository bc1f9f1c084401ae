/*
 * Checks ParseCommandLine against a table of argument lists, comparing the chosen action, the
 * channel and a fragment of the message text for each. The first argument is skipped as the
 * program name, and an empty list also runs. The channel may follow as its own argument or after
 * "=", with its blanks trimmed. A missing, blank, unknown or extra argument selects Error.
 */
#include "core/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using TAction = TCommandLine::TAction;

TEST(CommandLine, OptionsAndMistakes)
{
    struct {
        QStringList Arguments;
        TAction Action;
        const char *Channel;
        const char *TextPart;
    } const cases[] = {
        {{}, TAction::Run, "", ""},
        {{"lumaromax"}, TAction::Run, "", ""},
        {{"lumaromax", "--channel", "3"}, TAction::Run, "3", ""},
        {{"lumaromax", "--channel=Das Erste HD"}, TAction::Run, "Das Erste HD", ""},
        {{"lumaromax", "--channel", "  arte "}, TAction::Run, "arte", ""},
        {{"lumaromax", "--help"}, TAction::Help, "", "--channel"},
        {{"lumaromax", "-h"}, TAction::Help, "", "--version"},
        {{"lumaromax", "--version"}, TAction::Version, "", "Lumaro Max "},
        {{"lumaromax", "--channel"}, TAction::Error, "", "channel"},
        {{"lumaromax", "--channel", " "}, TAction::Error, "", "--channel"},
        {{"lumaromax", "--colour"}, TAction::Error, "", "colour"},
        {{"lumaromax", "extra"}, TAction::Error, "", "extra"},
    };
    for (const auto &c : cases) {
        const TCommandLine line = ParseCommandLine(c.Arguments);
        EXPECT_EQ(line.Action, c.Action) << c.Arguments.join(' ').toStdString();
        EXPECT_EQ(line.Channel, QString::fromUtf8(c.Channel)) << c.Arguments.join(' ').toStdString();
        // An empty TextPart matches any text, so the Run cases check nothing about Text.
        EXPECT_TRUE(line.Text.contains(QString::fromUtf8(c.TextPart))) << line.Text.toStdString();
    }
}

} // namespace
