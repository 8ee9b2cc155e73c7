// The CSV row reader: fields made by quotes, doubled quotes, stray text and the end of the stream.
#include <gtest/gtest.h>

#include <sstream>

#include "csv.h"

namespace {

using csv_reader::csv_row_type;

struct RowCase {
    const char* name;
    std::string input;
    csv_row_type fields;
    bool good_after;        // the stream is still good: the row ended at a line end
    std::string remaining;  // what the next reads see
};

// Lets GoogleTest print a failing case by its name instead of the raw bytes of the struct; it is
// found by argument-dependent lookup next to RowCase.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class CsvRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(CsvRow, ReadsOneRow) {
    const RowCase& c = GetParam();
    std::istringstream in(c.input);
    // The row starts non-empty to show that the reader replaces the row rather than appending to
    // it; a case that expects no fields would otherwise still see "stale".
    csv_row_type row{"stale"};
    csv_reader::operator>>(in, row);
    EXPECT_EQ(row, c.fields);
    EXPECT_EQ(in.good(), c.good_after);
    if (c.good_after) {
        // The extra parentheses keep this a variable rather than a function declaration.
        // istreambuf_iterator reads the rest unformatted, so blanks and line ends are kept.
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rest, c.remaining);
    }
}

// The last argument names each instance after its case, so the names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRow,
    ::testing::Values(
        RowCase{"two_fields", "\"a\",\"b\"\nnext", {"a", "b"}, true, "next"},
        RowCase{"doubled_quote", "\"a\"\"b\"\n", {"a\"b"}, true, ""},
        RowCase{"empty_field", "\"\"\n", {""}, true, ""},
        RowCase{"comma_and_line_end_inside", "\"x,y\nz\"\n", {"x,y\nz"}, true, ""},
        RowCase{"stray_text_joins_next_field", "a,\"b\"\n", {"ab"}, true, ""},
        RowCase{"blank_after_comma_kept", "\"a\", \"b\"\n", {"a", " b"}, true, ""},
        RowCase{"no_quotes_no_fields", "a,b\nrest", {}, true, "rest"},
        RowCase{"line_end_alone", "\n", {}, true, ""},
        RowCase{"empty_stream", "", {}, false, ""},
        RowCase{"open_field_at_end_dropped", "\"a\",\"b", {"a"}, false, ""},
        RowCase{"carriage_return_dropped", "\"a\"\r\n", {"a"}, true, ""},
        RowCase{"quote_closing_at_end", "\"a\"\"\"", {"a\""}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Even when the stream has failed before the call, the row must come back empty rather than keep
// "old".
TEST(CsvRow, FailedStreamStillEmptiesRow) {
    std::istringstream in("");
    in.setstate(std::ios::failbit);
    csv_row_type row{"old"};
    csv_reader::operator>>(in, row);
    EXPECT_TRUE(row.empty());
}

TEST(CsvRow, ReadsRowsUntilTheStreamEnds) {
    std::istringstream in("\"h1\",\"h2\"\n\"1\",\"2\"\n");
    csv_row_type row;
    std::vector<csv_row_type> rows;
    while (csv_reader::operator>>(in, row)) rows.push_back(row);
    EXPECT_EQ(rows, (std::vector<csv_row_type>{{"h1", "h2"}, {"1", "2"}}));
}

// Each field maps to its index. "x" at 0 and then 2 ends as 2, "y" has its 9 replaced by 1, and
// "old" is left alone.
TEST(CsvMap, LastIndexWinsAndOtherKeysStay) {
    csv_reader::csv_row_map_type map{{"old", 7}, {"y", 9}};
    csv_reader::map_row({"x", "y", "x"}, map);
    EXPECT_EQ(map, (csv_reader::csv_row_map_type{{"old", 7}, {"x", 2}, {"y", 1}}));
}

}  // namespace
