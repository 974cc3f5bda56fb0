#include "test/test_tolva.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string TestVectorsDir()
{
    const char* env = std::getenv("TOLVA_TESTVECTORS");
    if (env && *env) return env;
    return TOLVA_TESTVECTORS_DIR;
}

std::string ReadTestVectorFile(const std::string& name)
{
    std::string path = TestVectorsDir() + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot open test vector file " << path;
        return "";
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::map<std::string, std::string>> ParseTestVectorEntries(const std::string& text)
{
    std::vector<std::map<std::string, std::string>> entries;
    std::map<std::string, std::string> current;
    std::istringstream in(text);
    std::string line;
    auto flush = [&]() {
        if (!current.empty()) entries.push_back(std::move(current));
        current.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        size_t pos = line.find(" = ");
        if (pos == std::string::npos) continue;
        current[line.substr(0, pos)] = line.substr(pos + 3);
    }
    flush();
    return entries;
}

std::vector<unsigned char> ParseHexForTest(const std::string& hex)
{
    std::vector<unsigned char> out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) {
        ADD_FAILURE() << "odd-length hex: " << hex;
        return out;
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            ADD_FAILURE() << "bad hex: " << hex;
            return {};
        }
        out.push_back((unsigned char)(hi << 4 | lo));
    }
    return out;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
