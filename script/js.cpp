// The value model of the script runtime: values, their copying and element access, the
// reference-count table with its end-of-run sweep, arrays, argument lists and callables.
#include "js.h"

#include <cstring>
#include <functional>
#include <set>

namespace js {

js_exception::js_exception(const char* message, const char* file, std::int32_t line)
    : message(message), file(file), line(line) {}

const char* js_exception::get_message() const { return message; }
const char* js_exception::get_file() const { return file; }
std::int32_t js_exception::get_line() const { return line; }

}  // namespace js

std::map<value*, std::uint32_t> ref_counts;

namespace {

// While release_objects runs, the objects it has destroyed so far. A destructor that releases one of
// them again (an object reachable from itself) must not enter it in the table a second time.
std::set<const value*>* swept_objects = nullptr;

void destroy_object(value* object) {
    if (swept_objects != nullptr) {
        swept_objects->insert(object);
    }
    delete object;
}

bool already_swept(const value* object) {
    return swept_objects != nullptr && swept_objects->count(object) != 0;
}

// The destructor's release: an object without an entry is registered with count 0 and left to the
// sweep; the last counted reference destroys it.
void release_target(value* object) {
    if (already_swept(object)) {
        return;
    }
    auto entry = ref_counts.try_emplace(object, 0).first;
    if (entry->second == 1) {
        ref_counts.erase(entry);
        destroy_object(object);
    } else if (entry->second > 1) {
        --entry->second;
    }
}

// The assignment's release: an object that was never counted goes at once.
void release_assigned_target(value* object) {
    if (already_swept(object)) {
        return;
    }
    auto entry = ref_counts.find(object);
    if (entry != ref_counts.end()) {
        if (entry->second > 0) {
            --entry->second;
        }
        if (entry->second > 0) {
            return;
        }
        ref_counts.erase(entry);
    }
    destroy_object(object);
}

// A new heap object carrying source's plain fields and copies of its maps, without target or function.
value* copy_target(const value& source) {
    auto copy = std::make_unique<value>();
    copy->type = source.type;
    copy->spare_text = source.spare_text;
    copy->scalar = source.scalar;
    copy->text = source.text;
    copy->class_name = source.class_name;
    *copy->elements = *source.elements;
    *copy->properties = *source.properties;
    return copy.release();
}

std::unique_ptr<callable> clone_function(const std::unique_ptr<callable>& source) {
    if (!source) {
        return nullptr;
    }
    std::unique_ptr<callable> copy(source->clone());
    if (copy) {
        copy->number = source->number;
    }
    return copy;
}

value_scalar zero_scalar() {
    value_scalar scalar;
    std::memset(&scalar, 0, sizeof scalar);
    return scalar;
}

}  // namespace

value::value()
    : elements(std::make_unique<element_map>()),
      class_name("undefined"),
      scalar(zero_scalar()),
      text("undefined"),
      type(undefined_type),
      properties(std::make_unique<property_map>()) {}

value::value(const std::string& text)
    : elements(std::make_unique<element_map>()),
      class_name("String"),
      scalar(zero_scalar()),
      text(text),
      type(string_type),
      properties(std::make_unique<property_map>()) {}

value::value(std::int32_t number)
    : elements(std::make_unique<element_map>()),
      class_name("int"),
      scalar(zero_scalar()),
      type(int_type),
      properties(std::make_unique<property_map>()) {
    scalar.int_value = number;
}

value::value(value* object)
    : elements(std::make_unique<element_map>()),
      target(object),
      class_name(object->class_name),
      scalar(zero_scalar()),
      type(object_type),
      properties(std::make_unique<property_map>()) {}

value::value(const value& source)
    : spare_text(source.spare_text),
      elements(std::make_unique<element_map>(*source.elements)),
      target(source.target != nullptr ? copy_target(*source.target) : nullptr),
      class_name(source.class_name),
      scalar(source.scalar),
      text(source.text),
      type(source.type),
      function(clone_function(source.function)),
      properties(std::make_unique<property_map>(*source.properties)) {}

value& value::operator=(const value& source) {
    // Everything is taken from source before anything of this value is released, because source
    // may be this value itself or live inside its maps or its target.
    auto new_elements = std::make_unique<element_map>(*source.elements);
    auto new_properties = std::make_unique<property_map>(*source.properties);
    std::unique_ptr<value> new_target(source.target != nullptr ? copy_target(*source.target) : nullptr);
    // A source function whose clone is null still replaces this value's function.
    const bool replaces_function = source.function != nullptr;
    std::unique_ptr<callable> new_function = clone_function(source.function);
    std::string new_spare_text = source.spare_text;
    std::string new_text = source.text;
    std::string new_class_name = source.class_name;
    const value_scalar new_scalar = source.scalar;
    const value_type new_type = source.type;

    spare_text.swap(new_spare_text);
    scalar = new_scalar;
    type = new_type;
    text.swap(new_text);
    // The entries are exchanged, not the maps: this value keeps its own map objects.
    elements->swap(*new_elements);
    properties->swap(*new_properties);
    class_name.swap(new_class_name);
    if (new_target) {
        ref_counts[new_target.get()] = 1;
    }
    value* old_target = target;
    target = new_target.release();
    if (replaces_function) {
        function.swap(new_function);
    }

    // The old entries and function go now; the old target is released last, as destroying it may
    // cascade.
    new_elements.reset();
    new_properties.reset();
    new_function.reset();
    if (old_target != nullptr) {
        release_assigned_target(old_target);
    }
    return *this;
}

value::~value() {
    if (target != nullptr) {
        release_target(target);
    }
    function.reset();
    elements.reset();
    properties.reset();
}

std::int32_t value::scalar_int() const {
    std::int32_t number;
    std::memcpy(&number, &scalar, sizeof number);
    return number;
}

double value::scalar_double() const {
    double number;
    std::memcpy(&number, &scalar, sizeof number);
    return number;
}

char value::scalar_char() const {
    char character;
    std::memcpy(&character, &scalar, sizeof character);
    return character;
}

std::string value::to_string() {
    switch (type) {
    case int_type:
        text = std::to_string(scalar_int());
        break;
    case double_type:
        // Built whole: the largest double gives 317 characters.
        text = std::to_string(scalar_double());
        break;
    case char_type: {
        const char character = scalar_char();
        text = character == '\0' ? std::string() : std::string(1, character);
        break;
    }
    case null_type:
        text = "null";
        break;
    case undefined_type:
        text = "undefined";
        break;
    case object_type:
        text = "[object " + class_name + "]";
        break;
    default:
        break;
    }
    type = string_type;
    return text;
}

value& value::element_at(const value& key) {
    // A value without a target stands for itself.
    value& object = target != nullptr ? *target : *this;
    value& length = object.length_property();
    const auto count = static_cast<std::uint32_t>(length.scalar_int());
    value& element = object.elements->try_emplace(key).first->second;
    if (count < object.elements->size()) {
        length.scalar.int_value = static_cast<std::int32_t>(count + 1);
    }
    return element;
}

value& value::length_property() {
    auto entry = properties->find("length");
    if (entry == properties->end()) {
        entry = properties->emplace("length", value(0)).first;
    }
    return entry->second;
}

bool value_less::operator()(const value& left, const value& right) const {
    switch (left.type) {
    case string_type:
        return left.text < right.text;
    case int_type:
    case null_type:
    case undefined_type:
        return left.scalar_int() < right.scalar_int();
    case double_type:
    case char_type:
        return left.scalar_double() < right.scalar_double();
    case object_type:
        return std::less<const value*>()(left.target, right.target);
    default:
        return false;
    }
}

void release_objects() {
    // Destructors run by the sweep look up, add and erase entries, so the walk always takes the
    // table's current first entry and removes it before destroying its object.
    std::set<const value*> swept;
    swept_objects = &swept;
    while (!ref_counts.empty()) {
        auto first = ref_counts.begin();
        value* object = first->first;
        ref_counts.erase(first);
        destroy_object(object);
    }
    swept_objects = nullptr;
}

array::array(const char* name) : value(std::string(name)) {}

array::~array() {
    for (std::size_t index = 0; index < items.size(); ++index) {
        delete items[index];
    }
    items.clear();
}

void array::push(value* item) { items.push_back(item); }

void arg_list::push(value* item) { items.push_back(item); }

value* arg_list::get(std::size_t index) const {
    if (index >= items.size() || items[index] == nullptr) {
        throw js::js_exception("missing argument...", "js", 0);
    }
    return items[index];
}

std::size_t arg_list::size() const { return items.size(); }

value* arg_list::get_or_null(const unsigned& index) const {
    return index < items.size() ? items[index] : nullptr;
}

std::string arg_format(unsigned count) {
    std::string format;
    for (unsigned index = 0; index < count; ++index) {
        format += "%d";
    }
    return format;
}

arg_list* make_args_from(const char* format, value* const* values, std::size_t count) {
    auto list = std::make_unique<arg_list>();
    std::size_t taken = 0;
    for (const char* character = format; *character != '\0' && taken < count; ++character) {
        if (*character != '%') {
            list->push(values[taken++]);
        }
    }
    return list.release();
}

callable::callable() = default;

callable::~callable() = default;

value callable::call(arg_list*) { return value(); }

callable* callable::clone() { return nullptr; }
