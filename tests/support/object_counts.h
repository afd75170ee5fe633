// The stand-in's object counts since a point in a test. The seams count for
// the whole process, and a suite run whole (gtest's default, in any order)
// runs many tests in one: a test that asserts counts takes them from its own
// start, so the tests before it make no difference.
#pragma once

#include <array>
#include <cstddef>

#include <standin/testing.h>

class ObjectCountsSince {
 public:
  // the counts as they stand now are the start
  ObjectCountsSince() {
    for (size_t kind = 0; kind < start_.size(); ++kind) start_[kind] = standin::Objects(static_cast<standin::Kind>(kind));
  }

  // what was made and destroyed of `kind` since the start
  standin::ObjectCounts operator()(standin::Kind kind) const {
    const standin::ObjectCounts now = standin::Objects(kind);
    const standin::ObjectCounts& start = start_[static_cast<size_t>(kind)];
    standin::ObjectCounts since;
    since.created = now.created - start.created;
    since.destroyed = now.destroyed - start.destroyed;
    return since;
  }

 private:
  std::array<standin::ObjectCounts, static_cast<size_t>(standin::Kind::Count_)> start_{};
};
