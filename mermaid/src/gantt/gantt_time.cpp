/*
 * Converts between milliseconds since the Unix epoch and Gregorian calendar fields, treating every
 * time as UTC. days_from_civil and civil_from_ms are the two directions of a day count whose years
 * start in March; ms_from_civil, add_months, parse_date and format_time build on them. parse_date
 * reads text against letter tokens such as YYYY-MM-DD, add_duration adds amounts like 3d or 1.5M,
 * and format_time writes a time through %-directives. The parsers return nothing rather than a
 * partial value.
 */
#include "gantt_time.h"

#include <array>
#include <charconv>
#include <cmath>

#include "common/util.h"

namespace mermaid {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// Division rounding toward negative infinity: floor_div(-1, kDayMs) is -1, so a millisecond before
// the epoch falls on the previous day where plain / would give 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool is_leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1–12, as it indexes kDays directly.
int days_in_month(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Comparing sizes first lets strings of unequal length fail without lowering either.
bool equal_fold(std::string_view a, std::string_view b) {
    return a.size() == b.size() && to_lower(a) == to_lower(b);
}

// Reads between `min` and `max` digits; the value, or nothing when fewer than `min` digits are there.
std::optional<std::int64_t> read_digits(std::string_view s, std::size_t& pos, int min, int max) {
    // pos moves past the digits read even when the read fails. Example: "2024-" with min and max 4
    // returns 2024 and leaves pos at the dash; "20-" returns nothing.
    std::size_t start = pos;
    std::int64_t v = 0;
    while (pos < s.size() && pos - start < static_cast<std::size_t>(max) && s[pos] >= '0' && s[pos] <= '9')
        v = v * 10 + (s[pos++] - '0');
    if (pos - start < static_cast<std::size_t>(min))
        return std::nullopt;
    return v;
}

// The longest format token at `pos`, or empty when the character there is a literal.
std::string_view format_token(std::string_view f, std::size_t pos) {
    // Longer tokens come before their prefixes, so "MMMM" is never read as "MM" twice. Any
    // character that starts none of them, such as '-', ':' or 'T', is a literal.
    static constexpr std::string_view kTokens[] = {
        "YYYY", "MMMM", "DDDD", "SSS", "MMM", "DDD", "YY", "MM", "DD", "Do", "HH", "hh", "mm", "ss", "SS",
        "ZZ",   "Q",    "M",    "D",   "H",   "h",   "m",  "s",  "S",  "X",  "x",  "A",  "a",  "Z"};
    for (std::string_view t : kTokens)
        if (f.substr(pos, t.size()) == t)
            return t;
    return {};
}

// Matches names case-insensitively, in full or by their first three letters, and returns the
// 0-based index of the first match with pos moved past it. "sep" with full false and "SEPTEMBER"
// with full true both give 8.
std::optional<int> read_name(std::string_view s, std::size_t& pos, const auto& names, bool full) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string_view n = full ? names[i] : names[i].substr(0, 3);
        if (equal_fold(s.substr(pos, n.size()), n)) {
            pos += n.size();
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

}  // namespace

// Days from the epoch for a proleptic Gregorian date. Months are shifted so the year starts in
// March and the leap day comes last; era counts 400-year blocks of 146097 days, and 719468 moves
// the origin to the epoch. Trace for year 1970, month 1, day 1: y becomes 1969, era 4, yoe 369,
// doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilTime civil_from_ms(TimeMs t) {
    CivilTime c;
    // Floor division keeps rem in [0, kDayMs), even for negative t.
    std::int64_t days = floor_div(t, kDayMs);
    std::int64_t rem = t - days * kDayMs;
    c.hour = static_cast<int>(rem / kHourMs);
    c.minute = static_cast<int>(rem / kMinuteMs % 60);
    c.second = static_cast<int>(rem / kSecondMs % 60);
    c.millisecond = static_cast<int>(rem % 1000);
    // Weekdays run 0 for Sunday to 6. days % 7 can be negative, so adding 11 keeps the sum
    // positive: day −1 gives 10 % 7 = 3.
    c.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // The inverse of days_from_civil: shift back to March-based years, split into era, year of era
    // and day of year, then month mp 0–11. mp 10 and 11 are January and February of the following
    // civil year, hence the added year for months 1–2.
    std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    // The result is 1-based, counted from the first of January of the same year.
    c.day_of_year = static_cast<int>(days - days_from_civil(c.year, 1, 1) + 1);
    return c;
}

// Fields are not range-checked; they combine linearly, so an hour of 25 lands one hour into the
// next day.
TimeMs ms_from_civil(const CivilTime& c) {
    return days_from_civil(c.year, c.month, c.day) * kDayMs + c.hour * kHourMs + c.minute * kMinuteMs +
           c.second * kSecondMs + c.millisecond;
}

TimeMs add_months(TimeMs t, std::int64_t months) {
    CivilTime c = civil_from_ms(t);
    // Months become one running count, so negative additions borrow years and floor_div keeps the
    // month at 1–12. The day is clamped to the target month: the 31st of January plus one month is
    // the 28th of February in a non-leap year. Time of day is kept.
    std::int64_t index = static_cast<std::int64_t>(c.year) * 12 + (c.month - 1) + months;
    c.year = static_cast<int>(floor_div(index, 12));
    c.month = static_cast<int>(index - static_cast<std::int64_t>(c.year) * 12) + 1;
    c.day = std::min(c.day, days_in_month(c.year, c.month));
    return ms_from_civil(c);
}

std::optional<TimeMs> parse_date(std::string_view text, std::string_view format) {
    text = trim(text);
    format = trim(format);
    if (text.empty() || format.empty())
        return std::nullopt;
    // Fields default to the epoch's date at midnight, so a format without a year, month or day
    // still yields a time.
    std::int64_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
    std::int64_t day_of_year = 0, offset_minutes = 0;
    bool pm = false, has_meridiem = false, has_offset = false;
    std::optional<TimeMs> absolute;
    std::size_t pos = 0;
    for (std::size_t f = 0; f < format.size();) {
        // An unclosed bracket takes the rest of the format as literal text.
        if (format[f] == '[') {  // [literal text]
            std::size_t close = format.find(']', f + 1);
            std::string_view lit =
                format.substr(f + 1, close == std::string_view::npos ? close : close - f - 1);
            if (text.substr(pos, lit.size()) != lit)
                return std::nullopt;
            pos += lit.size();
            f = close == std::string_view::npos ? format.size() : close + 1;
            continue;
        }
        std::string_view tok = format_token(format, f);
        if (tok.empty()) {
            // A space in the format matches any run of whitespace in the text, including none.
            // Other literals must match exactly one character.
            if (is_space(format[f])) {
                while (pos < text.size() && is_space(text[pos]))
                    ++pos;
            } else if (pos >= text.size() || text[pos++] != format[f]) {
                return std::nullopt;
            }
            ++f;
            continue;
        }
        // If the token's read fails, v stays empty and the check after the chain rejects the whole
        // text.
        f += tok.size();
        std::optional<std::int64_t> v;
        if (tok == "YYYY") {
            // An optional minus sign, then exactly four digits.
            bool neg = pos < text.size() && text[pos] == '-';
            pos += neg;
            v = read_digits(text, pos, 4, 4);
            if (v)
                year = neg ? -*v : *v;
        } else if (tok == "YY") {
            // Two-digit years pivot at 69: 69–99 land in the 1900s and 00–68 in the 2000s, so "68"
            // is 2068 and "69" is 1969.
            if ((v = read_digits(text, pos, 2, 2)))
                year = *v + (*v > 68 ? 1900 : 2000);
        } else if (tok == "Q") {
            // A quarter sets the month to its first month, so 3 gives 7; a quarter of 5 gives
            // month 13, which the range check below rejects.
            if ((v = read_digits(text, pos, 1, 1)))
                month = (*v - 1) * 3 + 1;
        } else if (tok == "MMMM" || tok == "MMM") {
            auto m = read_name(text, pos, kMonths, tok == "MMMM");
            if (!m)
                return std::nullopt;
            v = month = *m + 1;
        } else if (tok == "MM" || tok == "M") {
            if ((v = read_digits(text, pos, tok.size() == 2 ? 2 : 1, 2)))
                month = *v;
        } else if (tok == "DDDD" || tok == "DDD") {
            // A day of year above zero later overrides month and day.
            if ((v = read_digits(text, pos, tok.size() == 4 ? 3 : 1, 3)))
                day_of_year = *v;
        } else if (tok == "DD" || tok == "D" || tok == "Do") {
            if ((v = read_digits(text, pos, tok == "DD" ? 2 : 1, 2)))
                day = *v;
            // An ordinal suffix after the number is skipped.
            if (v && tok == "Do")
                for (std::string_view suffix : {"st", "nd", "rd", "th"})
                    if (text.substr(pos, 2) == suffix)
                        pos += 2;
        } else if (tok == "HH" || tok == "H" || tok == "hh" || tok == "h") {
            // 12-hour tokens read like 24-hour ones; conversion happens below only when an A or a
            // token also matched.
            if ((v = read_digits(text, pos, tok.size() == 2 ? 2 : 1, 2)))
                hour = *v;
        } else if (tok == "mm" || tok == "m") {
            if ((v = read_digits(text, pos, tok.size() == 2 ? 2 : 1, 2)))
                minute = *v;
        } else if (tok == "ss" || tok == "s") {
            if ((v = read_digits(text, pos, tok.size() == 2 ? 2 : 1, 2)))
                second = *v;
        } else if (tok == "SSS" || tok == "SS" || tok == "S") {
            // Digits are fractions of a second scaled to milliseconds: "5" under S is 500, and
            // "05" under SS is 50.
            int n = static_cast<int>(tok.size());
            if ((v = read_digits(text, pos, n, n)))
                ms = n == 1 ? *v * 100 : n == 2 ? *v * 10 : *v;
        } else if (tok == "A" || tok == "a") {
            std::string_view am = text.substr(pos, 2);
            if (equal_fold(am, "am") || equal_fold(am, "pm")) {
                has_meridiem = true;
                pm = equal_fold(am, "pm");
                pos += 2;
                v = 0;
            }
        } else if (tok == "Z" || tok == "ZZ") {
            // Z or z means offset zero. Otherwise a sign, two-digit hours, an optional colon and
            // two-digit minutes; anything else fails the token.
            if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
                ++pos;
                v = 0;
            } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
                bool neg = text[pos++] == '-';
                auto hh = read_digits(text, pos, 2, 2);
                if (pos < text.size() && text[pos] == ':')
                    ++pos;
                auto mm = read_digits(text, pos, 2, 2);
                if (hh && mm)
                    v = offset_minutes = (neg ? -1 : 1) * (*hh * 60 + *mm);
            }
            has_offset = v.has_value();
        } else if (tok == "X" || tok == "x") {
            // X reads seconds and allows a fraction, x reads whole milliseconds, and either may be
            // negative. "1.5" under X gives 1500. Values outside kMinTimeMs..kMaxTimeMs fail the
            // token.
            std::size_t end = pos;
            if (end < text.size() && text[end] == '-')
                ++end;
            while (end < text.size() &&
                   ((text[end] >= '0' && text[end] <= '9') || (tok == "X" && text[end] == '.')))
                ++end;
            double value = 0;
            auto res = std::from_chars(text.data() + pos, text.data() + end, value);
            if (res.ec == std::errc() && res.ptr == text.data() + end && std::isfinite(value)) {
                double t = tok == "X" ? value * 1000 : value;
                if (t >= static_cast<double>(kMinTimeMs) && t <= static_cast<double>(kMaxTimeMs)) {
                    absolute = static_cast<TimeMs>(std::llround(t));
                    v = 0;
                }
            }
            pos = end;
        }
        if (!v)
            return std::nullopt;
    }
    // Leftover text rejects the date.
    if (pos != text.size())
        return std::nullopt;
    // An epoch value ignores every other field read.
    if (absolute)
        return absolute;
    // With a meridiem the hour must be 1–12: 12 AM becomes 0, 12 PM stays 12, 1 PM becomes 13.
    if (has_meridiem) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        hour = hour % 12 + (pm ? 12 : 0);
    }
    // Years 1–9999 only. The day is checked next against the real month or year length, so the
    // 30th of February fails.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::int64_t days = 0;
    if (day_of_year > 0) {
        if (day_of_year > (is_leap(year) ? 366 : 365))
            return std::nullopt;
        days = days_from_civil(year, 1, 1) + day_of_year - 1;
    } else {
        if (day < 1 || day > days_in_month(year, static_cast<int>(month)))
            return std::nullopt;
        days = days_from_civil(year, static_cast<int>(month), static_cast<int>(day));
    }
    TimeMs t = days * kDayMs + hour * kHourMs + minute * kMinuteMs + second * kSecondMs + ms;
    // Subtracting the offset yields UTC: 10:00 at +02:00 becomes 08:00.
    if (has_offset)
        t -= offset_minutes * kMinuteMs;
    return t;
}

// Adds a number followed directly by a unit: ms, s, m, h, d, w, M or y. Case matters, so m is
// minutes and M is months. No sign is read, so time only moves forward. A space before the unit,
// an unknown unit or a number like "1.2.3" (from_chars stops early) gives nothing.
std::optional<TimeMs> add_duration(TimeMs from, std::string_view text) {
    text = trim(text);
    std::size_t digits = 0;
    while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.'))
        ++digits;
    std::string_view unit = text.substr(digits);
    double amount = 0;
    auto res = std::from_chars(text.data(), text.data() + digits, amount);
    if (digits == 0 || res.ec != std::errc() || res.ptr != text.data() + digits || !std::isfinite(amount))
        return std::nullopt;
    // Beyond this span every result leaves the supported years anyway.
    constexpr double kSpan = static_cast<double>(kMaxTimeMs - kMinTimeMs);
    double step = 0;
    if (unit == "ms")
        step = 1;
    else if (unit == "s")
        step = kSecondMs;
    else if (unit == "m")
        step = kMinuteMs;
    else if (unit == "h")
        step = kHourMs;
    else if (unit == "d")
        step = kDayMs;
    else if (unit == "w")
        step = 7.0 * kDayMs;
    else if (unit == "M" || unit == "y") {
        // Years become months. More than 120000 months is rejected before the int year in
        // add_months could overflow.
        double months = unit == "y" ? amount * 12 : amount;
        if (months > 12.0 * 10000)
            return std::nullopt;
        double whole = std::floor(months);
        TimeMs t = add_months(from, static_cast<std::int64_t>(whole));
        // A fraction of a month counts as that share of thirty days.
        t += static_cast<TimeMs>(std::llround((months - whole) * 30 * kDayMs));
        if (t > kMaxTimeMs)
            return std::nullopt;
        return t;
    } else
        return std::nullopt;
    // "2w" gives 2·7·86400000 = 1209600000 ms. The span check keeps the value in range for
    // rounding to an integer.
    double delta = amount * step;
    if (delta > kSpan)
        return std::nullopt;
    TimeMs t = from + static_cast<TimeMs>(std::llround(delta));
    if (t > kMaxTimeMs)
        return std::nullopt;
    return t;
}

// Full English names only, case-insensitive, giving 0 for Sunday to 6; abbreviations give nothing.
std::optional<int> weekday_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kWeekdays.size(); ++i)
        if (equal_fold(name, kWeekdays[i]))
            return static_cast<int>(i);
    return std::nullopt;
}

// Writes t as UTC. Characters outside directives are copied, and a lone % at the end is kept.
std::string format_time(TimeMs t, std::string_view format) {
    CivilTime c = civil_from_ms(t);
    std::string out;
    // The sign comes before the fill; a fill of 0 means no padding, so pad(5,2,'0') gives "05" and
    // pad(5,2,0) gives "5".
    auto pad = [&](std::int64_t v, int width, char fill) {
        std::string digits = std::to_string(v < 0 ? -v : v);
        if (v < 0)
            out += '-';
        if (fill != 0)
            for (int i = static_cast<int>(digits.size()); i < width; ++i)
                out += fill;
        out += digits;
    };
    // Week number with weeks starting on first_weekday; days before the first such weekday are
    // week 0. Example: 1 January on a Wednesday (3) with Monday weeks (1) gives offset 5, so days
    // 1–5 are week 0 and day 6 starts week 1.
    auto week_number = [&](int first_weekday) {
        int jan1 = (c.weekday - (c.day_of_year - 1) % 7 + 7) % 7;  // weekday of 1 January
        int offset = (first_weekday - jan1 + 7) % 7;               // days before the first full week
        return c.day_of_year - 1 < offset ? 0 : (c.day_of_year - 1 - offset) / 7 + 1;
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        char fill = '0';
        char spec = format[++i];
        // The flag '-' means no padding, '_' pads with spaces and '0' with zeros: "%-d" on the 5th
        // gives "5", and "%_d" gives " 5".
        if ((spec == '-' || spec == '_' || spec == '0') && i + 1 < format.size()) {
            fill = spec == '-' ? 0 : spec == '_' ? ' ' : '0';
            spec = format[++i];
        }
        switch (spec) {
            case 'a':
                out += kWeekdays[c.weekday].substr(0, 3);
                break;
            case 'A':
                out += kWeekdays[c.weekday];
                break;
            case 'b':
                out += kMonths[c.month - 1].substr(0, 3);
                break;
            case 'B':
                out += kMonths[c.month - 1];
                break;
            case 'c':
                out += format_time(t, "%a %b %e %H:%M:%S %Y");
                break;
            case 'd':
                pad(c.day, 2, fill);
                break;
            case 'e':
                // %e pads with spaces unless a flag chose otherwise.
                pad(c.day, 2, fill == '0' ? ' ' : fill);
                break;
            case 'H':
                pad(c.hour, 2, fill);
                break;
            case 'I':
                pad(c.hour % 12 == 0 ? 12 : c.hour % 12, 2, fill);
                break;
            case 'j':
                pad(c.day_of_year, 3, fill);
                break;
            case 'm':
                pad(c.month, 2, fill);
                break;
            case 'M':
                pad(c.minute, 2, fill);
                break;
            case 'L':
                pad(c.millisecond, 3, fill);
                break;
            case 'p':
                out += c.hour < 12 ? "AM" : "PM";
                break;
            case 'S':
                pad(c.second, 2, fill);
                break;
            case 'U':
                pad(week_number(0), 2, fill);
                break;
            case 'w':
                // A single digit, 0 for Sunday.
                out += static_cast<char>('0' + c.weekday);
                break;
            case 'W':
                pad(week_number(1), 2, fill);
                break;
            case 'x':
                out += format_time(t, "%m/%d/%Y");
                break;
            case 'X':
                out += format_time(t, "%H:%M:%S");
                break;
            case 'y':
                // The double modulo keeps negative years in 0–99.
                pad(((c.year % 100) + 100) % 100, 2, fill);
                break;
            case 'Y':
                pad(c.year, 4, fill);
                break;
            case 'Z':
                // Always +0000, since times carry no zone.
                out += "+0000";
                break;
            case '%':
                out += '%';
                break;
            default:
                // Unknown directives are copied as written, with their %.
                out += '%';
                out += spec;
        }
    }
    return out;
}

}  // namespace mermaid
