// The rules of the window design that both windows follow and that need no window to check.

#include <gtest/gtest.h>

#include "ui/form1_rules.h"

namespace {

// The source folder is the build's setting put below the user's documents folder, with the
// system's separators, unless the setting is a whole path of its own.
TEST(SourceFolderAtOpenTest, PutsTheSettingBelowTheDocumentsUnlessItIsWhole) {
  const struct {
    std::string documents;
    std::string setting;
    std::string folder;
  } cases[] = {
#ifdef _WIN32
      {"C:\\Users\\anna\\Documents", "Messenger/123456789/history",
       "C:\\Users\\anna\\Documents\\Messenger\\123456789\\history"},
      {"C:\\Users\\anna\\Documents\\", "Messenger\\1\\history",
       "C:\\Users\\anna\\Documents\\Messenger\\1\\history"},
      {"\\\\server\\home\\anna", "история", "\\\\server\\home\\anna\\история"},
      {"C:\\Users\\anna\\Documents", "D:\\Messenger\\history", "D:\\Messenger\\history"},
      {"C:\\Users\\anna\\Documents", "\\\\server\\share\\history", "\\\\server\\share\\history"},
      // Without a drive it is on the documents' drive, but not below them: not whole.
      {"C:\\Users\\anna\\Documents", "\\history", "C:\\Users\\anna\\Documents\\\\history"},
#else
      {"/home/anna/Documents", "Messenger/123456789/history",
       "/home/anna/Documents/Messenger/123456789/history"},
      {"/home/anna/Dokumente/", "Messenger/1/history", "/home/anna/Dokumente/Messenger/1/history"},
      {"/home/anna", "история", "/home/anna/история"},
      {"/home/anna/Documents", "/srv/old-laptop/history", "/srv/old-laptop/history"},
      {"/", "history", "/history"},
#endif
      // No documents folder to put it below: the setting as it stands.
      {"", "Messenger/1/history", "Messenger/1/history"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SourceFolderAtOpen(c.documents, c.setting), c.folder)
        << c.documents << " + " << c.setting;
  }
}

}  // namespace
