#pragma once

// Starts korva-sync as a child process for the tests that stop, kill or race it, and makes
// the folders they run it over.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/folder_builder.h"
#include "tools/history_generator.h"

extern char** environ;

namespace testing_process {

// Starts korva-sync with `args`; its stdout and stderr go to the files `out` and `err`.
// Returns the child's process id, or -1.
inline pid_t StartSync(const std::vector<std::string>& args, const std::filesystem::path& out,
                       const std::filesystem::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {KORVA_SYNC_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

// Waits for the child to end; returns its wait status.
inline int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Starts `korva-sync --no-backups`, with the options `more`, over the folders `work`/target and
// `work`/source; its stdout and stderr go to `work`/stdout and `work`/stderr.
inline pid_t StartSyncIn(const std::filesystem::path& work,
                         std::vector<std::string> more = {}) {
  more.insert(more.end(),
              {"--no-backups", (work / "target").string(), (work / "source").string()});
  return StartSync(more, work / "stdout", work / "stderr");
}

// `count` generated pairs of one history, a target of about `targetBytes` and its source, in
// the folders `folder`/target and `folder`/source.
inline void BuildGeneratedPairs(const std::filesystem::path& folder, uint64_t seed,
                                int64_t targetBytes, int count) {
  history_gen::HistoryGenerator generator(seed);
  history_gen::PairShape shape;
  shape.targetBytes = targetBytes;
  for (int i = 0; i < count; ++i) {
    const history_gen::HistoryPair pair = generator.MakePair(shape);
    const std::string name = generator.MakeFileName();
    testing_folders::Build(folder / "target", {testing_folders::File(name, pair.target.bytes)});
    testing_folders::Build(folder / "source", {testing_folders::File(name, pair.source.bytes)});
  }
}

// `work` afresh, holding copies of `pristine`'s target and source folders.
inline void Refresh(const std::filesystem::path& pristine, const std::filesystem::path& work) {
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  std::filesystem::copy(pristine / "target", work / "target");
  std::filesystem::copy(pristine / "source", work / "source");
}

}  // namespace testing_process
