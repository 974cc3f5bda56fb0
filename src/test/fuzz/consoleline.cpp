// The desktop console's command lines, as a user may type anything.

#include "test/fuzz/fuzz.h"

#include "consoleline.h"

#include <cassert>
#include <string>
#include <vector>

namespace {

/** A word in single quotes, each quote in it written as quote, backslash-quote, quote. */
std::string SingleQuoted(const std::string& strWord)
{
    std::string str = "'";
    for (const char ch : strWord) {
        if (ch == '\'')
            str += "'\\''";
        else
            str.push_back(ch);
    }
    return str + "'";
}

FUZZ_REGISTER("console_line", {[](const uint8_t* pch, size_t n) {
                  const std::string strLine((const char*)pch, n);
                  std::vector<std::string> args;
                  const bool fParsed = parseCommandLine(args, strLine);
                  if (fParsed) {
                      // Quoting every word again gives back the same words.
                      std::string strQuoted;
                      for (const std::string& strWord : args) strQuoted += SingleQuoted(strWord) + " ";
                      std::vector<std::string> argsAgain;
                      assert(parseCommandLine(argsAgain, strQuoted));
                      assert(argsAgain == args);
                  }
                  // A secret command's echo is its name and masks only.
                  const std::string strEcho = ConsoleEchoText(strLine);
                  if (IsSecretConsoleCommand(strLine)) {
                      const std::string strName = strEcho.substr(0, strEcho.find(' '));
                      std::string strRest = strEcho.substr(strName.size());
                      while (!strRest.empty()) {
                          assert(strRest.compare(0, 7, " ******") == 0);
                          strRest.erase(0, 7);
                      }
                  } else {
                      assert(strEcho == strLine);
                  }
              },
              nullptr, [] {
                  return std::vector<FuzzBuffer>{FuzzText("getblockcount"), FuzzText("getblock \"a b\" 'c\\d' e\\ f"),
                                                 FuzzText("walletpassphrase \"pass \\\" word\" 60"),
                                                 FuzzText("sendtoaddress x\"y\"z ''")};
              }});

} // namespace
