// Helpers shared by the runtime tests.
#include "runtime_fixture.h"

std::map<const void*, int> destructions;

void runtime_test::TearDown() {
    release_objects();
    EXPECT_TRUE(ref_counts.empty());
    destructions.clear();
}

tracked_value::~tracked_value() { ++destructions[this]; }

tracked_callable::~tracked_callable() { ++destructions[this]; }

callable* tracked_callable::clone() { return new tracked_callable(); }
