// Card readers: pcsc-lite answers at once, with or without a running pcscd.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestrelComponent/Identity.h"

namespace {

TEST(CardReaders, NamesOrNoReadersWithoutHanging) {
  kestrel::Providers providers;
  kestrel::ErrorCode error = kestrel::kInvalidParameter;
  std::vector<std::string> names = providers.readerNames(&error);
  if (error == kestrel::kOk) {
    EXPECT_FALSE(names.empty());
    for (const std::string& name : names) EXPECT_FALSE(name.empty());
  } else {
    EXPECT_EQ(error, kestrel::kNoReaders);
    EXPECT_TRUE(names.empty());
  }
  providers.readerNames(nullptr);  // the error is optional
}

}  // namespace
