// The request map's hot paths: parsing a full body, lookups, serialising, and
// decrypting a protected value.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "PenwrightUtil/AES.h"
#include "PenwrightUtil/Json.h"

namespace {

// 128 pairs such as "Parameter0":"value number 0 \r\n", each value holding an escaped CR LF.
std::string fullBody() {
  std::string body = "{";
  for (int i = 0; i < 128; ++i) {
    if (i) body += ",";
    body += "\"Parameter" + std::to_string(i) + "\":\"value number " + std::to_string(i) + " \\r\\n\"";
  }
  return body + "}";
}

void BM_ParseJsonMap128(benchmark::State& state) {
  const std::string body = fullBody();
  for (auto _ : state) {
    // Parsing and freeing both sit inside the loop, so each iteration pays for the map's
    // allocation and release.
    PenwrightJsonMap* map = parseJsonMap(body.c_str());
    benchmark::DoNotOptimize(map);
    freeJsonMap(&map);
  }
  // Throughput counts the body's bytes once per parse.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseJsonMap128);

void BM_GetJsonValue128(benchmark::State& state) {
  const std::string body = fullBody();
  PenwrightJsonMap* map = parseJsonMap(body.c_str());
  std::vector<std::string> keys;
  // Keys are looked up round robin, 0 to 127, so every entry is hit equally often.
  for (int i = 0; i < 128; ++i) keys.push_back("PARAMETER" + std::to_string(i));
  size_t next = 0;
  for (auto _ : state) {
    SecureText value = getJsonValue(map, keys[next].c_str());
    benchmark::DoNotOptimize(value.c_str());
    next = (next + 1) % keys.size();
  }
  freeJsonMap(&map);
}
BENCHMARK(BM_GetJsonValue128);

void BM_BuildResultJson128(benchmark::State& state) {
  const std::string body = fullBody();
  PenwrightJsonMap* map = parseJsonMap(body.c_str());
  for (auto _ : state) {
    SecureText text = buildResultJson(map);
    benchmark::DoNotOptimize(text.c_str());
  }
  freeJsonMap(&map);
}
BENCHMARK(BM_BuildResultJson128);

void BM_AesDecrypt1KiB(benchmark::State& state) {
  // Only the first bytes are set; the rest of each array is zero.
  const unsigned char key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const unsigned char iv[16] = {16, 15, 14, 13, 12, 11};
  setValueStoreKey(key, iv);
  // 1,000 characters of text: with prefix and NUL the cipher is 1 KiB.
  const std::string text(1000, 'x');
  SecureText cipher = aesEncryptWithPrefix(text.c_str());
  // The value store key serves only the encryption; aesDecrypt gets key and iv directly in the
  // loop.
  clearValueStoreKey();
  for (auto _ : state) {
    SecureText plain = aesDecrypt(cipher.bytes(), cipher.size(), key, iv);
    benchmark::DoNotOptimize(plain.c_str());
  }
  // Throughput counts cipher bytes, not the 1,000 bytes of plain text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cipher.size()));
}
BENCHMARK(BM_AesDecrypt1KiB);

}  // namespace
