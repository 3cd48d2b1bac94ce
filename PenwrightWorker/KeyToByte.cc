/*
 * Turns a key file into one C declaration line: runKeyToByte reads the named file and appends the
 * line that keyBytesLine builds to Cert.h, with an Error line when the read or the append fails.
 */
#include "PenwrightWorker/KeyToByte.h"

#include <cstdio>
#include <optional>

#include "PenwrightUtil/FileUtil.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"
#include "platform/files.h"

namespace worker {
namespace {

constexpr const char* kOutputFile = "Cert.h";

std::string hexByte(unsigned char byte) {
  char text[8];
  // %X adds no padding, so byte 0x0A is written as 0xA; 8 characters hold "0xFF" plus the
  // terminator.
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(byte));
  return text;
}

}  // namespace

std::string keyBytesLine(const std::string& fileName, std::string_view content) {
  // Also keeps front() below from being called on empty content.
  if (content.empty()) return {};
  const bool rsa = fileName.find("_RSA.") != std::string::npos;
  std::string line = rsa ? "byte RSAKey[] = { " : "byte ECKey[] = { ";
  line += hexByte(static_cast<unsigned char>(content.front()));
  // The first byte is written before the loop so that only the later ones get the ", " separator.
  for (char c : content.substr(1)) line += ", " + hexByte(static_cast<unsigned char>(c));
  line += "};";
  return line;
}

void runKeyToByte(const std::string& commandText) {
  logNormal("KeyToByte area", "");
  const std::string fileName = replaceAll(commandText.c_str(), "-KeyToByte ", "").value_or("");
  logNormal("FileName: ", fileName.c_str());
  std::optional<std::string> content = readTextFile(utf8ToUtf16(fileName).c_str());
  if (!content) {
    logError("KeyToByte: ", "Key file not read, nothing written");
    return;
  }
  // For empty content the empty text from keyBytesLine is what gets passed on.
  if (!platform::appendFile(kOutputFile, keyBytesLine(fileName, *content))) {
    logError("KeyToByte: ", ("Cannot write " + std::string(kOutputFile)).c_str());
  }
}

}  // namespace worker
