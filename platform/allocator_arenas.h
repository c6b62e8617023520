// How many heaps the C allocator keeps for the program's threads.
#pragma once

// glibc gives threads that allocate at once heaps of their own, up to eight per core, and each
// heap keeps what its thread freed. The server's many connection threads would each grow one
// while uploads come in; a few shared heaps keep its memory flat. Call before any thread starts.
void limitAllocatorArenas();
