// Tests of arrays, argument lists with make_args and arg_format, and the callables.
#include "quoted_text.h"
#include "runtime_fixture.h"

namespace {

// Tests of the argument plumbing and the runtime's owning types: arg_format's repeated "%d",
// make_args_from taking one pointer per character other than '%' up to the given count, arg_list's
// throwing get beside its null-giving get_or_null, arrays as String values that delete their
// items, and the callables' defaults. The tests checking destruction read the fixture's
// destructions count per address. The compiled script is called twice, with and without argv, and
// must print one line per call and leave ref_counts empty.
struct format_case {
    unsigned count;
    const char* format;
};

// Parameter cases are printed by their count alone, so a failing case is named by it.
std::ostream& operator<<(std::ostream& out, const format_case& c) { return out << c.count; }

class arg_format_test : public testing::TestWithParam<format_case> {};

TEST_P(arg_format_test, RepeatsThePercentDForEachValue) {
    EXPECT_EQ(arg_format(GetParam().count), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(args, arg_format_test,
                         testing::Values(format_case{0, ""}, format_case{1, "%d"}, format_case{3, "%d%d%d"}));

struct make_args_case {
    const char* format;
    // How many of the three pointers make_args_from may take; the loop stops once this many are
    // taken.
    std::size_t given;
    std::size_t taken;
};

std::ostream& operator<<(std::ostream& out, const make_args_case& c) {
    return out << quoted_text(c.format) << " with " << c.given;
}

class make_args_test : public testing::TestWithParam<make_args_case> {};

// Every character but '%' takes the next pointer, never beyond those given.
TEST_P(make_args_test, TakesOnePointerPerCharacterOtherThanPercent) {
    value first, second, third;
    value* const given[] = {&first, &second, &third};
    const std::unique_ptr<arg_list> list(make_args_from(GetParam().format, given, GetParam().given));
    ASSERT_EQ(list->size(), GetParam().taken);
    for (std::size_t index = 0; index < list->size(); ++index) {
        EXPECT_EQ(list->get(index), given[index]);
    }
}

// Traced: "%%" takes nothing, "xy" takes both pointers since any other character counts, "%d%d%d"
// with 1 given stops after the first 'd', and "%d" with 3 given has only one taking character.
INSTANTIATE_TEST_SUITE_P(args, make_args_test,
                         testing::Values(make_args_case{"", 0, 0}, make_args_case{"%d%d", 2, 2},
                                         make_args_case{"%%", 2, 0}, make_args_case{"xy", 2, 2},
                                         make_args_case{"%d%d%d", 1, 1}, make_args_case{"%d", 3, 1}));

TEST(make_args, TakesTheGivenPointersInOrderAndNoMore) {
    value first;
    array second("second");
    // make_args appends a nullptr after the given pointers but passes only their count, so that
    // sentinel is never taken.
    const std::unique_ptr<arg_list> pair(make_args(arg_format(2).c_str(), &first, &second));
    ASSERT_EQ(pair->size(), 2u);
    EXPECT_EQ(pair->get(0), &first);
    EXPECT_EQ(pair->get(1), &second);

    const std::unique_ptr<arg_list> short_of_format(make_args(arg_format(3).c_str(), &first));
    EXPECT_EQ(short_of_format->size(), 1u);

    const std::unique_ptr<arg_list> none(make_args(arg_format(0).c_str()));
    EXPECT_EQ(none->size(), 0u);
    // An empty list still answers get_or_null with null instead of throwing.
    EXPECT_EQ(none->get_or_null(0), nullptr);
}

TEST(arg_list, GetOrNullGivesNullFromTheSizeOn) {
    value first, second;
    arg_list list;
    list.push(&first);
    list.push(&second);
    EXPECT_EQ(list.get_or_null(1), &second);
    EXPECT_EQ(list.get_or_null(2), nullptr);
    // The index is beyond the size of 2, so null comes back.
    EXPECT_EQ(list.get_or_null(4000000000u), nullptr);
}

TEST(arg_list, GetOfAMissingArgumentThrowsAScriptError) {
    value first;
    arg_list list;
    list.push(&first);
    list.push(nullptr);
    // Index 1 holds a pushed null and index 2 is past the end: get throws the same script error
    // for both.
    for (std::size_t index : {1u, 2u}) {
        try {
            list.get(index);
            ADD_FAILURE() << "no exception for index " << index;
        } catch (const js::js_exception& error) {
            EXPECT_STREQ(error.get_message(), "missing argument...");
            EXPECT_STREQ(error.get_file(), "js");
        }
    }
}

TEST_F(runtime_test, ArrayIsAStringOwningItsItems) {
    auto* first = new tracked_value(1);
    auto* second = new tracked_value(std::string("two"));
    {
        array named("argv");
        EXPECT_EQ(named.type, string_type);
        EXPECT_EQ(named.class_name, "String");
        named.push(first);
        // A null item is allowed, since deleting a null pointer does nothing.
        named.push(nullptr);
        named.push(second);
        // to_string of a String keeps its text, so the array reads as its name.
        EXPECT_EQ(named.to_string(), "argv");
    }
    EXPECT_EQ(destructions[first], 1);
    EXPECT_EQ(destructions[second], 1);
}

TEST_F(runtime_test, ArrayDeletedThroughAValuePointerDeletesItsItems) {
    auto* item = new tracked_value(1);
    auto* inner = new array("inner");
    inner->push(item);
    // ~value is virtual, so deleting through value* runs ~array, which deletes inner, whose own
    // destructor deletes item.
    value* outer = new array("outer");
    static_cast<array*>(outer)->push(inner);
    delete outer;
    EXPECT_EQ(destructions[item], 1);
}

TEST_F(runtime_test, PlainCallableReturnsUndefinedAndClonesToNull) {
    callable plain;
    testing::internal::CaptureStdout();
    value result = plain.call(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result.type, undefined_type);
    EXPECT_EQ(std::unique_ptr<callable>(plain.clone()), nullptr);
}

TEST_F(runtime_test, ScriptClonesToAFreshScript) {
    script original;
    original.number = 5;
    const std::unique_ptr<callable> copy(original.clone());
    ASSERT_NE(dynamic_cast<script*>(copy.get()), nullptr);
    EXPECT_NE(copy.get(), &original);
    // The fresh script must not carry the original's number 5.
    EXPECT_EQ(copy->number, 0);
}

TEST_F(runtime_test, DeletingThroughTheBaseRunsTheDerivedDestructor) {
    callable* object = new tracked_callable();
    delete object;
    EXPECT_EQ(destructions[object], 1);
}

TEST_F(runtime_test, CompiledScriptPrintsHelloOncePerCallWithoutReadingItsArguments) {
    array arguments("argv");
    arguments.push(new value(std::string("program")));
    const std::unique_ptr<arg_list> with_argv(make_args(arg_format(1).c_str(), &arguments));
    const std::unique_ptr<arg_list> empty(make_args(arg_format(0).c_str()));

    testing::internal::CaptureStdout();
    value first = the_script.call(with_argv.get());
    value second = the_script.call(empty.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hello, World!\nHello, World!\n");
    for (value* result : {&first, &second}) {
        EXPECT_EQ(result->type, undefined_type);
        EXPECT_EQ(result->text, "undefined");
    }
    EXPECT_EQ(arguments.items[0]->type, string_type);
    // Neither call may leave an object entry for the end-of-run sweep.
    EXPECT_TRUE(ref_counts.empty());
}

}  // namespace
