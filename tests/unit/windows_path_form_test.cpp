/*
 * Compares what path_for_wide_api returns for a path and a current directory with the expected
 * text. A path whose full form is too long comes back absolute, with backslashes, without dots and
 * behind "\\?\", or "\\?\UNC\" for a share; short and special paths come back unchanged. The
 * current directory is passed in as text, so the folders need not exist.
 */
#include "support/windows_path_form.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Three of these make a path longer than Windows takes without "\\?\".
const std::u16string folder(100, u'f');
// 302 characters: three folders of 100 and two separators.
const std::u16string deep = folder + u"\\" + folder + u"\\" + folder;

// Behind "\\?\" Windows no longer resolves dots or turns slashes round, so the function has to do
// both first. The drive letter is compared without regard to case: "c:" joins the current folder
// on "C:".
TEST(PathForWideApi, ALongPathBecomesFullWithBackslashesAndNoDots) {
  std::u16string very_long = u"C:";
  // 2 + 300 * 101 makes 30302 characters, still under the roughly 32767 that Windows takes behind
  // "\\?\".
  for (int i = 0; i < 300; ++i) very_long += u"\\" + folder;
  struct Case {
    std::string name;
    std::u16string path, current_directory, expected;
  } cases[] = {
      {"drive-absolute", u"C:\\" + deep + u"\\a.txt", u"D:\\work",
       u"\\\\?\\C:\\" + deep + u"\\a.txt"},
      {"forward slashes, doubled separators",
       u"C:/" + folder + u"//" + folder + u"/" + folder + u"/a.txt", u"C:\\work",
       u"\\\\?\\C:\\" + deep + u"\\a.txt"},
      {". and ..", u"C:\\" + folder + u"\\.\\x\\..\\" + folder + u"\\" + folder + u"\\.\\a.txt",
       u"C:\\work", u"\\\\?\\C:\\" + deep + u"\\a.txt"},
      {".. never above the root", u"C:\\..\\..\\" + deep + u"\\a.txt", u"C:\\work",
       u"\\\\?\\C:\\" + deep + u"\\a.txt"},
      {"UNC", u"\\\\server\\share\\" + deep + u"\\a.txt", u"C:\\work",
       u"\\\\?\\UNC\\server\\share\\" + deep + u"\\a.txt"},
      {"UNC, .. never above the share", u"//server/share/../" + deep + u"/a.txt", u"C:\\work",
       u"\\\\?\\UNC\\server\\share\\" + deep + u"\\a.txt"},
      {"relative", deep + u"\\a.txt", u"C:\\work", u"\\\\?\\C:\\work\\" + deep + u"\\a.txt"},
      {"relative with ..", u"..\\" + deep + u"\\a.txt", u"C:\\work\\",
       u"\\\\?\\C:\\" + deep + u"\\a.txt"},
      {"relative in a UNC folder", deep + u"/a.txt", u"\\\\server\\share\\work",
       u"\\\\?\\UNC\\server\\share\\work\\" + deep + u"\\a.txt"},
      {"from the current drive's root", u"\\" + deep + u"\\a.txt", u"D:\\work",
       u"\\\\?\\D:\\" + deep + u"\\a.txt"},
      {"from the current share's root", u"\\" + deep + u"\\a.txt", u"\\\\server\\share\\work",
       u"\\\\?\\UNC\\server\\share\\" + deep + u"\\a.txt"},
      {"on the current drive", u"c:" + deep + u"\\a.txt", u"C:\\work",
       u"\\\\?\\C:\\work\\" + deep + u"\\a.txt"},
      {"not a device name", u"C:\\" + deep + u"\\nul1.txt", u"C:\\work",
       u"\\\\?\\C:\\" + deep + u"\\nul1.txt"},
      {"very long", very_long, u"C:\\work", u"\\\\?\\" + very_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_for_wide_api(c.path, c.current_directory), c.expected);
  }
}

TEST(PathForWideApi, TheLimitCountsTheFullPath) {
  // "C:\" + the folder + "\a.txt": 259 characters are taken as they are, 260 are not.
  std::u16string fits = u"C:\\" + std::u16string(250, u'w');
  std::u16string too_long = u"C:\\" + std::u16string(251, u'w');
  // The typed path has five characters, but it is measured joined to the folder: 253 + 1 + 5 =
  // 259, so it stays relative.
  EXPECT_EQ(path_for_wide_api(u"a.txt", fits), u"a.txt");
  EXPECT_EQ(path_for_wide_api(u"a.txt", too_long), u"\\\\?\\" + too_long + u"\\a.txt");
  // An absolute path is measured by itself; the current directory adds nothing.
  EXPECT_EQ(path_for_wide_api(fits + u"\\a.txt", u"D:\\"), fits + u"\\a.txt");
  EXPECT_EQ(path_for_wide_api(too_long + u"\\a.txt", u"D:\\"), u"\\\\?\\" + too_long + u"\\a.txt");
}

// The expected result is the input, so even C:/a/../b.txt keeps its slashes and dots. Long paths
// stay too where the prefix would change their meaning, as with the device NUL, or where no full
// form can be built: C:\work does not tell the current folder of D:, and an empty current
// directory gives nothing to join to.
TEST(PathForWideApi, OtherPathsStayAsTyped) {
  struct Case {
    std::string name;
    std::u16string path, current_directory;
  } cases[] = {
      {"short relative", u"a/./b.txt", u"C:\\work"},
      {"short absolute", u"C:/a/../b.txt", u"C:\\work"},
      {"short UNC", u"\\\\server\\share\\a.txt", u"C:\\work"},
      {"empty", u"", u"C:\\work"},
      {"device", u"NUL", u"C:\\" + deep},
      {"device in a long folder", u"C:\\" + deep + u"\\NUL", u"C:\\work"},
      {"device with an extension", deep + u"\\con.txt", u"C:\\work"},
      {"port", deep + u"\\lpt1", u"C:\\work"},
      {"already \\\\?\\", u"\\\\?\\C:\\" + deep + u"\\..\\a.txt", u"C:\\work"},
      {"device namespace", u"\\\\.\\" + deep, u"C:\\work"},
      {"another drive's current folder", u"D:" + deep + u"\\a.txt", u"C:\\work"},
      {"UNC without a share", u"\\\\" + std::u16string(300, u's'), u"C:\\work"},
      {"no usable current folder", deep + u"\\a.txt", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_for_wide_api(c.path, c.current_directory), c.path);
  }
}

}  // namespace
