/*
 * Finds which listed file of a folder is a given file on disk, comparing the volume and file parts
 * of its identity, not names. The public lookups differ only in the folder and in the name they
 * pass over. The first question about a folder looks at its files and fills a map, from which
 * later questions are answered.
 */
#include "TRunContext.h"

#include <utility>

#include "files/file_services.h"

// Keeps references to the options and the observer, so both must outlive the context. No file is
// looked at yet.
TRunContext::TRunContext(std::string targetPrefix, std::string sourcePrefix,
                         const TSyncOptions& runOptions, TSyncObserver& runObserver,
                         std::vector<std::string> targetFiles, std::vector<std::string> sourceFiles)
    : target(std::move(targetPrefix)),
      source(std::move(sourcePrefix)),
      options(runOptions),
      observer(runObserver) {
  targetFiles_.names = std::move(targetFiles);
  sourceFiles_.names = std::move(sourceFiles);
}

TRunContext::TFileMatch TRunContext::SourceFileThatIs(const TFileIdentity& identity) {
  return FileThatIs(source, sourceFiles_, identity, nullptr);
}

TRunContext::TFileMatch TRunContext::TargetFileThatIs(const TFileIdentity& identity) {
  return FileThatIs(target, targetFiles_, identity, nullptr);
}

TRunContext::TFileMatch TRunContext::OtherTargetFileThatIs(const TFileIdentity& identity,
                                                           const std::string& name) {
  return FileThatIs(target, targetFiles_, identity, &name);
}

TRunContext::TFileMatch TRunContext::FileThatIs(const std::string& folder, TFolderFiles& files,
                                                const TFileIdentity& identity,
                                                const std::string* except) {
  if (!files.looked) {
    files.looked = true;
    for (const std::string& name : files.names) {
      const file_services::TStateResult looked = file_services::StateOf(folder + name);
      if (looked.error != 0) {
        // (A file gone since the listing is no file the other can be.)
        if (file_services::KindOf(folder + name).kind != file_services::TFileKind::kNothing) {
          files.lookError = looked.error;
        }
        continue;
      }
      // Hard links within one folder share a key, so a multimap keeps each name, in listed order.
      files.byIdentity.emplace(
          std::make_pair(looked.state.identity.volume, looked.state.identity.file), name);
    }
  }
  const auto [first, last] = files.byIdentity.equal_range({identity.volume, identity.file});
  for (auto found = first; found != last; ++found) {
    // When a and b are one file, asking with `except` a gives b. A match carries error 0 even if
    // another file could not be looked at.
    if (except == nullptr || found->second != *except) return {found->second, 0};
  }
  // A file that could not be looked at may be this one.
  return {std::string(), files.lookError};
}
