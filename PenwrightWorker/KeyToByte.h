// A developer aid: a key file turned into a C byte array appended to "Cert.h".
#pragma once

#include <string>
#include <string_view>

namespace worker {

// "byte RSAKey[] = { 0x.., 0x..};" when fileName contains "_RSA.", else the
// same with "ECKey"; each byte in upper-case hex without leading zeros. Empty
// for empty content.
std::string keyBytesLine(const std::string& fileName, std::string_view content);

// Reads the file the command text names (every "-KeyToByte " removed) and
// appends its line to "Cert.h" in the current folder.
void runKeyToByte(const std::string& commandText);

}  // namespace worker
