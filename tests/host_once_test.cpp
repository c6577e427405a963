// The host's once: of threads that ask at the same moment, one does the
// work, and every other returns only after it is done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/host_once.h"

namespace {

HostOnce once;
std::atomic<int> timesDone{0};
int filled = 0;  // plain: the once alone orders its writing before the reads

void fill() {
    timesDone.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // long enough for the others to arrive
    filled = 42;
}

TEST(HostOnce, ThreadsThatAskTogetherSeeTheWorkDoneOnceAndWhole) {
    std::atomic<bool> go{false};
    std::atomic<int> sawItWhole{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            hostOnce(once, fill);
            if (filled == 42) sawItWhole.fetch_add(1);
        });
    }
    go.store(true);
    for (auto& t : threads) t.join();
    EXPECT_EQ(timesDone.load(), 1);
    EXPECT_EQ(sawItWhole.load(), 8);
    hostOnce(once, fill);  // and a later ask does nothing
    EXPECT_EQ(timesDone.load(), 1);
}

}  // namespace
