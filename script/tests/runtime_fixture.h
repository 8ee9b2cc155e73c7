// Helpers shared by the runtime tests: a fixture that sweeps ref_counts after every test, values and
// callables that record their own destruction, and text put on standard input.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "js.h"

// Sweeps what a test left in ref_counts, so that every test starts and ends with an empty table.
class runtime_test : public testing::Test {
protected:
    void TearDown() override;
};

// How often each tracked object has been destroyed.
extern std::map<const void*, int> destructions;

class tracked_value : public value {
public:
    using value::value;
    ~tracked_value() override;
};

class tracked_callable : public callable {
public:
    ~tracked_callable() override;
    callable* clone() override;
};

// Puts text on standard input for the time of one test.
class stdin_feed {
public:
    explicit stdin_feed(const std::string& text);
    ~stdin_feed();

private:
    std::FILE* file;
    int saved;
};
