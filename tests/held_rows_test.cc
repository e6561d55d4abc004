#include "held_rows.h"

#include <gtest/gtest.h>

namespace kestrum {
namespace {

// A chunk holds one row for every 32 of its bytes, and never fewer than 4096,
// unless told how many.
TEST(HeldRows, TheMostAChunkHoldsFollowsItsBytes) {
  const HeldRows byBytes(0, 0);
  EXPECT_EQ(byBytes.mostFor(0), HeldRows::MIN_MOST);
  EXPECT_EQ(byBytes.mostFor(32 * 4096 - 1), HeldRows::MIN_MOST);
  EXPECT_EQ(byBytes.mostFor(32 * 10000 + 31), 10000u);
  const HeldRows told(3, 0);
  EXPECT_EQ(told.mostFor(1 << 20), 3u);
}

// Rooms grow by doubling out of the share until it runs out; a place keeps what
// it took for its next chunk, until a chunk found the share spent: then the
// place's memory goes and the share comes back, for the chunk that wanted it.
TEST(HeldRows, RoomsGrowOutOfTheShareAndGiveItBack) {
  HeldRows held(0, 1000);
  held.setPlaces(2);
  ScannedRows rows[2];
  const std::size_t most = 100000;
  std::size_t room0 = held.begin(0, most);
  EXPECT_EQ(room0, HeldRows::FIRST_ROOM);
  ASSERT_TRUE(held.grow(0, room0, most, rows[0]));  // 256 of the 1000
  ASSERT_TRUE(held.grow(0, room0, most, rows[0]));  // 512 more
  EXPECT_EQ(room0, 4 * HeldRows::FIRST_ROOM);
  EXPECT_GE(rows[0].rows.capacity(), room0);
  EXPECT_FALSE(held.grow(0, room0, most, rows[0]));  // 1024 more: 232 left
  std::size_t room1 = held.begin(1, most);
  EXPECT_FALSE(held.grow(1, room1, most, rows[1]));
  EXPECT_EQ(room1, HeldRows::FIRST_ROOM);

  held.applied(0, rows[0]);  // not scanned to its end: kept
  EXPECT_GE(rows[0].rows.capacity(), room0);
  held.end(0);
  held.applied(0, rows[0]);  // scanned and applied, with the share wanted: freed
  EXPECT_EQ(rows[0].rows.capacity(), 0u);
  EXPECT_EQ(held.begin(0, most), HeldRows::FIRST_ROOM);
  EXPECT_TRUE(held.grow(1, room1, most, rows[1]));

  // With the share not wanted, a place keeps its room for the next chunk.
  held.end(1);
  held.applied(1, rows[1]);
  EXPECT_EQ(held.begin(1, most), 2 * HeldRows::FIRST_ROOM);
}

// Places that keep their rooms between chunks would hold the share away from
// the chunks being scanned: once a chunk found it spent, every place applied
// gives its room back until a room grows again, and each does so once the share
// left is below half, before any chunk finds it spent.
TEST(HeldRows, PlacesGiveTheShareBackWhileItIsShort) {
  const std::size_t most = 100000;
  {
    HeldRows held(0, 1024);
    held.setPlaces(3);
    ScannedRows rows[3];
    std::size_t room[3];
    for (std::size_t p = 0; p < 2; ++p) {
      room[p] = held.begin(p, most);
      ASSERT_TRUE(held.grow(p, room[p], most, rows[p]));  // 256 each: 512 left
      held.end(p);
    }
    room[2] = held.begin(2, most);
    ASSERT_TRUE(held.grow(2, room[2], most, rows[2]));   // 256: 256 left, below half
    EXPECT_FALSE(held.grow(2, room[2], most, rows[2]));  // 512 more: wanted
    held.applied(0, rows[0]);
    held.applied(1, rows[1]);  // both give back, not the first alone
    EXPECT_EQ(held.begin(0, most), HeldRows::FIRST_ROOM);
    EXPECT_EQ(held.begin(1, most), HeldRows::FIRST_ROOM);
    EXPECT_TRUE(held.grow(2, room[2], most, rows[2]));
  }
  {
    HeldRows held(0, 1024);
    held.setPlaces(2);
    ScannedRows rows[2];
    std::size_t room0 = held.begin(0, most);
    ASSERT_TRUE(held.grow(0, room0, most, rows[0]));  // 256
    ASSERT_TRUE(held.grow(0, room0, most, rows[0]));  // 512 more: 256 left
    held.end(0);
    held.applied(0, rows[0]);  // not wanted, but the share is low: given back
    EXPECT_EQ(held.begin(0, most), HeldRows::FIRST_ROOM);
    std::size_t room1 = held.begin(1, most);
    ASSERT_TRUE(held.grow(1, room1, most, rows[1]));  // 256: 768 left
    held.end(1);
    held.applied(1, rows[1]);  // kept: more than half is left
    EXPECT_EQ(held.begin(1, most), 2 * HeldRows::FIRST_ROOM);
  }
}

}  // namespace
}  // namespace kestrum
