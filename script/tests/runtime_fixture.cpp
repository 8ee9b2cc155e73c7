// Helpers shared by the runtime tests.
#include "runtime_fixture.h"

#include <unistd.h>

// Keyed by address, so a count only describes one object while no later object reuses that
// address; TearDown clears the map after each test for this reason.
std::map<const void*, int> destructions;

// The sweep must come first, so objects a test left behind are destroyed and counted before the
// table is checked and the counts are dropped.
void runtime_test::TearDown() {
    release_objects();
    EXPECT_TRUE(ref_counts.empty());
    destructions.clear();
}

tracked_value::~tracked_value() { ++destructions[this]; }

tracked_callable::~tracked_callable() { ++destructions[this]; }

callable* tracked_callable::clone() { return new tracked_callable(); }

// saved keeps a duplicate of the real standard input for the destructor to restore, and clearerr
// drops an end-of-file flag left on stdin by earlier reads.
stdin_feed::stdin_feed(const std::string& text) : file(std::tmpfile()), saved(dup(STDIN_FILENO)) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    dup2(fileno(file), STDIN_FILENO);
    std::clearerr(stdin);
}

// The flag is cleared again so end-of-file reached on the fed text does not carry over to the
// restored input.
stdin_feed::~stdin_feed() {
    std::clearerr(stdin);
    dup2(saved, STDIN_FILENO);
    close(saved);
    std::fclose(file);
}
