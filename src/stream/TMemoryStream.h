#pragma once

#include <vector>

#include "TStream.h"

// A stream over bytes held in memory, which it owns. Writing past the end grows it,
// filling any gap with zeros. Used to test and fuzz the engine without files.
class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t position) override;
  size_t Read(void* buffer, size_t count) override;
  void WriteBuffer(const void* buffer, size_t count) override;
  std::string Name() const override { return "memory stream"; }

  const std::vector<unsigned char>& Bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
  int64_t position_ = 0;
};
