#ifndef TOLVA_TEST_SECRET_SCAN_H
#define TOLVA_TEST_SECRET_SCAN_H

// Finds exported private keys in text a program shows or logs, whatever the network.

#include "base58.h"

#include <cstring>
#include <string>
#include <vector>

/**
 * Whether some part of text decodes as an exported private key of any network: Base58Check of
 * a prefix byte and 32 secret bytes, or 33 ending in 0x01 (a compressed key). Such a text is
 * 50 to 52 characters long; every stretch of that length is tried.
 */
inline bool HoldsDecodableSecret(const std::string& text)
{
    static const char* const ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] != '\0' && std::strchr(ALPHABET, text[j]) != nullptr)
            j++;
        for (size_t nStart = i; nStart + 48 <= j; nStart++) {
            for (size_t nLen = 48; nLen <= 54 && nStart + nLen <= j; nLen++) {
                std::vector<unsigned char> vch;
                if (!DecodeBase58Check(text.substr(nStart, nLen), vch)) continue;
                if (vch.size() == 33 || (vch.size() == 34 && vch.back() == 1)) return true;
            }
        }
        i = j + 1;
    }
    return false;
}

#endif // TOLVA_TEST_SECRET_SCAN_H
