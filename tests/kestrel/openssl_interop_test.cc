// Signatures interoperate with the openssl command both ways: what CAPISign
// makes, `openssl cms -verify` accepts, and what `openssl cms -sign` makes,
// CAPIVerify accepts. The tool runs without a shell, its arguments fixed.
#include <string>
#include <vector>

#include "KestrelComponent/Errors.h"
#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

class OpensslInterop : public ComponentTest {};

TEST_F(OpensslInterop, OpensslVerifiesOurSignatures) {
  importNew("CN=Alice,O=Penwright Tests,C=TW", "RSA");
  importNew("CN=Bob,O=Penwright Tests,C=TW", "EC");
  std::string ca = file("ca.pem", pki().caPem());
  // Sixteen bytes: the fifteen written plus the literal's closing NUL. The content therefore holds
  // a NUL, CR LF and 0xFF, which any text conversion or line-ending handling would alter.
  std::string data = std::string("binary\0\r\n\xFF data", 16);
  std::string content = file("content.bin", data);
  for (const char* who : {"Alice", "Bob"}) {
    // Bit 0x1 makes the signature detached, as the CMS_is_detached check in sign_verify_test
    // shows. With 0 the content stays inside the signature.
    for (LONG flags : {0, 1}) {
      // The data goes in as Base64 under the BASE64 encoding, so the component signs the raw bytes
      // rather than a text form of them.
      std::optional<std::string> signature = sign(base64(data), who, flags, kPassword, "BASE64");
      ASSERT_TRUE(signature) << who;
      std::string signatureFile = file("signature.der", unbase64(*signature));
      // -binary keeps openssl from canonicalising line endings, which would change the CR LF and
      // break the digest. -purpose any stops openssl from rejecting the signer over its key
      // purposes.
      std::vector<std::string> arguments = {"cms",       "-verify",  "-inform", "DER",     "-in", signatureFile,
                                            "-CAfile",   ca,         "-binary", "-purpose", "any", "-out",
                                            sandbox_.path("files/out.bin")};
      // A detached signature carries no content, so openssl must read the signed bytes from the
      // content file.
      if (flags & 1) arguments.insert(arguments.end(), {"-content", content});
      EXPECT_EQ(openssl(arguments), 0) << who << " flags " << flags;
      // Only the attached signature has content for -out to write, and that content must come back
      // byte for byte.
      if (!(flags & 1)) {
        EXPECT_EQ(penwright_test::readFileText(sandbox_.path("files/out.bin")), data);
      }
    }
  }
}

TEST_F(OpensslInterop, WeVerifyOpensslSignatures) {
  kestrel_test::TestIdentity carol = pki().issue("CN=Carol,O=Penwright Tests,C=TW", "EC");
  std::string certificate = file("carol.pem", carol.certificatePem);
  std::string key = file("carol.key", carol.keyPem);
  std::string content = file("content.txt", "signed by openssl");

  struct {
    const char* name;
    std::vector<std::string> extra;
    const char* outform;
    std::string data;
  } cases[] = {{"attached DER", {"-nodetach"}, "DER", ""},
               {"attached PEM", {"-nodetach"}, "PEM", "signed by openssl"},
               {"detached DER", {}, "DER", "signed by openssl"}};
  // Attached DER is verified with no data, relying on the embedded content. Attached PEM and
  // detached DER are given the signed text, which for the detached signature is the only copy.
  for (const auto& c : cases) {
    std::string out = sandbox_.path("files/openssl-signature");
    std::vector<std::string> arguments = {"cms", "-sign", "-binary", "-md", "sha256", "-in", content, "-signer",
                                          certificate, "-inkey", key, "-outform", c.outform, "-out", out};
    // -nodetach makes openssl embed the content; without it the signature is detached.
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(openssl(arguments), 0) << c.name;
    std::string signature = penwright_test::readFileText(out);
    // verify takes Base64 or PEM text, so DER bytes are encoded while PEM output is passed as it
    // is.
    if (std::string(c.outform) == "DER") signature = base64(signature);
    // The lower-case "carol" still matches the signer, because the subject requirement ignores
    // case.
    EXPECT_EQ(verify(signature, c.data, 0, "carol"), 0) << c.name;
    // Data that differs from the signed content is a bad signature for attached and detached forms
    // alike.
    EXPECT_EQ(verify(signature, "tampered"), kestrel::kBadSignature) << c.name;
  }
}

}  // namespace
}  // namespace kestrel_component_test
