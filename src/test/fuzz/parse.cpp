// Readers of text from users, peers' names and RPC clients.

#include "test/fuzz/fuzz.h"
#include "test/fuzz/fuzz_node.h"

#include "base58.h"
#include "bip38.h"
#include "json/json_spirit_reader.h"
#include "json/json_spirit_value.h"
#include "json/json_spirit_writer.h"
#include "key.h"
#include "netbase.h"
#include "rpcclient.h"
#include "rpcdump.h"
#include "rpcprotocol.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utilstrencodings.h"

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/program_options/errors.hpp>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

// Each target feeds raw bytes to one family of text readers and checks properties that need no
// known answer, above all that a value written out reads back the same. Text, CText and Words turn
// the bytes into strings, and the choice matters: CText stops at the first NUL, Text keeps
// everything, Words splits there. Calls whose result is cast to void are run just to show that
// they return on such input. The targets for addresses and keys select the regression-test network
// first, and the configuration target works in its own temporary directory, which is removed at
// exit.
std::string Text(const uint8_t* pch, size_t n) { return std::string((const char*)pch, n); }

/** Text up to the first NUL, as the C-string entry points see it. */
std::string CText(const uint8_t* pch, size_t n)
{
    const std::string str = Text(pch, n);
    // Without a NUL, find returns npos and substr keeps the whole text. "ab\0cd" gives "ab".
    return str.substr(0, str.find('\0'));
}

/** Splits at NUL bytes. */
std::vector<std::string> Words(const uint8_t* pch, size_t n)
{
    // Starting with one empty word means the result is never empty, so callers may use front()
    // even on no input. Each NUL adds a word: "a\0\0b" gives "a", "" and "b".
    std::vector<std::string> v(1);
    for (size_t i = 0; i < n; i++) {
        if (pch[i] == 0)
            v.emplace_back();
        else
            v.back().push_back((char)pch[i]);
    }
    return v;
}

FUZZ_REGISTER("base58", {[](const uint8_t* pch, size_t n) {
                  // The text must be free of NULs here, because the limited decoder below gets it
                  // through c_str() and would otherwise see a shorter string than the first call.
                  const std::string str = CText(pch, n);
                  std::vector<unsigned char> vch;
                  const bool fDecoded = DecodeBase58(str, vch);
                  if (fDecoded) {
                      // Leading zero bytes and digits map one to one, so the decoding is exact.
                      const std::string strAgain = EncodeBase58(vch);
                      // The bytes are compared and not the text, since spaces around the digits
                      // are accepted on reading but are not written back.
                      std::vector<unsigned char> vch2;
                      assert(DecodeBase58(strAgain, vch2) && vch2 == vch);
                  }
                  // With a limit: the same bytes while they fit, a failure beyond it.
                  for (size_t nMax : {size_t(0), size_t(20), size_t(128)}) {
                      std::vector<unsigned char> vchBounded;
                      const bool fBounded = DecodeBase58(str.c_str(), vchBounded, nMax);
                      // Text that does not decode must fail under every limit. For text that does,
                      // the limit is inclusive: 20 bytes pass at 20 and 21 bytes fail, while a
                      // limit of 0 passes just an empty result.
                      assert(fBounded == (fDecoded && vch.size() <= nMax));
                      assert(!fBounded || vchBounded == vch);
                  }
                  // Raw bytes encode and decode back.
                  const std::string strEncoded = EncodeBase58(pch, pch + n);
                  // This direction uses all n bytes, including any NUL, so leading and embedded
                  // zero bytes are covered as well.
                  std::vector<unsigned char> vchBack;
                  assert(DecodeBase58(strEncoded, vchBack));
                  assert(vchBack == FuzzBuffer(pch, pch + n));
              },
              nullptr, [] {
                  // "1111" is four zero bytes, as each leading 1 digit stands for one. The last
                  // seed has spaces on both sides.
                  return std::vector<FuzzBuffer>{FuzzText("1111"), FuzzText("3yQ"), FuzzText(" 2NEpo7TZRRrLZSi2U ")};
              }});

FUZZ_REGISTER("base58check", {[](const uint8_t* pch, size_t n) {
                  const std::string str = CText(pch, n);
                  std::vector<unsigned char> vch;
                  if (DecodeBase58Check(str, vch)) {
                      // A payload that passed its checksum must survive being encoded with a new
                      // one.
                      std::vector<unsigned char> vch2;
                      assert(DecodeBase58Check(EncodeBase58Check(vch), vch2) && vch2 == vch);
                  }
                  // The same text is tried as an address and as a private key. Get and GetKey are
                  // called after IsValid has agreed, as a correct checksum says nothing about the
                  // prefix or length.
                  CNorvaneAddress addr;
                  if (addr.SetString(str) && addr.IsValid())
                      (void)addr.Get();
                  CNorvaneSecret secret;
                  if (secret.SetString(str) && secret.IsValid())
                      (void)secret.GetKey();
              },
              [] { FuzzSelectRegtest(); }, [] {
                  // The network is selected here too, because ToString writes the prefixes of the
                  // current network and the seeds must match what the target reads.
                  FuzzSelectRegtest();
                  CKey key;
                  const FuzzBuffer vSecret(32, 3);
                  key.SetFromBytes(vSecret.begin(), vSecret.end(), true);
                  return std::vector<FuzzBuffer>{FuzzText(CNorvaneAddress(key.GetPubKey().GetID()).ToString()),
                                                 FuzzText(CNorvaneSecret(key).ToString()),
                                                 FuzzText(EncodeBase58Check(FuzzBuffer{1, 2, 3}))};
              }});

FUZZ_REGISTER("bip38", {[](const uint8_t* pch, size_t n) {
                  // First byte: how the rest is read; with bit 0 the rest is wrapped in a Base58Check
                  // text, so the input reaches the key derivation.
                  CFuzzInput in(pch, n);
                  const uint8_t nMode = in.Byte();
                  // The second byte gives the password length modulo 16, so 0 to 15 bytes. An
                  // input starting 1, 2, 'p', 'w' therefore means mode 1 with the password "pw".
                  const FuzzBuffer vPass = in.Bytes(in.Byte() % 16);
                  const FuzzBuffer vRest = in.Rest();
                  // Random text would almost never carry a valid checksum. In mode 1 it is added
                  // here, while mode 0 leaves the text as it came and tests the rejection path.
                  std::string strText = (nMode & 1) ? EncodeBase58Check(vRest) : std::string(vRest.begin(), vRest.end());
                  uint256 privKey;
                  bool fCompressed = false;
                  (void)BIP38_Decrypt(std::string(vPass.begin(), vPass.end()), strText, privKey, fCompressed);
              },
              [] { FuzzSelectRegtest(); }, [] {
                  FuzzSelectRegtest();
                  CKey key;
                  const FuzzBuffer vSecret(32, 9);
                  key.SetFromBytes(vSecret.begin(), vSecret.end(), true);
                  uint256 secret;
                  memcpy(secret.begin(), vSecret.data(), 32);
                  const std::string strAddress = CNorvaneAddress(key.GetPubKey().GetID()).ToString();
                  // The address, the secret and the final flag must describe the same key: the
                  // flag matches the true given to SetFromBytes, on which the public key and so
                  // the address depend.
                  const std::string strEncrypted = BIP38_Encrypt(strAddress, "pw", secret, true);
                  std::vector<unsigned char> vch;
                  // Removes the Base58Check wrapping, since the target puts it back in mode 1.
                  // Keeping it would wrap the text twice.
                  DecodeBase58Check(strEncrypted, vch);
                  FuzzBuffer v{1, 2, 'p', 'w'};
                  v.insert(v.end(), vch.begin(), vch.end());
                  // Mode 0 with an empty password: the encrypted text itself is the rest of the
                  // input.
                  FuzzBuffer vText{0, 0};
                  vText.insert(vText.end(), strEncrypted.begin(), strEncrypted.end());
                  return std::vector<FuzzBuffer>{v, vText};
              }});

FUZZ_REGISTER("parse_money", {[](const uint8_t* pch, size_t n) {
                  const std::string str = CText(pch, n);
                  CAmount nAmount = 0;
                  if (ParseMoney(str, nAmount)) {
                      CAmount nAgain = 0;
                      // Amounts are compared and not texts, because one amount has several
                      // spellings, for example with spaces around it.
                      assert(ParseMoney(FormatMoney(nAmount), nAgain) && nAgain == nAmount);
                  }
                  // Any amount formats and parses back.
                  CFuzzInput in(pch, n);
                  // Eight input bytes make any 64-bit value, including negative ones and the
                  // minimum, whose negation does not fit in the type. These amounts are formatted
                  // without checking the text.
                  const CAmount nAny = (CAmount)(((uint64_t)in.U32() << 32) | in.U32());
                  (void)FormatMoney(nAny);
                  (void)FormatMoney(nAny, true);
              },
              nullptr, [] {
                  return std::vector<FuzzBuffer>{FuzzText("1.5"), FuzzText(" 12345678.00000001 "), FuzzText("0.1"), FuzzText("-1")};
              }});

FUZZ_REGISTER("parse_hex", {[](const uint8_t* pch, size_t n) {
                  const std::string str = CText(pch, n);
                  const std::vector<unsigned char> vch = ParseHex(str);
                  // HexStr writes lower case, so "AB" comes back as "ab"; for such input the equal
                  // length is what can be required. Text that is not pure hex may still be parsed
                  // in part, so nothing is claimed about it.
                  if (IsHex(str))
                      assert(HexStr(vch) == str || HexStr(vch).size() == str.size());
                  (void)ParseHex(str.c_str());
                  (void)HexStr(pch, pch + n, true);
                  (void)SanitizeString(str);
                  bool fInvalid = false;
                  (void)DecodeBase64(str.c_str(), &fInvalid);
                  (void)DecodeBase32(str.c_str(), &fInvalid);
                  int32_t n32;
                  int64_t n64;
                  (void)ParseInt32(str, &n32);
                  (void)ParseInt64(str, &n64);
              },
              nullptr, [] {
                  // The seeds cover spaces between bytes, a 0x prefix and the smallest int32_t.
                  return std::vector<FuzzBuffer>{FuzzText("00ff10"), FuzzText("de ad be ef"), FuzzText("0x1234"), FuzzText("-2147483648")};
              }});

// Set by the setup function and read by the target and the exit handler. It lives at namespace
// scope because std::atexit takes a plain function pointer, so the handler cannot capture it.
boost::filesystem::path pathConfigDir;

FUZZ_REGISTER("config_file", {[](const uint8_t* pch, size_t n) {
                  const boost::filesystem::path pathConf = pathConfigDir / "tolva.conf";
                  {
                      // The inner scope closes the file, which flushes it before ReadConfigFile
                      // opens the same path.
                      boost::filesystem::ofstream file(pathConf, std::ios::binary | std::ios::trunc);
                      file.write((const char*)pch, n);
                  }
                  std::map<std::string, std::string> mapSettings;
                  std::map<std::string, std::vector<std::string>> mapMulti;
                  // A malformed line is reported by a boost exception, which is an accepted
                  // outcome. Other exception types are not caught and end the run.
                  try {
                      ReadConfigFile(mapSettings, mapMulti);
                  } catch (const boost::program_options::error&) {
                  }
                  // Both maps start empty for each input, so every key here came from this read. A
                  // setting in the single-value map must also be in the multi-value one, even
                  // after a read that stopped early.
                  for (const auto& entry : mapSettings)
                      assert(mapMulti.count(entry.first));
              },
              [] {
                  pathConfigDir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva_fuzz_conf_%%%%-%%%%");
                  boost::filesystem::create_directories(pathConfigDir);
                  mapArgs["-datadir"] = pathConfigDir.string();
                  mapArgs["-conf"] = (pathConfigDir / "tolva.conf").string();
                  // The cache is cleared after the arguments are set, so that a directory looked
                  // up earlier is not used in place of the new one.
                  ClearDatadirCache();
                  // The handler is registered after pathConfigDir was constructed, so it runs
                  // before that object is destroyed. The error_code overload keeps a failed
                  // removal from throwing during exit.
                  std::atexit([] {
                      boost::system::error_code ec;
                      boost::filesystem::remove_all(pathConfigDir, ec);
                  });
              },
              [] {
                  return std::vector<FuzzBuffer>{FuzzText("rpcuser=u\nrpcpassword=p\n# note\nnolisten=1\naddnode=1.2.3.4\naddnode=5.6.7.8\n"),
                                                 FuzzText("[section]\nkey = value\n"), FuzzText("testnet=0\nnodebug\n")};
              }});

FUZZ_REGISTER("netbase", {[](const uint8_t* pch, size_t n) {
                  const std::string str = CText(pch, n);
                  int nPort = 0;
                  std::string strHost;
                  SplitHostPort(str, nPort, strHost);
                  CService service;
                  if (LookupNumeric(str.c_str(), service, 51474)) {
                      (void)service.ToString();
                      (void)service.IsRoutable();
                      CService again;
                      // ToStringIPPort writes the port itself, so the default of 0 is not needed.
                      // The check is that the printed form is accepted again.
                      assert(LookupNumeric(service.ToStringIPPort().c_str(), again, 0));
                  }
                  const CSubNet subnet(str);
                  if (subnet.IsValid()) {
                      (void)subnet.Match(service);
                      // The printed form may spell the mask differently from the input, so it is
                      // required to be valid and is not compared with the text.
                      const CSubNet again(subnet.ToString());
                      assert(again.IsValid());
                  }
                  // The last argument forbids name lookups, so the input cannot cause DNS traffic;
                  // 4 caps the number of results.
                  std::vector<CNetAddr> vIP;
                  (void)LookupHost(str.c_str(), vIP, 4, false);
              },
              nullptr, [] {
                  return std::vector<FuzzBuffer>{FuzzText("1.2.3.4:8333"), FuzzText("[::1]:51474"), FuzzText("10.0.0.0/8"),
                                                 FuzzText("2001:db8::/ffff:ffff::"), FuzzText("fd87:d87e:eb43::1")};
              }});

FUZZ_REGISTER("json", {[](const uint8_t* pch, size_t n) {
                  const std::string str = Text(pch, n);
                  // Counting happens before parsing, so malformed text goes through the counter
                  // too. An element takes at least one byte, so a text of n bytes cannot hold more
                  // than n and this limit does not cut the count.
                  const size_t nCounted = CountTopLevelArrayElements(str, n);
                  json_spirit::Value value;
                  if (!json_spirit::read_string(str, value)) return;
                  // A batch is counted on its text exactly as its parse has it, and never past the limit.
                  const size_t nElements = value.type() == json_spirit::array_type ? value.get_array().size() : 0;
                  assert(nCounted == nElements);
                  // With a limit of 2 the count stops at 3, enough to show that the limit was
                  // passed: five elements give 3, two give 2.
                  assert(CountTopLevelArrayElements(str, 2) == std::min<size_t>(nElements, 3));
                  const std::string strOut = json_spirit::write_string(value, false);
                  // The leading "x" shows that the function adds to the string and does not
                  // replace it.
                  std::string strAppended = "x";
                  json_spirit::write_string_append(value, strAppended);
                  assert(strAppended == "x" + strOut);
                  json_spirit::Value again;
                  // The first output is the reference, not the input, whose spacing and number
                  // forms need not be kept. Writing, reading and writing again must change
                  // nothing.
                  assert(json_spirit::read_string(strOut, again));
                  assert(json_spirit::write_string(again, false) == strOut);
                  (void)json_spirit::write_string(value, true);
              },
              nullptr, [] {
                  return std::vector<FuzzBuffer>{FuzzText("{\"method\":\"getinfo\",\"params\":[1,2.5,true,null,\"x\"],\"id\":1}"),
                                                 FuzzText("[[[]],{\"a\":{}}, -1e10, \"\\u00e9\\n\"]"), FuzzText("123")};
              }});

FUZZ_REGISTER("rpc_convert", {[](const uint8_t* pch, size_t n) {
                  // NUL-separated: the method, then its words.
                  std::vector<std::string> vWords = Words(pch, n);
                  // Copied before the erase, which removes that element and moves the others down
                  // to become the parameters.
                  const std::string strMethod = vWords.front();
                  vWords.erase(vWords.begin());
                  // Parameters that cannot be converted are reported as runtime_error, which is
                  // expected here. Any other exception type escapes and ends the run.
                  try {
                      (void)RPCConvertValues(strMethod, vWords);
                  } catch (const std::runtime_error&) {
                  }
              },
              nullptr, [] {
                  // The inverse of Words: a NUL goes between words and not before the first, so
                  // the method name starts at byte 0.
                  const auto Join = [](const std::vector<std::string>& v) {
                      FuzzBuffer out;
                      for (size_t i = 0; i < v.size(); i++) {
                          if (i) out.push_back(0);
                          out.insert(out.end(), v[i].begin(), v[i].end());
                      }
                      return out;
                  };
                  return std::vector<FuzzBuffer>{Join({"sendtoaddress", "addr", "1.5"}), Join({"getblockhash", "10"}),
                                                 Join({"createrawtransaction", "[{\"txid\":\"00\",\"vout\":0}]", "{\"a\":1}"}),
                                                 Join({"setgenerate", "true", "1"})};
              }});

FUZZ_REGISTER("http_request", {[](const uint8_t* pch, size_t n) {
                  // As the server reads a connection: requests one after another while they keep the boundary.
                  std::istringstream stream(Text(pch, n));
                  // Bounds the work for an input made of many tiny requests.
                  for (int i = 0; i < 20; i++) {
                      int nProto = 0;
                      std::string strMethod, strURI;
                      if (!ReadHTTPRequestLine(stream, nProto, strMethod, strURI)) break;
                      std::map<std::string, std::string> mapHeaders;
                      const int nLen = ReadHTTPHeaders(stream, mapHeaders);
                      // Tests for failure and not for end of input, since a last request without a
                      // body may end exactly where the stream does.
                      if (stream.fail()) break;
                      NormaliseHTTPConnectionHeader(mapHeaders, nProto);
                      assert(mapHeaders.count("connection"));
                      // An oversized length ends the connection before any of the body is read.
                      if (nLen > MAX_HTTP_BODY_SIZE) break;
                      std::string strBody;
                      // The body must be taken to the exact byte, because the next request line
                      // starts right after it. In the first seed the length 2 covers "{}" and the
                      // second POST follows at once.
                      if (nLen > 0 && ReadHTTPMessageBody(stream, nLen, strBody) != HTTP_STATUS_OK) break;
                      assert(nLen <= 0 || strBody.size() == (size_t)nLen);
                  }
                  // The non-blocking server's head scan agrees with the stream readers.
                  {
                      const std::string strText = Text(pch, n);
                      size_t nHeadEnd = 0;
                      if (ScanHTTPRequestHead(strText, nHeadEnd) == HTTPHeadScan::COMPLETE) {
                          // nHeadEnd is one past the newline that closes the head, so a complete
                          // head cannot have it at 0.
                          assert(nHeadEnd <= strText.size() && strText[nHeadEnd - 1] == '\n');
                          // The readers get the head alone. A bad request line may still be
                          // refused, but once it is accepted the headers must end within these
                          // bytes, or the two ways of finding the boundary differ.
                          std::istringstream head(strText.substr(0, nHeadEnd));
                          int nProto = 0;
                          std::string strMethod, strURI;
                          if (ReadHTTPRequestLine(head, nProto, strMethod, strURI)) {
                              std::map<std::string, std::string> mapHeaders;
                              (void)ReadHTTPHeaders(head, mapHeaders);
                              assert(!head.fail());
                          }
                      }
                  }
                  // And as the client reads a reply.
                  std::istringstream reply(Text(pch, n));
                  // The reply is read from a new stream over the same bytes, as the first one has
                  // already been consumed.
                  std::map<std::string, std::string> mapHeaders;
                  std::string strMessage;
                  (void)ReadHTTPMessage(reply, mapHeaders, strMessage, 1, 1 << 20);
              },
              nullptr, [] {
                  return std::vector<FuzzBuffer>{
                      FuzzText("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic dTpw\r\nContent-Length: 2\r\n\r\n{}"
                               "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n"),
                      FuzzText("GET /rest/tx/00.json HTTP/1.1\r\nConnection: close\r\n\r\n")};
              }});

FUZZ_REGISTER("dump_file", {[](const uint8_t* pch, size_t n) {
                  // The wallet dump file's reader, line by line, and its text forms.
                  const std::string strText = Text(pch, n);
                  size_t nStart = 0;
                  // The condition allows nStart to equal the size, so empty text and a final
                  // newline each yield one empty line. "ab\ncd" gives "ab" from 0 and "cd" from 3,
                  // then nStart is 6 and the loop ends.
                  for (int i = 0; i < 64 && nStart <= strText.size(); i++) {
                      const size_t nEnd = std::min(strText.find('\n', nStart), strText.size());
                      const std::string strLine = strText.substr(nStart, nEnd - nStart);
                      nStart = nEnd + 1;
                      CDumpKeyLine keyLine;
                      if (ParseDumpLine(strLine, keyLine)) {
                          assert(!strLine.empty() && strLine[0] != '#' && strLine.find(' ') != std::string::npos);
                          // The label is compared in decoded form: "a%20b%25c" reads as "a b%c",
                          // and escaping that must lead back to it.
                          assert(DecodeDumpString(EncodeDumpString(keyLine.strLabel)) == keyLine.strLabel);
                      }
                      // The whole line serves as an arbitrary string for the escaping. No space
                      // may remain in the result, because spaces separate the fields of a dump
                      // line.
                      const std::string strEscaped = EncodeDumpString(strLine);
                      assert(strEscaped.find(' ') == std::string::npos);
                      assert(DecodeDumpString(strEscaped) == strLine);
                      // A result above 0 means the text was taken as a time, and it must then be
                      // the exact form the writer produces: 1500000000 pairs with
                      // "2017-07-14T02:40:00Z" and no other spelling. Zero or less is not checked.
                      const int64_t nTime = DecodeDumpTime(strLine);
                      if (nTime > 0)
                          assert(EncodeDumpTime(nTime) == strLine);
                  }
              },
              nullptr, [] {
                  // The second seed holds the awkward cases: a doubled space, escapes cut short as
                  // in "%4" and a trailing "%", a carriage return, and a leap day.
                  return std::vector<FuzzBuffer>{
                      FuzzText("# Wallet dump created by TLX v1 (2020)\n\n"
                               "VZUk19VFLA42vAW8j32udoiCCRiNKpJdJe6MppQy1FbUwmyB286z 2017-07-14T02:40:00Z label=a%20b%25c # addr=mGNtn1Dnr7rqpmHjD9CBM4bQg3BFVCMKem\n"
                               "VZUk19VFLA42vAW8j32udoiCCRiNKpJdJe6MppQy1FbUxmnGzLG3 2014-05-13T16:53:20Z reserve=1 # addr=mf6CP9qyfuF6MUteUSPgEGbEEsrELBK3Ae\n"
                               "\n# End of dump\n"),
                      FuzzText("k  x change=1 label=%4 label=%41%\r\n2016-02-29T00:00:00Z\n")};
              }});

} // namespace
