/*
 * Pushes onto a stack and checks that old elements keep their address, then uses shared pointers,
 * whose use count shows when a popped slot lets go of its value.
 */
#include "core_base/block_stack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A reference taken before many pushes still reads the same element, and a
// popped slot gives its resources back at once.
TEST(BlockStack, ElementsStayInPlaceWhileTheStackGrows) {
  core_base::BlockStack<std::string, 4> stack;
  stack.push_back("first element, long enough to live on the heap");
  std::string& first = stack.back();
  const std::string* address = &first;
  // With the first element that makes 1 + 1000 = 1001, and the top is the text of the last i, 999.
  for (int i = 0; i < 1000; ++i) stack.push_back(std::to_string(i));
  EXPECT_EQ(&stack[0], address);
  EXPECT_EQ(first, "first element, long enough to live on the heap");
  EXPECT_EQ(stack.size(), 1001u);
  EXPECT_EQ(stack.back(), "999");
  while (stack.size() > 1) stack.pop_back();
  EXPECT_EQ(&stack.back(), address);
  stack.pop_back();
  EXPECT_TRUE(stack.empty());
}

TEST(BlockStack, PoppedSlotsReleaseWhatTheyHeld) {
  core_base::BlockStack<std::shared_ptr<int>, 2> stack;
  auto value = std::make_shared<int>(7);
  stack.push_back(std::shared_ptr<int>(value));
  stack.push_back(std::shared_ptr<int>(value));
  // The local pointer and the two stored copies make 3; a pop that only lowered the size would
  // leave the count unchanged.
  EXPECT_EQ(value.use_count(), 3);
  stack.pop_back();
  EXPECT_EQ(value.use_count(), 2);
  stack.pop_back();
  EXPECT_EQ(value.use_count(), 1);
}

}  // namespace
