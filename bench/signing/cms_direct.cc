// The in-process side of the signing benchmark: the signature the component
// makes for CAPISign (CMS SignedData, SHA-256, signing-certificate-v2, DER,
// Base64), made in a loop with OpenSSL alone.
//   penwright_cms_direct <identity.p12> <password file> <data file> <seconds>
// Prints the signatures per second.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One signature as the component returns it; empty on failure.
std::string signOnce(X509* cert, EVP_PKEY* key, STACK_OF(X509)* chain, const std::string& data) {
  BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  CMS_ContentInfo* cms = CMS_sign(cert, key, chain, in, CMS_BINARY | CMS_CADES);
  BIO_free(in);
  if (cms == nullptr) return {};
  unsigned char* der = nullptr;
  int length = i2d_CMS_ContentInfo(cms, &der);
  CMS_ContentInfo_free(cms);
  if (length <= 0) return {};
  std::string text(4 * ((length + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), der, length);
  OPENSSL_free(der);
  text.resize(written);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s identity.p12 password-file data-file seconds\n", argv[0]);
    return 2;
  }
  std::string p12 = readAll(argv[1]);
  std::string password = readAll(argv[2]);
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  std::string data = readAll(argv[3]);
  const double seconds = std::stod(argv[4]);

  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(p12.data());
  PKCS12* bundle = d2i_PKCS12(nullptr, &cursor, static_cast<long>(p12.size()));
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  if (bundle == nullptr || !PKCS12_parse(bundle, password.c_str(), &key, &cert, &chain)) {
    ERR_print_errors_fp(stderr);
    return 1;
  }
  PKCS12_free(bundle);

  if (signOnce(cert, key, chain, data).empty()) {
    ERR_print_errors_fp(stderr);
    return 1;
  }
  long count = 0;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    if (signOnce(cert, key, chain, data).empty()) return 1;
    ++count;
    elapsed = std::chrono::steady_clock::now() - start;
  } while (elapsed.count() < seconds);
  std::printf("%.1f\n", count / elapsed.count());

  sk_X509_pop_free(chain, X509_free);
  X509_free(cert);
  EVP_PKEY_free(key);
  return 0;
}
