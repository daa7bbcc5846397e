// Base64 (RFC 4648, no line breaks) for the alias bytes that an item record carries.
#pragma once

#include <cstdint>
#include <string>

extern const char base64_chars[];

std::string base64_encode(const unsigned char *bytes, uint32_t count);
// Reads up to the end, the first "=" or the first character outside the alphabet; a final
// group of 2 or 3 characters gives 1 or 2 bytes, a lone last character nothing.
std::string base64_decode(const std::string &text);
