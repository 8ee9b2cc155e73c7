// The script runtime of compiled_script: the value model with its reference-count table, arrays and
// argument lists, callable objects, the script error type, the builtins and the program's start-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace js {

// The script error, thrown by value. The texts are not copied: every thrower passes literals.
class js_exception {
public:
    js_exception(const char* message, const char* file, std::int32_t line);

    const char* get_message() const;
    const char* get_file() const;
    std::int32_t get_line() const;

    const char* message;
    const char* file;
    std::int32_t line;
};

}  // namespace js

// The type code of a value. The underlying type is fixed so that any 32-bit code can be held.
enum value_type : std::int32_t {
    string_type = 0,
    int_type = 1,
    double_type = 2,
    char_type = 3,
    null_type = 4,
    undefined_type = 5,
    object_type = 6,
};

class value;
class callable;

// The key order of element maps: the left operand's type chooses the rule.
struct value_less {
    bool operator()(const value& left, const value& right) const;
};

union value_scalar {
    std::int32_t int_value;
    double double_value;
    char char_value;
};

class value {
public:
    using element_map = std::map<value, value, value_less>;
    using property_map = std::map<std::string, value>;

    value();
    explicit value(const std::string& text);
    explicit value(std::int32_t number);
    explicit value(value* object);
    value(const value& source);
    value& operator=(const value& source);
    virtual ~value();

    std::string to_string();
    value& element_at(const value& key);
    // The "length" property, created as the int value 0 when missing.
    value& length_property();

    // The scalar read as each member, through a byte copy so that no other member than the one
    // last written is ever read.
    std::int32_t scalar_int() const;
    double scalar_double() const;
    char scalar_char() const;

    std::string spare_text;
    std::unique_ptr<element_map> elements;
    value* target = nullptr;
    std::string class_name;
    value_scalar scalar;
    std::string text;
    value_type type = undefined_type;
    std::unique_ptr<callable> function;
    std::unique_ptr<property_map> properties;
};

// The reference-count table of object targets. It holds addresses only and never destroys an object.
extern std::map<value*, std::uint32_t> ref_counts;

// Destroys every object left in ref_counts, once each, and empties the table.
void release_objects();

// A value that owns a list of further values; its value part is a String holding its name.
class array : public value {
public:
    explicit array(const char* name);
    array(const array&) = delete;
    array& operator=(const array&) = delete;
    ~array() override;

    void push(value* item);

    std::vector<value*> items;
};

// The arguments of a call. The list borrows its values and never frees them.
class arg_list {
public:
    void push(value* item);
    // Throws js::js_exception for an index beyond the list or a null item: a builtin called with
    // too few arguments.
    value* get(std::size_t index) const;
    std::size_t size() const;
    value* get_or_null(const unsigned& index) const;

    std::vector<value*> items;
};

// "%d" repeated count times: the format that tells make_args how many values to take.
std::string arg_format(unsigned count);

// Builds a list from the given pointers: every character of format other than '%' takes the next
// one, and the list never takes more pointers than were given.
arg_list* make_args_from(const char* format, value* const* values, std::size_t count);

template <class... Values>
arg_list* make_args(const char* format, Values... values) {
    static_assert((std::is_convertible_v<Values, value*> && ...), "make_args takes value pointers");
    value* const given[] = {static_cast<value*>(values)..., nullptr};
    return make_args_from(format, given, sizeof...(Values));
}

// The shape of every builtin: an argument list in, a value out.
using builtin_function = value (*)(arg_list* args);

// The base of the runtime's function objects.
class callable {
public:
    callable();
    virtual ~callable();
    virtual value call(arg_list* args);
    // A new object the caller owns, or null.
    virtual callable* clone();

    std::vector<std::string> string_list_1;
    std::vector<std::string> string_list_2;
    std::string text;
    std::int32_t number = 0;
};

// The script compiled into the program.
class script : public callable {
public:
    value call(arg_list* args) override;
    callable* clone() override;
};

extern script the_script;

namespace js {

// The builtins a script reaches by name; eval belongs to the expression engine.
value read_file(arg_list* args);
value write_file(arg_list* args);
value split(arg_list* args);
value parseInt(arg_list* args);
value print(arg_list* args);
value print2(arg_list* args);
value exit(arg_list* args);
value input(arg_list* args);

struct builtin_entry {
    const char* name;
    builtin_function function;
    int arity;
};

// The runtime's builtins in their order of registration; eval, registered last, is the engine's.
inline constexpr std::array<builtin_entry, 8> runtime_builtins{{
    {"read_file", read_file, 1},
    {"write_file", write_file, 2},
    {"split", split, 2},
    {"parseInt", parseInt, 1},
    {"print", print, 1},
    {"print2", print2, 1},
    {"exit", exit, 1},
    {"input", input, 1},
}};

// The number in a text as parseInt and exit read it: leading white space, an optional sign and
// decimal digits, accumulated modulo 2 to the 32 and negated after a minus sign.
std::int32_t parse_int(const std::string& text);

// Standard output of a run: print, print2, input and the error report write through these, so that
// the system's reason of the write or flush that made the stream fail is kept for the run's end.
void write_output(std::string_view text);
void flush_output();
// That reason (0 if none is known), which is then forgotten, so that the next run starts afresh.
int take_output_error();

// The body of main: builds the "argv" array, calls body with it, reports an exception on the
// console, sweeps ref_counts and flushes standard output. Returns the exit code: 1 after a
// reported exception or when standard output has failed (reported on standard error), else 0.
int run_program(int argc, char** argv, callable& body);

}  // namespace js
