#include "engine/queue.hpp"

#include <gtest/gtest.h>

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
  queue.find(a)->status = EntryStatus::Resolving;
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

}  // namespace
}  // namespace quelvo::engine
