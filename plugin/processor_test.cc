/*
 * Races eight threads into GetProcessor and checks that all get the same, newly constructed
 * processor.
 */
#include "plugin/processor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zeb {
namespace {

TEST(ProcessorSingleton, ConcurrentFirstCallsConstructOne) {
  // Fails if anything earlier in this process constructed a Processor.
  ASSERT_EQ(Processor::ConstructionCount(), 0);
  std::vector<Processor*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own element, so no lock is needed.
    threads.emplace_back([&seen, i] { seen[i] = &GetProcessor(); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Processor::ConstructionCount(), 1);
  for (Processor* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_TRUE(seen[0]->modes().empty());
}

}  // namespace
}  // namespace zeb
