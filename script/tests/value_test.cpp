// Tests of the value model: text conversion, key order, reference counting with the end-of-run sweep,
// copying, assignment and element access.
#include <cfloat>
#include <climits>
#include <functional>
#include <tuple>

#include "runtime_fixture.h"

namespace {

// Builds a value whose type has no constructor of its own (double, char, null) by setting the type
// and letting fill write the matching scalar member.
value make_typed(value_type type, const std::function<void(value_scalar&)>& fill) {
    value result;
    result.type = type;
    fill(result.scalar);
    return result;
}

// Stores an object reference to target under key, made in place so that it stays uncounted.
value& hold_reference(value& holder, std::int32_t key, value* target) {
    // If key already exists, emplace leaves the old element in place and returns it; otherwise the
    // element is constructed directly from target, with no copy or assignment in between.
    return holder.elements
        ->emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(target))
        .first->second;
}

struct to_string_case {
    const char* name;
    std::function<value()> make;
    std::string text;
};

void PrintTo(const to_string_case& c, std::ostream* out) { *out << c.name; }

class to_string_test : public runtime_test, public testing::WithParamInterface<to_string_case> {};

// The first to_string call is expected to turn the subject into a string value with that text and
// its class name unchanged, so the second call formats a string and must give the same text.
TEST_P(to_string_test, FormatsByTypeAndTurnsTheValueIntoAString) {
    value subject = GetParam().make();
    const std::string class_name = subject.class_name;
    EXPECT_EQ(subject.to_string(), GetParam().text);
    EXPECT_EQ(subject.type, string_type);
    EXPECT_EQ(subject.text, GetParam().text);
    EXPECT_EQ(subject.class_name, class_name);
    EXPECT_EQ(subject.to_string(), GetParam().text);
}

// The expected text of the reference case holds all 300 characters, so the class name must come
// through whole.
const std::string long_class_name(300, 'K');

INSTANTIATE_TEST_SUITE_P(
    value_model, to_string_test,
    testing::Values(
        to_string_case{"undefined", [] { return value(); }, "undefined"},
        to_string_case{"empty_string", [] { return value(std::string()); }, ""},
        to_string_case{"string_with_zero_byte", [] { return value(std::string("a\0b", 3)); },
                       std::string("a\0b", 3)},
        to_string_case{"negative_int", [] { return value(-5); }, "-5"},
        to_string_case{"smallest_int", [] { return value(INT_MIN); }, "-2147483648"},
        to_string_case{"double", [] { return make_typed(double_type, [](value_scalar& s) { s.double_value = 1.5; }); },
                       "1.500000"},
        to_string_case{"char", [] { return make_typed(char_type, [](value_scalar& s) { s.char_value = 'x'; }); }, "x"},
        to_string_case{"zero_char", [] { return make_typed(char_type, [](value_scalar& s) { s.char_value = 0; }); },
                       ""},
        to_string_case{"null", [] { return make_typed(null_type, [](value_scalar&) {}); }, "null"},
        to_string_case{"unknown_type_code",
                       [] {
                           // Type code 9 matches none of the named types; the expected text is the
                           // string the value was built with, so to_string keeps the existing text
                           // for such a code.
                           value v(std::string("kept"));
                           v.type = static_cast<value_type>(9);
                           return v;
                       },
                       "kept"},
        to_string_case{"reference_to_int",
                       [] {
                           // A reference formats as "[object " plus the class name of its target,
                           // here "int" for the int 7.
                           value reference(new value(7));
                           return reference;
                       },
                       "[object int]"},
        to_string_case{"reference_to_long_class_name",
                       [] {
                           value* object = new value();
                           object->class_name = long_class_name;
                           return value(object);
                       },
                       "[object " + long_class_name + "]"}),
    [](const testing::TestParamInfo<to_string_case>& info) { return std::string(info.param.name); });

// -DBL_MAX has 309 digits before the point; with the sign and the six decimals of ".000000" that
// is 1 + 309 + 7 = 317 characters, so the whole number is printed without an exponent.
TEST_F(runtime_test, LargestDoubleIsFormattedWhole) {
    value subject = make_typed(double_type, [](value_scalar& s) { s.double_value = -DBL_MAX; });
    const std::string text = subject.to_string();
    EXPECT_EQ(text.size(), 317u);
    EXPECT_EQ(text.substr(0, 18), "-17976931348623157");
    EXPECT_EQ(text.substr(text.size() - 7), ".000000");
}

// A default value is undefined, with both maps already allocated and empty and the scalar reading
// 0, so code may dereference elements and properties at once.
TEST_F(runtime_test, ConstructorsStartFromDefinedFields) {
    const value undefined;
    EXPECT_EQ(undefined.type, undefined_type);
    EXPECT_EQ(undefined.class_name, "undefined");
    EXPECT_EQ(undefined.text, "undefined");
    EXPECT_EQ(undefined.scalar_double(), 0.0);
    EXPECT_EQ(undefined.target, nullptr);
    EXPECT_EQ(undefined.function, nullptr);
    EXPECT_TRUE(undefined.elements->empty());
    EXPECT_TRUE(undefined.properties->empty());

    const value string(std::string("s"));
    EXPECT_EQ(string.class_name, "String");
    EXPECT_EQ(string.scalar_double(), 0.0);

    const value number(-5);
    EXPECT_EQ(number.type, int_type);
    // Unlike an undefined value, an int starts with empty text.
    EXPECT_EQ(number.text, "");
    EXPECT_EQ(number.scalar_int(), -5);
}

struct order_case {
    const char* name;
    std::function<value()> left;
    std::function<value()> right;
    bool left_first;
    bool right_first;
};

void PrintTo(const order_case& c, std::ostream* out) { *out << c.name; }

class value_less_test : public runtime_test, public testing::WithParamInterface<order_case> {};

// Each pair is compared both ways: two false results mean the order treats the operands as equal,
// and the left operand's type decides which rule applies.
TEST_P(value_less_test, OrdersByTheLeftOperandsRule) {
    const value left = GetParam().left();
    const value right = GetParam().right();
    EXPECT_EQ(value_less()(left, right), GetParam().left_first);
    EXPECT_EQ(value_less()(right, left), GetParam().right_first);
}

// The target that both references of one case share.
value* shared_target = nullptr;

// prefix_first shows a shorter prefix sorts first, and bytes_unsigned shows byte 0xFF sorting
// after 'a', so bytes compare as unsigned; values with type code 9 are never less than one
// another, whatever their scalars.
INSTANTIATE_TEST_SUITE_P(
    value_model, value_less_test,
    testing::Values(
        order_case{"strings", [] { return value(std::string("a")); }, [] { return value(std::string("b")); }, true,
                   false},
        order_case{"prefix_first", [] { return value(std::string("ab")); }, [] { return value(std::string("a")); },
                   false, true},
        order_case{"bytes_unsigned", [] { return value(std::string("\xff")); }, [] { return value(std::string("a")); },
                   false, true},
        order_case{"ints_signed", [] { return value(-1); }, [] { return value(1); }, true, false},
        order_case{"equal_ints", [] { return value(2); }, [] { return value(2); }, false, false},
        order_case{"undefined_values", [] { return value(); }, [] { return value(); }, false, false},
        order_case{"doubles",
                   [] { return make_typed(double_type, [](value_scalar& s) { s.double_value = 1.0; }); },
                   [] { return make_typed(double_type, [](value_scalar& s) { s.double_value = 2.0; }); }, true, false},
        order_case{"references_to_one_target",
                   [] {
                       // The test calls left() before right(), so this builder allocates the
                       // target that the right builder then refers to.
                       shared_target = new value();
                       value reference(shared_target);
                       return reference;
                   },
                   [] {
                       value reference(shared_target);
                       return reference;
                   },
                   false, false},
        order_case{"unknown_type_code",
                   [] {
                       value v(1);
                       v.type = static_cast<value_type>(9);
                       return v;
                   },
                   [] {
                       value v(2);
                       v.type = static_cast<value_type>(9);
                       return v;
                   },
                   false, false}),
    [](const testing::TestParamInfo<order_case>& info) { return std::string(info.param.name); });

// ---- Reference counts and the sweep ----

TEST_F(runtime_test, DestroyedReferenceRegistersItsTargetForTheSweep) {
    // tracked_value records its own destruction, so the test can see when the sweep deletes it.
    auto* object = new tracked_value(1);
    { value reference(object); }
    // Building a reference from a bare pointer does not count it, and destroying that reference
    // puts the target in the table with count 0 instead of deleting it; only release_objects
    // deletes it.
    ASSERT_EQ(ref_counts.count(object), 1u);
    EXPECT_EQ(ref_counts[object], 0u);
    EXPECT_EQ(destructions[object], 0);
    release_objects();
    EXPECT_EQ(destructions[object], 1);
    EXPECT_TRUE(ref_counts.empty());
}

TEST_F(runtime_test, ReleaseDecrementsOrDestroysByCount) {
    auto* shared = new tracked_value(1);
    auto* last = new tracked_value(2);
    // With preset counts, destroying a reference lowers 3 to 2 and keeps the object, while a count
    // of 1 removes the entry and deletes the object at once.
    ref_counts[shared] = 3;
    ref_counts[last] = 1;
    { value reference(shared); }
    { value reference(last); }
    EXPECT_EQ(ref_counts[shared], 2u);
    EXPECT_EQ(destructions[shared], 0);
    EXPECT_EQ(ref_counts.count(last), 0u);
    EXPECT_EQ(destructions[last], 1);
}

TEST_F(runtime_test, SweepOfEmptyTableDoesNothing) {
    release_objects();
    EXPECT_TRUE(ref_counts.empty());
}

// Objects referring to one another in a ring, with counts 0, 1 and 2, one referring to itself, and
// one that enters the table only while the sweep runs.
TEST_F(runtime_test, SweepDestroysEveryObjectOnceWhileDestructorsChangeTheTable) {
    // The references form the ring first→second→third→first, plus third→third and second→late;
    // late is not in the table and enters it only when second's elements are destroyed during the
    // sweep.
    auto* first = new tracked_value(1);
    auto* second = new tracked_value(2);
    auto* third = new tracked_value(3);
    auto* late = new tracked_value(4);
    hold_reference(*first, 0, second);
    hold_reference(*second, 0, third);
    hold_reference(*third, 0, first);
    hold_reference(*third, 1, third);
    hold_reference(*second, 1, late);
    ref_counts[first] = 0;
    ref_counts[second] = 1;
    ref_counts[third] = 2;

    // The sweep must cope with entries added and removed by the destructors it triggers and still
    // delete each object exactly once.
    release_objects();

    EXPECT_TRUE(ref_counts.empty());
    for (const value* object : {first, second, third, late}) {
        EXPECT_EQ(destructions[object], 1);
    }
}

// ---- Copying ----

TEST_F(runtime_test, CopyOfStringOwnsItsMaps) {
    // Writing an element and a property into the copy leaves the source's maps empty, so a copy
    // has its own maps, not shared ones.
    value source(std::string("text"));
    value copy(source);
    copy.element_at(value(0)) = value(std::string("added"));
    (*copy.properties)["name"] = value(1);
    EXPECT_EQ(copy.text, "text");
    EXPECT_EQ(copy.class_name, "String");
    EXPECT_TRUE(source.elements->empty());
    EXPECT_TRUE(source.properties->empty());
}

// Copying a reference gives the copy a fresh target with the same type, scalar, class name and
// properties, not entered in the table; element_at on the copy writes into that new target and
// leaves the original's elements alone.
TEST_F(runtime_test, CopyOfReferenceGetsItsOwnUncountedTarget) {
    auto* object = new value(5);
    (*object->properties)["p"] = value(std::string("q"));
    value source(object);
    {
        value copy(source);
        ASSERT_NE(copy.target, nullptr);
        EXPECT_NE(copy.target, object);
        EXPECT_EQ(copy.target->type, int_type);
        EXPECT_EQ(copy.target->scalar_int(), 5);
        EXPECT_EQ(copy.target->class_name, "int");
        EXPECT_EQ((*copy.target->properties)["p"].text, "q");
        EXPECT_EQ(ref_counts.count(copy.target), 0u);
        copy.element_at(value(0));
        EXPECT_TRUE(object->elements->empty());
    }
    // After the copy is destroyed, the table holds exactly one entry while the source is still
    // alive.
    EXPECT_EQ(ref_counts.size(), 1u);
}

// A copy gets a clone of the function: a different object, still a script, with the same number; a
// value without a function copies as one without.
TEST_F(runtime_test, CopyClonesTheFunctionWithItsNumber) {
    value source;
    source.function = std::make_unique<script>();
    source.function->number = 42;
    const value copy(source);
    ASSERT_NE(copy.function, nullptr);
    EXPECT_NE(copy.function.get(), source.function.get());
    EXPECT_NE(dynamic_cast<script*>(copy.function.get()), nullptr);
    EXPECT_EQ(copy.function->number, 42);
    const value plain;
    EXPECT_EQ(value(plain).function, nullptr);
}

// ---- Assignment ----

TEST_F(runtime_test, AssignmentOfIntTakesFieldsAndCountsNothing) {
    // Assigning a plain int copies type, class name, scalar and text, clears the target and enters
    // nothing into the table.
    value receiver;
    receiver = value(9);
    EXPECT_EQ(receiver.type, int_type);
    EXPECT_EQ(receiver.class_name, "int");
    EXPECT_EQ(receiver.scalar_int(), 9);
    EXPECT_EQ(receiver.text, "");
    EXPECT_EQ(receiver.target, nullptr);
    EXPECT_TRUE(ref_counts.empty());
}

// The receiver keeps the same map objects, shown by the unchanged pointers, but their old entries
// are replaced by copies of the source's, and the source's maps keep their entries.
TEST_F(runtime_test, AssignmentReplacesTheEntriesOfTheReceiversOwnMaps) {
    value receiver;
    receiver.element_at(value(1)) = value(std::string("old element"));
    (*receiver.properties)["old"] = value(1);
    const value::element_map* elements = receiver.elements.get();
    const value::property_map* properties = receiver.properties.get();
    value source(std::string("source"));
    source.element_at(value(2)) = value(std::string("new element"));
    (*source.properties)["new"] = value(2);

    receiver = source;
    EXPECT_EQ(receiver.elements.get(), elements);
    EXPECT_EQ(receiver.properties.get(), properties);
    ASSERT_EQ(receiver.elements->size(), 1u);
    EXPECT_EQ(receiver.elements->begin()->first.scalar_int(), 2);
    EXPECT_EQ(receiver.elements->begin()->second.text, "new element");
    EXPECT_EQ(receiver.properties->count("old"), 0u);
    EXPECT_EQ(receiver.properties->at("new").scalar_int(), 2);
    EXPECT_EQ(source.elements->size(), 1u);
    EXPECT_EQ(source.properties->count("new"), 1u);
}

// Assigning a reference makes the receiver's target counted with 1; replacing it with an int drops
// the count to 0 and removes the entry, while a target counted 2 only falls to 1 and survives.
TEST_F(runtime_test, AssignmentReleasesTheOldTargetByItsCount) {
    value receiver;
    receiver = value(new value(1));
    value* counted = receiver.target;
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(ref_counts[counted], 1u);
    EXPECT_EQ(receiver.target->class_name, "int");

    receiver = value(2);
    EXPECT_EQ(receiver.target, nullptr);
    EXPECT_EQ(ref_counts.count(counted), 0u);

    auto* shared = new tracked_value(3);
    ref_counts[shared] = 2;
    value holder(shared);
    holder = value();
    EXPECT_EQ(ref_counts[shared], 1u);
    EXPECT_EQ(destructions[shared], 0);
}

// A target that was never counted is deleted during the assignment itself, not left for the sweep.
TEST_F(runtime_test, AssignmentDeletesAnUncountedTargetAtOnce) {
    auto* object = new tracked_value(1);
    value holder(object);
    holder = value();
    EXPECT_EQ(destructions[object], 1);
    EXPECT_TRUE(ref_counts.empty());
}

// The source lives where the assignment releases: the value itself, its target, its own maps.
TEST_F(runtime_test, AssignmentFromInsideItselfUsesNothingReleased) {
    // Self-assignment through an alias keeps the target and its text.
    value self(new value(std::string("object")));
    const value& alias = self;
    self = alias;
    ASSERT_NE(self.target, nullptr);
    EXPECT_EQ(self.target->text, "object");

    value from_target;
    from_target = value(new value(std::string("inner")));
    from_target.target->element_at(value(0)) = value(std::string("element"));
    // The source is the receiver's own target, which this assignment releases; the result still
    // gets its text, its element and no target.
    from_target = *from_target.target;
    EXPECT_EQ(from_target.text, "inner");
    EXPECT_EQ(from_target.target, nullptr);
    EXPECT_EQ((*from_target.elements)[value(0)].text, "element");

    value from_element(std::string("outer"));
    from_element.element_at(value(0)) = value(std::string("element"));
    // The source is an element of the receiver's own map; the receiver ends with that element's
    // text and that element's empty elements.
    from_element = (*from_element.elements)[value(0)];
    EXPECT_EQ(from_element.text, "element");
    EXPECT_TRUE(from_element.elements->empty());

    value from_target_element;
    from_target_element = value(new value(0));
    // element_at on a reference writes into the target's elements, which is where the next line
    // reads the source from.
    from_target_element.element_at(value(0)) = value(new value(std::string("deep")));
    from_target_element = (*from_target_element.target->elements)[value(0)];
    ASSERT_NE(from_target_element.target, nullptr);
    EXPECT_EQ(from_target_element.target->text, "deep");
}

// replaced tells whether the receiver's old function should be destroyed; clone_is_script tells
// whether the receiver should end with a script clone or with no function.
struct function_assignment_case {
    const char* name;
    std::function<std::unique_ptr<callable>()> source_function;
    bool replaced;
    bool clone_is_script;
};

void PrintTo(const function_assignment_case& c, std::ostream* out) { *out << c.name; }

class function_assignment_test : public runtime_test, public testing::WithParamInterface<function_assignment_case> {};

// A source function replaces the receiver's and releases it, even when its clone is null; a source
// without a function leaves the receiver's in place.
TEST_P(function_assignment_test, ReplacesTheFunctionOnlyWhenTheSourceHasOne) {
    value receiver;
    // tracked_callable records its destruction, which shows whether the assignment released the
    // old function.
    auto* old_function = new tracked_callable();
    receiver.function.reset(old_function);
    value source;
    source.function = GetParam().source_function();

    receiver = source;
    EXPECT_EQ(destructions[old_function], GetParam().replaced ? 1 : 0);
    if (!GetParam().replaced) {
        EXPECT_EQ(receiver.function.get(), old_function);
    } else if (GetParam().clone_is_script) {
        ASSERT_NE(dynamic_cast<script*>(receiver.function.get()), nullptr);
        EXPECT_NE(receiver.function.get(), source.function.get());
        EXPECT_EQ(receiver.function->number, 7);
    } else {
        EXPECT_EQ(receiver.function, nullptr);
    }
}

// clone_is_null uses a plain callable, whose clone leaves the receiver with no function; the
// script case expects its number 7 on the receiver's clone.
INSTANTIATE_TEST_SUITE_P(
    value_model, function_assignment_test,
    testing::Values(
        function_assignment_case{"script",
                                 [] {
                                     auto function = std::make_unique<script>();
                                     function->number = 7;
                                     return std::unique_ptr<callable>(std::move(function));
                                 },
                                 true, true},
        function_assignment_case{"clone_is_null", [] { return std::make_unique<callable>(); }, true, false},
        function_assignment_case{"no_function", [] { return std::unique_ptr<callable>(); }, false, false}),
    [](const testing::TestParamInfo<function_assignment_case>& info) { return std::string(info.param.name); });

// ---- Element access ----

TEST_F(runtime_test, ElementAtCountsNewKeysOnly) {
    // On a reference, element_at works on the target: a new key adds an undefined element and sets
    // the target's "length" property to int 1, while looking up an existing key returns the same
    // element and leaves the length at 1.
    value reference(new value(0));
    value& element = reference.element_at(value(std::string("k")));
    EXPECT_EQ(element.type, undefined_type);
    value& length = (*reference.target->properties)["length"];
    EXPECT_EQ(length.type, int_type);
    EXPECT_EQ(length.scalar_int(), 1);
    EXPECT_EQ(&reference.element_at(value(std::string("k"))), &element);
    EXPECT_EQ(length.scalar_int(), 1);
}

// The key is the target's own length entry; each call inserts under the length's current value (0,
// 1, 2 here) before raising it, so the loop fills keys 0 to 2 in order and leaves the length at 3.
TEST_F(runtime_test, ElementAtWithTheLengthEntryAsKeyInsertsSuccessiveKeys) {
    value reference(new value(0));
    value* object = reference.target;
    for (int call = 0; call < 3; ++call) {
        reference.element_at(object->length_property()) = value(call * 10);
    }
    ASSERT_EQ(object->elements->size(), 3u);
    int key = 0;
    for (const auto& [element_key, element] : *object->elements) {
        EXPECT_EQ(element_key.scalar_int(), key);
        EXPECT_EQ(element.scalar_int(), key * 10);
        ++key;
    }
    EXPECT_EQ(object->length_property().scalar_int(), 3);
}

// With "length" set to undefined, element_at raises only its scalar, from 0 to 1, and leaves its
// type and its text "undefined" as they were.
TEST_F(runtime_test, ElementAtCountsInTheScalarOfAnUndefinedLength) {
    value reference(new value(0));
    (*reference.target->properties)["length"] = value();
    reference.element_at(value(0));
    const value& length = (*reference.target->properties)["length"];
    EXPECT_EQ(length.type, undefined_type);
    EXPECT_EQ(length.text, "undefined");
    EXPECT_EQ(length.scalar_int(), 1);
}

}  // namespace
