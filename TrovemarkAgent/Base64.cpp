/*
 * Converts bytes to Base64 text and back, four characters for each three bytes, padding a short
 * last group with "=".
 */
#include "Base64.h"

#include <cstring>

const char base64_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(const unsigned char *bytes, uint32_t count) {
    std::string text;
    // Room for each group begun: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((static_cast<size_t>(count) + 2) / 3 * 4);
    for (uint32_t i = 0; i < count; i += 3) {
        const uint32_t left = count - i;
        // Bytes past the end count as zero; with one byte left only the first two characters carry
        // data.
        const uint32_t group = (bytes[i] << 16) | (left > 1 ? bytes[i + 1] << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
        text += base64_chars[(group >> 18) & 63];
        text += base64_chars[(group >> 12) & 63];
        text += left > 1 ? base64_chars[(group >> 6) & 63] : '=';
        text += left > 2 ? base64_chars[group & 63] : '=';
    }
    return text;
}

std::string base64_decode(const std::string &text) {
    std::string bytes;
    uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        // strchr would match the alphabet's terminating NUL for a zero character, so a NUL counts
        // as outside the alphabet.
        const char *at = c ? std::strchr(base64_chars, c) : nullptr;
        if (!at) break;  // the end of the alphabet's text: "=", a blank, anything else
        group = (group << 6) | static_cast<uint32_t>(at - base64_chars);
        if (++count == 4) {
            bytes += static_cast<char>(group >> 16);
            bytes += static_cast<char>(group >> 8);
            bytes += static_cast<char>(group);
            group = 0;
            count = 0;
        }
    }
    // Two leftover characters hold 12 bits, whose top 8 are one byte; three hold 18, giving two
    // bytes once the low 2 are dropped.
    if (count == 2) bytes += static_cast<char>(group >> 4);
    if (count == 3) {
        bytes += static_cast<char>(group >> 10);
        bytes += static_cast<char>(group >> 2);
    }
    return bytes;
}
