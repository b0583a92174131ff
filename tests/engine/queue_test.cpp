#include "engine/queue.hpp"

#include <gtest/gtest.h>

#include "queue_row_print.hpp"

#include <random>

namespace quelvo::engine {
namespace {

SongQuery q(std::string text) { return SongQuery{std::move(text), false}; }

std::expected<RequestId, PushError> push(RequestQueue& queue, std::string_view user) {
  return queue.push(SharedText(user), SharedText(user), q("tema"));
}

TEST(RequestQueue, NumbersAcceptedRequestsOnly) {
  RequestQueue queue(2, 1);
  EXPECT_EQ(push(queue, "ana").value(), RequestId{1});
  EXPECT_EQ(push(queue, "ana").error(), PushError::UserLimit);  // refusals use no id
  EXPECT_EQ(push(queue, "beto").value(), RequestId{2});
  EXPECT_EQ(to_string(RequestId{27}), "#27");
  EXPECT_EQ(fmt::format("{}", RequestId{1}), "#1");
}

TEST(RequestQueue, QueueLengthIsCheckedBeforeTheViewersCount) {
  RequestQueue queue(1, 1);
  ASSERT_TRUE(push(queue, "ana"));
  EXPECT_EQ(push(queue, "ana").error(), PushError::Full);
  EXPECT_EQ(push(queue, "beto").error(), PushError::Full);
}

TEST(RequestQueue, ViewerMayAskAgainOnceTheirEntryLeaves) {
  RequestQueue queue(10, 1);
  auto id = push(queue, "ana").value();
  EXPECT_EQ(push(queue, "ana").error(), PushError::UserLimit);
  ASSERT_TRUE(queue.remove(id));
  EXPECT_EQ(queue.stats("ana").user_count, 0u);
  EXPECT_TRUE(push(queue, "ana"));
  // Head taken and released, as the scheduler does.
  auto head = queue.pop_head();
  ASSERT_TRUE(head);
  queue.release_user(head->user_key.view());
  EXPECT_TRUE(push(queue, "ana"));
  queue.release_user("nadie");  // an absent key is left alone
}

TEST(RequestQueue, KeysCompareByText) {
  RequestQueue queue(10, 1);
  ASSERT_TRUE(queue.push(SharedText(std::string("ana")), SharedText("Ana"), q("a")));
  EXPECT_EQ(queue.push(SharedText(std::string("ana")), SharedText("Ana"), q("b")).error(), PushError::UserLimit);
}

TEST(RequestQueue, PendingIdsLooksOnlyAtTheFirstEntries) {
  RequestQueue queue(10, 10);
  auto a = push(queue, "x").value();
  auto b = push(queue, "x").value();
  auto c = push(queue, "x").value();
  ASSERT_TRUE(queue.mark_resolving(a));
  EXPECT_EQ(queue.pending_ids(2), std::vector<RequestId>{b});
  EXPECT_EQ(queue.pending_ids(3), (std::vector<RequestId>{b, c}));
}

TEST(RequestQueue, RemoveKeepsOrderAndCounts) {
  RequestQueue queue(10, 10);
  auto a = push(queue, "x").value();
  auto b = push(queue, "y").value();
  auto c = push(queue, "x").value();
  EXPECT_EQ(queue.stats("x").user_count, 2u);
  auto removed = queue.remove(b);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->id, b);
  EXPECT_FALSE(queue.remove(b));
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.entries()[0].id, a);
  EXPECT_EQ(queue.entries()[1].id, c);
  EXPECT_EQ(queue.stats("y").user_count, 0u);
  EXPECT_EQ(queue.stats("x").user_count, 2u);
}

TEST(RequestQueue, DrainAllEmptiesEverything) {
  RequestQueue queue(10, 1);
  EXPECT_TRUE(queue.drain_all().empty());
  push(queue, "x");
  push(queue, "y");
  auto all = queue.drain_all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, RequestId{1});
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.stats("x").user_count, 0u);
  EXPECT_TRUE(push(queue, "x"));
  EXPECT_EQ(queue.entries().front().id, RequestId{3});  // ids are never reused
}

TEST(RequestQueue, LoweredLimitKeepsEntries) {
  RequestQueue queue(3, 5);
  push(queue, "a");
  push(queue, "b");
  push(queue, "c");
  queue.set_limits(2, 5);
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(push(queue, "d").error(), PushError::Full);
  queue.remove(RequestId{1});
  EXPECT_EQ(push(queue, "d").error(), PushError::Full);
  queue.remove(RequestId{2});
  EXPECT_TRUE(push(queue, "d"));
}


namespace rows_follow {

// The rows as the window showed them when they were rebuilt from the entries on every publish.
QueueRows rebuilt(const RequestQueue& queue) {
  QueueRows out;
  for (const QueueEntry& e : queue.entries()) {
    if (e.status == EntryStatus::Ready && e.track)
      out.push_back(QueueRow{SharedText(e.track->title), e.requester,
                             std::chrono::duration_cast<std::chrono::nanoseconds>(e.track->duration), true});
    else
      out.push_back(QueueRow{SharedText(e.query.text), e.requester, std::nullopt, false});
  }
  return out;
}

resolver::ResolvedTrack track(std::uint64_t n) {
  resolver::ResolvedTrack t;
  t.path = "/cache/" + std::to_string(n) + ".m4a";
  t.title = "Título " + std::to_string(n);
  t.duration = std::chrono::seconds(60 + n);
  return t;
}

TEST(RequestQueue, RowsFollowEveryChangeOfTheEntries) {
  std::mt19937 rng(11);
  RequestQueue queue(500, 3);
  std::uint64_t last_id = 0;
  for (int step = 0; step < 4000; ++step) {
    const unsigned op = rng() % 12;
    const RequestId any{1 + rng() % (last_id + 2)};  // sometimes an id no entry has
    if (op < 5) {
      const std::string user = "u" + std::to_string(rng() % 300);
      if (auto id = queue.push(SharedText(user), SharedText("Nombre " + user), q("tema " + std::to_string(step))))
        last_id = id->value;
    } else if (op == 5) {
      queue.mark_resolving(any);
    } else if (op <= 7) {
      queue.mark_ready(any, track(any.value));
    } else if (op == 8) {
      queue.remove(any);
    } else if (op <= 10) {
      if (auto head = queue.pop_head()) queue.release_user(head->user_key.view());
    } else if (rng() % 40 == 0) {
      queue.drain_all();
    }
    ASSERT_EQ(queue.rows(), rebuilt(queue)) << "step " << step;
  }
}

TEST(RequestQueue, RowTextsAreMadeOncePerEntry) {
  RequestQueue queue(10, 10);
  const auto a = push(queue, "ana").value();
  const QueueRows before = queue.rows();
  ASSERT_TRUE(push(queue, "beto"));
  EXPECT_TRUE(queue.rows()[0].title.shares_with(before[0].title));
  ASSERT_TRUE(queue.mark_ready(a, track(1)));
  EXPECT_EQ(queue.rows()[0].title, "Título 1");
  EXPECT_EQ(before[0].title, "tema");  // a copy taken earlier keeps what it showed
  EXPECT_FALSE(queue.mark_ready(RequestId{99}, track(99)));
  EXPECT_FALSE(queue.mark_resolving(RequestId{99}));
}

}  // namespace rows_follow

}  // namespace
}  // namespace quelvo::engine
