// A key on a PKCS#11 token (the process's SoftHSM2 token) signs through
// CAPISign with the token's PIN.
#include "KestrelComponent/Errors.h"
#include "component_fixture.h"

namespace kestrel_component_test {
namespace {

// The first sign call takes the PIN. The component then keeps the identity, so CAPISignUpdate
// signs more data with no PIN and no subject.
TEST_F(ComponentTest, TokenIdentitySignsWithItsPin) {
  ASSERT_TRUE(tokenReady());
  std::optional<std::string> signature = sign("token data", "Token Signer", 0, kTokenPin, "", kTokenLabel);
  ASSERT_TRUE(signature) << "error " << errorCode();
  EXPECT_EQ(verify(*signature, "token data", 0, "Token Signer"), 0);

  BSTR result = nullptr;
  ASSERT_EQ(component_->CAPISignUpdate(Text("more token data"), nullptr, 0, &result), S_OK);
  std::optional<std::string> update = take(result);
  ASSERT_TRUE(update);
  // verify is given no subject, so the update is checked only as a valid signature.
  EXPECT_EQ(verify(*update, "more token data"), 0);

  ASSERT_EQ(component_->CAPIUsrCertGetProvName(Text("Token Signer"), 0, 0, &result), S_OK);
  EXPECT_EQ(take(result), kTokenLabel);
}

// A wrong PIN gives no signature, and the error is kWrongPin and not a generic failure.
TEST_F(ComponentTest, TokenRefusesAWrongPin) {
  ASSERT_TRUE(tokenReady());
  EXPECT_FALSE(sign("token data", "Token Signer", 0, "0000", "", kTokenLabel));
  EXPECT_EQ(errorCode(), kestrel::kWrongPin);
}

}  // namespace
}  // namespace kestrel_component_test
