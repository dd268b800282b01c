/*
 * Checks the lock shared by the whole process and the two sources of random values. The lock is
 * tried from the thread that holds it, from a second thread, and under contention. Random output
 * cannot be compared with fixed values, so those tests look at range, coverage and difference,
 * with sizes that make a failure by chance negligible.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/Lock.h"
#include "platform/Random.h"

namespace folio {
namespace {

TEST(ProcessLock, IsOneRecursiveLockForTheProcess) {
    std::recursive_mutex& lock = ProcessLock();
    EXPECT_EQ(&lock, &ProcessLock());
    std::lock_guard<std::recursive_mutex> outer(lock);
    std::lock_guard<std::recursive_mutex> inner(ProcessLock());  // the holder may enter again
    // Starts as true, so the test passes only if the thread ran and was refused.
    std::atomic<bool> otherGotIt{true};
    std::thread other([&] {
        // A blocking lock would hang here: the main thread keeps the lock until after the join.
        otherGotIt = ProcessLock().try_lock();
        if (otherGotIt) ProcessLock().unlock();
    });
    other.join();
    EXPECT_FALSE(otherGotIt);
}

TEST(ProcessLock, SerialisesThreads) {
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                std::lock_guard<std::recursive_mutex> guard(ProcessLock());
                // A plain int, so the lock alone keeps increments from being lost: 4 threads times
                // 10000 gives 40000.
                ++counter;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Random, StaysBelowTheRangeAndCoversIt) {
    Randomize();
    std::set<std::uint32_t> seen;
    // One value stays unseen with a chance of 0.9 to the power 10000.
    for (int i = 0; i < 10000; ++i) {
        const std::uint32_t v = Random(10);
        ASSERT_LT(v, 10u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(Random(1), 0u);
    // No number lies below 0, so an empty range gives 0.
    EXPECT_EQ(Random(0), 0u);
    EXPECT_LT(Random(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(OsRandomBytes, FillsTheWholeBuffer) {
    // More than one getrandom call hands out (32 MiB - 1), so the loop is exercised.
    std::vector<std::uint8_t> buffer(40u << 20, 0);
    OsRandomBytes(buffer.data(), buffer.size());
    // A run of 4 KiB of zeros anywhere would mean a part was left unfilled.
    for (std::size_t block = 0; block < buffer.size(); block += 4096) {
        bool allZero = true;
        // Stops at the first byte that is not zero. The index stays inside the buffer because 40
        // MiB is a multiple of 4096.
        for (std::size_t i = block; i < block + 4096 && allZero; ++i) allZero = buffer[i] == 0;
        ASSERT_FALSE(allZero) << "block at " << block;
    }
}

TEST(OsRandomBytes, TwoDrawsDiffer) {
    std::uint8_t a[32], b[32];
    OsRandomBytes(a, sizeof a);
    OsRandomBytes(b, sizeof b);
    EXPECT_NE(std::vector<std::uint8_t>(a, a + 32), std::vector<std::uint8_t>(b, b + 32));
    OsRandomBytes(a, 0);  // nothing asked: nothing done
}

}  // namespace
}  // namespace folio
