#pragma once
// Value: the untyped data that travels in event payloads, participant entries and replies.
//
// A Value is nothing, a boolean, a number, a text, a list, a record (fields in insertion order)
// or a reference to a live object. Lists and records are copied with the value; live objects
// (connections, streams, cameras, windows, participant maps) stay shared references, so
// receivers see the same object the sender holds.
//
// Reading a field that is absent, or reading a field of something that is not a record, yields
// nothing. Nothing compares unequal to every text, and an empty record differs from nothing.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace quillo {

// Base of everything a Value can hold by reference.
class Object {
public:
    virtual ~Object() = default;
};

class Value;
using List = std::vector<Value>;

// Named fields in the order they were first set. Small records are the rule, so lookup is a
// linear scan; setting an existing field keeps its position.
class Record {
public:
    Record() = default;
    Record(std::initializer_list<std::pair<std::string, Value>> fields);

    const Value& operator[](std::string_view name) const;
    bool has(std::string_view name) const;
    // Replaces the field of that name in place, or adds it at the end; the name is copied only
    // when the field is new.
    void set(std::string_view name, Value value);
    // Adds a field without looking for one of that name: for building large records from
    // input whose names the caller has already made unique.
    void append(std::string name, Value value);
    // The same, with the field's value built in place from `args` (a Value constructor's
    // arguments); returns it, for filling a nested record or list where it stays.
    template <typename... Args> Value& emplace(std::string_view name, Args&&... args);
    bool remove(std::string_view name);
    void reserve(std::size_t fields);

    using Field = std::pair<std::string, Value>;
    using const_iterator = std::vector<Field>::const_iterator;

    // Defined after Value, which must be complete for them.
    std::size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;

    bool operator==(const Record& other) const;

private:
    std::vector<Field> m_fields;
};

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) { }
    Value(bool b)
        : m_data(b)
    {
    }
    Value(int n)
        : m_data(static_cast<double>(n))
    {
    }
    Value(long n)
        : m_data(static_cast<double>(n))
    {
    }
    Value(long long n)
        : m_data(static_cast<double>(n))
    {
    }
    Value(unsigned n)
        : m_data(static_cast<double>(n))
    {
    }
    Value(double n)
        : m_data(n)
    {
    }
    Value(const char* text)
        : m_data(std::in_place_type<std::string>, text)
    {
    }
    Value(std::string_view text)
        : m_data(std::in_place_type<std::string>, text)
    {
    }
    Value(std::string text)
        : m_data(std::move(text))
    {
    }
    Value(List list)
        : m_data(std::move(list))
    {
    }
    Value(Record record)
        : m_data(std::move(record))
    {
    }
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<T> object)
        : m_data(std::shared_ptr<Object>(std::move(object)))
    {
    }

    bool isNothing() const { return holds<std::monostate>(); }
    bool isBool() const { return holds<bool>(); }
    bool isNumber() const { return holds<double>(); }
    bool isText() const { return holds<std::string>(); }
    bool isList() const { return holds<List>(); }
    bool isRecord() const { return holds<Record>(); }
    bool isObject() const { return holds<std::shared_ptr<Object>>(); }

    // Exact accessors: a fallback when the value is of another kind.
    bool asBool(bool fallback = false) const;
    double asNumber(double fallback = 0) const;
    const std::string& asText() const; // "" unless a text
    const List& asList() const; // empty unless a list
    const Record& asRecord() const; // empty unless a record
    std::shared_ptr<Object> asObject() const;
    template <typename T> std::shared_ptr<T> as() const { return std::dynamic_pointer_cast<T>(asObject()); }

    // Mutable access; turns the value into an empty list or record first if it is not one.
    List& list();
    Record& record();

    // Loose conversions, the way form-encoded texts are read:
    // toNumber: numbers as they are, texts parsed whole (blank = 0, otherwise NaN unless the
    // whole text is a number), booleans 0/1, nothing and everything else NaN.
    double toNumber() const;
    // toText: texts as they are; integral numbers without a fraction ("12"), other numbers in
    // shortest round-trip form; "true"/"false"; "" for nothing, lists, records and objects.
    std::string toText() const;
    // toFlag: booleans as they are, the text "true", a non-zero number; false otherwise.
    bool toFlag() const;

    // Field of a record (nothing when absent or not a record).
    const Value& operator[](std::string_view name) const;

    bool operator==(const Value& other) const;
    bool operator==(std::string_view text) const { return isText() && asText() == text; }
    bool operator==(const char* text) const { return *this == std::string_view(text); }

private:
    template <typename T> bool holds() const { return std::holds_alternative<T>(m_data); }

    std::variant<std::monostate, bool, double, std::string, List, Record, std::shared_ptr<Object>> m_data;
};

// The value that absent fields read as.
const Value& nothing();

inline std::size_t Record::size() const
{
    return m_fields.size();
}
inline bool Record::empty() const
{
    return m_fields.empty();
}
inline Record::const_iterator Record::begin() const
{
    return m_fields.begin();
}
inline Record::const_iterator Record::end() const
{
    return m_fields.end();
}

template <typename... Args> Value& Record::emplace(std::string_view name, Args&&... args)
{
    return m_fields
        .emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(std::forward<Args>(args)...))
        .second;
}

} // namespace quillo
