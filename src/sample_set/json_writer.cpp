/*
 * Builds compact JSON text in out_. Each value method first calls before_value, which writes the
 * comma between siblings using empty_, a stack with one flag per open array or object that is
 * still true until its first value. key sets after_key_ so that the value after it gets no comma.
 * Each begin call must be paired with its end call, which pops the flag.
 */
#include "sample_set/json_writer.hpp"

#include "model/number_text.hpp"

namespace forvela {

char* write_json_escape(char* p, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    *p++ = '\\';
    switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\t': *p++ = 't'; break;
        case '\n': *p++ = 'n'; break;
        case '\f': *p++ = 'f'; break;
        case '\r': *p++ = 'r'; break;
        default:
            p[0] = 'u';
            p[1] = '0';
            p[2] = '0';
            p[3] = kHex[c >> 4];
            p[4] = kHex[c & 0xF];
            p += 5;
    }
    return p;
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    // Unescaped bytes are copied in runs. For "a\"b", i=1 appends "a" then \", run becomes 2, and
    // the final append adds "b".
    std::size_t run = 0;  // start of the pending unescaped run
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!json_escaped(c)) continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        char escape[6];
        out.append(escape, write_json_escape(escape, c));
    }
    out.append(text.substr(run));
    out += '"';
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // With no container open, no comma is ever written.
    if (!empty_.empty()) {
        if (!empty_.back()) out_ += ',';
        empty_.back() = false;
    }
}

void JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    empty_.push_back(true);
}

void JsonWriter::end_object() {
    out_ += '}';
    empty_.pop_back();
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    empty_.push_back(true);
}

void JsonWriter::end_array() {
    out_ += ']';
    empty_.pop_back();
}

void JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_ += ':';
    after_key_ = true;
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::number(double x) {
    before_value();
    append_json_float(out_, x);
}

// An absent value is written as null.
void JsonWriter::number(std::optional<double> x) {
    if (x)
        number(*x);
    else
        null();
}

void JsonWriter::number(std::uint64_t n) {
    before_value();
    append_unsigned(out_, n);
}

void JsonWriter::string(std::string_view s) {
    before_value();
    append_json_string(out_, s);
}

void JsonWriter::float_array(std::span<const double> values) {
    begin_array();
    for (double v : values) number(v);
    end_array();
}

}  // namespace forvela
