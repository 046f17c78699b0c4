// Fixed-size byte buffers kept per thread for reuse, so that a connection holds one only while it has
// bytes in it: an idle connection borrows none.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace vesk::websocket {

inline constexpr std::size_t kPooledBufferSize = 512;
using PooledBuffer = std::array<char, kPooledBufferSize>;

// Gives a buffer from the calling thread's pool, or a new one when the pool is empty. Its bytes are
// left as they were.
std::unique_ptr<PooledBuffer> BorrowBuffer();
// Returns a buffer to the calling thread's pool, which keeps a bounded number and frees the rest.
// Harmless with a null pointer.
void ReturnBuffer(std::unique_ptr<PooledBuffer> buf);
// How many buffers the calling thread's pool holds (for tests).
std::size_t PooledBufferCount();

}  // namespace vesk::websocket
