/*
 * Turns numbers into text. shortest_digits gets the shortest round-trip scientific text from
 * std::to_chars, keeps its digits and shifts its exponent to the 0.d1..dn form. write_positional
 * and write_exponent_form then lay those digits out into a caller's buffer. The append functions
 * handle NaN, the infinities, the sign and zero first, since shortest_digits takes none of them,
 * and pick a layout by magnitude.
 */
#include "model/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace forvela {

ShortestDigits shortest_digits(double x) {
    // Scientific form without a precision gives the shortest round-trip
    // digits ("1.2345e+20"); the layout is ours.
    char buf[40];
    // The digits carry no sign; each caller writes the '-' itself.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    (void)ec;
    ShortestDigits d{};
    const char* p = buf;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') d.digits[d.count++] = *p;
    int exp10 = 0;
    // from_chars takes a '-' but not a '+', so a '+' is skipped. For "1.2345e+20" the digits are
    // "12345" and exp10 is 20, so the exponent is 21, because 1.2345e20 = 0.12345e21.
    if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exp10);
    d.exponent = exp10 + 1;
    return d;
}

char* write_exponent_form(char* p, const ShortestDigits& d, bool plus) {
    *p++ = d.digits[0];
    if (d.count > 1) {
        *p++ = '.';
        std::memcpy(p, d.digits + 1, static_cast<std::size_t>(d.count - 1));
        p += d.count - 1;
    }
    *p++ = 'e';
    // exponent - 1 turns the 0.d form back into the scientific exponent; the '+' goes only on a
    // non-negative one.
    if (plus && d.exponent - 1 >= 0) *p++ = '+';
    return std::to_chars(p, p + 8, d.exponent - 1).ptr;
}

char* write_positional(char* p, const ShortestDigits& d, bool fraction) {
    const int n = d.count, e = d.exponent;
    const auto digits = [&](int from, int to) {
        std::memcpy(p, d.digits + from, static_cast<std::size_t>(to - from));
        p += to - from;
    };
    // For digits "5" with e = -2: "0." is written, then two zeros, then "5", giving 0.005.
    if (e <= 0) {
        *p++ = '0';
        *p++ = '.';
        for (int k = 0; k < -e; ++k) *p++ = '0';
        digits(0, n);
    } else if (e < n) {
        digits(0, e);
        *p++ = '.';
        digits(e, n);
    } else {
        digits(0, n);
        for (int k = n; k < e; ++k) *p++ = '0';
        if (fraction) {
            *p++ = '.';
            *p++ = '0';
        }
    }
    return p;
}

namespace {

// Returns true when `x` was written as a special value.
bool append_special(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

void append_exponent_form(std::string& out, const ShortestDigits& d) {
    char buf[32];
    out.append(buf, write_exponent_form(buf, d, false));
}

// The room the positional layout of `d` takes at most.
std::size_t positional_room(const ShortestDigits& d) {
    // The 4 covers the "0." or "." and a forced ".0"; zeros are counted before the digits when e <
    // 0 and after them when e > n.
    return static_cast<std::size_t>(4 + std::max(0, -d.exponent) + std::max(d.count, d.exponent));
}

void append_positional(std::string& out, const ShortestDigits& d, bool fraction) {
    const std::size_t at = out.size();
    out.resize(at + positional_room(d));
    // The string is grown to the most room needed, written in place, then cut back to the written
    // end.
    out.resize(static_cast<std::size_t>(write_positional(out.data() + at, d, fraction) - out.data()));
}

}  // namespace

void append_plain_float(std::string& out, double x) {
    if (append_special(out, x)) return;
    if (std::signbit(x)) out += '-';
    if (x == 0) {
        out += '0';
        return;
    }
    append_positional(out, shortest_digits(x), false);
}

std::string plain_float_text(double x) {
    std::string s;
    append_plain_float(s, x);
    return s;
}

void append_fraction_float(std::string& out, double x) {
    if (append_special(out, x)) return;
    if (std::signbit(x)) out += '-';
    if (x == 0) {
        out += "0.0";
        return;
    }
    const double a = std::fabs(x);
    ShortestDigits d = shortest_digits(x);
    if (a >= 1e-4 && a < 1e16)
        append_positional(out, d, true);
    else
        append_exponent_form(out, d);
}

void append_json_float(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    if (std::signbit(x)) out += '-';
    if (x == 0) {
        out += "0.0";
        return;
    }
    ShortestDigits d = shortest_digits(x);
    // 0.00001 is 0.1e-4, so its exponent is -4 and it is written positional; 1e16 is 0.1e17, so
    // its exponent is 17 and it is written as "1e16".
    if (d.exponent > -5 && d.exponent <= 16)
        append_positional(out, d, true);
    else
        append_exponent_form(out, d);
}

void append_unsigned(std::string& out, std::uint64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

void append_signed(std::string& out, std::int64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

}  // namespace forvela
