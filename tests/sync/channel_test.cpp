/*
 * Tests the sync channel: messages from cloned senders arrive in order, and the receiver sees
 * Closed only once the last sender is gone. A closed receiver makes sending fail. A Waker attached
 * to the receiver is woken by a send made before the wait, by a send from another thread, and by
 * the last sender going away.
 */
#include "sync/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quelvo::sync {
namespace {

TEST(Channel, DeliversInOrderAndReportsClosedAfterLastSender) {
  auto [tx, rx] = channel<std::string>();
  auto tx2 = tx;
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(tx2.send("b"));
  EXPECT_EQ(rx.try_recv().value(), "a");
  EXPECT_EQ(rx.recv().value(), "b");
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
  // Empty and Timeout are what an open channel with nothing queued gives, not Closed.
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)).error(), RecvError::Timeout);
  { auto gone = std::move(tx); }
  // tx2 still lives, so the channel is only empty.
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
  { auto gone = std::move(tx2); }
  EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
  EXPECT_EQ(rx.recv().error(), RecvError::Closed);
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
  auto [tx, rx] = channel<int>();
  EXPECT_FALSE(tx.is_closed());
  rx.close();
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(1));
}

TEST(Channel, WakerSeesSendsFromOtherThreadsAndEarlyWakes) {
  auto [tx, rx] = channel<int>();
  auto waker = std::make_shared<Waker>();
  rx.attach(waker);
  tx.send(1);
  EXPECT_TRUE(waker->wait_for(std::chrono::milliseconds(0)));  // the wake before the wait
  // The thread owns a copy of tx, which goes when the thread ends.
  std::thread t([tx = tx] { tx.send(2); });
  waker->wait();
  t.join();
  EXPECT_EQ(rx.try_recv().value(), 1);
  EXPECT_EQ(rx.try_recv().value(), 2);
  { auto gone = std::move(tx); }
  // The last sender going away wakes the waker as a send does.
  EXPECT_TRUE(waker->wait_for(std::chrono::seconds(1)));
  EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
}

}  // namespace
}  // namespace quelvo::sync
