/*
 * Overlays JSON configuration onto a Config using simdjson's DOM parser. apply_config_json
 * optionally relaxes JavaScript-style text first, then walks the top-level keys. Plain settings
 * are type-checked and stored, the flowchart, sequence and pie objects go to their own appliers,
 * chart-type objects are flattened into string settings, and themeVariables become name/value
 * pairs. The first bad value stops the walk with a message, but fields applied before it stay in
 * the config. parse_config runs the same walk on a default Config with strict JSON.
 */
#include <simdjson.h>

#include <charconv>
#include <cmath>

#include "config_internal.h"
#include "util.h"

namespace mermaid {

namespace {

// Turns a JavaScript object literal into JSON: single-quoted strings and bare keys become double-quoted.
std::string relax_to_json(std::string_view in) {
    // Scans once, copying characters through and rewriting only strings and identifiers. For
    // example, {theme:'dark'} becomes {"theme":"dark"}.
    std::string out;
    out.reserve(in.size() + 16);
    for (std::size_t i = 0; i < in.size();) {
        char c = in[i];
        // Strings in either quote style come out double-quoted; the opening quote also decides
        // which character closes the string.
        if (c == '"' || c == '\'') {
            char quote = c;
            out += '"';
            ++i;
            while (i < in.size() && in[i] != quote) {
                // Escape pairs are copied as they are, so an escaped quote never ends the string.
                if (in[i] == '\\' && i + 1 < in.size()) {
                    out += in[i];
                    out += in[i + 1];
                    i += 2;
                    continue;
                }
                // A double quote inside a single-quoted string must be escaped for JSON: 'say
                // "hi"' becomes "say \"hi\"".
                if (in[i] == '"')
                    out += '\\';
                out += in[i++];
            }
            out += '"';
            ++i;
            continue;
        }
        // Identifiers become quoted strings except the JSON literals true, false and null. This
        // quotes bare keys and also bare word values.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            std::size_t j = i;
            while (j < in.size() && is_ident_char(in[j]))
                ++j;
            std::string_view word = in.substr(i, j - i);
            if (word == "true" || word == "false" || word == "null") {
                out += word;
            } else {
                out += '"';
                out += word;
                out += '"';
            }
            i = j;
            continue;
        }
        // Punctuation, digits and whitespace pass through unchanged.
        out += c;
        ++i;
    }
    return out;
}

using Fail = std::unexpected<std::string>;

// Replaces the value of an existing variable in place, or else appends one. Each name therefore
// appears once and keeps its first position.
void set_variable(Config& config, std::string_view name, std::string_view value) {
    for (auto& [k, val] : config.theme_variables)
        if (k == name) {
            val = std::string(value);
            return;
        }
    config.theme_variables.emplace_back(std::string(name), std::string(value));
}

// simdjson's get() returns an error code that is nonzero when the element is not of the requested
// type, so a true result is the failure branch. The message names the key.
std::expected<void, std::string> read_bool(simdjson::dom::element v, std::string_view key, bool& out) {
    if (v.get(out))
        return Fail("\"" + std::string(key) + "\" must be a boolean");
    return {};
}

// Same check for settings that stay unset unless given; out is written only on success.
std::expected<void, std::string> read_bool(simdjson::dom::element v, std::string_view key,
                                           std::optional<bool>& out) {
    bool b = false;
    if (auto r = read_bool(v, key, b); !r)
        return r;
    out = b;
    return {};
}

// Numbers, or strings holding one ("40", "5px") as themes often write them.
std::expected<void, std::string> read_number(simdjson::dom::element v, std::string_view key,
                                             std::optional<double>& out) {
    // A JSON number is taken directly. A string is trimmed, loses a "px" suffix and must then
    // parse completely, so "5px" gives 5 while "5 em" fails. Any other type fails.
    double d = 0;
    std::string_view text;
    if (!v.get(d)) {
        out = d;
    } else if (!v.get(text)) {
        text = trim(text);
        if (text.ends_with("px"))
            text.remove_suffix(2);
        auto res = std::from_chars(text.data(), text.data() + text.size(), d);
        if (res.ec != std::errc() || res.ptr != text.data() + text.size())
            return Fail("\"" + std::string(key) + "\" must be a number");
        out = d;
    } else {
        return Fail("\"" + std::string(key) + "\" must be a number");
    }
    // The accepted range is finite values from 0 to 10000 inclusive. out has already been written
    // when this check fails.
    if (!std::isfinite(*out) || *out < 0 || *out > 10000)
        return Fail("\"" + std::string(key) + "\" is out of range");
    return {};
}

// Only the three recognised keys are read; unknown keys are ignored rather than rejected.
std::expected<void, std::string> apply_flowchart(FlowchartConfig& fc, simdjson::dom::object obj) {
    for (auto field : obj) {
        if (field.key == "curve") {
            std::string_view v;
            if (field.value.get(v))
                return Fail("\"curve\" must be a string");
            fc.curve = std::string(v);
        } else if (field.key == "nodeSpacing") {
            if (auto r = read_number(field.value, field.key, fc.node_spacing); !r)
                return r;
        } else if (field.key == "rankSpacing") {
            if (auto r = read_number(field.value, field.key, fc.rank_spacing); !r)
                return r;
        }
    }
    return {};
}

std::expected<void, std::string> apply_sequence(SequenceConfig& sc, simdjson::dom::object obj) {
    for (auto field : obj) {
        // A default-constructed expected holds success, so unlisted keys reach the check below
        // without failing.
        std::expected<void, std::string> r;
        if (field.key == "mirrorActors")
            r = read_bool(field.value, field.key, sc.mirror_actors);
        else if (field.key == "showSequenceNumbers")
            r = read_bool(field.value, field.key, sc.show_sequence_numbers);
        else if (field.key == "wrap")
            r = read_bool(field.value, field.key, sc.wrap);
        else if (field.key == "actorMargin")
            r = read_number(field.value, field.key, sc.actor_margin);
        if (!r)
            return r;
    }
    return {};
}

std::expected<void, std::string> apply_pie(PieConfig& pc, simdjson::dom::object obj) {
    for (auto field : obj)
        if (field.key == "textPosition")
            if (auto r = read_number(field.value, field.key, pc.text_position); !r)
                return r;
    // Checked after the loop, so this also rejects a value above 1.5 left by an earlier overlay,
    // even when this object does not set textPosition.
    if (pc.text_position && *pc.text_position > 1.5)
        return Fail("\"textPosition\" is a fraction of the radius");
    return {};
}

// Keys whose objects are stored by apply_chart as generic string settings instead of typed fields.
bool is_chart_type(std::string_view key) {
    return key == "gantt" || key == "gitGraph" || key == "xyChart" || key == "mindmap" || key == "timeline" ||
           key == "journey" || key == "quadrantChart";
}

// A scalar as text: strings as they are, numbers as written by num(), booleans as true/false.
std::optional<std::string> scalar_text(simdjson::dom::element v) {
    // Tried in the order string, number, boolean. null, arrays, objects and non-finite numbers
    // give nullopt, and callers drop them.
    std::string_view s;
    double d = 0;
    bool b = false;
    if (!v.get(s))
        return std::string(s);
    if (!v.get(d))
        return std::isfinite(d) ? std::optional<std::string>(num(d)) : std::nullopt;
    if (!v.get(b))
        return std::string(b ? "true" : "false");
    return std::nullopt;
}

// Removes any earlier value for the same type and key before appending, so the latest value wins
// and moves to the end.
void set_setting(Config& config, std::string_view type, std::string key, std::string value) {
    std::erase_if(config.diagram_settings,
                  [&](const DiagramSetting& s) { return s.type == type && s.key == key; });
    config.diagram_settings.push_back({std::string(type), std::move(key), std::move(value)});
}

// The chart's scalars, and those of the objects directly inside it; deeper ones are not settings.
void apply_chart(Config& config, std::string_view type, simdjson::dom::object obj) {
    // For 'gantt': {'barGap': '4', 'axis': {'format': 'x'}}, the settings are 'barGap' and
    // 'axis.format' under type 'gantt'. Arrays and objects nested deeper produce nothing.
    for (auto field : obj) {
        simdjson::dom::object inner;
        if (!field.value.get(inner)) {
            for (auto sub : inner)
                if (auto text = scalar_text(sub.value))
                    set_setting(config, type, std::string(field.key) + "." + std::string(sub.key), *text);
        } else if (auto text = scalar_text(field.value)) {
            set_setting(config, type, std::string(field.key), *text);
        }
    }
}

}  // namespace

std::expected<void, std::string> apply_config_json(Config& config, std::string_view json, bool lenient) {
    // Keys and string values are views into the parser's buffers, so each one is copied into a
    // std::string before it is stored in config.
    std::string text = lenient ? relax_to_json(json) : std::string(json);
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto err = parser.parse(text).get(root))
        return std::unexpected(std::string("invalid JSON: ") + simdjson::error_message(err));
    simdjson::dom::object obj;
    // A valid JSON value that is not an object, such as an array, is rejected.
    if (root.get(obj))
        return std::unexpected(std::string("configuration is not a JSON object"));
    // Keys are handled in document order, so a repeated key overwrites the earlier one;
    // unrecognised keys are skipped.
    for (auto field : obj) {
        std::string_view key = field.key;
        if (key == "theme") {
            std::string_view v;
            if (field.value.get(v))
                return std::unexpected(std::string("\"theme\" must be a string"));
            config.theme = std::string(v);
        } else if (key == "darkMode") {
            bool v = false;
            if (field.value.get(v))
                return std::unexpected(std::string("\"darkMode\" must be a boolean"));
            config.dark_mode = v;
        } else if (key == "fontFamily") {
            std::string_view v;
            if (field.value.get(v))
                return std::unexpected(std::string("\"fontFamily\" must be a string"));
            config.font_family = std::string(v);
        } else if (key == "wrap") {
            if (auto r = read_bool(field.value, key, config.wrap); !r)
                return r;
        } else if (key == "flowchart" || key == "sequence" || key == "pie") {
            simdjson::dom::object sub;
            if (field.value.get(sub))
                return Fail("\"" + std::string(key) + "\" must be an object");
            // The sub-object goes to the applier matching its key; the last branch is reached only
            // for "pie".
            auto r = key == "flowchart"  ? apply_flowchart(config.flowchart, sub)
                     : key == "sequence" ? apply_sequence(config.sequence, sub)
                                         : apply_pie(config.pie, sub);
            if (!r)
                return r;
        } else if (is_chart_type(key)) {
            simdjson::dom::object sub;
            if (field.value.get(sub))
                return Fail("\"" + std::string(key) + "\" must be an object");
            apply_chart(config, key, sub);
        } else if (key == "themeVariables") {
            simdjson::dom::object vars;
            if (field.value.get(vars))
                return std::unexpected(std::string("\"themeVariables\" must be an object"));
            for (auto var : vars) {
                std::string_view v;
                double number = 0;
                // pieOuterStrokeWidth is the only variable accepted as a number; it is stored as
                // its num() text, just like the string form.
                if (var.key == "pieOuterStrokeWidth" && !var.value.get(number)) {
                    // Given as a number as often as as a string.
                    std::string text = num(number);
                    set_variable(config, var.key, text);
                    continue;
                }
                // A nested object is flattened into "chart.name" variables, and only its string
                // members are kept.
                if (simdjson::dom::object chart; !var.value.get(chart)) {
                    // A chart's own variables, such as xyChart's plot colours, under its name.
                    for (auto sub : chart)
                        if (!sub.value.get(v))
                            set_variable(config, std::string(var.key) + "." + std::string(sub.key), v);
                    continue;
                }
                // Non-string values are not stored as variables. A boolean darkMode here sets
                // config.dark_mode just as the top-level key does.
                if (var.value.get(v)) {
                    // darkMode may be given among the variables too.
                    bool b = false;
                    if (var.key == "darkMode" && !var.value.get(b))
                        config.dark_mode = b;
                    continue;  // numbers such as fontSize are not colours: ignored
                }
                set_variable(config, var.key, v);
            }
        }
    }
    return {};
}

// Starts from a default Config and requires strict JSON; lenient parsing is reachable only through
// apply_config_json.
std::expected<Config, std::string> parse_config(std::string_view json) {
    Config config;
    if (auto r = apply_config_json(config, json, false); !r)
        return std::unexpected(r.error());
    return config;
}

}  // namespace mermaid
