/*
 * Implements an untyped value held in a variant, and a record that keeps its fields in a vector
 * searched from the front. Reads that miss, whether by field name or by kind, fall back to shared
 * immutable empties, so lookups can be chained without checks between them. Exact accessors test
 * the held kind before getting it, while the loose conversions go through the kinds in turn and
 * end in NaN, an empty text or false. Mutable access replaces a value of the wrong kind before
 * handing out a reference.
 */
#include "model/Value.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace quillo {

namespace {

const List& emptyList()
{
    // Accessors return references, so the fallback needs static storage; a local would dangle
    // after the return.
    static const List list;
    return list;
}

const Record& emptyRecord()
{
    static const Record record;
    return record;
}

const std::string& emptyText()
{
    static const std::string text;
    return text;
}

bool isBlank(std::string_view s)
{
    for (char c : s) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

const Value& nothing()
{
    static const Value value;
    return value;
}

Record::Record(std::initializer_list<std::pair<std::string, Value>> fields)
{
    // An upper bound: because the fields go through set, a repeated name keeps its first position
    // and takes the last value.
    m_fields.reserve(fields.size());
    for (const auto& [name, value] : fields)
        set(name, value);
}

const Value& Record::operator[](std::string_view name) const
{
    for (const auto& field : m_fields) {
        if (field.first == name)
            return field.second;
    }
    return nothing();
}

bool Record::has(std::string_view name) const
{
    for (const auto& field : m_fields) {
        if (field.first == name)
            return true;
    }
    return false;
}

void Record::set(std::string_view name, Value value)
{
    for (auto& field : m_fields) {
        if (field.first == name) {
            field.second = std::move(value);
            return;
        }
    }
    // Growing the vector may reallocate it, which invalidates references obtained earlier from
    // operator[].
    m_fields.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(std::move(value)));
}

void Record::append(std::string name, Value value)
{
    // Were a name repeated here, operator[] would find the first entry and remove would erase just
    // that one.
    m_fields.emplace_back(std::move(name), std::move(value));
}

void Record::reserve(std::size_t fields)
{
    m_fields.reserve(fields);
}

bool Record::remove(std::string_view name)
{
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        if (it->first == name) {
            m_fields.erase(it);
            return true;
        }
    }
    return false;
}

bool Record::operator==(const Record& other) const
{
    // Compares position by position, so {a, b} and {b, a} with the same values are unequal.
    return m_fields == other.m_fields;
}

bool Value::asBool(bool fallback) const
{
    return isBool() ? std::get<bool>(m_data) : fallback;
}

double Value::asNumber(double fallback) const
{
    return isNumber() ? std::get<double>(m_data) : fallback;
}

const std::string& Value::asText() const
{
    return isText() ? std::get<std::string>(m_data) : emptyText();
}

const List& Value::asList() const
{
    return isList() ? std::get<List>(m_data) : emptyList();
}

const Record& Value::asRecord() const
{
    return isRecord() ? std::get<Record>(m_data) : emptyRecord();
}

std::shared_ptr<Object> Value::asObject() const
{
    return isObject() ? std::get<std::shared_ptr<Object>>(m_data) : nullptr;
}

List& Value::list()
{
    // Whatever the value held before is discarded: a text "x" becomes an empty list.
    if (!isList())
        m_data = List {};
    return std::get<List>(m_data);
}

Record& Value::record()
{
    if (!isRecord())
        m_data = Record {};
    return std::get<Record>(m_data);
}

double Value::toNumber() const
{
    if (isNumber())
        return std::get<double>(m_data);
    if (isBool())
        return std::get<bool>(m_data) ? 1 : 0;
    if (!isText())
        return std::numeric_limits<double>::quiet_NaN();
    const std::string& text = std::get<std::string>(m_data);
    if (isBlank(text))
        return 0;
    std::string_view s = trimmed(text);
    // std::from_chars accepts no leading plus sign, so "+5" has to lose it to read as 5.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double result = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), result);
    // The end check rejects partial matches: "12px" stops at the p and gives NaN, as does "1e999",
    // which is out of range.
    if (error != std::errc {} || end != s.data() + s.size())
        return std::numeric_limits<double>::quiet_NaN();
    return result;
}

std::string Value::toText() const
{
    if (isText())
        return std::get<std::string>(m_data);
    if (isBool())
        return std::get<bool>(m_data) ? "true" : "false";
    if (!isNumber())
        return {};
    double n = std::get<double>(m_data);
    if (std::isnan(n))
        return "NaN";
    if (std::isinf(n))
        return n > 0 ? "Infinity" : "-Infinity";
    // The bound also keeps the cast within long long; 12.0 gives "12", while 1e15 and 0.5 go to
    // to_chars.
    if (n == std::trunc(n) && std::fabs(n) < 1e15)
        return std::to_string(static_cast<long long>(n));
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, n);
    return error == std::errc {} ? std::string(buffer, end) : std::string();
}

bool Value::toFlag() const
{
    if (isBool())
        return std::get<bool>(m_data);
    // Only this exact spelling counts, so the text "1" is false although toNumber reads it as 1.
    if (isText())
        return std::get<std::string>(m_data) == "true";
    if (isNumber()) {
        double n = std::get<double>(m_data);
        return n != 0 && !std::isnan(n);
    }
    return false;
}

const Value& Value::operator[](std::string_view name) const
{
    return isRecord() ? std::get<Record>(m_data)[name] : nothing();
}

bool Value::operator==(const Value& other) const
{
    // Kinds must match first: the number 1 differs from the text "1". Objects compare by identity,
    // and NaN is unequal even to itself.
    return m_data == other.m_data;
}

} // namespace quillo
