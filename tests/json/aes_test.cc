// AES-256-CBC: the raw cipher against NIST SP 800-38A, then the padded,
// prefixed form and its failure codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PenwrightUtil/AES.h"
#include "PenwrightUtil/AesCbc.h"
#include "PenwrightUtil/Hex.h"

namespace {

// Copies the decoded hex bytes out of the SecureText into a plain vector for comparison.
std::vector<unsigned char> bytesOf(const char* hexText) {
  SecureText b = hexDecode(hexText);
  return {b.bytes(), b.bytes() + b.size()};
}

// NIST SP 800-38A, F.2.5 (CBC-AES256.Encrypt) and F.2.6 (CBC-AES256.Decrypt).
const std::vector<unsigned char> kNistKey = bytesOf("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
// The key is 32 bytes, for AES-256, and the IV is one 16-byte block; the plain and cipher texts
// are four blocks each.
const std::vector<unsigned char> kNistIv = bytesOf("000102030405060708090a0b0c0d0e0f");
const std::vector<unsigned char> kNistPlain = bytesOf(
    "6bc1bee22e409f96e93d7e117393172a" "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef" "f69f2445df4f9b17ad2b417be66c3710");
const std::vector<unsigned char> kNistCipher = bytesOf(
    "f58c4c04d6e5f1ba779eabfb5f7bfbd6" "9cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461" "b2eb05e2c39be9fcda6c19078c6a9d1b");

// Raw CBC adds no padding, so plain must already be a multiple of 16 bytes; every table case is
// 16, 32 or 64 bytes long.
std::vector<unsigned char> encryptRaw(const std::string& plain) {
  std::vector<unsigned char> out(plain.size());
  EXPECT_TRUE(aesCbcEncryptRaw(kNistKey.data(), kNistIv.data(), reinterpret_cast<const unsigned char*>(plain.data()),
                               plain.size(), out.data()));
  return out;
}

// Decrypts without removing the prefix or padding, so LayoutAndSizes can inspect the exact plain
// layout.
std::string decryptRaw(const SecureText& cipher, const unsigned char* key, const unsigned char* iv) {
  std::string out(cipher.size(), '\0');
  EXPECT_TRUE(aesCbcDecryptRaw(key, iv, cipher.bytes(), cipher.size(), reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

struct Decrypted {
  bool present;
  std::string text;
  int32_t code;
};

Decrypted decrypt(const std::vector<unsigned char>& cipher) {
  // Starts at -1 so a check on code shows whether aesDecrypt wrote it.
  int32_t code = -1;
  SecureText plain = aesDecrypt(cipher.data(), cipher.size(), kNistKey.data(), kNistIv.data(), &code);
  if (plain) {
    // The byte just past the text must be NUL, so the result can be used as a C string.
    EXPECT_EQ(plain.c_str()[plain.size()], '\0');
  }
  // An absent result is reported with empty text, together with whatever code was set.
  return {static_cast<bool>(plain), plain ? std::string(plain.view()) : "", code};
}

TEST(AesCbc, NistEncrypt) {
  std::vector<unsigned char> out(kNistPlain.size());
  ASSERT_TRUE(aesCbcEncryptRaw(kNistKey.data(), kNistIv.data(), kNistPlain.data(), kNistPlain.size(), out.data()));
  EXPECT_EQ(out, kNistCipher);
}

TEST(AesCbc, NistDecrypt) {
  std::vector<unsigned char> out(kNistCipher.size());
  ASSERT_TRUE(aesCbcDecryptRaw(kNistKey.data(), kNistIv.data(), kNistCipher.data(), kNistCipher.size(), out.data()));
  EXPECT_EQ(out, kNistPlain);
}

// 17 and 15 are not whole 16-byte blocks, so both calls fail; the same buffer serves as both input
// and output.
TEST(AesCbc, RefusesPartialBlocks) {
  unsigned char buffer[17] = {};
  EXPECT_FALSE(aesCbcEncryptRaw(kNistKey.data(), kNistIv.data(), buffer, 17, buffer));
  EXPECT_FALSE(aesCbcDecryptRaw(kNistKey.data(), kNistIv.data(), buffer, 15, buffer));
}

TEST(AesDecrypt, PaddingAndLengthTable) {
  struct Case {
    const char* name;
    std::string plain;  // before encryption; empty with length set for raw sizes
    bool present;
    std::string text;
    int32_t code;
  };
  // Decrypting removes as many bytes as the last byte says, strips a leading complete prefix, and
  // ends the text at the first NUL. In the first case, 0x0b removes 11 bytes and leaves the
  // 21-byte prefix, hello and NUL, which yields hello. In the NIST case the last byte 0x10 asks
  // for a whole block of 0x10, which that block does not hold.
  const std::vector<Case> cases = {
      {"prefix, text, NUL, padding", std::string("PenwrightAESCBChello\0", 21) + std::string(11, '\x0b'), true, "hello", 0},
      {"full padding block", std::string("PenwrightAESCBC\0", 16) + std::string(16, '\x10'), true, "", 0},
      {"no prefix", std::string("abc\0", 4) + std::string(12, '\x0c'), true, "abc", 0},
      {"no NUL before padding", "abc" + std::string(13, '\x0d'), true, "abc", 0},
      {"prefix and one padding byte", "PenwrightAESCBC\x01", true, "", 0},
      {"prefix cut short", "Penwright" + std::string(7, '\x07'), true, "Penwright", 0},
      {"prefix not at the start", "xPenwrightAESCBC" + std::string(16, '\x10'), true, "xPenwrightAESCBC", 0},
      {"last byte 0 removes nothing", std::string("text\0\0\0\0\0\0\0\0\0\0\0\0", 16), true, "text", 0},
      {"last byte above 16", "abcdefghijklmno\x11", false, "", AES_ERROR_BAD_PADDING},
      {"padding bytes differ", "abcdefghijklm\x02\x03\x03", false, "", AES_ERROR_BAD_PADDING},
      {"NIST plain text (ends in 0x10)", std::string(kNistPlain.begin(), kNistPlain.end()), false, "", AES_ERROR_BAD_PADDING},
  };
  for (const Case& c : cases) {
    // Each plain text goes through raw encryption and then the padded decrypt, so the table
    // exercises only aesDecrypt's unpadding rules.
    Decrypted d = decrypt(encryptRaw(c.plain));
    EXPECT_EQ(d.present, c.present) << c.name;
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.code, c.code) << c.name;
  }
}

TEST(AesDecrypt, LengthCodes) {
  struct Case {
    size_t length;
    int32_t code;
  };
  // Zero length gives the empty-input code; any length that is not a whole number of blocks gives
  // the bad-length code.
  for (Case c : {Case{0, AES_ERROR_EMPTY_INPUT}, Case{15, AES_ERROR_BAD_LENGTH}, Case{17, AES_ERROR_BAD_LENGTH},
                 Case{33, AES_ERROR_BAD_LENGTH}}) {
    std::vector<unsigned char> cipher(c.length + 1, 0);  // +1 so data() is never null
    int32_t code = 0;
    EXPECT_FALSE(aesDecrypt(cipher.data(), c.length, kNistKey.data(), kNistIv.data(), &code)) << c.length;
    EXPECT_EQ(code, c.code) << c.length;
  }
}

TEST(AesDecrypt, NullArguments) {
  unsigned char block[16] = {};
  // Each null pointer makes the call return an absent result; the code argument is left out here.
  EXPECT_FALSE(aesDecrypt(nullptr, 16, kNistKey.data(), kNistIv.data()));
  EXPECT_FALSE(aesDecrypt(block, 16, nullptr, kNistIv.data()));
  EXPECT_FALSE(aesDecrypt(block, 16, kNistKey.data(), nullptr));
}

class AesEncrypt : public ::testing::Test {
 protected:
  // aesEncryptWithPrefix reads this shared value-store key; TearDown clears it so no later test
  // sees it.
  void SetUp() override { setValueStoreKey(kNistKey.data(), kNistIv.data()); }
  void TearDown() override { clearValueStoreKey(); }
};

TEST_F(AesEncrypt, LayoutAndSizes) {
  struct Case {
    std::string text;
    size_t cipherLength;
  };
  // The prefix (15) and the NUL take 16 bytes; a whole padding block follows
  // whenever the rest ends on a block boundary.
  const std::vector<Case> cases = {
      {"", 32}, {"a", 32}, {std::string(15, 'x'), 32}, {std::string(16, 'x'), 48}, {std::string(17, 'x'), 48},
      {std::string(1000, 'y'), 1024},
  };
  for (const Case& c : cases) {
    SecureText cipher = aesEncryptWithPrefix(c.text.c_str());
    ASSERT_TRUE(cipher) << c.text.size();
    EXPECT_EQ(cipher.size(), c.cipherLength) << c.text.size();

    std::string plain = decryptRaw(cipher, kNistKey.data(), kNistIv.data());
    // Whatever is left after the prefix, text and NUL is padding, with each byte equal to the
    // count. For a 16-byte text, 48 - (15 + 16 + 1) = 16, a whole block of 0x10; for 1000 bytes,
    // 1024 - 1016 = 8.
    size_t padding = c.cipherLength - (15 + c.text.size() + 1);
    std::string expected = "PenwrightAESCBC" + c.text + std::string(1, '\0') + std::string(padding, static_cast<char>(padding));
    EXPECT_EQ(plain, expected) << c.text.size();

    int32_t code = -1;
    // The padded decrypt must give back exactly the text, with the prefix, NUL and padding gone
    // and the code set to 0.
    SecureText back = aesDecrypt(cipher.bytes(), cipher.size(), kNistKey.data(), kNistIv.data(), &code);
    ASSERT_TRUE(back) << c.text.size();
    EXPECT_EQ(back.view(), c.text);
    EXPECT_EQ(code, 0);
  }
}

TEST_F(AesEncrypt, RefusesWithoutStoreKeyOrText) {
  // A null text is refused even with the key set; clearing the key then makes a valid text fail
  // too.
  EXPECT_FALSE(aesEncryptWithPrefix(nullptr));
  clearValueStoreKey();
  EXPECT_FALSE(aesEncryptWithPrefix("value"));
}

}  // namespace
