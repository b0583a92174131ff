#include "engine/queue_rows.hpp"

#include <gtest/gtest.h>

#include "queue_row_print.hpp"

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quelvo::engine {
namespace {

QueueRow row(int n) {
  return QueueRow{SharedText(std::to_string(n)), SharedText("viewer " + std::to_string(n % 7)),
                  n % 3 == 0 ? std::optional<std::chrono::nanoseconds>(std::chrono::seconds(n)) : std::nullopt,
                  n % 3 == 0};
}

void expect_same(const QueueRows& rows, const std::vector<QueueRow>& model, int step) {
  ASSERT_EQ(rows.size(), model.size()) << "step " << step;
  EXPECT_EQ(rows.empty(), model.empty());
  for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(rows[i], model[i]) << "row " << i << ", step " << step;
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), model.begin(), model.end())) << "step " << step;
}

// Every edit against a plain vector, across many chunk boundaries; copies taken along the way
// must keep the rows they had whatever is done to the original afterwards.
TEST(QueueRows, EditsMatchAPlainListAndLeaveEarlierCopiesAlone) {
  std::mt19937 rng(7);
  QueueRows rows;
  std::vector<QueueRow> model;
  std::vector<std::pair<QueueRows, std::vector<QueueRow>>> kept;
  int next = 0;
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = rng() % 10;
    // Grows to a few hundred rows, then shrinks, then grows again.
    const bool grow = (step / 700) % 2 == 0;
    if (model.empty() || op < (grow ? 5u : 1u)) {
      rows.push_back(row(next));
      model.push_back(row(next++));
    } else if (op == 5) {
      rows.push_front(row(next));
      model.insert(model.begin(), row(next++));
    } else if (op == 6) {
      const std::size_t i = rng() % model.size();
      rows.set(i, row(next));
      model[i] = row(next++);
    } else if (op <= 8 || !grow) {
      const std::size_t i = op == 7 ? 0 : rng() % model.size();
      rows.erase(i);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      rows.pop_front();
      model.erase(model.begin());
    }
    expect_same(rows, model, step);
    if (step % 97 == 0) kept.emplace_back(rows, model);
  }
  for (std::size_t k = 0; k < kept.size(); ++k) expect_same(kept[k].first, kept[k].second, static_cast<int>(k));
  rows.clear();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.begin(), rows.end());
}

TEST(QueueRows, SetReplacesOneRowOnly) {
  QueueRows rows;
  std::vector<QueueRow> model;
  for (int n = 0; n < 100; ++n) {
    rows.push_back(row(n));
    model.push_back(row(n));
  }
  for (std::size_t i : {0u, 31u, 32u, 33u, 64u, 99u}) {
    rows.set(i, row(1000 + static_cast<int>(i)));
    model[i] = row(1000 + static_cast<int>(i));
    expect_same(rows, model, static_cast<int>(i));
  }
}

TEST(QueueRows, CopyAndUnchangedRowsShareTheirTexts) {
  QueueRows rows{row(1), row(2)};
  const QueueRows copy = rows;
  EXPECT_TRUE(copy.shares_with(rows));
  EXPECT_TRUE(copy[1].title.shares_with(rows[1].title));
  rows.push_back(row(3));
  EXPECT_FALSE(copy.shares_with(rows));
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_TRUE(copy[0].title.shares_with(rows[0].title));  // the edit rebuilt the chunk, not the texts
  EXPECT_EQ(rows, (QueueRows{row(1), row(2), row(3)}));
  EXPECT_NE(rows, copy);
}

// The engine edits its rows and publishes copies under the shared state's lock while the
// window copies them under the same lock and reads them after unlocking, as every frame does.
TEST(QueueRows, CopiesAreReadOnAnotherThreadWhileTheOriginalChanges) {
  std::mutex mutex;
  QueueRows published;
  std::atomic<bool> done{false};
  std::thread window([&] {
    while (!done.load()) {
      QueueRows frame;
      {
        std::lock_guard lock(mutex);
        frame = published;
      }
      // Rows are always consecutive numbers, whatever the edits did.
      int expect = -1;
      for (const QueueRow& r : frame) {
        const int n = std::stoi(std::string(r.title.view()));
        if (expect >= 0) {
          ASSERT_EQ(n, expect);
        }
        expect = n + 1;
      }
    }
  });
  QueueRows rows;
  int next = 0;
  for (int step = 0; step < 3000; ++step) {
    rows.push_back(row(next++));
    if (step % 3 == 0) rows.pop_front();
    if (rows.size() > 1) rows.set(rows.size() - 1, row(next - 1));
    std::lock_guard lock(mutex);
    published = rows;
  }
  done = true;
  window.join();
}

}  // namespace
}  // namespace quelvo::engine
