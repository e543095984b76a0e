// write, edit, restore and read, and what survives a restart.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/host/host_fixture.hpp"

namespace fs = std::filesystem;

namespace host_test {
namespace {

using HostFiles = HostFixture;

// Takes one file through three writes: created in a folder that does not exist yet, changed, then
// sent again with the text it already holds. The byte count in the message is that of the content,
// here 4 + 4 = 8 for "one\ntwo\n". A file that did not exist is diffed as an empty old side, hence
// the hunk header -0,0 +1,2.
TEST_F(HostFiles, WriteCreatesFoldersAndAnswersMessageAndDiff) {
  start();
  const Answer created = post("write", R"({"path": "notes/today.txt", "content": "one\ntwo\n"})");
  EXPECT_EQ(created.status, 200);
  EXPECT_EQ(created.text("message"), "Wrote 8 bytes to notes/today.txt");
  EXPECT_EQ(created.text("diff"),
            "--- a/notes/today.txt\n+++ b/notes/today.txt\n@@ -0,0 +1,2 @@\n+one\n+two");
  EXPECT_EQ(home_file("notes/today.txt"), "one\ntwo\n");

  // The old text has two lines and the new one three, so the header reads -1,2 +1,3 with "one" as
  // context. The new text does not end in a newline, which the diff must mark, or the last line
  // would read as if it had one.
  const Answer changed =
      post("write", R"({"path": "notes/today.txt", "content": "one\n2\nthree"})");
  EXPECT_EQ(
      changed.text("diff"),
      "--- a/notes/today.txt\n+++ b/notes/today.txt\n@@ -1,2 +1,3 @@\n one\n-two\n+2\n+three\n"
      "\\ No newline at end of file");

  // Writing the text the file already holds still succeeds; only the diff is empty.
  const Answer same = post("write", R"({"path": "notes/today.txt", "content": "one\n2\nthree"})");
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(same.text("diff"), "");

  EXPECT_EQ(post("write", R"({"path": "empty.txt", "content": ""})").text("message"),
            "Wrote 0 bytes to empty.txt");
  EXPECT_EQ(home_file("empty.txt"), "");
  stop();
}

// The host writes through temporary files, so the mode of the old file has to be carried over to
// the new one. 0750 is chosen because it has execute bits and nothing for others, which a freshly
// created file would hardly have by default.
TEST_F(HostFiles, WriteKeepsPermissionsAndLeavesNoTemporaryFiles) {
  put("run.sh", "echo 1\n");
  fs::permissions(home / "run.sh", fs::perms(0750));
  start();
  EXPECT_EQ(post("write", R"({"path": "run.sh", "content": "echo 2\n"})").status, 200);
  EXPECT_EQ(fs::status(home / "run.sh").permissions() & fs::perms::all, fs::perms(0750));
  // The listing covers only the top folder of the home, which is where run.sh lies, so a temporary
  // file left beside it would show up here.
  for (const auto& entry : fs::directory_iterator(home)) {
    EXPECT_EQ(entry.path().filename().native().find("dulma-tmp"), std::string::npos)
        << entry.path();
  }
  stop();
}

// A folder and a FIFO stand in for what is not a regular file. The FIFO matters most: opening one
// for reading without a writer blocks, so a host that opened it carelessly would hang in the
// request instead of answering 400.
TEST_F(HostFiles, OnlyRegularFilesAreReadOrChanged) {
  fs::create_directories(home / "dir");
  fs::create_directories(home / "folder");
  ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
  put("a.txt", "a line\n");
  start_with_a_change();
  std::vector<Refusal> rows = {
      {"a folder", file_request("write", R"({"path": "folder", "content": "x"})"), 400}};
  for (const auto& [path, error] : std::vector<std::pair<std::string, std::string>>{
           {"dir", "dir is a folder, not a file"}, {"pipe", "pipe is not a regular file"}}) {
    // Each operation that takes a path is tried on both names, and read, write and edit must give
    // the same error. The edit leaves out "new", which is allowed and means the old text is
    // deleted, so the refusal comes from the kind of file and not from the body.
    for (const auto& [op, body] : std::vector<std::pair<std::string, std::string>>{
             {"read", R"({"path": ")" + path + R"("})"},
             {"write", R"({"path": ")" + path + R"(", "content": "x"})"},
             {"edit", R"({"path": ")" + path + R"(", "old": "x"})"}}) {
      rows.push_back({op + " " + path, file_request(op, body), 400, error});
    }
  }
  expect_refused(rows);
  // The search has to get past the folders and the FIFO in the home and still find the one line in
  // a.txt.
  EXPECT_EQ(post("search", R"({"pattern": "line"})").json["matches"].Size(), 1u);
  // Nothing waits on the FIFO, so the host stops at once.
  const auto began = std::chrono::steady_clock::now();
  // The local variable hides the fixture's method of the same name from its own initializer on, so
  // the call needs this->.
  const auto allowance = this->allowance();
  stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, allowance);
}

// The text comes back byte for byte: the CRLF is not turned into a plain newline and no newline is
// added at the end. The bytes ff fe are not valid UTF-8 and so cannot be given as JSON text, which
// makes that read a 400 and not a 404.
TEST_F(HostFiles, ReadGivesTheWholeTextOr404) {
  put("a.txt", "line 1\r\nline 2");
  put("bad.bin", "\xff\xfe");
  start();
  EXPECT_EQ(post("read", R"({"path": "a.txt"})").text("content"), "line 1\r\nline 2");
  const Answer missing = post("read", R"({"path": "nope/missing.txt"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.text("error"), "File not found: nope/missing.txt");
  EXPECT_EQ(post("read", R"({"path": "bad.bin"})").status, 400);
  stop();
}

// Two kinds of refusal are told apart: 404 when the file or its backup is missing, 409 when the
// file is there but the old text does not occur exactly once. Files made with put() have not been
// changed through the host, so they have no backup to restore.
TEST_F(HostFiles, EditsAndRestoresThatCannotApplyChangeNothing) {
  put("a.txt", "cat dog cat\n");
  put("twice.txt", "aa aa\n");
  start_with_a_change();
  expect_refused({
      {"a text found twice",
       file_request("edit", R"({"path": "a.txt", "old": "cat", "new": "cow"})"), 409,
       "The text to replace occurs 2 times in a.txt; give more context or set replace_all"},
      {"a text not found",
       file_request("edit", R"({"path": "a.txt", "old": "bird", "new": "cow"})"), 409,
       "The text to replace was not found in a.txt"},
      {"a missing file", file_request("edit", R"({"path": "missing.txt", "old": "a"})"), 404,
       "File not found: missing.txt"},
      {"edit of a missing file", file_request("edit", R"({"path": "new/x.txt", "old": "a"})"), 404},
      {"edit of absent text",
       file_request("edit", R"({"path": "notes.txt", "old": "two", "new": "x"})"), 409},
      {"edit of text found twice",
       file_request("edit", R"({"path": "twice.txt", "old": "aa", "new": "b"})"), 409},
      {"restore without a backup", file_request("restore", R"({"path": "twice.txt"})"), 404},
      {"restore of a file never changed", file_request("restore", R"({"path": "a.txt"})"), 404},
  });
  stop();
}

// A NUL byte costs six characters in JSON, the worst case for an escaped text. Growing an empty
// file with resize_file fills it with NUL bytes without the test having to write them.
TEST_F(HostFiles, AReadHoldsTheTextOnceWhateverItsEscapesCost) {
  put("nul.txt", "");
  fs::resize_file(home / "nul.txt", 16 << 20);  // "\u0000" each: 96 MiB of answer
  put("huge.txt", "");
  fs::resize_file(home / "huge.txt", 400'000'000);  // 2.4 GB of answer
  // Characters of two, three and four UTF-8 bytes, the quote, the backslash, the slash and DEL,
  // followed by the control characters 0x01 to 0x1f. Together they cover the characters that must
  // be escaped and neighbours that need not be, and the parsed answer must equal the original
  // text.
  std::string mixed = "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \" \\ / \x7f";
  for (char c = 1; c < 0x20; ++c) mixed += c;
  put("mixed.txt", mixed);
  start_with_a_change();
  EXPECT_EQ(post("read", R"({"path": "mixed.txt"})").text("content"), mixed);
  // A peak does not fall again, so the difference taken later is what the large read added. The
  // huge file is asked for only after that comparison, so that it cannot blur the figure.
  const long before = host->peak_memory_kib();
  const RawAnswer nul = send_raw(host->port(), file_request("read", R"({"path": "nul.txt"})"));
  EXPECT_EQ(nul.status, 200);
  // 16 MiB of NUL bytes at six characters each, plus 14 for the frame: 12 in {"content":" and 2 in
  // "}. The same sum gives 6 * 400000000 + 14 = 2400000014 for huge.txt below.
  EXPECT_EQ(nul.body.size(), 6 * (std::size_t{16} << 20) + 14);
  EXPECT_EQ(nul.body.substr(0, 24), R"({"content":"\u0000\u0000)");
  // The text once and a piece of its answer at a time; held whole, the answer took 6 times
  // the text's size again.
  EXPECT_LT(host->peak_memory_kib() - before, 64 * 1024);
  expect_refused({{"an answer over 2 GiB", file_request("read", R"({"path": "huge.txt"})"), 413,
                   "The answer for huge.txt would be 2400000014 bytes of JSON (its text "
                   "escaped), over the 2147483648 a client takes"}});
  stop();
}

// The cases run in order on the same a.txt, each starting from the text the one before left, so
// they cannot be reordered or dropped singly. The text goes from "cat dog cat" to "cat pig cat",
// "cow pig cow", "cow cow", "cowcow cowcow" and finally to nothing.
TEST_F(HostFiles, EditReplacesOnceOrEveryOccurrence) {
  put("a.txt", "cat dog cat\n");
  put("b.txt", "x\n");
  start();
  struct Case {
    std::string body;
    int status;
    std::string content;  // of a.txt afterwards
    std::string message;
  };
  // The third case has no "new" and so deletes "pig ". In the fourth the new text contains the old
  // one: replaced text must not be searched again, or the count would not stay at 2.
  const std::vector<Case> cases = {
      {R"({"path": "a.txt", "old": "dog", "new": "pig"})", 200, "cat pig cat\n",
       "Replaced 1 occurrence in a.txt"},
      {R"({"path": "a.txt", "old": "cat", "new": "cow", "replace_all": true})", 200,
       "cow pig cow\n", "Replaced 2 occurrences in a.txt"},
      {R"({"path": "a.txt", "old": "pig "})", 200, "cow cow\n", "Replaced 1 occurrence in a.txt"},
      {R"({"path": "a.txt", "old": "cow", "new": "cowcow", "replace_all": true})", 200,
       "cowcow cowcow\n", "Replaced 2 occurrences in a.txt"},
      {R"({"path": "a.txt", "old": "cowcow cowcow\n", "new": "", "replace_all": false})", 200, "",
       "Replaced 1 occurrence in a.txt"},
  };
  for (const Case& c : cases) {
    const Answer answer = post("edit", c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.text("message"), c.message) << c.body;
    EXPECT_EQ(home_file("a.txt"), c.content) << c.body;
  }

  // The hunk header gives the line count even when it is 1, where other diff tools may leave it
  // out.
  const Answer diff = post("edit", R"({"path": "b.txt", "old": "x", "new": "y"})");
  EXPECT_EQ(diff.text("diff"), "--- a/b.txt\n+++ b/b.txt\n@@ -1,1 +1,1 @@\n-x\n+y");
  stop();
}

// A restore swaps the file with its backup, so there is one step back and a second restore undoes
// the first. After v1, v2 and v3 the backup holds v2; restoring gives v2 and keeps v3, and v1 is
// out of reach.
TEST_F(HostFiles, RestoreTogglesBetweenTheLastTwoTexts) {
  put("edited.txt", "original\n");
  start();
  post("edit", R"({"path": "edited.txt", "old": "original", "new": "changed"})");
  post("write", R"({"path": "written.txt", "content": "v1\n"})");
  post("write", R"({"path": "written.txt", "content": "v2\n"})");
  post("write", R"({"path": "written.txt", "content": "v3\n"})");
  post("write", R"({"path": "created/new.txt", "content": "brand new\n"})");

  const Answer edited = post("restore", R"({"path": "edited.txt"})");
  EXPECT_EQ(edited.status, 200);
  EXPECT_EQ(edited.text("message"), "Restored edited.txt to its text before the latest change");
  EXPECT_EQ(home_file("edited.txt"), "original\n");

  // Each restore keeps the text it replaces, so nothing the host held is lost.
  for (const char* expected : {"v2\n", "v3\n", "v2\n"}) {
    EXPECT_EQ(post("restore", R"({"path": "written.txt"})").status, 200);
    EXPECT_EQ(home_file("written.txt"), expected);
  }

  // For a file the host created, the state before the change is that there was no file. Restore
  // therefore removes it, and the text removed becomes the backup that the next restore brings
  // back.
  const Answer created = post("restore", R"({"path": "created/new.txt"})");
  EXPECT_EQ(created.status, 200);
  EXPECT_EQ(created.text("message"),
            "Removed created/new.txt: it did not exist before the latest write");
  EXPECT_FALSE(fs::exists(home / "created/new.txt"));
  EXPECT_EQ(post("restore", R"({"path": "created/new.txt"})").status, 200);
  EXPECT_EQ(home_file("created/new.txt"), "brand new\n");
  stop();
}

// If a change that alters nothing refreshed the backup, the backup would become v2 and the way
// back to v1 would be lost. Both the repeated write and the edit of "v" to "v" are still logged,
// so the count is 4 for three writes and one edit.
TEST_F(HostFiles, AChangeThatLeavesTheTextAsItWasKeepsTheBackup) {
  start();
  ASSERT_EQ(post("write", R"({"path": "a.txt", "content": "v1"})").status, 200);
  ASSERT_EQ(post("write", R"({"path": "a.txt", "content": "v2"})").status, 200);
  const Answer same = post("write", R"({"path": "a.txt", "content": "v2"})");
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(same.text("message"), "Wrote 2 bytes to a.txt");
  EXPECT_EQ(same.text("diff"), "");
  const Answer edit = post("edit", R"({"path": "a.txt", "old": "v", "new": "v"})");
  EXPECT_EQ(edit.text("message"), "Replaced 1 occurrence in a.txt");
  EXPECT_EQ(edit.text("diff"), "");
  EXPECT_EQ(post("changelog", "{}").json["count"].GetInt(), 4);
  EXPECT_EQ(post("restore", R"({"path": "a.txt"})").status, 200);
  EXPECT_EQ(home_file("a.txt"), "v1");
  stop();
}

// Changes the file twice, so that what the first change carried over must also survive the second,
// which starts from the file the first one left.
TEST_F(HostFiles, AWriteKeepsOwnerModeAndUserAttributes) {
  put("a.txt", "one\n");
  fs::permissions(home / "a.txt", fs::perms(0640));
  // Only root may give a file to another user, so the owner is checked only then. Extended
  // attributes depend on the file system; where setting one fails, that check is left out instead
  // of failing the test.
  const bool root_user = ::geteuid() == 0;
  if (root_user) {
    ASSERT_EQ(::chown((home / "a.txt").c_str(), 1234, 1234), 0);
  }
  const bool attributes = ::setxattr((home / "a.txt").c_str(), "user.origin", "kept", 4, 0) == 0;
  start();
  ASSERT_EQ(post("write", R"({"path": "a.txt", "content": "two\n"})").status, 200);
  ASSERT_EQ(post("edit", R"({"path": "a.txt", "old": "two", "new": "three"})").status, 200);
  EXPECT_EQ(home_file("a.txt"), "three\n");
  struct stat info {};
  ASSERT_EQ(::stat((home / "a.txt").c_str(), &info), 0);
  // The mask takes in the setuid, setgid and sticky bits too, so the comparison also shows that
  // none of them was added.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root_user) {
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 1234u);
  }
  if (attributes) {
    // The attribute is stored as four bytes without a terminating NUL; the zeroed buffer supplies
    // it for the string comparison.
    char value[16] = {};
    EXPECT_EQ(::getxattr((home / "a.txt").c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
  stop();
}

// An access control list as the kernel stores it: owner rw-, user 4321 rw-, group r--, mask
// rw-, others nothing.
std::string access_control_list() {
  // Two 16-bit fields and a 32-bit one make 8 bytes without padding, which the append below relies
  // on when it copies each entry as raw bytes. With the 4-byte version in front, five entries give
  // a value of 4 + 5 * 8 = 44 bytes.
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  // Stands in the id field of entries that name no particular user; only the entry for user 4321
  // carries a real id.
  const std::uint32_t none = 0xFFFFFFFF;
  const Entry entries[] = {
      {0x01, 6, none}, {0x02, 6, 4321}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 0, none}};
  const std::uint32_t version = 2;
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  for (const Entry& entry : entries) value.append(reinterpret_cast<const char*>(&entry), 8);
  return value;
}

// Gives nothing when the attribute is missing, and also when its value is longer than the buffer,
// since getxattr then fails instead of cutting it short.
std::optional<std::string> attribute(const fs::path& file, const char* name) {
  char value[256];
  const ssize_t size = ::getxattr(file.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(size));
}

TEST_F(HostFiles, AWriteKeepsTheAccessControlList) {
  put("a.txt", "one\n");
  const std::string acl = access_control_list();
  if (::setxattr((home / "a.txt").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0))
    GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
  start();
  ASSERT_EQ(post("write", R"({"path": "a.txt", "content": "two\n"})").status, 200);
  ASSERT_EQ(post("edit", R"({"path": "a.txt", "old": "two", "new": "three"})").status, 200);
  EXPECT_EQ(home_file("a.txt"), "three\n");
  EXPECT_EQ(attribute(home / "a.txt", "system.posix_acl_access"), acl);
  // With an access control list, the group bits of the mode show the mask and not the entry of the
  // group. The mode is therefore 0660, from owner rw-, mask rw- and others nothing, although the
  // group itself has only r--.
  EXPECT_EQ(fs::status(home / "a.txt").permissions() & fs::perms::all, fs::perms(0660));
  stop();
}

// Replacing the text of these files would carry privileges over to new content, override a
// read-only mark or split hard links, so the host answers 403. The read-only check has to look at
// the mode bits, because root could write to the file regardless.
TEST_F(HostFiles, FilesANewTextWouldBetrayAreRefused) {
  put("setuid", "#!/bin/sh\n");
  put("setgid", "#!/bin/sh\n");
  put("read-only.txt", "keep\n");
  put("linked.txt", "keep\n");
  fs::permissions(home / "setuid", fs::perms(04755));
  fs::permissions(home / "setgid", fs::perms(02755));
  fs::permissions(home / "read-only.txt", fs::perms(0444));
  fs::create_hard_link(home / "linked.txt", home / "other-name.txt");
  std::vector<std::pair<std::string, std::string>> cases = {
      {"setuid", "has the setuid or setgid bit; the host does not change such files"},
      {"setgid", "has the setuid or setgid bit; the host does not change such files"},
      {"read-only.txt", "is read-only (no write permission bit)"},
      {"linked.txt", "has 2 hard links; a new text would part it from the others"},
  };
  // Capabilities for binding low ports (version 2: magic, then permitted and inheritable).
  const std::uint32_t capabilities[5] = {0x02000001, 1u << 10, 0, 0, 0};
  put("capable", "#!/bin/sh\n");
  // Setting file capabilities needs privileges and support from the file system, so this case
  // joins the list only where it succeeds.
  if (::setxattr((home / "capable").c_str(), "security.capability", capabilities,
                 sizeof capabilities, 0) == 0) {
    cases.push_back({"capable", "has file capabilities; the host does not change such files"});
  }
  start_with_a_change();
  std::vector<Refusal> rows;
  for (const auto& [file, reason] : cases) {
    // The refusal must come before the operation looks any further. These files have no backup, so
    // a restore would otherwise be a 404, and "e" occurs twice in "keep" and not at all in
    // "#!/bin/sh", so the edits would otherwise be a 409.
    for (const auto& [op, body] : std::vector<std::pair<std::string, std::string>>{
             {"write", json_object({{"path", file}, {"content", "x"}})},
             {"edit", json_object({{"path", file}, {"old", "e"}, {"new", "x"}})},
             {"restore", json_object({{"path", file}})}}) {
      rows.push_back(
          {op + " " + file, file_request(op, body), 403, "Refused: " + file + " " + reason});
    }
  }
  expect_refused(rows);
  // Only changes are refused; the same files can still be read.
  for (const auto& [file, reason] : cases)
    EXPECT_EQ(post("read", json_object({{"path", file}})).status, 200) << file;
  stop();
}

// The changelog line is part of the change, so when it cannot be written the file and its backup
// must go back as well. The first write makes a backup holding "one", and the final restore shows
// that four failed changes, a restore among them, left it in place.
TEST_F(HostFiles, AFailedChangelogLineTakesTheWholeChangeBack) {
  put("a.txt", "one\n");
  start();
  ASSERT_EQ(post("write", R"({"path": "a.txt", "content": "two\n"})").status, 200);
  // A folder where the changelog should be: every append fails.
  fs::create_directory(move_changelog_aside());
  std::vector<Refusal> rows;
  for (const auto& [op, body] : std::vector<std::pair<std::string, std::string>>{
           {"write", R"({"path": "a.txt", "content": "three\n"})"},
           {"write", R"({"path": "new.txt", "content": "new\n"})"},
           {"edit", R"({"path": "a.txt", "old": "two", "new": "three"})"},
           {"restore", R"({"path": "a.txt"})"}}) {
    rows.push_back({op + " " + body, file_request(op, body), 500, "", "", "", home.native()});
  }
  expect_refused(rows);
  put_changelog_back();
  EXPECT_EQ(post("restore", R"({"path": "a.txt"})").status, 200);
  EXPECT_EQ(home_file("a.txt"), "one\n");
  stop();
}

// All 60000 lines differ, so there is no common line to shorten the comparison. Giving up the diff
// must not cost the change or its backup: the write answers 200 and the restore brings the old
// text back.
TEST_F(HostFiles, AChangeTooLargeToCompareIsKeptWithoutALineDiff) {
  std::string before, after;
  for (int i = 0; i < 60000; ++i) {
    before += "old " + std::to_string(i) + "\n";
    after += "new " + std::to_string(i) + "\n";
  }
  put("big.txt", before);
  start();
  const Answer answer = post("write", json_object({{"path", "big.txt"}, {"content", after}}));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.text("diff"),
            "(no line diff: the change is too large to compare line by line; 60000 lines before, "
            "60000 after)");
  EXPECT_EQ(post("restore", R"({"path": "big.txt"})").status, 200);
  EXPECT_EQ(home_file("big.txt"), before);
  stop();
}

// The request is small, but replacing 1000 single letters with five each gives 5000 bytes, over
// the limit of 4096. The limit therefore has to be checked on the resulting text and not only on
// the request body.
TEST_F(HostFiles, AnEditThatWouldOutgrowTheBodyLimitIs413) {
  put("a.txt", std::string(1000, 'a'));
  start_with_a_change({"--max-body", "4096"});
  expect_refused({{"an edit to 5000 bytes",
                   file_request("edit", R"({"path": "a.txt", "old": "a", "new": "aaaaa", )"
                                        R"("replace_all": true})"),
                   413}});
  stop();
}

// One file is named in three ways: relative, through a folder and back out of it, and by absolute
// path. If backups were keyed by the path as sent, the restore would not find the backup made by
// the second write.
TEST_F(HostFiles, BackupsAreKeyedByTheRealFile) {
  start();
  post("write", R"({"path": "a.txt", "content": "v1"})");
  post("write", R"({"path": "./sub/../a.txt", "content": "v2"})");
  EXPECT_EQ(post("restore", json_object({{"path", (home / "a.txt").native()}})).status, 200);
  EXPECT_EQ(home_file("a.txt"), "v1");
  stop();
}

// Every edit reads the whole file and writes it back, so two that overlapped without a lock would
// each start from the same text and the later would drop the other's line. Each thread has its own
// ten numbers, thread 3 for example 30 to 39, so no edit can fail because another took its text.
TEST_F(HostFiles, ConcurrentEditsOfOneFileLoseNothing) {
  constexpr int threads = 8, edits_each = 10;
  std::string text;
  for (int i = 0; i < threads * edits_each; ++i)
    text.append("<").append(std::to_string(i)).append(">\n");
  put("shared.txt", text);
  start();
  std::vector<std::thread> workers;
  // Each worker counts in an element of its own, so no lock is needed, and the counts are read
  // only after the threads have been joined.
  std::vector<int> failures(threads, 0);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int e = 0; e < edits_each; ++e) {
        // The angle brackets around the number make each old text unique: a bare 1 would also be
        // found in 10 or 21, and the edit would be refused as ambiguous.
        const std::string n = std::to_string(t * edits_each + e);
        const std::string body =
            R"({"path": "shared.txt", "old": "<)" + n + R"(>", "new": "[)" + n + R"(]"})";
        if (post("edit", body).status != 200) ++failures[t];
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(failures, std::vector<int>(threads, 0));
  std::string expected;
  for (int i = 0; i < threads * edits_each; ++i)
    expected.append("[").append(std::to_string(i)).append("]\n");
  EXPECT_EQ(home_file("shared.txt"), expected);
  // The limit is set well above the 80 entries expected, one for each edit.
  EXPECT_EQ(post("changelog", R"({"limit": 1000})").json["count"].GetInt(), threads * edits_each);
  stop();
}

// Both starts use the same home, so what the second host knows of the first change comes from
// disk. The restore then adds to the old changelog instead of beginning a new one, which takes the
// count from 1 to 2.
TEST_F(HostFiles, RestartKeepsBackupsAndChangelog) {
  put("a.txt", "before\n");
  start();
  post("write", R"({"path": "a.txt", "content": "after\n"})");
  stop();

  start();
  const Answer log = post("changelog", "{}");
  ASSERT_EQ(log.status, 200);
  EXPECT_EQ(log.json["count"].GetInt(), 1);
  EXPECT_EQ(post("restore", R"({"path": "a.txt"})").status, 200);
  EXPECT_EQ(home_file("a.txt"), "before\n");
  EXPECT_EQ(post("changelog", "{}").json["count"].GetInt(), 2);
  stop();
}

}  // namespace
}  // namespace host_test
