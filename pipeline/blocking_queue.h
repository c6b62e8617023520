// The queue of row ids that carries work from any thread to one consumer thread.
//
// Safe from every thread. pop() blocks until an id arrives or the queue is closed; ids queued
// before close() are still handed out, so the consumer drains the queue before it sees the end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class BlockingQueue final {
public:
    BlockingQueue() = default;
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    bool push(int64_t id);      // false, and nothing queued, once closed
    bool pop(int64_t& id);      // false only when closed and empty
    void close();               // wakes every waiting pop

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<int64_t> items;  // guarded by mutex
    bool closed = false;        // guarded by mutex
};
