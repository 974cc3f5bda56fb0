#include "consoleline.h"

#include <algorithm>

namespace {

enum class TokenState {
    BETWEEN_WORDS,
    IN_WORD,
    SINGLE_QUOTED,
    DOUBLE_QUOTED,
    ESCAPE_OUTSIDE_QUOTES,
    ESCAPE_IN_DOUBLE_QUOTES,
};

bool IsSeparator(char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; }

/** The tokenizer proper; strPartial gets the word still open at the end (empty when none). */
bool Tokenize(std::vector<std::string>& args, const std::string& strCommand, std::string& strPartial)
{
    TokenState state = TokenState::BETWEEN_WORDS;
    std::string strWord;
    for (const char ch : strCommand) {
        switch (state) {
        case TokenState::BETWEEN_WORDS:
        case TokenState::IN_WORD:
            if (IsSeparator(ch)) {
                if (state == TokenState::IN_WORD) {
                    args.push_back(strWord);
                    strWord.clear();
                }
                state = TokenState::BETWEEN_WORDS;
            } else if (ch == '"') {
                state = TokenState::DOUBLE_QUOTED;
            } else if (ch == '\'') {
                state = TokenState::SINGLE_QUOTED;
            } else if (ch == '\\') {
                state = TokenState::ESCAPE_OUTSIDE_QUOTES;
            } else {
                strWord.push_back(ch);
                state = TokenState::IN_WORD;
            }
            break;
        case TokenState::SINGLE_QUOTED:
            if (ch == '\'')
                state = TokenState::IN_WORD;
            else
                strWord.push_back(ch);
            break;
        case TokenState::DOUBLE_QUOTED:
            if (ch == '"')
                state = TokenState::IN_WORD;
            else if (ch == '\\')
                state = TokenState::ESCAPE_IN_DOUBLE_QUOTES;
            else
                strWord.push_back(ch);
            break;
        case TokenState::ESCAPE_OUTSIDE_QUOTES:
            strWord.push_back(ch);
            state = TokenState::IN_WORD;
            break;
        case TokenState::ESCAPE_IN_DOUBLE_QUOTES:
            // Only a quote or a backslash is escaped; anything else keeps its backslash.
            if (ch != '"' && ch != '\\') strWord.push_back('\\');
            strWord.push_back(ch);
            state = TokenState::DOUBLE_QUOTED;
            break;
        }
    }
    strPartial.clear();
    switch (state) {
    case TokenState::BETWEEN_WORDS:
        return true;
    case TokenState::IN_WORD:
        args.push_back(strWord);
        return true;
    default:
        strPartial = strWord;
        return false;
    }
}

/** Commands whose arguments hold a passphrase or a private key. */
const char* const SECRET_COMMANDS[] = {
    "walletpassphrase", "walletpassphrasechange", "encryptwallet", "importprivkey", "bip38encrypt", "bip38decrypt",
};

/**
 * The secret command a method word names, or "" when none: the word up to its first separator,
 * since an escaped blank ("walletpassphrase\ secret") joins the secret into the method word.
 */
std::string SecretMethodName(const std::string& strMethod)
{
    const std::string strName = strMethod.substr(0, strMethod.find_first_of(" \t\n"));
    const bool fSecret = std::any_of(std::begin(SECRET_COMMANDS), std::end(SECRET_COMMANDS),
                                     [&strName](const char* psz) { return strName == psz; });
    return fSecret ? strName : std::string();
}

const char* const ARGUMENT_MASK = "******";

} // namespace

bool parseCommandLine(std::vector<std::string>& args, const std::string& strCommand)
{
    std::string strPartial;
    return Tokenize(args, strCommand, strPartial);
}

bool IsSecretConsoleCommand(const std::string& strCommand)
{
    std::vector<std::string> args;
    std::string strPartial;
    Tokenize(args, strCommand, strPartial);
    // Without a complete word the method word itself is still open (an unclosed quote).
    return !SecretMethodName(args.empty() ? strPartial : args.front()).empty();
}

std::string ConsoleEchoText(const std::string& strCommand)
{
    std::vector<std::string> args;
    std::string strPartial;
    const bool fParsed = Tokenize(args, strCommand, strPartial);
    const std::string& strMethod = args.empty() ? strPartial : args.front();
    const std::string strName = SecretMethodName(strMethod);
    if (strName.empty()) return strCommand;
    std::string strEcho = strName;
    size_t nArgs = args.empty() ? 0 : args.size() - 1;
    if (strMethod.size() > strName.size()) nArgs++;
    for (size_t i = 0; i < nArgs; i++) strEcho += std::string(" ") + ARGUMENT_MASK;
    // An argument cut short by a parse error is masked too.
    if (!fParsed && !args.empty()) strEcho += std::string(" ") + ARGUMENT_MASK;
    return strEcho;
}
