#pragma once

#include <cstddef>
#include <memory>

// The file streams' buffers, kept for the next stream when one is done with its own. A run
// opens and closes several streams for every name. Each buffer taken afresh from the heap, and
// given back to the system between groups of names, cost a page fault for every page.
namespace buffer_pool {

inline constexpr size_t kBufferSize = 64 * 1024;

// A buffer of kBufferSize bytes, one kept from before where there is one.
std::unique_ptr<unsigned char[]> Take();

// Keeps `buffer`, of kBufferSize bytes, for a later Take; a few are kept, the rest freed.
void Give(std::unique_ptr<unsigned char[]> buffer);

}  // namespace buffer_pool
