#include "TRunContext.h"

#include <utility>

#include "files/file_services.h"

TRunContext::TRunContext(std::string targetPrefix, std::string sourcePrefix,
                         const TSyncOptions& runOptions, TSyncObserver& runObserver,
                         std::vector<std::string> sourceFiles)
    : target(std::move(targetPrefix)),
      source(std::move(sourcePrefix)),
      options(runOptions),
      observer(runObserver),
      sourceFiles_(std::move(sourceFiles)) {}

TRunContext::TSourceMatch TRunContext::SourceFileThatIs(const TFileIdentity& identity) {
  if (!looked_) {
    looked_ = true;
    for (const std::string& name : sourceFiles_) {
      const file_services::TStateResult looked = file_services::StateOf(source + name);
      if (looked.error != 0) {
        // (A file gone since the listing is no file the target can be.)
        if (file_services::KindOf(source + name).kind != file_services::TFileKind::kNothing) {
          lookError_ = looked.error;
        }
        continue;
      }
      sourceIdentities_.emplace(
          std::make_pair(looked.state.identity.volume, looked.state.identity.file), name);
    }
  }
  const auto found = sourceIdentities_.find({identity.volume, identity.file});
  if (found != sourceIdentities_.end()) return {found->second, 0};
  // A source file that could not be looked at may be this one.
  return {std::string(), lookError_};
}
