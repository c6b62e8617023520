// BlockingQueue: a mutex, a condition and a deque of ids.
#include "pipeline/blocking_queue.h"

// Hands ids from producers to a consumer, first in, first out; push and close change the state
// under the mutex but notify after releasing it, so a woken pop does not run into the notifier's
// lock.
bool BlockingQueue::push(int64_t id)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed)
            return false;
        items.push_back(id);
    }
    condition.notify_one();
    return true;
}

bool BlockingQueue::pop(int64_t& id)
{
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return !items.empty() || closed; });
    if (items.empty())
        return false;
    id = items.front();
    items.pop_front();
    return true;
}

void BlockingQueue::close()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }
    condition.notify_all();
}
