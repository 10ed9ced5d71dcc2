#pragma once

#include <string>

// The ordered text lines a run uses as its work list and its report: the front end owns them
// (the window's log box, or the command line's list) and the run only edits them. A line is
// bytes: a file name exactly as the file system gave it.
class TLogLines {
 public:
  virtual ~TLogLines() = default;
  virtual void Clear() = 0;
  virtual int Count() const = 0;
  // Get and Put throw std::out_of_range for an index outside [0, Count()).
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string& line) = 0;
  virtual void Add(const std::string& line) = 0;
};
