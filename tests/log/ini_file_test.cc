// The ini reader: codes 101 to 104 and the dialect (section headers, comments,
// key lines, quotes, line ends, line limits) on small files.
#include "PenwrightUtil/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "log_sandbox.h"

namespace {

using logtest::makeTempFolder;
using logtest::writeText;

// Section name used by every read; the cases below show it is matched regardless of letter case
// and of blanks inside the brackets.
constexpr const char* kSection = "ORBIXKESTRELPenwright";

// One row of the table: label names the instance, content is written to the file as it stands, key
// and bufferSize go to readIniValue, and code is the return value expected.
struct IniCase {
  const char* label;
  std::string content;
  const char* key;
  size_t bufferSize;
  int code;
  std::string value;  // checked when code is INI_OK
};

// Lets gtest print a failing case by its label rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const IniCase& c) { return out << c.label; }

class IniReader : public ::testing::TestWithParam<IniCase> {
 protected:
  // Each case gets a fresh folder; a failed creation stops the case before any file is written.
  void SetUp() override {
    folder_ = makeTempFolder();
    ASSERT_FALSE(folder_.empty());
  }
  // The error_code overload keeps a folder that cannot be removed from throwing out of TearDown.
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  std::string folder_;
};

// Writes the case's content as settings.ini and reads the case's key from kSection with the case's
// buffer size.
TEST_P(IniReader, ReadsKey) {
  const IniCase& c = GetParam();
  std::string path = folder_ + "/settings.ini";
  writeText(path, c.content);
  // Seeded with a marker; value is compared only on INI_OK, so what the reader leaves in it after
  // an error is not checked.
  std::string value = "untouched";
  EXPECT_EQ(readIniValue(path, kSection, c.key, c.bufferSize, &value), c.code);
  if (c.code == INI_OK) {
    EXPECT_EQ(value, c.value);
  }
}

const std::string kHeader = "[ORBIXKESTRELPenwright]\n";

// A value must be shorter than bufferSize: with 16, a 15-digit value reads back and a 16-digit one
// is too long; with 128, 127 letters fit and 128 do not. A header counts as a whole line: a
// bracket, 232 blanks, the 21-letter name and a bracket make 255, while 240 blanks make 263. In
// long_comment_not_split, "; " plus 13 letters is 15 characters, so the key text starts where a
// 16-byte piece would end. Test names come from the labels, so each label must be unique and valid
// as a name.
INSTANTIATE_TEST_SUITE_P(
    Dialect, IniReader,
    ::testing::Values(
        IniCase{"plain", kHeader + "Log Level=5\n", "Log Level", 16, INI_OK, "5"},
        IniCase{"no_trailing_line_feed", kHeader + "Log Level=4", "Log Level", 16, INI_OK, "4"},
        IniCase{"empty_file", "", "Log Level", 16, INI_NO_SECTION, ""},
        IniCase{"other_section_only", "[Other]\nLog Level=5\n", "Log Level", 16, INI_NO_SECTION, ""},
        IniCase{"key_before_section", "Log Level=5\n" + kHeader, "Log Level", 16, INI_NO_KEY, ""},
        IniCase{"key_missing", kHeader + "Log File=/x\n", "Log Level", 16, INI_NO_KEY, ""},
        IniCase{"key_in_next_section", kHeader + "A=1\n[Other]\nLog Level=5\n", "Log Level", 16,
                INI_NO_KEY, ""},
        IniCase{"value_fits_buffer", kHeader + "Log Level=123456789012345\n", "Log Level", 16, INI_OK,
                "123456789012345"},
        IniCase{"value_too_long", kHeader + "Log Level=1234567890123456\n", "Log Level", 16,
                INI_VALUE_TOO_LONG, ""},
        IniCase{"long_value_not_cut", kHeader + "Log File=" + std::string(127, 'p') + "\n", "Log File",
                128, INI_OK, std::string(127, 'p')},
        IniCase{"long_value_too_long", kHeader + "Log File=" + std::string(128, 'p') + "\n", "Log File",
                128, INI_VALUE_TOO_LONG, ""},
        IniCase{"empty_value", kHeader + "Log Level=\n", "Log Level", 16, INI_OK, ""},
        IniCase{"double_quotes", kHeader + "Log File=\"/my logs/svc.txt\"\n", "Log File", 128, INI_OK,
                "/my logs/svc.txt"},
        IniCase{"single_quotes", kHeader + "Log File='/my logs/svc.txt'\n", "Log File", 128, INI_OK,
                "/my logs/svc.txt"},
        IniCase{"blanks_before_quote", kHeader + "Log File=  \"a b\"  \n", "Log File", 128, INI_OK, "a b"},
        IniCase{"up_to_last_quote", kHeader + "Log File=\"a\" b \"c\"\n", "Log File", 128, INI_OK,
                "a\" b \"c"},
        IniCase{"unclosed_quote_kept", kHeader + "Log File=  \"a b\n", "Log File", 128, INI_OK, "  \"a b"},
        IniCase{"other_quote_does_not_close", kHeader + "Log File=\"a b'\n", "Log File", 128, INI_OK,
                "\"a b'"},
        IniCase{"leading_blanks_kept", kHeader + "Log File=  /x\n", "Log File", 128, INI_OK, "  /x"},
        IniCase{"trailing_blanks_kept", kHeader + "Log Level=5  \n", "Log Level", 16, INI_OK, "5  "},
        IniCase{"lower_case_section", "[orbixkestrelpenwright]\nLog Level=5\n", "Log Level", 16, INI_OK,
                "5"},
        IniCase{"blanks_in_brackets", "[  ORBIXKESTRELPenwright \t]\nLog Level=5\n", "Log Level", 16,
                INI_OK, "5"},
        IniCase{"indented_header", "  [ORBIXKESTRELPenwright]  \nLog Level=5\n", "Log Level", 16, INI_OK,
                "5"},
        IniCase{"section_name_prefix_only", "[ORBIXKESTREL]\nLog Level=5\n", "Log Level", 16,
                INI_NO_SECTION, ""},
        IniCase{"space_before_equals", kHeader + "Log Level =5\n", "Log Level", 16, INI_NO_KEY, ""},
        IniCase{"indented_key", kHeader + " \tLog Level=3\n", "Log Level", 16, INI_OK, "3"},
        IniCase{"key_case_ignored", kHeader + "LOG level=2\n", "Log Level", 16, INI_OK, "2"},
        IniCase{"longer_key_not_matched", kHeader + "Log Levels=2\n", "Log Level", 16, INI_NO_KEY, ""},
        IniCase{"comment_lines", kHeader + ";Log Level=9\n   ; Log Level=8\nLog Level=3\n", "Log Level",
                16, INI_OK, "3"},
        IniCase{"first_key_line_wins", kHeader + "Log Level=1\nLog Level=2\n", "Log Level", 16, INI_OK,
                "1"},
        IniCase{"crlf_endings", "[ORBIXKESTRELPenwright]\r\n;c\r\nLog File=\"/a b\"\r\nLog Level=5\r\n",
                "Log Level", 16, INI_OK, "5"},
        IniCase{"crlf_quoted", "[ORBIXKESTRELPenwright]\r\nLog File=\"/a b\"\r\n", "Log File", 128,
                INI_OK, "/a b"},
        IniCase{"text_ends_at_nul", kHeader + std::string("Log Level=5\0junk\n", 17), "Log Level", 16,
                INI_OK, "5"},
        // A header longer than 255 characters is not one.
        IniCase{"header_over_255", "[" + std::string(240, ' ') + "ORBIXKESTRELPenwright]\nLog Level=5\n",
                "Log Level", 16, INI_NO_SECTION, ""},
        IniCase{"header_of_255", "[" + std::string(232, ' ') + "ORBIXKESTRELPenwright]\nLog Level=5\n",
                "Log Level", 16, INI_OK, "5"},
        // Lines are never split: the tail of a long line is no key line and no header.
        IniCase{"long_comment_not_split", kHeader + "; " + std::string(13, 'x') + "Log Level=9\n",
                "Log Level", 16, INI_NO_KEY, ""},
        IniCase{"long_line_tail_not_header", std::string(255, 'x') + "[ORBIXKESTRELPenwright]\nLog Level=5\n",
                "Log Level", 16, INI_NO_SECTION, ""},
        IniCase{"long_header_ends_section", kHeader + "A=1\n[AnotherLongSectionName]\nLog Level=5\n",
                "Log Level", 16, INI_NO_KEY, ""}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return std::string(info.param.label); });

// Files that cannot be opened, or that another user could have chosen, give 101.
class IniFileAccess : public ::testing::Test {
 protected:
  // The file starts out readable and writable by its owner only, the mode the first test shows is
  // read.
  void SetUp() override {
    folder_ = makeTempFolder();
    ASSERT_FALSE(folder_.empty());
    trusted_ = folder_ + "/trusted.ini";
    writeText(trusted_, "[ORBIXKESTRELPenwright]\nLog Level=5\n", 0600);
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  // Reads Log Level with a 16-byte buffer and returns only the code; the value is dropped.
  int read(const std::string& path) {
    std::string value;
    return readIniValue(path, kSection, "Log Level", 16, &value);
  }
  std::string folder_;
  std::string trusted_;
};

// Read access for group and others (0644) and an owner read-only file (0400) do not stop the read.
TEST_F(IniFileAccess, OwnPrivateAndReadOnlyFilesAreRead) {
  EXPECT_EQ(read(trusted_), INI_OK);
  ::chmod(trusted_.c_str(), 0644);
  EXPECT_EQ(read(trusted_), INI_OK);
  ::chmod(trusted_.c_str(), 0400);
  EXPECT_EQ(read(trusted_), INI_OK);
}

// A missing file, a missing parent folder, an empty path and a folder in place of a file all give
// the same code.
TEST_F(IniFileAccess, MissingFileOrFolderIs101) {
  EXPECT_EQ(read(folder_ + "/absent.ini"), INI_CANNOT_OPEN);
  EXPECT_EQ(read(folder_ + "/absent/settings.ini"), INI_CANNOT_OPEN);
  EXPECT_EQ(read(""), INI_CANNOT_OPEN);
  EXPECT_EQ(read(folder_), INI_CANNOT_OPEN);
}

// Group write, other write and both are each refused; the mode is printed in octal with a failure
// so the failing case is visible.
TEST_F(IniFileAccess, FileOthersMayChangeIs101) {
  for (mode_t mode : {0666, 0620, 0602}) {
    ::chmod(trusted_.c_str(), mode);
    EXPECT_EQ(read(trusted_), INI_CANNOT_OPEN) << std::oct << mode;
  }
}

// The link's target is the file the first test reads, so the refusal comes from the link itself.
TEST_F(IniFileAccess, SymbolicLinkIs101) {
  std::string link = folder_ + "/link.ini";
  ASSERT_EQ(::symlink(trusted_.c_str(), link.c_str()), 0);
  EXPECT_EQ(read(link), INI_CANNOT_OPEN);
}

// A null section reads as not found and a null key as missing; with a null output pointer a
// present key still gives INI_OK.
TEST_F(IniFileAccess, NullSectionOrKeyIsNotFound) {
  std::string value;
  EXPECT_EQ(readIniValue(trusted_, nullptr, "Log Level", 16, &value), INI_NO_SECTION);
  EXPECT_EQ(readIniValue(trusted_, kSection, nullptr, 16, &value), INI_NO_KEY);
  EXPECT_EQ(readIniValue(trusted_, kSection, "Log Level", 16, nullptr), INI_OK);
}

}  // namespace
