// What the XML and document signature tests share: a fixture with identities
// that need no PIN, the component's XML calls, the xmlsec1 command for
// cross-checks, and small text edits.
#pragma once

#include <string>
#include <vector>

#include "component_fixture.h"
#include "platform/process.h"

namespace kestrel_component_test {

class XmlTest : public ComponentTest {
 protected:
  // An identity with an empty password: methods without a PIN argument open
  // it without the PIN dialog.
  kestrel_test::TestIdentity importWithoutPassword(const std::string& subject, const std::string& keyType = "RSA") {
    kestrel_test::TestIdentity identity = pki().issue(subject, keyType, 0xC0, -1, 365, "");
    EXPECT_EQ(importPkcs12(identity.pkcs12, "", "nopin-" + keyType + ".p12"), 0) << subject;
    return identity;
  }

  std::optional<std::string> ifxSign(const std::string& xml, const std::string& subject,
                                     const std::string& signedIds = "", const std::string& id = "",
                                     const std::string& pin = kPassword, const std::string& provider = "",
                                     LONG flags = 0) {
    BSTR result = nullptr;
    EXPECT_EQ(component_->KESTRELIFXSign(Text(xml), Text(id), Text(signedIds), Text(subject), Text(provider),
                                         Text(pin), flags, 0, &result),
              S_OK);
    return take(result);
  }

  LONG ifxVerify(const std::string& xml, const std::string& subject = "", LONG flags = 0, LONG keyUsage = 0,
                 LONG time = 0) {
    LONG result = -1;
    EXPECT_EQ(component_->KESTRELIFXVerify(Text(xml), Text(subject), flags, keyUsage, time, &result), S_OK);
    return result;
  }

  LONG signatureCode() {
    LONG code = -1;
    EXPECT_EQ(component_->GetErrorSignature(&code), S_OK);
    return code;
  }

  // The xmlsec1 command's verdict on a signed document: its exit code.
  int xmlsecVerifies(const std::string& signedXml, const std::string& idElement = "") {
    std::vector<std::string> argv{"xmlsec1", "--verify", "--trusted-pem", file("ca.pem", pki().caPem())};
    if (!idElement.empty()) argv.insert(argv.end(), {"--id-attr:Id", idElement});
    argv.push_back(file("to-verify.xml", signedXml));
    return platform::runProcess(argv, 60000);
  }
};

// text with the first occurrence of from replaced by to (unchanged when absent).
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace kestrel_component_test
