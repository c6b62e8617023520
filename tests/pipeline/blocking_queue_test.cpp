// BlockingQueue between real threads: blocking pop, close semantics, drain after close.
#include "pipeline/blocking_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs the queue under real threads, with futures reporting what a blocked pop returns. A pop ends
// in one of two ways: an id arrives and it returns true, or the queue is closed and empty and it
// returns false. The consumer loop in the last test depends on that second ending.
TEST(BlockingQueueTest, PopWaitsForAPush)
{
    BlockingQueue queue;
    auto popped = std::async(std::launch::async, [&] {
        int64_t id = 0;
        return queue.pop(id) ? id : -1;
    });
    EXPECT_EQ(popped.wait_for(50ms), std::future_status::timeout) << "pop must block on an empty queue";
    ASSERT_TRUE(queue.push(42));
    EXPECT_EQ(popped.get(), 42);
}

TEST(BlockingQueueTest, CloseWakesEveryWaiter)
{
    BlockingQueue queue;
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.push_back(std::async(std::launch::async, [&] {
            int64_t id = 0;
            return queue.pop(id);
        }));
    }
    // The pause gives the four tasks time to block inside pop. One that starts late finds the
    // queue closed and must return false too.
    std::this_thread::sleep_for(20ms);
    queue.close();
    for (auto& waiter : waiters) {
        ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(waiter.get());
    }
}

TEST(BlockingQueueTest, DrainsInOrderAfterCloseAndRefusesLaterPushes)
{
    BlockingQueue queue;
    for (int64_t id : {7, 7, 3})
        ASSERT_TRUE(queue.push(id));
    queue.close();
    EXPECT_FALSE(queue.push(9));
    int64_t id = 0;
    for (int64_t expected : {7, 7, 3}) {
        ASSERT_TRUE(queue.pop(id));
        EXPECT_EQ(id, expected);
    }
    EXPECT_FALSE(queue.pop(id));
    EXPECT_EQ(id, 3) << "a failed pop leaves the argument alone";
}

TEST(BlockingQueueTest, ManyProducersOneConsumerLoseNothing)
{
    BlockingQueue queue;
    constexpr int kProducers = 4;
    constexpr int kEach = 5000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                queue.push(int64_t(p) * kEach + i);
        });
    }
    // Producer p pushes p * 5000 + i, so ids run from 0 to 19999 without repeats (p = 3, i = 4999
    // gives 19999) and index this vector directly.
    std::vector<int> seen(kProducers * kEach, 0);
    std::thread consumer([&] {
        int64_t id = 0;
        while (queue.pop(id))
            ++seen[size_t(id)];
    });
    for (auto& producer : producers)
        producer.join();
    // Closing comes after the producers are joined, since a closed queue refuses pushes, and
    // before the consumer is joined, since its loop ends when pop returns false.
    queue.close();
    consumer.join();
    for (int count : seen)
        ASSERT_EQ(count, 1);
}

} // namespace
