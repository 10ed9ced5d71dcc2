#include "run_folders.h"

#include "files/file_services.h"
#include "sync_helpers.h"

namespace {

// Why the folder text names no folder a run can list; empty when it does. `state` is set to
// the folder's when it does.
std::string WhyNotAFolder(const std::string& text, TFileState& state) {
  // An empty text is the current folder; Windows answers a look at "" with "Invalid name".
  const std::string folder = text.empty() ? "." : text;
  // Looked at as the run uses it, a prefix for names: "s/./" is the folder s.
  const std::string prefix = AddTrailingBackslash(folder);
  const file_services::TStateResult looked = file_services::StateOf(prefix);
  if (looked.error == 0 && looked.folder) {
    if (const file_services::TResult listable = file_services::CheckListable(prefix); !listable) {
      return "cannot be listed: " + file_services::SystemErrorText(listable.Error());
    }
    state = looked.state;
    return "";
  }
  std::string bare = folder;
  while (!bare.empty() && file_services::IsPathSeparator(bare.back())) bare.pop_back();
  if (looked.error == 0 ||
      file_services::KindOf(bare).kind == file_services::TFileKind::kRegularFile) {
    return "is not a folder";
  }
  if (file_services::SaysNothingThere(looked.error)) return "does not exist";
  return "cannot be examined: " + file_services::SystemErrorText(looked.error);
}

}  // namespace

std::string WhyNotAFolder(const std::string& folder) {
  TFileState state;
  return WhyNotAFolder(folder, state);
}

TFolderProblem CheckRunFolders(const std::string& target, const std::string& source) {
  TFileState targetState, sourceState;
  if (std::string why = WhyNotAFolder(target, targetState); !why.empty()) {
    return {TFolderProblem::TWhich::kTarget, why};
  }
  if (std::string why = WhyNotAFolder(source, sourceState); !why.empty()) {
    return {TFolderProblem::TWhich::kSource, why};
  }
  // However the two texts are written ("s" and "./s/", a link to it): a run over one folder
  // would merge each file with itself, and the source is never to be written.
  if (targetState.identity == sourceState.identity) {
    return {TFolderProblem::TWhich::kBoth, "are the same folder"};
  }
  return {};
}
