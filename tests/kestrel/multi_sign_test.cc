// Several signatures on one PIN: MultiSignInit keeps one identity,
// CAPIMultiSignInit every identity of a token; signing calls without a PIN
// that the kept identity satisfies use it without asking.
#include "KestrelComponent/Errors.h"
#include "pin_stand_in.h"

namespace kestrel_component_test {
namespace {

class MultiSign : public PinDialogTest {
 protected:
  LONG multiSignInit(const std::string& subject, const std::string& pin, const std::string& provider = "",
                     const std::string& readers = "") {
    LONG result = -1;
    EXPECT_EQ(component_->MultiSignInit(Text(subject), nullptr, Text(provider), Text(pin), 0, 0, Text(readers), 0,
                                        &result),
              S_OK);
    return result;
  }
  LONG multiSignFinal() {
    LONG result = -1;
    EXPECT_EQ(component_->MultiSignFinal(&result), S_OK);
    return result;
  }
  LONG tokenInit(const std::string& provider) {
    LONG result = -1;
    EXPECT_EQ(component_->CAPIMultiSignInit(Text(provider), 0, &result), S_OK);
    return result;
  }
  LONG tokenEnd() {
    EXPECT_EQ(component_->CAPIMultiSignEnd(0), S_OK);
    return errorCode();
  }
  // CAPISignEx without a PIN; the signer's subject must contain signer.
  void expectSignedWithoutPin(const std::string& subject, const std::string& signer, const std::string& reader = "") {
    BSTR result = nullptr;
    ASSERT_EQ(component_->CAPISignEx(Text("several"), nullptr, Text(subject), nullptr, nullptr, nullptr, 0, 0,
                                     Text(reader), nullptr, 0, &result),
              S_OK);
    std::optional<std::string> signature = take(result);
    ASSERT_TRUE(signature) << "error " << errorCode();
    EXPECT_EQ(verify(*signature, "several", 0, signer), 0);
  }
};

TEST_F(MultiSign, OneStorePasswordForSeveralSignatures) {
  importNew("CN=Alice,O=Penwright Tests,C=TW");
  ASSERT_EQ(multiSignInit("Alice", kPassword), 0);
  for (int i = 0; i < 3; ++i) expectSignedWithoutPin("Alice", "CN=Alice");
  // An empty selection is satisfied by the kept identity too.
  expectSignedWithoutPin("", "CN=Alice");
  EXPECT_EQ(asked(), 0);

  EXPECT_EQ(multiSignFinal(), 0);
  EXPECT_FALSE(sign("after", "Alice", 0, ""));
  EXPECT_EQ(errorCode(), kestrel::kCancelled);
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(multiSignFinal(), kestrel::kNoSignContext);
}

TEST_F(MultiSign, FailedInitKeepsNothing) {
  importNew("CN=Alice,O=Penwright Tests,C=TW");
  ASSERT_EQ(multiSignInit("Alice", kPassword), 0);
  struct Case {
    const char* name;
    std::string subject, pin, provider, readers;
    LONG code;
  } cases[] = {
      {"wrong password", "Alice", "not it", "", "", kestrel::kWrongPin},
      {"no match", "Nobody", kPassword, "", "", kestrel::kCertNotFound},
      {"unknown provider", "Alice", kPassword, "No Such Token", "", kestrel::kProviderNotFound},
      {"reader the store has not", "Alice", kPassword, "", "No Such Reader", kestrel::kCertNotFound},
      {"dialog cancelled", "Alice", "", "", "", kestrel::kCancelled},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(multiSignInit("Alice", kPassword), 0) << c.name;
    EXPECT_EQ(multiSignInit(c.subject, c.pin, c.provider, c.readers), c.code) << c.name;
    EXPECT_EQ(multiSignFinal(), kestrel::kNoSignContext) << c.name;
  }
}

TEST_F(MultiSign, OnlySatisfiedSelectionsWithoutPinUseTheKeptIdentity) {
  importNew("CN=Alice,O=Penwright Tests,C=TW");
  importNew("CN=Bob,O=Penwright Tests,C=TW");
  ASSERT_EQ(multiSignInit("Alice", kPassword), 0);

  // Another signer: asked for, as without multi-signing.
  answer() = kPassword;
  expectSignedWithoutPin("Bob", "CN=Bob");
  EXPECT_EQ(asked(), 1);

  // A PIN given is checked, not replaced by the kept identity.
  EXPECT_FALSE(sign("data", "Alice", 0, "not it"));
  EXPECT_EQ(errorCode(), kestrel::kWrongPin);

  // A second init lets go of the first identity.
  ASSERT_EQ(multiSignInit("Bob", kPassword), 0);
  answer().clear();
  expectSignedWithoutPin("", "CN=Bob");
  EXPECT_FALSE(sign("data", "Alice", 0, ""));
  EXPECT_EQ(errorCode(), kestrel::kCancelled);
}

TEST_F(MultiSign, TokenIdentityForSignaturesAndRawSignatures) {
  ASSERT_TRUE(tokenReady());
  ASSERT_EQ(multiSignInit("Token Signer", kTokenPin, kTokenLabel), 0);
  expectSignedWithoutPin("Token Signer", "Token Signer");
  LONG result = -1;
  ASSERT_EQ(component_->CAPIPureSignEx(Text("raw"), nullptr, Text("Token Signer"), nullptr, nullptr, nullptr, 0, 0, 0,
                                       nullptr, nullptr, 0, &result),
            S_OK);
  EXPECT_EQ(result, 0);
  // A reader the token is not in: the kept identity does not satisfy it.
  BSTR signature = nullptr;
  ASSERT_EQ(component_->CAPISignEx(Text("x"), nullptr, Text("Token Signer"), nullptr, nullptr, nullptr, 0, 0,
                                   Text("No Such Reader"), nullptr, 0, &signature),
            S_OK);
  EXPECT_FALSE(take(signature));
  EXPECT_EQ(errorCode(), kestrel::kCertNotFound);
  EXPECT_EQ(asked(), 0);
  EXPECT_EQ(multiSignFinal(), 0);
}

TEST_F(MultiSign, WholeTokenOnOnePinFromTheDialog) {
  ASSERT_TRUE(tokenReady());
  answer() = kTokenPin;
  ASSERT_EQ(tokenInit(kTokenLabel), 0);
  EXPECT_EQ(asked(), 1);
  expectSignedWithoutPin("Token Signer", "Token Signer");
  expectSignedWithoutPin("Token EC Key", "Token EC Key");
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(tokenEnd(), 0);
  EXPECT_EQ(tokenEnd(), kestrel::kNoSignContext);

  // A blank name means the one token present.
  ASSERT_EQ(tokenInit(" "), 0);
  expectSignedWithoutPin("Token EC Key", "Token EC Key");
  EXPECT_EQ(tokenEnd(), 0);
}

TEST_F(MultiSign, WholeTokenErrors) {
  ASSERT_TRUE(tokenReady());
  struct Case {
    const char* name;
    std::string provider, dialogAnswer;
    LONG code;
  } cases[] = {
      {"wrong PIN", kTokenLabel, "0000", kestrel::kWrongPin},
      {"dialog cancelled", kTokenLabel, "", kestrel::kCancelled},
      {"unknown token", "No Such Token", kTokenPin, kestrel::kProviderNotFound},
      {"software store", "KESTREL Software Store", kTokenPin, kestrel::kNotSupported},
  };
  for (const Case& c : cases) {
    answer() = c.dialogAnswer;
    EXPECT_EQ(tokenInit(c.provider), c.code) << c.name;
    EXPECT_EQ(tokenEnd(), kestrel::kNoSignContext) << c.name;
  }
  // Nothing kept: a signature without a PIN asks again.
  answer().clear();
  EXPECT_FALSE(sign("data", "Token Signer", 0, ""));
  EXPECT_EQ(errorCode(), kestrel::kCancelled);
}

// Asking the user for a PIN (no PIN given) while another object keeps a key
// of the token must not spend the token's login: the right PIN still works.
TEST_F(MultiSign, CallWithoutPinLeavesTheTokenLoginAlone) {
  ASSERT_TRUE(tokenReady());
  ComponentPtr keeper = newComponent();
  BSTR result = nullptr;
  ASSERT_EQ(keeper->CAPISign(Text("kept"), nullptr, Text("Token Signer"), nullptr, Text(kTokenLabel), Text(kTokenPin),
                             0, 0, 0, &result),
            S_OK);
  ASSERT_TRUE(take(result));

  EXPECT_FALSE(sign("data", "Token Signer", 0, "", "", kTokenLabel));
  EXPECT_EQ(errorCode(), kestrel::kCancelled);
  std::optional<std::string> signature = sign("data", "Token Signer", 0, kTokenPin, "", kTokenLabel);
  ASSERT_TRUE(signature) << "error " << errorCode();
  EXPECT_EQ(verify(*signature, "data", 0, "Token Signer"), 0);
}

}  // namespace
}  // namespace kestrel_component_test
