#ifndef TOLVA_CONSOLELINE_H
#define TOLVA_CONSOLELINE_H

// The desktop console's command lines: splitting a line into words, and keeping the lines that
// carry passphrases or private keys off the screen and out of the history. No window toolkit
// here, so the fuzz build links it too.

#include <string>
#include <vector>

/**
 * Splits one command line into words, appended to args. Blanks, tabs and newlines separate
 * words; single quotes take everything up to the next single quote literally; inside double
 * quotes a backslash escapes only a double quote or a backslash; outside quotes a backslash
 * takes the next byte whatever it is. Quoted and unquoted parts that touch join into one word.
 * False on an unclosed quote or a line ending in a lone backslash; the words completed before
 * the end have been appended all the same.
 */
bool parseCommandLine(std::vector<std::string>& args, const std::string& strCommand);

/**
 * Whether a line calls a command whose arguments are secrets (passphrases, private keys). A
 * line that does not parse counts when the word it starts with names such a command.
 */
bool IsSecretConsoleCommand(const std::string& strCommand);

/**
 * The text the console shows for a typed line: the line itself, or, for a secret command, its
 * name followed by one mask per argument, so nothing of the secret appears.
 */
std::string ConsoleEchoText(const std::string& strCommand);

#endif // TOLVA_CONSOLELINE_H
