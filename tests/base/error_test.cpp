/*
 * Tests Error and Expected. An empty Error is false; identity follows copies of one NewError, not
 * equal text; Wrap prefixes messages and chains causes so that Is finds the root; WrapMessage
 * replaces the text but keeps the cause; and wrapping an empty Error gives an empty one.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

// One shared error value that the tests compare against as an object.
const Error errSentinel = NewError("sentinel");

TEST(Error, NoneIsFalseAndEmpty) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Message(), "");
  EXPECT_FALSE(none.Cause());
}

TEST(Error, IdentityIsSharedByCopiesNotByEqualMessages) {
  Error copy = errSentinel;
  EXPECT_TRUE(copy == errSentinel);
  EXPECT_FALSE(NewError("sentinel") == errSentinel);
  EXPECT_TRUE(Is(copy, errSentinel));
  EXPECT_FALSE(Is(NewError("sentinel"), errSentinel));
}

TEST(Error, WrapKeepsCauseAndFormatsPrefix) {
  Error e = Wrap(Wrap(errSentinel, "inner"), "outer");
  EXPECT_EQ(e.Message(), "outer: inner: sentinel");
  EXPECT_TRUE(Is(e, errSentinel));
  EXPECT_EQ(e.Cause().Message(), "inner: sentinel");
  EXPECT_TRUE(e.Cause().Cause() == errSentinel);
}

TEST(Error, WrapMessageKeepsCauseUnderAnyText) {
  Error e = WrapMessage(errSentinel, "sentinel\nThe log is in C:\\logs");
  EXPECT_EQ(e.Message(), "sentinel\nThe log is in C:\\logs");
  EXPECT_TRUE(Is(e, errSentinel));
}

TEST(Error, WrappingNoneGivesNone) {
  EXPECT_FALSE(Wrap(Error(), "prefix"));
  EXPECT_FALSE(WrapMessage(Error(), "text"));
  // Two empty errors match, but no error matches an empty target.
  EXPECT_TRUE(Is(Error(), Error()));
  EXPECT_FALSE(Is(errSentinel, Error()));
}

TEST(Expected, HoldsValueOrError) {
  Expected<int> v = 7;
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, 7);
  EXPECT_FALSE(v.error());
  Expected<int> e = errSentinel;
  ASSERT_FALSE(e.ok());
  EXPECT_TRUE(Is(e.error(), errSentinel));
}

}  // namespace
}  // namespace qz
