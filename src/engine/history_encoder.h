#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Writes records of the history file format (history_format.h) into a byte vector, for the
// programs that make history files: the generator and the tests. Each call appends to `out`;
// a length is written as given, so a caller may write one that its bytes do not bear out.
namespace history_format {

// An event record's fields from its marker up to and with info_length; the info follows.
void AppendEventFields(std::vector<unsigned char>& out, uint8_t kind, int32_t who, double when,
                       int32_t infoLength);

// A length field (an event's data_length); the data follows.
void AppendLength(std::vector<unsigned char>& out, int32_t length);

// A whole event record, its lengths those of `info` and `data`.
void AppendEvent(std::vector<unsigned char>& out, uint8_t kind, int32_t who, double when,
                 std::string_view info, std::string_view data);

// A special record's marker and block_length; the content follows.
void AppendSpecialFields(std::vector<unsigned char>& out, int32_t marker, int32_t blockLength);

// A whole special record, its block_length that of `content` and the fixed fields.
void AppendSpecial(std::vector<unsigned char>& out, int32_t marker, std::string_view content);

// Writes a length field over the four bytes at `at`, as when a record's data grows after its
// data_length was written.
void SetLength(std::vector<unsigned char>& out, size_t at, int32_t length);

}  // namespace history_format
